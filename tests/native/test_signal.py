"""Signal: members, representation, integer values, equality, no ordering or hash, fresh results."""

import operator

import pytest

import _tavrel
from _tavrel import Signal
from arguments import HasIndex, IntSubclass

BUY, SELL, HOLD = Signal.BUY, Signal.SELL, Signal.HOLD


@pytest.mark.parametrize("member, text, value", [
    (BUY, "Signal.BUY", 0),
    (SELL, "Signal.SELL", 1),
    (HOLD, "Signal.HOLD", 2),
])
def test_members(member, text, value):
    assert type(member) is Signal
    assert repr(member) == text
    assert str(member) == text
    assert f"{member}" == text
    assert type(int(member)) is int
    assert int(member) == value


def test_class_attributes_are_three_stored_objects():
    assert Signal.BUY is Signal.BUY
    assert len({id(BUY), id(SELL), id(HOLD)}) == 3
    assert Signal.__dict__["BUY"] is BUY


EQUALITY = [
    (BUY, BUY, True),
    (SELL, SELL, True),
    (HOLD, HOLD, True),
    (BUY, SELL, False),
    (SELL, HOLD, False),
    (BUY, 0, True),
    (SELL, 1, True),
    (HOLD, 2, True),
    (HOLD, 0, False),
    (BUY, -1, False),
    (HOLD, 3, False),
    (SELL, True, True),
    (BUY, False, True),
    (HOLD, True, False),
    (BUY, HasIndex(0), True),
    (SELL, HasIndex(0), False),
    (HOLD, IntSubclass(2), True),
    (BUY, 2**64, False),     # out of range: falls back to identity
    (BUY, -(2**70), False),
    (BUY, 0.0, False),       # a float has no __index__
    (SELL, 1.0, False),
    (BUY, "BUY", False),
    (BUY, "Signal.BUY", False),
    (BUY, None, False),
    (BUY, HasIndex("0"), False),  # __index__ that fails is discarded
]


@pytest.mark.parametrize("signal, other, expected", EQUALITY)
def test_equality(signal, other, expected):
    assert (signal == other) is expected
    assert (signal != other) is (not expected)
    # The reflected forms reach the signal's comparison as well.
    assert (other == signal) is expected
    assert (other != signal) is (not expected)


def test_unsupported_comparisons_return_not_implemented():
    assert BUY.__eq__(0.0) is NotImplemented
    assert BUY.__ne__("BUY") is NotImplemented
    assert BUY.__lt__(SELL) is NotImplemented
    assert BUY.__ge__(0) is NotImplemented
    assert BUY.__eq__(0) is True
    assert BUY.__ne__(SELL) is True


@pytest.mark.parametrize("compare", [operator.lt, operator.le, operator.gt, operator.ge])
@pytest.mark.parametrize("left, right", [(BUY, SELL), (BUY, BUY), (BUY, 1), (0, BUY), (BUY, 0.5)])
def test_ordering_raises(compare, left, right):
    with pytest.raises(TypeError):
        compare(left, right)


def test_signals_are_unhashable():
    assert Signal.__hash__ is None
    with pytest.raises(TypeError):
        hash(BUY)
    with pytest.raises(TypeError):
        {SELL}  # noqa: B018
    with pytest.raises(TypeError):
        {HOLD: 1}  # noqa: B018


def test_no_numeric_behaviour_beyond_int():
    # Only int() is offered: no __index__, no float(), and truth is the default.
    with pytest.raises(TypeError):
        operator.index(SELL)
    with pytest.raises(TypeError):
        float(SELL)
    assert bool(BUY) is True


# ---------------------------------------------------------------------------
# Strategy results: fresh objects equal to the members


def strategy_results():
    # Short window 1, long window 2: 1.0 and 1.0 hold, 2.0 against 1.5 buys,
    # 1.0 against 1.5 sells.
    strategy = _tavrel.SimpleMovingAverageCrossover(1, 2)
    return [strategy.next(x) for x in (1.0, 2.0, 1.0)]


def test_strategy_results_are_fresh_objects():
    results = strategy_results()
    for result, member in zip(results, [HOLD, BUY, SELL]):
        assert type(result) is Signal
        assert result == member
        assert result is not member
        assert repr(result) == repr(member)
        assert int(result) == int(member)
    assert results[0] is not strategy_results()[0]


def test_strategies_ignore_rebound_class_attributes():
    saved = Signal.BUY
    Signal.BUY = "rebound"
    try:
        result = strategy_results()[1]
    finally:
        Signal.BUY = saved
    assert type(result) is Signal
    assert repr(result) == "Signal.BUY"
    assert result == saved
