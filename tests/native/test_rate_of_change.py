"""RateOfChange: the relative change against the observation `period` calls back."""

import math

import pytest

from _tavrel import RateOfChange
from exact import assert_same_floats

nan = math.nan
inf = math.inf


@pytest.mark.parametrize(
    "period, values, results",
    [
        # Calls 2 to 4 compare with the first observation, call 5 with the second.
        pytest.param(3, [1, 2, 3, 4, 5, 6, 7], [0.0, 1.0, 2.0, 3.0, 1.5, 1.0, 0.75], id="warm-up-then-steady"),
        pytest.param(1, [2, 4, 8, 4], [0.0, 1.0, 1.0, -0.5], id="period-1"),
        # No guard on the division: a zero reference gives an infinity or NaN.
        pytest.param(2, [0, 1, 2, 3], [nan, inf, inf, 2.0], id="zero-reference"),
        pytest.param(1, [0.0, -1.0], [nan, -inf], id="zero-reference-falling"),
        pytest.param(1, [-0.0, 1.0], [nan, -inf], id="negative-zero-reference"),
        pytest.param(2, [-2, 1, 4], [-0.0, -1.5, -3.0], id="negative-reference"),
        # A NaN spoils only the calls in which it is the input or the reference.
        pytest.param(2, [1, nan, 3, 4, 5], [0.0, nan, 2.0, nan, 0.6666666666666666], id="nan-passes"),
        pytest.param(1, [1.0, inf], [0.0, inf], id="infinite-input"),
        pytest.param(1, [1.0, -inf], [0.0, -inf], id="negative-infinite-input"),
        pytest.param(1, [inf, 1.0], [nan, nan], id="infinite-reference"),
    ],
)
def test_rate_of_change(period, values, results):
    indicator = RateOfChange(period)
    assert_same_floats([indicator.next(value) for value in values], results)


@pytest.mark.parametrize(
    "value, result",
    [(5.0, 0.0), (-5.0, -0.0), (0.0, nan), (-0.0, nan), (inf, nan), (-inf, nan), (nan, nan)],
)
def test_first_call_compares_with_itself(value, result):
    indicator = RateOfChange(3)
    assert_same_floats([indicator.next(value)], [result])
    indicator.next(9.0)
    indicator.reset()
    assert_same_floats([indicator.next(value)], [result])
