"""AverageTrueRange: the true range of each bar smoothed by an exponential average.

Periods, binding and refused inputs: test_every_class.py."""

import math

import pytest

from _tavrel import AverageTrueRange, Bar, TrueRange
from exact import assert_same_floats

nan = math.nan
inf = math.inf

THREE_BARS = [(10, 8, 9), (12, 11, 11.5), (11, 10, 10.5)]


def bar(high, low, close):
    # The open and the volume take no part: a NaN open would show if they did.
    return Bar(nan, high, low, close, 0)


def feed(indicator, bars):
    return [indicator.next(bar(*hlc)) for hlc in bars]


@pytest.mark.parametrize(
    "period, bars, results",
    [
        pytest.param(3, THREE_BARS, [2.0, 2.5, 2.0], id="alpha-half"),
        # value * (1 - alpha) + tr * alpha, not value + alpha * (tr - value).
        pytest.param(9, [(2, 1, 1.5), (3.5, 1.5, 2.5)], [1.0, 1.2000000000000002], id="update-order"),
        pytest.param(3, [(8, 10, 9)], [-2.0], id="first-bar-high-below-low"),
        pytest.param(3, [(nan, 8, 9), (10, 8, 9), (12, 11, 11.5)], [nan, nan, nan], id="nan-seed-sticks"),
        pytest.param(3, [(10, 8, 9), (nan, nan, 9), (10, 8, 9)], [2.0, nan, nan], id="nan-true-range-sticks"),
        pytest.param(3, [(10, 8, 9), (inf, 8, 9), (10, 8, 9)], [2.0, inf, inf], id="infinite-true-range"),
        pytest.param(3, [(10, 8, nan), (12, 11, 11.5)], [2.0, 1.5], id="nan-close-drops-out"),
    ],
)
def test_average_true_range(period, bars, results):
    assert_same_floats(feed(AverageTrueRange(period), bars), results)


def test_period_one_follows_the_true_range():
    bars = [(10, 8, 9), (12, 11, 11.5), (11, 10, 10.5), (5, 7, 6), (9.1, 3.3, 8.7), (1e300, -1e300, 0.3)]
    assert_same_floats(feed(AverageTrueRange(1), bars), feed(TrueRange(), bars))


def test_reset_keeps_the_previous_close():
    indicator = AverageTrueRange(3)
    feed(indicator, THREE_BARS)
    assert indicator.reset() is None
    # Measured against the kept close 10.5, and that true range seeds the average.
    assert_same_floats(feed(indicator, [(12, 11, 11.5), (11, 10, 10.5)]), [1.5, 1.5])
    assert_same_floats(feed(AverageTrueRange(3), [(12, 11, 11.5), (11, 10, 10.5)]), [1.0, 1.25])


def test_reset_clears_a_nan_average():
    indicator = AverageTrueRange(3)
    assert_same_floats(feed(indicator, [(nan, 8, 9), (10, 8, 9)]), [nan, nan])
    indicator.reset()
    assert_same_floats(feed(indicator, [(12, 11, 11.5), (11, 10, 10.5)]), [3.0, 2.25])


def test_reset_of_a_fresh_object():
    indicator = AverageTrueRange(3)
    indicator.reset()
    assert_same_floats(feed(indicator, [(8, 10, 9)]), [-2.0])
