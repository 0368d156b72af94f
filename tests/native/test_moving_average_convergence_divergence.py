"""MovingAverageConvergenceDivergence: MACD line, signal line and histogram per observation.

Each period's zero and conversion checks, failed calls, reset as a fresh object and the
absence of a size limit: test_every_class.py."""

import math

import pytest

from _tavrel import MovingAverageConvergenceDivergence as MACD
from exact import assert_same_floats

nan = math.nan
inf = math.inf
ZERO = (0.0, 0.0, 0.0)


def feed(indicator, values):
    results = []
    for value in values:
        result = indicator.next(value)
        assert type(result) is tuple and len(result) == 3
        results.append(result)
    return results


def assert_same_triples(actual, expected):
    assert len(actual) == len(expected)
    for got, want in zip(actual, expected):
        assert_same_floats(list(got), list(want))


@pytest.mark.parametrize(
    "periods, values, results",
    [
        pytest.param(
            (3, 2, 3),
            [1, 2, 4, 8],
            [
                ZERO,
                (0.16666666666666652, 0.08333333333333326, 0.08333333333333326),
                (0.4722222222222223, 0.2777777777777778, 0.19444444444444453),
                (1.0324074074074074, 0.6550925925925926, 0.3773148148148149),
            ],
            id="3-2-3",
        ),
        pytest.param(
            (26, 12, 9),
            [10, 11, 12],
            [
                ZERO,
                (0.0797720797720789, 0.01595441595441578, 0.06381766381766311),
                (0.22113456871291426, 0.05699044650611548, 0.16414412220679878),
            ],
            id="26-12-9",
        ),
        pytest.param((3, 1, 1), [1, 2, 3], [ZERO, (0.5, 0.5, 0.0), (0.75, 0.75, 0.0)], id="signal-follows-macd"),
        # Long period first: swapping the first two negates every output.
        pytest.param(
            (2, 3, 3),
            [1, 2],
            [ZERO, (-0.16666666666666652, -0.08333333333333326, -0.08333333333333326)],
            id="swapped-periods",
        ),
        pytest.param((5, 5, 3), [1, 2.5, -7, 1e10], [ZERO] * 4, id="equal-periods"),
        # A non-finite input reaches both averages; their difference is NaN for good.
        pytest.param((3, 2, 3), [1, nan, 2, 3], [ZERO] + [(nan, nan, nan)] * 3, id="nan-sticks"),
        pytest.param((3, 2, 3), [1, inf, 2], [ZERO] + [(nan, nan, nan)] * 2, id="infinity-sticks"),
    ],
)
def test_macd(periods, values, results):
    assert_same_triples(feed(MACD(*periods), values), results)


@pytest.mark.parametrize("value", [1e308, -5.0, 0.1, -0.0, 12])
def test_first_result_is_zero_for_finite_input(value):
    indicator = MACD(26, 12, 9)
    assert_same_triples(feed(indicator, [value]), [ZERO])
    feed(indicator, [3.0, nan])
    indicator.reset()
    assert_same_triples(feed(indicator, [value]), [ZERO])


def test_arguments_by_keyword():
    indicator = MACD(signal_period=3, short_period=2, long_period=3)
    assert_same_triples(
        [indicator.next(1), indicator.next(input=2)],
        [ZERO, (0.16666666666666652, 0.08333333333333326, 0.08333333333333326)],
    )


NEW = "MovingAverageConvergenceDivergence.__new__()"


def not_an_integer(name, type_name):
    return f"argument '{name}': '{type_name}' object cannot be interpreted as an integer"


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((0, 0, 0), {}, ValueError, "Period cannot be 0."),
        # Every argument is converted, in order, before any period is checked.
        ((2.0, 12, 9), {}, TypeError, not_an_integer("long_period", "float")),
        ((0, "12", 9), {}, TypeError, not_an_integer("short_period", "str")),
        ((0, 0, None), {}, TypeError, not_an_integer("signal_period", "NoneType")),
        (("a", "b", "c"), {}, TypeError, not_an_integer("long_period", "str")),
        ((0, 0, -1), {}, OverflowError, None),
        ((26, 12), {}, TypeError, f"{NEW} missing 1 required positional argument: 'signal_period'"),
        (
            (),
            {"short_period": 12},
            TypeError,
            f"{NEW} missing 2 required positional arguments: 'long_period' and 'signal_period'",
        ),
        ((26, 12, 9, 1), {}, TypeError, f"{NEW} takes 3 positional arguments but 4 were given"),
        ((26, 12), {"long_period": 9}, TypeError, f"{NEW} got multiple values for argument 'long_period'"),
    ],
)
def test_construction_errors(args, kwargs, error, message):
    with pytest.raises(error) as excinfo:
        MACD(*args, **kwargs)
    assert type(excinfo.value) is error
    if message is not None:
        assert str(excinfo.value) == message


def test_short_period_may_exceed_long_period():
    # No order is required between the two periods; swapping them negates
    # every output after the first, which is (0.0, 0.0, 0.0) either way.
    values = [10, 11, 12, 9.5, 30]
    swapped = feed(MACD(12, 26, 9), values)
    normal = feed(MACD(26, 12, 9), values)
    assert_same_triples(swapped, [ZERO] + [tuple(-x for x in triple) for triple in normal[1:]])
