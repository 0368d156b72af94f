"""Minimum and Maximum: the rolling extremes and the ring slot that holds them."""

import math

import pytest

from _tavrel import Maximum, Minimum
from exact import assert_same_float, assert_same_floats
from arguments import CallsBack

nan = math.nan
inf = math.inf

# Maximum mirrors Minimum: fed the negated series it returns the negated
# results from the same slots, so every Minimum case runs against both twins.
TWINS = [
    pytest.param(Minimum, "find_min_index", 1.0, id="Minimum"),
    pytest.param(Maximum, "find_max_index", -1.0, id="Maximum"),
]


def feed(indicator, find_index, sign, values):
    results, slots = [], []
    for value in values:
        results.append(sign * indicator.next(sign * value))
        slots.append(getattr(indicator, find_index)())
    return results, slots


@pytest.mark.parametrize("cls, find_index, sign", TWINS)
@pytest.mark.parametrize(
    "period, values, results, slots",
    [
        pytest.param(3, [5, 7, 4, 6, 8, 9, 10], [5, 5, 4, 4, 4, 6, 8], [0, 0, 2, 2, 2, 0, 1], id="sliding"),
        pytest.param(
            3, [-5, -7, -4, -6, -8, -3, -2], [-5, -7, -7, -7, -8, -8, -8], [0, 1, 1, 1, 1, 1, 1], id="fall-then-rise"
        ),
        # The later 1 lands in the lower slot after the ring wraps: the result
        # stays, the search names the lowest slot holding the minimum.
        pytest.param(3, [5, 1, 4, 1], [5, 1, 1, 1], [0, 1, 1, 0], id="equal-values"),
        # Equal zeros of opposite sign show which slot is tracked: an equal
        # value does not move it, and only overwriting it starts a new search.
        pytest.param(3, [5, 0.0, 4, -0.0, 7], [5, 0.0, 0.0, 0.0, -0.0], [0, 1, 1, 0, 0], id="equal-zeros"),
        pytest.param(3, [0.0, -0.0], [0.0, 0.0], [0, 0], id="later-negative-zero-ignored"),
        pytest.param(2, [0.0, -0.0, 5.0], [0.0, 0.0, -0.0], [0, 0, 1], id="negative-zero-after-slide"),
        pytest.param(3, [1, 2, 3, 4, 5], [1, 1, 1, 2, 3], [0, 0, 0, 1, 2], id="rising-worst-case"),
        pytest.param(3, [nan, 1, 2, 3, 4], [nan, nan, nan, 1, 2], [0, 1, 1, 1, 2], id="nan-in-tracked-slot"),
        pytest.param(3, [2, nan, 3, 5, 6], [2, 2, 2, 3, 3], [0, 0, 0, 2, 2], id="nan-in-other-slot"),
        pytest.param(3, [inf], [inf], [0], id="first-is-fill-value"),
        pytest.param(3, [nan], [nan], [0], id="first-is-nan"),
        pytest.param(3, [-inf, 1], [-inf, -inf], [0, 0], id="opposite-infinity"),
        pytest.param(2, [inf, inf, 1.0], [inf, inf, 1.0], [0, 0, 0], id="nothing-beats-fill"),
        pytest.param(1, [3, nan, 2, -inf, inf], [3, nan, 2, -inf, inf], [0, 0, 0, 0, 0], id="period-1"),
    ],
)
def test_results_and_slots(cls, find_index, sign, period, values, results, slots):
    got_results, got_slots = feed(cls(period), find_index, sign, values)
    assert_same_floats(got_results, [float(r) for r in results])
    assert got_slots == slots
    assert all(type(slot) is int for slot in got_slots)


@pytest.mark.parametrize("cls, find_index, sign", TWINS)
def test_slot_query_on_a_fresh_and_a_reset_object(cls, find_index, sign):
    indicator = cls(4)
    assert getattr(indicator, find_index)() == 0
    feed(indicator, find_index, sign, [9, 3, 8, 7, 6])
    assert getattr(indicator, find_index)() == 1
    indicator.reset()
    assert getattr(indicator, find_index)() == 0


@pytest.mark.parametrize("cls, find_index, sign", TWINS)
def test_write_position_carries_over_reset(cls, find_index, sign):
    indicator = cls(3)
    feed(indicator, find_index, sign, [5, 1, 4, 1])
    indicator.reset()
    # Four observations so far: the next one goes to slot 1, as without the reset.
    assert feed(indicator, find_index, sign, [9, 8, 10, 12]) == ([9.0, 8.0, 8.0, 8.0], [1, 2, 2, 2])


@pytest.mark.parametrize("cls, find_index, sign", TWINS)
def test_tracked_slot_carries_over_reset(cls, find_index, sign):
    indicator = cls(3)
    feed(indicator, find_index, sign, [5, 1, 4])
    indicator.reset()
    # The tracked slot (1) holds the fill value, and a NaN in slot 0 cannot displace it.
    assert_same_float(sign * indicator.next(nan), inf)
    assert_same_float(cls(3).next(nan), nan)


@pytest.mark.parametrize("cls, find_index, sign", TWINS)
@pytest.mark.parametrize(
    "method, message",
    [("find_index", "Already mutably borrowed"), ("period", "Already borrowed"), ("reset", "Already borrowed")],
)
def test_re_entry_during_conversion_is_refused(cls, find_index, sign, method, message):
    indicator, twin = cls(3), cls(3)
    history = [5, 1, 4, 1]
    feed(indicator, find_index, sign, history)
    feed(twin, find_index, sign, history)
    callback = getattr(indicator, find_index if method == "find_index" else method)
    with pytest.raises(RuntimeError) as excinfo:
        indicator.next(CallsBack(callback, value=-100.0))
    assert type(excinfo.value) is RuntimeError
    assert str(excinfo.value) == message
    # Nothing was stored and no borrow was left behind.
    rest = [2, 6, 0.5, 9, 9, 9]
    assert feed(indicator, find_index, sign, rest) == feed(twin, find_index, sign, rest)


@pytest.mark.parametrize("cls, find_index, sign", TWINS)
def test_swallowed_re_entry_lets_next_go_on(cls, find_index, sign):
    indicator = cls(3)
    indicator.next(sign * 5.0)
    # The argument converts to -100.0, a new minimum but not a new maximum.
    argument = CallsBack(getattr(indicator, find_index), swallow=True, value=-100.0)
    assert_same_float(indicator.next(argument), -100.0 if cls is Minimum else -5.0)
    assert str(argument.caught) == "Already mutably borrowed"
    assert getattr(indicator, find_index)() == (1 if cls is Minimum else 0)
