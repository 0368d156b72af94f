"""SimpleMovingAverage: warm-up means, the running sum's rounding, non-finite inputs and reset.

Periods, binding, failed calls and reset as a fresh object: test_every_class.py."""

import math

import pytest

import reference_model as model
from _tavrel import SimpleMovingAverage
from exact import assert_same_float, assert_same_floats

INF = math.inf
NAN = math.nan


def feed(average, inputs):
    return [average.next(x) for x in inputs]


STREAMS = [
    pytest.param(3, [1.0, 2.0, 3.0, 4.0, 5.0], [1.0, 1.5, 2.0, 3.0, 4.0], id="warm-up-then-window"),
    # The sum is updated as (x - old) + sum: (sum + x) - old would give
    # 0.25000000000000006 at the third step.
    pytest.param(2, [0.1, 0.2, 0.3, 0.4, 0.5], [0.1, 0.15000000000000002, 0.25, 0.35, 0.44999999999999996],
                 id="running-sum-order"),
    # The sum is never recomputed from the window, so the cancellation stays.
    pytest.param(1, [1e16, 1.0, 3.0], [1e16, 0.0, 2.0], id="period-1-is-no-echo"),
    pytest.param(2, [1e16, 1.0, 1.0, 1.0], [1e16, 5e15, 0.0, 0.0], id="cancellation-outlives-the-window"),
    pytest.param(3, [-0.0], [0.0], id="negative-zero-comes-back-positive"),
    pytest.param(2, [-0.0, -0.0, -0.0], [0.0, 0.0, 0.0], id="negative-zeros"),
    pytest.param(True, [2.0, 4.0, 8.0], [2.0, 4.0, 8.0], id="period-true-is-1"),
    pytest.param(3, [3, 4, 5], [3.0, 3.5, 4.0], id="int-inputs"),
    pytest.param(4, [1.0, NAN, 2.0, 3.0, 4.0, 5.0, 6.0], [1.0, NAN, NAN, NAN, NAN, NAN, NAN],
                 id="nan-stays-after-leaving"),
    pytest.param(2, [NAN, 1.0, 2.0], [NAN, NAN, NAN], id="nan-first"),
    pytest.param(2, [1.0, INF, 2.0, 3.0, 4.0], [1.0, INF, INF, NAN, NAN], id="inf-then-nan-once-displaced"),
    pytest.param(3, [-INF, 1.0, 2.0, 3.0, 4.0], [-INF, -INF, -INF, NAN, NAN], id="minus-inf"),
    pytest.param(2, [INF, -INF], [INF, NAN], id="inf-meets-minus-inf"),
    pytest.param(2, [1e308, 1e308, 1.0], [1e308, INF, INF], id="overflow-to-inf"),
    pytest.param(2, [5e-324, 5e-324, 0.0], [5e-324, 5e-324, 0.0], id="subnormals"),
]


@pytest.mark.parametrize("period, inputs, expected", STREAMS)
def test_stream(period, inputs, expected):
    assert_same_floats(feed(SimpleMovingAverage(period), inputs), expected)


def test_first_result_after_reset_is_the_input():
    sma = SimpleMovingAverage(3)
    feed(sma, [1e16, 5.0, 7.0, 9.0])
    sma.reset()
    assert_same_float(sma.next(-0.0), 0.0)
    assert_same_float(sma.next(0.25), 0.125)


def test_long_stream_matches_the_running_sum():
    # Mixed magnitudes make every reordering of the update show in the bits.
    inputs = [((i * 7919) % 1013) * 10.0 ** ((i % 7) - 3) - 1.5 for i in range(600)]
    for period in (1, 2, 5, 64):
        expected = feed(model.SimpleMovingAverage(period), inputs)
        assert_same_floats(feed(SimpleMovingAverage(period), inputs), expected)
