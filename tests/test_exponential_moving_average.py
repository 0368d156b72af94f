"""ExponentialMovingAverage: seeding, update order, smoothing factor, non-finite inputs, reset."""

import math

import pytest

from _tavrel import ExponentialMovingAverage
from exact import assert_same_float, assert_same_floats
from arguments import CallsBack

INF = math.inf
NAN = math.nan
SIZE_MAX = 2**64 - 1


def feed(average, inputs):
    return [average.next(x) for x in inputs]


def model(period, inputs):
    """The average in Python floats: alpha = 2 / (period + 1) with period + 1
    formed exactly, then value * (1 - alpha) + x * alpha, rounded step by step."""
    alpha = 2.0 / float(period + 1)
    value, results = None, []
    for x in inputs:
        value = float(x) if value is None else value * (1.0 - alpha) + float(x) * alpha
        results.append(value)
    return results


STREAMS = [
    pytest.param(3, [1, 2, 3], [1.0, 1.5, 2.25], id="alpha-half"),
    # value + alpha * (x - value) would give 1.2.
    pytest.param(9, [1.0, 2.0], [1.0, 1.2000000000000002], id="update-order"),
    pytest.param(2, [0.1, 0.7], [0.1, 0.49999999999999994], id="alpha-two-thirds"),
    pytest.param(4, [10, 20, 30], [10.0, 14.0, 20.4], id="alpha-0.4"),
    pytest.param(1, [5.0, -3.0, 1e300, 0.1], [5.0, -3.0, 1e300, 0.1], id="period-1-echoes-finite"),
    pytest.param(1, [1.0, INF, 2.0, 3.0], [1.0, INF, NAN, NAN], id="period-1-inf-then-nan"),
    pytest.param(5, [1.0, -INF, 2.0], [1.0, -INF, -INF], id="minus-inf-stays-while-weighted"),
    pytest.param(3, [1.0, NAN, 2.0, 3.0], [1.0, NAN, NAN, NAN], id="nan-persists"),
    pytest.param(3, [NAN, 2.0], [NAN, NAN], id="nan-seed"),
    pytest.param(3, [INF, 2.0, -INF], [INF, INF, NAN], id="inf-seed"),
    # The first input is taken as it is, without arithmetic.
    pytest.param(3, [-0.0], [-0.0], id="negative-zero-seed"),
    pytest.param(3, [-0.0, -0.0], [-0.0, -0.0], id="negative-zeros"),
    # Each half of the smallest subnormal rounds to zero (ties to even).
    pytest.param(3, [5e-324, 5e-324], [5e-324, 0.0], id="subnormal-halves"),
    pytest.param(True, [2.0, 7.0], [2.0, 7.0], id="period-true-is-1"),
]


@pytest.mark.parametrize("period, inputs, expected", STREAMS)
def test_stream(period, inputs, expected):
    assert_same_floats(feed(ExponentialMovingAverage(period), inputs), expected)


@pytest.mark.parametrize("period", [1, 2, 3, 9, 12, 26, 2**53, 2**53 + 1, 2**63 + 12345, SIZE_MAX - 1, SIZE_MAX])
def test_smoothing_factor(period):
    # Seeded with 0.0, the next result is exactly 1.0 * alpha.
    alpha = 2.0 / float(period + 1)
    assert_same_floats(feed(ExponentialMovingAverage(period), [0.0, 1.0]), [0.0, alpha])


def test_largest_period_has_the_true_smoothing_factor():
    # period + 1 overflows the size type; the factor is still 2 / 2**64,
    # never 2 / 0.
    ema = ExponentialMovingAverage(SIZE_MAX)
    assert ema.period() == SIZE_MAX
    assert_same_floats(feed(ema, [0.0, 1.0, 2.0**1000]), model(SIZE_MAX, [0.0, 1.0, 2.0**1000]))
    assert_same_float(feed(ExponentialMovingAverage(SIZE_MAX), [0.0, 1.0])[1], 2.0**-63)
    expected = [1.0, (1.0 * (1.0 - 2.0**-63)) + 2.0 * 2.0**-63]
    results = feed(ExponentialMovingAverage(SIZE_MAX), [1.0, 2.0])
    assert_same_floats(results, expected)
    assert all(math.isfinite(r) for r in results)


@pytest.mark.parametrize("period", [2, 5, 12, 26, 1000, 2**40 + 3, SIZE_MAX])
def test_long_stream_matches_the_update(period):
    # Mixed magnitudes make a reordered update show in the bits.
    inputs = [((i * 7919) % 1013) * 10.0 ** ((i % 7) - 3) - 1.5 for i in range(400)]
    assert_same_floats(feed(ExponentialMovingAverage(period), inputs), model(period, inputs))


@pytest.mark.parametrize("used", [[], [4.0], [1.0, 2.0, 3.0], [NAN, 1.0], [INF]])
def test_reset_reproduces_a_fresh_object(used):
    inputs = [0.1, 0.7, -0.0, 3.0, 2.5]
    ema = ExponentialMovingAverage(4)
    feed(ema, used)
    assert ema.reset() is None
    assert ema.period() == 4
    assert_same_floats(feed(ema, inputs), feed(ExponentialMovingAverage(4), inputs))


def test_first_result_after_reset_is_the_input():
    ema = ExponentialMovingAverage(3)
    feed(ema, [1.0, 5.0])
    ema.reset()
    assert_same_float(ema.next(-0.0), -0.0)


def test_period():
    ema = ExponentialMovingAverage(period=5)
    assert type(ema.period()) is int
    assert ema.period() == 5
    feed(ema, [1.0, 2.0])
    ema.reset()
    assert ema.period() == 5


@pytest.mark.parametrize("args, kwargs", [((0,), {}), ((), {"period": 0}), ((False,), {})])
def test_zero_period(args, kwargs):
    with pytest.raises(ValueError) as raised:
        ExponentialMovingAverage(*args, **kwargs)
    assert str(raised.value) == "Period cannot be 0."


@pytest.mark.parametrize("period, error, prefix", [
    ("3", TypeError, "argument 'period': "),
    (2.0, TypeError, "argument 'period': "),
    (-1, OverflowError, None),
    (2**64, OverflowError, None),
])
def test_period_conversion_errors(period, error, prefix):
    with pytest.raises(error) as raised:
        ExponentialMovingAverage(period)
    assert type(raised.value) is error
    if prefix is None:
        assert not str(raised.value).startswith("argument")
    else:
        assert str(raised.value).startswith(prefix)


def test_binding_messages():
    with pytest.raises(TypeError) as raised:
        ExponentialMovingAverage()
    assert str(raised.value) == (
        "ExponentialMovingAverage.__new__() missing 1 required positional argument: 'period'")
    with pytest.raises(TypeError) as raised:
        ExponentialMovingAverage(3).next()
    assert str(raised.value) == (
        "ExponentialMovingAverage.next() missing 1 required positional argument: 'input'")
    ema = ExponentialMovingAverage(3)
    assert_same_floats([ema.next(input=1.0), ema.next(input=2.0)], [1.0, 1.5])


@pytest.mark.parametrize("bad", [
    lambda ema: "2.0",
    lambda ema: CallsBack(ema.period),
    lambda ema: CallsBack(ema.reset),
    lambda ema: CallsBack(lambda: ema.next(9.0)),
], ids=["str", "period", "reset", "next"])
def test_failed_next_leaves_the_state_unchanged(bad):
    inputs = [0.1, 0.7, 0.3, 1e16, 0.5]
    ema, clean = ExponentialMovingAverage(3), ExponentialMovingAverage(3)
    results = []
    for x in inputs:
        with pytest.raises((TypeError, RuntimeError)) as raised:
            ema.next(bad(ema))
        if raised.type is RuntimeError:
            assert str(raised.value) == "Already borrowed"
        else:
            assert str(raised.value).startswith("argument 'input': ")
        results.append(ema.next(x))
    assert_same_floats(results, feed(clean, inputs))


def test_class_object():
    assert ExponentialMovingAverage.__module__ == "builtins"
    assert ExponentialMovingAverage.__text_signature__ == "(period)"
    assert ExponentialMovingAverage.next.__text_signature__ == "($self, input)"
    assert ExponentialMovingAverage.reset.__text_signature__ == "($self)"
    assert ExponentialMovingAverage.period.__text_signature__ == "($self)"
    public = {name for name in dir(ExponentialMovingAverage) if not name.startswith("_")}
    assert public == {"next", "reset", "period"}
    with pytest.raises(TypeError):
        type("Derived", (ExponentialMovingAverage,), {})
