"""RollingKurtosis: exact to the window's own spread after values far larger have passed
through it, NaN on flat windows, and periods below four taking four."""

import math
from fractions import Fraction

import numpy as np
import pytest

import tavrel
from exact import assert_same_floats

nan = math.nan


def exact_kurtosis(window):
    """The sample excess kurtosis of `window`, from exact rational arithmetic."""
    values = [Fraction(x) for x in window]
    n = len(values)
    mean = sum(values) / n
    m2 = sum((x - mean) ** 2 for x in values) / n
    m4 = sum((x - mean) ** 4 for x in values) / n
    return float(Fraction(n - 1, (n - 2) * (n - 3)) * ((n + 1) * (m4 / m2**2 - 3) + 6))


def test_values_far_larger_leave_no_trace():
    # Prices near 1e9, then a fall to prices near 1: the window's power sums about a shift near
    # 1e9 would keep nothing of the small values' spread.
    rng = np.random.default_rng(7)
    values = np.concatenate((1e9 + rng.normal(0.0, 1.0, 200), 1.0 + rng.normal(0.0, 0.01, 200)))
    period = 20
    results = tavrel.feed(tavrel.RollingKurtosis(period), values)
    for t in range(period - 1, len(values)):
        truth = exact_kurtosis(values[t - period + 1 : t + 1])
        assert abs(results[t] - truth) <= 1e-12 * max(1.0, abs(truth)), t


@pytest.mark.parametrize(
    "period, values, results",
    [
        # Two values twice each: the sample excess kurtosis of four is -6.
        pytest.param(4, [1.0, 2.0, 1.0, 2.0, 1.0], [nan, nan, nan, -6.0, -6.0], id="two-levels"),
        pytest.param(4, [0.1] * 6, [nan] * 6, id="flat-is-nan"),
        # A period below four takes the last four inputs.
        pytest.param(1, [1.0, 2.0, 1.0, 2.0], [nan, nan, nan, -6.0], id="period-1-takes-four"),
        pytest.param(3, [1.0, 2.0, 1.0, 2.0], [nan, nan, nan, -6.0], id="period-3-takes-four"),
        # A NaN or infinity gives NaN while it is in the window, and only then.
        pytest.param(4, [1.0, 2.0, 1.0, 2.0, nan, 1.0, 2.0, 1.0, 2.0], [nan] * 3 + [-6.0] + [nan] * 4 + [-6.0],
                     id="nan-leaves"),
        pytest.param(4, [1.0, 2.0, 1.0, math.inf, 1.0, 2.0, 1.0, 2.0], [nan] * 7 + [-6.0], id="infinity-leaves"),
    ],
)
def test_rolling_kurtosis(period, values, results):
    indicator = tavrel.RollingKurtosis(period)
    assert indicator.period() == period
    assert_same_floats([indicator.next(value) for value in values], results)
