"""SharpeRatio: (mean - rf) / population deviation over a window of returns."""

import math

import pytest

from _tavrel import SharpeRatio
from arguments import HasFloat, float_message
from exact import assert_same_floats

nan = math.nan
inf = math.inf


@pytest.mark.parametrize(
    "period, rf, values, results",
    [
        pytest.param(
            3,
            0.0,
            [0.01, 0.02, 0.03, 0.04],
            [0.0, 2.999999999999999, 2.4494897427831783, 3.674234614174769],
            id="returns",
        ),
        pytest.param(2, 0.0, [-1.0, -3.0], [0.0, -2.0], id="negative-ratio"),
        # No guard on the division: a zero deviation gives a signed infinity or NaN.
        pytest.param(2, 0.5, [1.0, 1.0], [0.0, inf], id="zero-deviation-mean-above-rf"),
        pytest.param(2, 2.0, [1.0, 1.0], [0.0, -inf], id="zero-deviation-mean-below-rf"),
        pytest.param(2, 1.0, [1.0, 1.0], [0.0, nan], id="zero-deviation-mean-at-rf"),
        pytest.param(1, 0.0, [1.0, 2.0, 3.0], [0.0, inf, inf], id="period-1"),
        # Rounding makes the variance of equal values negative: NaN.
        pytest.param(3, 0.01, [0.01, 0.01, 0.01], [0.0, nan, nan], id="negative-variance"),
        # The first input enters both windows even though 0.0 is returned for it.
        pytest.param(2, 0.0, [nan, 1.0, 2.0, 3.0, 4.0], [0.0, nan, nan, nan, nan], id="nan-first-input-sticks"),
        pytest.param(3, 0.0, [nan, 1.0, 2.0], [0.0, nan, nan], id="nan-inside-warm-up"),
        pytest.param(2, 0.0, [inf, 1.0], [0.0, nan], id="infinite-input"),
        pytest.param(2, nan, [1.0, 2.0], [0.0, nan], id="nan-rf"),
        pytest.param(2, inf, [1.0, 2.0], [0.0, -inf], id="infinite-rf"),
        pytest.param(2, -inf, [1.0, 2.0], [0.0, inf], id="negative-infinite-rf"),
    ],
)
def test_sharpe_ratio(period, rf, values, results):
    indicator = SharpeRatio(period, rf)
    assert_same_floats([indicator.next(value) for value in values], results)


@pytest.mark.parametrize("value", [nan, inf, -inf, 7.0, -0.0])
def test_first_result_is_zero(value):
    indicator = SharpeRatio(3, 0.5)
    assert_same_floats([indicator.next(value)], [0.0])
    indicator.reset()
    assert_same_floats([indicator.next(value)], [0.0])


def test_reset_keeps_rf():
    indicator = SharpeRatio(2, 2.0)
    for value in (3.0, nan, 5.0):
        indicator.next(value)
    indicator.reset()
    # With rf forgotten (0.0) the same inputs would give +inf.
    assert_same_floats([indicator.next(1.0), indicator.next(1.0)], [0.0, -inf])


@pytest.mark.parametrize(
    "args, kwargs",
    [((2, 0.5), {}), ((), {"period": 2, "rf": 0.5}), ((), {"rf": 0.5, "period": 2}), ((2, HasFloat(0.5)), {})],
)
def test_arguments_by_position_keyword_or_float_protocol(args, kwargs):
    indicator = SharpeRatio(*args, **kwargs)
    assert indicator.period() == 2
    assert_same_floats([indicator.next(1.0), indicator.next(1.0)], [0.0, inf])


def test_integer_rf_is_a_float():
    indicator = SharpeRatio(2, 2)
    assert_same_floats([indicator.next(1.0), indicator.next(1.0)], [0.0, -inf])


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((2,), {}, TypeError, "SharpeRatio.__new__() missing 1 required positional argument: 'rf'"),
        ((), {}, TypeError, "SharpeRatio.__new__() missing 2 required positional arguments: 'period' and 'rf'"),
        ((2, 0.0, 1), {}, TypeError, "SharpeRatio.__new__() takes 2 positional arguments but 3 were given"),
        ((2, 0.0), {"rf": 1.0}, TypeError, "SharpeRatio.__new__() got multiple values for argument 'rf'"),
        ((2,), {"risk_free": 1.0}, TypeError, "SharpeRatio.__new__() got an unexpected keyword argument 'risk_free'"),
        ((0, 0.0), {}, ValueError, "Period cannot be 0."),
        # Both arguments are converted before the period is checked.
        ((0, "x"), {}, TypeError, "argument 'rf': " + float_message("x")),
        ((0, None), {}, TypeError, "argument 'rf': " + float_message(None)),
        ((2**61, "x"), {}, TypeError, "argument 'rf': " + float_message("x")),
        ((2.0, "x"), {}, TypeError, "argument 'period': 'float' object cannot be interpreted as an integer"),
        ((-1, "x"), {}, OverflowError, None),
    ],
)
def test_construction_errors_in_order(args, kwargs, error, message):
    with pytest.raises(error) as excinfo:
        SharpeRatio(*args, **kwargs)
    assert type(excinfo.value) is error
    if message is not None:
        assert str(excinfo.value) == message
