"""How long the explorations explore: one switch, the HYPOTHESIS_PROFILE variable.

- unset or "quick": the default of the README's test command. Every property,
  every class and every error path is exercised, with few examples each, and
  the derandomised examples repeat on every run.
- "ci": the full explorations, derandomised: what CI runs once per run.
- "long": far longer and afresh each time (no fixed seed), on demand.

A property of every class is one test that draws the class with the rest of
its example (`across_classes`): its budget is the profile's, not a budget per
class, so the suite's time does not grow with the class list.
"""

import os

import pytest
from hypothesis import HealthCheck, settings

PROFILE = os.environ.get("HYPOTHESIS_PROFILE") or "quick"

# name: (examples per property, examples per property drawn over the classes, derandomised)
_PROFILES = {
    "quick": (25, 120, True),
    "ci": (150, 3000, True),
    "long": (20000, 100000, False),
}
if PROFILE not in _PROFILES:
    raise SystemExit(f"HYPOTHESIS_PROFILE={PROFILE!r}: use one of {', '.join(_PROFILES)}")

EXAMPLES, EXAMPLES_ACROSS_CLASSES, _DERANDOMISED = _PROFILES[PROFILE]


def register_profiles():
    for name, (examples, _, derandomised) in _PROFILES.items():
        settings.register_profile(
            name,
            max_examples=examples,
            derandomize=derandomised,
            deadline=None,
            suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
        )
    settings.load_profile(PROFILE)


def across_classes(test):
    """The settings of a property drawn over the class table."""
    return settings(max_examples=EXAMPLES_ACROSS_CLASSES)(test)


def scaled(quick, ci, long):
    """A plain budget (a series length, a number of fuzzed inputs) by profile."""
    return {"quick": quick, "ci": ci, "long": long}[PROFILE]


# A test that starts clusters of processes or walks tens of millions of bars: run by
# the "ci" and "long" profiles only; the quick default covers the same code on less.
exploration_only = pytest.mark.skipif(PROFILE == "quick", reason="a long exploration: HYPOTHESIS_PROFILE=ci runs it")
