"""TrueRange: the range of each bar, widened by a gap from the previous close.

Binding, refused inputs and the class object: test_every_class.py."""

import math

import pytest

from _tavrel import Bar, TrueRange
from exact import assert_same_float, assert_same_floats

nan = math.nan
inf = math.inf


def bar(high, low, close):
    # The open and the volume take no part: a NaN open would show if they did.
    return Bar(nan, high, low, close, 0)


def feed(indicator, bars):
    return [indicator.next(bar(*hlc)) for hlc in bars]


@pytest.mark.parametrize(
    "bars, results",
    [
        pytest.param([(10, 8, 9), (12, 11, 11.5), (11, 10, 10.5)], [2.0, 3.0, 1.5], id="range-gap-up-gap-down"),
        pytest.param([(8, 10, 9)], [-2.0], id="first-bar-high-below-low"),
        pytest.param([(10, 8, 9), (5, 7, 6)], [2.0, 4.0], id="later-bar-high-below-low"),
        pytest.param([(10, 8, nan), (12, 11, 11.5)], [2.0, 1.0], id="nan-close-drops-out"),
        pytest.param([(10, 8, 9), (nan, 8, 9)], [2.0, 1.0], id="nan-high-leaves-low-distance"),
        pytest.param([(10, 8, 9), (11, nan, 9)], [2.0, 2.0], id="nan-low-leaves-high-distance"),
        pytest.param([(10, 8, 9), (nan, nan, 9)], [2.0, nan], id="nan-high-and-low"),
        pytest.param([(nan, 8, 9)], [nan], id="first-bar-nan-high"),
        pytest.param([(inf, 8, 9)], [inf], id="first-bar-infinite-high"),
        pytest.param([(inf, inf, 9)], [nan], id="first-bar-infinite-range"),
        pytest.param([(10, 8, inf), (12, 11, 11)], [2.0, inf], id="infinite-previous-close"),
        pytest.param([(-0.0, 0.0, 0.0)], [-0.0], id="first-bar-negative-zero"),
        # Of two equal operands the maximum returns the first, which keeps the
        # sign of a negative-zero range against zero distances.
        pytest.param([(1.0, 0.0, 0.0), (-0.0, 0.0, 0.0)], [1.0, -0.0], id="equal-operands-keep-first"),
    ],
)
def test_true_range(bars, results):
    assert_same_floats(feed(TrueRange(), bars), results)


def test_reset_forgets_the_previous_close():
    indicator = TrueRange()
    feed(indicator, [(10, 8, 9)])
    assert indicator.reset() is None
    # Without the reset the gap above the close 9 would give 3.0.
    assert_same_floats(feed(indicator, [(12, 11, 11.5), (11, 10, 10.5)]), [1.0, 1.5])


def test_reset_of_a_fresh_object():
    indicator = TrueRange()
    indicator.reset()
    assert_same_floats(feed(indicator, [(8, 10, 9)]), [-2.0])


def test_same_bar_twice_and_by_keyword():
    indicator = TrueRange()
    same = bar(12, 11, 11.5)
    assert_same_float(indicator.next(same), 1.0)
    assert_same_float(indicator.next(input=same), 1.0)
    # The bar is only read: it still holds its values.
    assert (same.high(), same.low(), same.close()) == (12.0, 11.0, 11.5)
