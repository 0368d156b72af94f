"""StandardDeviation: population deviation from two running sums."""

import math

import pytest

from _tavrel import StandardDeviation
from exact import assert_same_floats

nan = math.nan
inf = math.inf


@pytest.mark.parametrize(
    "period, values, results",
    [
        # The last two windows have the same spread; the sums carry the history.
        pytest.param(3, [1, 2, 3, 4], [0.0, 0.5, 0.8164965809277263, 0.8164965809277257], id="running-sums"),
        # Rounding leaves a slightly negative variance, and it is not clamped.
        pytest.param(3, [0.1, 0.1, 0.1], [0.0, 0.0, nan], id="negative-variance"),
        pytest.param(1, [0.1, 0.7, 0.3], [0.0, 0.0, 5.268356063861754e-09], id="period-1-not-always-zero"),
        pytest.param(2, [1, 3, 5], [0.0, 1.0, 1.0], id="sliding"),
        # A non-finite value spoils the sums for good, also after leaving the window.
        pytest.param(2, [1, nan, 2, 3, 4, 5], [0.0, nan, nan, nan, nan, nan], id="nan-sticks"),
        pytest.param(2, [1, -inf, 2, 3, 4], [0.0, nan, nan, nan, nan], id="infinity-sticks"),
        pytest.param(2, [1, 1e200, 2, 3, 4], [0.0, nan, nan, nan, nan], id="overflowing-square-sticks"),
    ],
)
def test_standard_deviation(period, values, results):
    indicator = StandardDeviation(period)
    assert_same_floats([indicator.next(value) for value in values], results)


@pytest.mark.parametrize(
    "value, result",
    [(5.0, 0.0), (-3.25, 0.0), (1e-300, 0.0), (-0.0, 0.0), (1e154, 0.0), (1e155, nan), (inf, nan), (nan, nan)],
)
def test_first_result(value, result):
    # Zero for any finite value whose square is finite, also after a reset.
    indicator = StandardDeviation(3)
    assert_same_floats([indicator.next(value)], [result])
    indicator.next(nan)
    indicator.reset()
    assert_same_floats([indicator.next(value)], [result])
