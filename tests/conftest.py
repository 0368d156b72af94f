"""Hypothesis profiles and shared fixtures.

The "ci" profile (the default) keeps the property tests to a few seconds per
interpreter and derandomises them: with the same Hypothesis and interpreter
every run tries the same examples, so a red CI run repeats anywhere (and no
example database is kept). Select the "long" profile with
HYPOTHESIS_PROFILE=long for overnight runs that explore afresh each time.
The "repeat" profile, derandomised too, tries fewer examples: CI uses it for
the runs that repeat the full one on other interpreters, compilers and builds.
"""

import os

import pytest
from hypothesis import HealthCheck, settings

# name: (examples per test, derandomised)
PROFILES = {"ci": (150, True), "repeat": (10, True), "long": (20000, False)}
for name, (examples, fixed) in PROFILES.items():
    settings.register_profile(
        name,
        max_examples=examples,
        derandomize=fixed,
        deadline=None,
        suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
    )
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "ci"))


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
