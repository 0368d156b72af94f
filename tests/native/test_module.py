"""The module object: its classes, __all__, re-import, sub-interpreters and exported symbols."""

import importlib
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import _tavrel
from classes import CORE_MODULE, names_in

NAMES = names_in(CORE_MODULE)

# What the import machinery gives every extension module.
IMPORT_ATTRIBUTES = {"__doc__", "__file__", "__loader__", "__name__", "__package__", "__spec__"}


def run_python(script):
    """Runs `script` in a fresh interpreter that finds the module under test."""
    env = dict(os.environ)
    module_dir = os.path.dirname(_tavrel.__file__)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script)],
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )


def test_all_names_the_classes_of_the_table_in_registration_order():
    # The table (classes.py) is in registration order: the market values, the
    # indicators alphabetically, then the strategies.
    assert type(_tavrel.__all__) is list
    assert _tavrel.__all__ == NAMES


def test_star_import_gives_exactly_the_classes():
    namespace = {}
    exec("from _tavrel import *", namespace)
    del namespace["__builtins__"]
    assert sorted(namespace) == sorted(NAMES)
    for name, value in namespace.items():
        assert value is getattr(_tavrel, name)


def test_module_holds_only_all_and_the_classes():
    own = set(vars(_tavrel)) - IMPORT_ATTRIBUTES
    assert own == {"__all__", *NAMES}
    assert isinstance(_tavrel.__doc__, str) and _tavrel.__doc__.strip()


def test_the_only_callables_are_the_classes():
    callables = {name for name, value in vars(_tavrel).items() if callable(value)}
    assert callables == set(NAMES)
    for name in NAMES:
        cls = getattr(_tavrel, name)
        assert type(cls) is type
        assert cls.__name__ == cls.__qualname__ == name
        assert cls.__module__ == "builtins"


def test_reimport_returns_the_same_module_and_classes():
    classes = {name: getattr(_tavrel, name) for name in _tavrel.__all__}
    all_list = _tavrel.__all__
    del sys.modules["_tavrel"]
    try:
        again = importlib.import_module("_tavrel")
    finally:
        sys.modules["_tavrel"] = _tavrel
    assert again is _tavrel
    assert again.__all__ is all_list
    assert again.__all__ == list(classes)
    for name, cls in classes.items():
        assert getattr(again, name) is cls


# Imports the module in a sub-interpreter created with the legacy settings
# (so that the module's own guard is what refuses it, not the interpreter's
# check for isolated sub-interpreters) and reports the outcome through a pipe.
SUB_INTERPRETER_HELPERS = """
    import os
    import sys

    try:
        import _interpreters as interpreters

        def create():
            return interpreters.create("legacy")

        run = interpreters.exec
    except ImportError:
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            print("unavailable")
            sys.exit(0)

        def create():
            return interpreters.create(isolated=False)

        run = interpreters.run_string

    def import_in_sub_interpreter():
        read_end, write_end = os.pipe()
        code = f'''
    import os, sys
    sys.path[:0] = {sys.path!r}
    try:
        import _tavrel
    except ImportError as error:
        outcome = "ImportError " + str(error)
    except BaseException as error:
        outcome = type(error).__name__ + " " + str(error)
    else:
        outcome = "imported " + ",".join(_tavrel.__all__)
    os.write({write_end}, outcome.encode())
    '''
        interpreter = create()
        try:
            run(interpreter, code)
        finally:
            interpreters.destroy(interpreter)
            os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            return pipe.read().decode()
"""


def test_import_in_a_sub_interpreter_is_refused():
    result = run_python(
        SUB_INTERPRETER_HELPERS
        + """
    import _tavrel
    before = list(_tavrel.__all__)
    print(repr(import_in_sub_interpreter()))
    # The main interpreter's module is untouched and still works.
    assert sys.modules["_tavrel"] is _tavrel
    assert _tavrel.__all__ == before
    assert _tavrel.SimpleMovingAverage(2).next(3.0) == 3.0
    print("main intact")
    """
    )
    if result.stdout.strip() == "unavailable":
        pytest.skip("this interpreter offers no sub-interpreters")
    assert result.returncode == 0, result.stderr
    outcome, intact = result.stdout.splitlines()
    outcome = eval(outcome)
    assert outcome.startswith("ImportError "), outcome
    assert "interpreter" in outcome.lower()
    assert intact == "main intact"


def test_first_importing_interpreter_keeps_the_module():
    # A sub-interpreter imports first. Up to 3.12 it runs the entry point
    # itself, so the main interpreter comes second and is refused; from 3.13
    # the interpreter runs a single-phase entry point in the main interpreter
    # on the sub-interpreter's behalf, so the roles swap.
    result = run_python(
        SUB_INTERPRETER_HELPERS
        + """
    print(repr(import_in_sub_interpreter()))
    try:
        import _tavrel
    except ImportError:
        print("main refused")
    else:
        print("main imported")
    """
    )
    if result.stdout.strip() == "unavailable":
        pytest.skip("this interpreter offers no sub-interpreters")
    assert result.returncode == 0, result.stderr
    outcome, main = result.stdout.splitlines()
    outcome = eval(outcome)
    if sys.version_info < (3, 13):
        assert outcome.startswith("imported Bar,Signal,"), outcome
        assert main == "main refused"
    else:
        assert outcome.startswith("ImportError "), outcome
        assert main == "main imported"


def test_only_the_entry_point_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run(
        [nm, "-D", "--defined-only", _tavrel.__file__], capture_output=True, text=True, check=True
    ).stdout
    symbols = [line.split()[-1] for line in listing.splitlines() if line.strip()]
    assert symbols == ["PyInit__tavrel"]
