"""Hypothesis profiles and shared fixtures.

How long the explorations explore is one switch, the HYPOTHESIS_PROFILE
variable (see budget.py): unset, the suite runs the quick default that the
README's test command runs; "ci" runs the full explorations (CI does so once,
on 3.11); "long" runs them far longer, afresh each time, for overnight runs.
"""

import pytest
from budget import PROFILE, register_profiles

register_profiles()


def pytest_report_header():
    return f"exploration profile: {PROFILE} (HYPOTHESIS_PROFILE)"


@pytest.fixture(scope="session")
def internal_fault():
    """The extension's internal-fault exception class, found by provoking one.

    The class is not a module attribute; a window too large to size is the
    one input that is documented to reach it.
    """
    import _tavrel

    try:
        _tavrel.SimpleMovingAverage(2**62)
    except BaseException as fault:  # noqa: B036 - the fault derives from BaseException
        assert not isinstance(fault, Exception)
        assert str(fault) == "capacity overflow"
        return type(fault)
    pytest.fail("a window of 2**62 slots was accepted")
