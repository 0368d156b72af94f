"""RollingStandardDeviation: accurate on streams of any length, exactly zero on flat windows."""

import math
from fractions import Fraction

import numpy as np
import pytest

import tavrel
from budget import scaled
from exact import assert_same_floats

nan = math.nan
inf = math.inf


def exact_deviation(window):
    """The population standard deviation of `window`, from exact rational arithmetic."""
    values = [Fraction(x) for x in window]
    mean = sum(values) / len(values)
    return math.sqrt(sum((x - mean) ** 2 for x in values) / len(values))


@pytest.mark.parametrize(
    "period, values, results",
    [
        pytest.param(3, [1, 2, 3, 4], [nan, nan, 0.816496580927726, 0.816496580927726], id="sliding"),
        # The running sums' rounding never shows as a nonzero flat window.
        pytest.param(3, [0.1, 0.1, 0.1, 0.1], [nan, nan, 0.0, 0.0], id="flat"),
        pytest.param(2, [-0.0, 0.0, 5.0], [nan, 0.0, 2.5], id="signed-zeros-are-flat"),
        pytest.param(1, [0.1, 0.7, 1e300], [0.0, 0.0, 0.0], id="period-1"),
        # A non-finite value gives NaN while it is in the window, and only then.
        pytest.param(2, [1, nan, 2, 3, 5], [nan, nan, nan, 0.5, 1.0], id="nan-leaves"),
        pytest.param(2, [1, -inf, 2, 3, 5], [nan, nan, nan, 0.5, 1.0], id="infinity-leaves"),
    ],
)
def test_rolling_standard_deviation(period, values, results):
    indicator = tavrel.RollingStandardDeviation(period)
    assert_same_floats([indicator.next(value) for value in values], results)


@pytest.mark.parametrize("period", [2, 20, 1000])
def test_flat_windows_are_zero_and_finite_input_never_gives_nan(period):
    rng = np.random.default_rng(period)
    # Ticks: long runs of one price, then a jump.
    prices = np.repeat(100.0 + np.round(rng.standard_normal(400), 2) * 0.1, rng.integers(1, 3 * period, 400))
    results = tavrel.feed(tavrel.RollingStandardDeviation(period), prices)[period - 1 :]
    assert not np.isnan(results).any()
    flat = np.ptp(np.lib.stride_tricks.sliding_window_view(prices, period), axis=1) == 0
    assert (results[flat] == 0.0).all() and (results[~flat] > 0.0).all()


@pytest.mark.parametrize("period", [3, 20, 250])
def test_relative_error_stays_within_1e_13_over_a_long_walk(period):
    # A random walk whose level drifts far from its spread: the case running sums lose.
    rng = np.random.default_rng(period)
    walk = 1000.0 + np.cumsum(rng.standard_normal(scaled(quick=1_000_000, ci=10_000_000, long=50_000_000)))
    results = tavrel.feed(tavrel.RollingStandardDeviation(period), walk)
    # The last windows, and windows spread over the whole stream.
    ends = [*range(len(walk) - 100, len(walk)), *rng.integers(period - 1, len(walk), 100)]
    for end in ends:
        expected = exact_deviation(walk[end - period + 1 : end + 1])
        assert abs(results[end] - expected) <= 1e-13 * expected, end


@pytest.mark.parametrize("level, after", [(1e9, 90.0), (1.0, 6e-5), (-1e9, 1.0)])
@pytest.mark.parametrize("period", [3, 14, 30])
def test_relative_error_stays_within_1e_13_when_the_level_falls_far(period, level, after):
    # The first windows after the level falls are far from the mean the sums were last
    # built around, before the ring next wraps.
    rng = np.random.default_rng(period)
    before = 5 * period + period // 2 + 1
    walk = np.concatenate((level + rng.standard_normal(before) * abs(level) * 1e-3,
                           after + rng.standard_normal(5 * period) * abs(after) * 1e-2))
    results = tavrel.feed(tavrel.RollingStandardDeviation(period), walk)
    for end in range(before + period - 1, len(walk)):
        expected = exact_deviation(walk[end - period + 1 : end + 1])
        assert abs(results[end] - expected) <= 1e-13 * expected, end
