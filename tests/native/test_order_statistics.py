"""The rolling order statistics against a window sorted afresh at every input: ties, signed
zeros, infinities and NaN, and snapshots taken anywhere, which rebuild the sorted order."""

import math
import pickle

from hypothesis import given, settings
from hypothesis import strategies as st

import tavrel
from exact import assert_same_floats

nan = math.nan
inf = math.inf

# Few distinct values, so that windows hold many ties, and both zeros among them.
VALUES = st.sampled_from([-0.0, 0.0, 1.0, 1.0, 2.5, -3.0, 1e308, -1e308, inf, -inf, nan])


def median(window):
    s = sorted(window)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2.0


def percentile(percent):
    def statistic(window):
        n = len(window)
        return sorted(window)[min(max(math.ceil(percent * n / 100.0), 1), n) - 1]
    return statistic


def sorted_reference(statistic, period, values):
    """The statistic of each full window of the leading-NaN-free stream, NaN while it holds a NaN."""
    out, window = [], []
    for x in values:
        if not window and math.isnan(x):
            out.append(nan)
            continue
        window = (window + [x])[-period:]
        out.append(statistic(window) if len(window) == period and not any(map(math.isnan, window)) else nan)
    return out


def rank_reference(period, values):
    out, window = [], []
    for x in values:
        if not window and math.isnan(x):
            out.append(nan)
            continue
        full = len(window) == period and not any(map(math.isnan, window + [x]))
        out.append(sum(v < x for v in window) / period * 100.0 if full else nan)
        window = (window + [x])[-period:]
    return out


def signless(values):
    """Zeros without their sign: the order of a -0.0 and a 0.0 among equal values is not fixed
    by the values alone (a median of both is either), so a result of zero is compared as 0.0."""
    return [0.0 if v == 0.0 else v for v in values]


@settings(max_examples=60, deadline=None)
@given(
    choice=st.sampled_from(["median", "percentile", "rank"]),
    period=st.integers(1, 9),
    percent=st.sampled_from([0.0, 10.0, 50.0, 66.7, 100.0]),
    values=st.lists(VALUES, max_size=60),
    cut=st.integers(0, 60),
)
def test_matches_a_window_sorted_afresh(choice, period, percent, values, cut):
    if choice == "median":
        indicator, expected = tavrel.RollingMedian(period), sorted_reference(median, period, values)
    elif choice == "percentile":
        indicator = tavrel.RollingPercentile(period, percent)
        expected = sorted_reference(percentile(percent), period, values)
    else:
        indicator, expected = tavrel.RollingPercentRank(period), rank_reference(period, values)
    results = [indicator.next(x) for x in values[:cut]]
    # A restored copy carries on from a tree rebuilt from its window.
    restored = pickle.loads(pickle.dumps(indicator))
    results += [restored.next(x) for x in values[cut:]]
    assert_same_floats(signless(results), signless(expected))


def test_equal_values_leave_in_arrival_order():
    # The tie between a -0.0 and a 0.0 is broken by arrival: the -0.0 came first, so it is the
    # smaller, and when it leaves the 0.0 stays.
    percentile = tavrel.RollingPercentile(2, 0.0)
    assert_same_floats([percentile.next(x) for x in [-0.0, 0.0, 0.0, 5.0]], [nan, -0.0, 0.0, 0.0])


def test_many_blocks_against_a_window_sorted_afresh():
    # A window of several blocks, ties running across them, a trend that fills one end and
    # empties the other (blocks split, empty and join), then values from a few levels.
    values = [float(i // 3) for i in range(1500)] + [float((i * 7919) % 5) - 2.0 for i in range(1500)]
    values += [-0.0 if i % 2 else 0.0 for i in range(300)] + [float(-i) for i in range(700)]
    period = 1000
    expected = sorted_reference(median, period, values)
    indicator = tavrel.RollingMedian(period)
    results = tavrel.feed(indicator, values[:1800]).tolist()
    # Restored in the middle, its blocks rebuilt from the window.
    results += tavrel.feed(pickle.loads(pickle.dumps(indicator)), values[1800:]).tolist()
    assert_same_floats(signless(results), signless(expected))
    expected = sorted_reference(percentile(90.0), period, values)
    assert_same_floats(tavrel.feed(tavrel.RollingPercentile(period, 90.0), values).tolist(), expected)
    expected = rank_reference(period, values)
    assert_same_floats(tavrel.feed(tavrel.RollingPercentRank(period), values).tolist(), expected)
