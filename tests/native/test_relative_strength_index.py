"""RelativeStrengthIndex: plain means of the gains and losses in a window of changes."""

import math

import pytest

from _tavrel import RelativeStrengthIndex
from exact import assert_same_floats

nan = math.nan
inf = math.inf


@pytest.mark.parametrize(
    "period, values, results",
    [
        # The fourth change (2) overwrites the first (10, a change from 0.0).
        pytest.param(3, [10, 11, 10, 12], [100.0, 100.0, 91.66666666666667, 75.0], id="sliding"),
        pytest.param(3, [5, 5, 5, 5], [100.0, 100.0, 100.0, nan], id="no-movement-left"),
        pytest.param(1, [3, 4, 2, 2], [100.0, 100.0, 0.0, nan], id="period-1"),
        # A NaN spoils its own change and the next; both leave the window again.
        pytest.param(3, [1, nan, 2, 3, 4, 5, 6], [100.0, nan, nan, nan, nan, 100.0, 100.0], id="nan-recovers"),
        pytest.param(2, [1, inf, 5, 6, 7], [100.0, 100.0, nan, 0.0, 100.0], id="infinity-recovers"),
        # The gains are summed slot 0 first, not oldest first; the last result
        # differs in its last bits between the two orders.
        pytest.param(
            4,
            [2.24, 16.37, 7.58, 7.29, 6.37],
            [100.0, 100.0, 65.06359300476947, 64.3222003929273, 58.55781185246582],
            id="storage-order",
        ),
    ],
)
def test_relative_strength_index(period, values, results):
    indicator = RelativeStrengthIndex(period)
    assert_same_floats([indicator.next(value) for value in values], results)


@pytest.mark.parametrize(
    "value, result",
    [(5.0, 100.0), (-5.0, 0.0), (0.0, nan), (-0.0, nan), (inf, 100.0), (-inf, 0.0), (nan, nan)],
)
def test_first_change_is_taken_from_zero(value, result):
    indicator = RelativeStrengthIndex(3)
    assert_same_floats([indicator.next(value)], [result])
    indicator.next(-7.0)
    indicator.reset()
    assert_same_floats([indicator.next(value)], [result])
