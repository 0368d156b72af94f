"""Bar: construction, conversions naming their parameter, accessors and identity semantics.

Binding, the class object and the accessors' signatures: test_every_class.py."""

import math
import operator

import pytest

from _tavrel import Bar
from arguments import CallsBack, FloatWithOwnFloat, HasFloat, HasIndex, Logged, message_of
from exact import assert_same_floats

FIELDS = ("open", "high", "low", "close", "volume")


def fields(bar):
    return tuple(getattr(bar, name)() for name in FIELDS)


def test_accessors_return_the_converted_values():
    bar = Bar(1, 2, 0.5, 1.5, 100)
    assert_same_floats([bar.open(), bar.high(), bar.low(), bar.close()], [1.0, 2.0, 0.5, 1.5])
    assert type(bar.volume()) is int
    assert bar.volume() == 100


@pytest.mark.parametrize("args, prices, volume", [
    # Nothing relates the prices to each other.
    ((10.0, 5.0, 20.0, math.nan, 0), [10.0, 5.0, 20.0, math.nan], 0),
    ((-0.0, math.inf, -math.inf, 5e-324, 2**64 - 1), [-0.0, math.inf, -math.inf, 5e-324], 2**64 - 1),
    ((-1e308, 0.1, 1.7976931348623157e308, -2.5, True), [-1e308, 0.1, 1.7976931348623157e308, -2.5], 1),
    # Objects with __float__ or __index__; a float subclass is read as a float.
    ((HasFloat(1.25), HasIndex(3), FloatWithOwnFloat(0.5), 2**53 + 1, HasIndex(12)),
     [1.25, 3.0, 0.5, 2.0**53], 12),
])
def test_values_are_kept_exactly(args, prices, volume):
    bar = Bar(*args)
    assert_same_floats([bar.open(), bar.high(), bar.low(), bar.close()], prices)
    assert type(bar.volume()) is int
    assert bar.volume() == volume


def test_all_keywords():
    bar = Bar(open=1.0, high=2.0, low=0.5, close=1.5, volume=0)
    assert fields(bar) == (1.0, 2.0, 0.5, 1.5, 0)


FLOAT_ERROR = message_of(math.copysign, "x", 1.0)
NO_INDEX_FOR_FLOAT = message_of(operator.index, 5.0)
NO_INDEX_FOR_STR = message_of(operator.index, "x")

CONVERSION_FAILURES = [
    pytest.param(("x", 2.0, 0.5, 1.5, 100), TypeError, f"argument 'open': {FLOAT_ERROR}", id="open"),
    pytest.param((1.0, "x", 0.5, 1.5, 100), TypeError, f"argument 'high': {FLOAT_ERROR}", id="high"),
    pytest.param((1.0, 2.0, "x", 1.5, 100), TypeError, f"argument 'low': {FLOAT_ERROR}", id="low"),
    pytest.param((1.0, 2.0, 0.5, "x", 100), TypeError, f"argument 'close': {FLOAT_ERROR}", id="close"),
    pytest.param((1.0, 2.0, 0.5, 1.5, "x"), TypeError, f"argument 'volume': {NO_INDEX_FOR_STR}",
                 id="volume-str"),
    pytest.param((1.0, 2.0, 0.5, 1.5, 100.0), TypeError, f"argument 'volume': {NO_INDEX_FOR_FLOAT}",
                 id="volume-float"),
    pytest.param((1.0, 2.0, 0.5, "x", "y"), TypeError, f"argument 'close': {FLOAT_ERROR}",
                 id="close-before-volume"),
    pytest.param(("x", 2.0, 0.5, 1.5, "y"), TypeError, f"argument 'open': {FLOAT_ERROR}",
                 id="open-first"),
    pytest.param((1.0, 2.0, 0.5, 1.5, -1), OverflowError, None, id="volume-negative"),
    pytest.param((1.0, 2.0, 0.5, 1.5, 2**64), OverflowError, None, id="volume-too-large"),
    pytest.param((1.0, 2.0, 0.5, 1.5, HasIndex(-1)), OverflowError, None, id="volume-index-negative"),
]


@pytest.mark.parametrize("args, error, message", CONVERSION_FAILURES)
def test_conversion_failures_name_the_parameter(args, error, message):
    with pytest.raises(error) as raised:
        Bar(*args)
    assert type(raised.value) is error
    if message is None:
        # The interpreter's own overflow, unchanged.
        assert not str(raised.value).startswith("argument")
    else:
        assert str(raised.value) == message


@pytest.mark.parametrize("failing, seen", [
    (None, ["open", "high", "low", "close", "volume"]),
    ("low", ["open", "high", "low"]),
    ("volume", ["open", "high", "low", "close", "volume"]),
])
def test_conversions_run_in_parameter_order_and_stop_at_the_first_failure(failing, seen):
    log = []
    values = {"open": 1.0, "high": 2.0, "low": 0.5, "close": 1.5, "volume": 7}
    if failing is not None:
        values[failing] = "unconvertible"
    # Keywords in a scrambled order: conversion still follows the parameters.
    scrambled = {name: Logged(log, name, values[name])
                 for name in ("volume", "close", "open", "low", "high")}
    if failing is None:
        assert fields(Bar(**scrambled)) == (1.0, 2.0, 0.5, 1.5, 7)
    else:
        with pytest.raises(TypeError) as raised:
            Bar(**scrambled)
        assert str(raised.value).startswith(f"argument '{failing}': ")
    assert log == seen


def test_bars_compare_and_hash_by_identity():
    first, second = Bar(1.0, 2.0, 0.5, 1.5, 7), Bar(1.0, 2.0, 0.5, 1.5, 7)
    assert first == first
    assert not first != first
    assert first != second
    assert not first == second
    assert hash(first) == object.__hash__(first)
    table = {first: "first", second: "second"}
    assert table[first] == "first" and table[second] == "second"
    assert len({first, second, first}) == 2


def test_bars_have_no_ordering():
    with pytest.raises(TypeError):
        Bar(1.0, 2.0, 0.5, 1.5, 7) < Bar(1.0, 2.0, 0.5, 1.5, 7)  # noqa: B015


def test_nested_reads_of_one_bar_do_not_conflict():
    # Reading a bar while converting an argument that reads the same bar:
    # shared borrows combine.
    bar = Bar(1.0, 2.0, 0.5, 1.5, 7)
    reads = CallsBack(lambda: bar.close() + bar.open(), value=2.5)
    other = Bar(reads, bar.high(), reads, bar.low(), bar.volume())
    assert fields(other) == (2.5, 2.0, 2.5, 0.5, 7)
    assert reads.caught is None
