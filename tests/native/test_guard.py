"""The guard around every entry point turns a C++ exception into the internal fault.

No input of the real module throws, so the guard is reached through a test-only
module that exists only in builds configured with TAVREL_TEST_HOOKS.
"""

import pytest

hook = pytest.importorskip("_tavrel_guard_hook")


@pytest.mark.parametrize("what, message", [("window bookkeeping broke", "window bookkeeping broke"), (None, "unknown C++ exception")])
def test_cpp_exception_becomes_internal_fault(what, message):
    with pytest.raises(BaseException) as caught:
        hook.throw_inside_guard(what)
    fault = caught.value
    assert type(fault).__name__ == "InternalFault"
    assert type(fault).__bases__ == (BaseException,)
    assert not isinstance(fault, Exception)
    assert str(fault) == message
