"""What is particular to the regression line's classes (LinearRegression and its slope,
intercept and angle, TimeSeriesForecast): a period TA-Lib refuses, and how a NaN leaves the
window. Their agreement with TA-Lib, bit for bit, is in test_talib_agreement.py."""

import math

import pytest

import tavrel
from exact import assert_same_floats

nan = math.nan
inf = math.inf
NAMES = ["LinearRegression", "TimeSeriesForecast", "LinearRegressionSlope", "LinearRegressionIntercept",
         "LinearRegressionAngle"]
# Long enough for the rebuilds every 32 * period results to come after the NaN.
PRICES = [100.0 + 3.0 * math.sin(0.7 * k) + 0.1 * k for k in range(400)]


@pytest.mark.parametrize(
    "name, expected",
    [("LinearRegression", [3.0, -1.5]), ("TimeSeriesForecast", [3.0, -1.5]), ("LinearRegressionSlope", [0.0, 0.0]),
     ("LinearRegressionIntercept", [3.0, -1.5]), ("LinearRegressionAngle", [0.0, 0.0])],
)
def test_period_1_gives_the_level_line_through_the_input(name, expected):
    line = getattr(tavrel, name)(1)
    assert_same_floats([line.next(x) for x in (3.0, -1.5)], expected)


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("bad", [nan, inf, -inf, 1e308, -1e308])
def test_a_non_finite_input_is_forgotten_once_it_has_left_the_window(name, bad):
    # NaN while it is in the window (1e308: from its age 2, where the age sum overflows); then the
    # sums are rebuilt from the window, and the results are those of an object begun after it,
    # bit for bit (their rebuilds keep the same rhythm).
    period = 5
    ours = getattr(tavrel, name)(period)
    results = [ours.next(x) for x in PRICES[:40]] + [ours.next(bad)] + [ours.next(x) for x in PRICES[41:]]
    fresh = getattr(tavrel, name)(period)
    after = [fresh.next(x) for x in PRICES[41:]]
    assert all(math.isnan(r) for r in results[40 + math.isfinite(bad) * 2 : 40 + period])
    assert_same_floats(results[40 + period :], after[period - 1 :])
