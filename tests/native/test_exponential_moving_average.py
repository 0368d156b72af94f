"""ExponentialMovingAverage: seeding, update order, smoothing factor, non-finite inputs, reset.

Periods, binding, failed calls and reset as a fresh object: test_every_class.py."""

import math

import pytest

import reference_model as model
from _tavrel import ExponentialMovingAverage
from exact import assert_same_float, assert_same_floats

INF = math.inf
NAN = math.nan
SIZE_MAX = 2**64 - 1


def feed(average, inputs):
    return [average.next(x) for x in inputs]


def modelled(period, inputs):
    """The model's results: alpha = 2 / (period + 1) with period + 1 formed exactly,
    then value * (1 - alpha) + x * alpha, rounded step by step."""
    return feed(model.ExponentialMovingAverage(period), inputs)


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
    assert_same_floats(feed(ema, [0.0, 1.0, 2.0**1000]), modelled(SIZE_MAX, [0.0, 1.0, 2.0**1000]))
    assert_same_float(feed(ExponentialMovingAverage(SIZE_MAX), [0.0, 1.0])[1], 2.0**-63)
    expected = [1.0, (1.0 * (1.0 - 2.0**-63)) + 2.0 * 2.0**-63]
    results = feed(ExponentialMovingAverage(SIZE_MAX), [1.0, 2.0])
    assert_same_floats(results, expected)
    assert all(math.isfinite(r) for r in results)


@pytest.mark.parametrize("period", [2, 5, 12, 26, 1000, 2**40 + 3, SIZE_MAX])
def test_long_stream_matches_the_update(period):
    # Mixed magnitudes make a reordered update show in the bits.
    inputs = [((i * 7919) % 1013) * 10.0 ** ((i % 7) - 3) - 1.5 for i in range(400)]
    assert_same_floats(feed(ExponentialMovingAverage(period), inputs), modelled(period, inputs))


def test_first_result_after_reset_is_the_input():
    ema = ExponentialMovingAverage(3)
    feed(ema, [1.0, 5.0])
    ema.reset()
    assert_same_float(ema.next(-0.0), -0.0)
