"""Objects built around our constructor, and arguments freed while a call converts them."""

import functools
import gc
import json
import threading
from collections.abc import Mapping

import pytest

import _tavrel
import tavrel
from arguments import IntSubclass, Raising
from classes import BAR, CLASSES, FIELDS, FLOAT, STREAMING, field_value
from exact import assert_same_float
from isolated import run_child


def next_calls(row):
    """`next` given one input, positionally and by keyword, as call text."""
    if row.input == FIELDS:
        return [f"next({', '.join(['1.0'] * len(row.fields))})", f"next({', '.join(f'{f}=1.0' for f in row.fields)})"]
    value = "BAR" if row.input == BAR else "1.0"
    return [f"next({value})", f"next(input={value})"]


def feed_calls(row):
    """`tavrel.feed` of an empty series and of one long enough to run without the interpreter lock."""
    columns = ("high", "low", "close") if row.input == BAR else row.fields
    calls = []
    for series in ("[]", "[1.0] * 5000"):
        given = ", ".join(f"{c}={series}" for c in columns) if columns else series
        calls.append(f"tavrel.feed(obj, {given})")
    return calls


def calls_on_unbuilt(row):
    """A call of each method of `row`'s class on an object made by object.__new__ (its core never
    built), and of the array path on it."""
    if row.name == "Signal":
        return ["repr(obj)", "int(obj)", "obj == Signal.BUY", "Signal.SELL == obj", "obj != 1"]
    calls = [f"{query}()" for query in row.methods if query not in ("next", "reset")]
    if row.input is not None:
        calls = [*next_calls(row), "reset()", *calls, *feed_calls(row)]
    return calls


# Runs in a fresh interpreter, because it replaces the classes' __new__ for good; one
# interpreter for every class, as each class's calls touch only its own object.
UNBUILT_CHILD = """
import importlib, json, sys
import tavrel
from _tavrel import Bar, Signal
BAR = Bar(10.0, 12.0, 9.0, 11.0, 100)
results = {}
for name, (module, calls) in json.loads(sys.argv[1]).items():
    cls = getattr(importlib.import_module(module), name)
    cls.__new__ = staticmethod(object.__new__)
    obj = cls()
    outcomes = results[name] = []
    for call in calls:
        expression = call if "obj" in call else "obj." + call
        try:
            outcomes.append(["returned", repr(eval(expression))])
        except BaseException as error:
            outcomes.append([type(error).__name__, str(error)])
    del obj
print(json.dumps(results))
"""


@pytest.fixture(scope="module")
def unbuilt_outcomes():
    return run_child(UNBUILT_CHILD, json.dumps({row.name: (row.module, calls_on_unbuilt(row)) for row in CLASSES}))


@pytest.mark.parametrize("row", CLASSES, ids=str)
def test_an_object_whose_core_was_never_built_refuses_every_method(row, unbuilt_outcomes):
    calls = calls_on_unbuilt(row)
    outcomes = unbuilt_outcomes[row.name]
    assert outcomes == [["TypeError", f"{row.name} object is not initialized"]] * len(calls)


UNBUILT_ARGUMENT_CHILD = """
import json
from _tavrel import AverageTrueRange, Bar, Signal, TrueRange
Bar.__new__ = staticmethod(object.__new__)
Signal.__new__ = staticmethod(object.__new__)
outcomes = []
for call in (lambda: TrueRange().next(Bar()), lambda: AverageTrueRange(3).next(input=Bar()),
             lambda: Signal.BUY == Signal(), lambda: Signal() == Signal.BUY):
    try:
        outcomes.append(["returned", repr(call())])
    except BaseException as error:
        outcomes.append([type(error).__name__, str(error)])
print(json.dumps(outcomes))
"""


def test_an_unbuilt_value_is_refused_as_an_argument():
    assert run_child(UNBUILT_ARGUMENT_CHILD) == [
        ["TypeError", "Bar object is not initialized"],
        ["TypeError", "Bar object is not initialized"],
        ["TypeError", "Signal object is not initialized"],
        ["TypeError", "Signal object is not initialized"],
    ]


# Keyword arguments whose only owner is the dictionary the interpreter builds
# for the call: a mapping that makes a fresh object on every look-up.
class FreshValues(Mapping):
    def __init__(self, **makers):
        self.makers = makers
        # Sets every object made so far aside from the collector's lists, where
        # EmptiesTheKeywords looks for the call's dictionary among the few made since: a search
        # of the whole heap of a test process is slow.
        gc.freeze()

    def __getitem__(self, key):
        return self.makers[key]()

    def __iter__(self):
        return iter(self.makers)

    def __len__(self):
        return len(self.makers)


class EmptiesTheKeywords:
    """Converts to `value` after clearing every dictionary that refers to it.

    That drops the only reference to the arguments not yet converted; new
    floats made right after take over the memory they held.
    """

    def __init__(self, value):
        self.value = value
        self.decoys = []

    def empty(self):
        try:
            holders = gc.get_referrers(self)
        finally:
            gc.unfreeze()
        for holder in holders:
            if isinstance(holder, dict) and holder is not self.__dict__:
                holder.clear()
        self.decoys.extend(float(i) - 12345.5 for i in range(8))

    def __float__(self):
        self.empty()
        return self.value

    def __index__(self):
        self.empty()
        return self.value


@pytest.mark.parametrize(
    ("make", "results", "expected"),
    [
        (
            lambda: _tavrel.Bar(
                **FreshValues(
                    open=lambda: EmptiesTheKeywords(1.0),
                    high=lambda: float("2.5"),
                    low=lambda: float("0.5"),
                    close=lambda: float("4.25"),
                    volume=lambda: int("7"),
                )
            ),
            lambda bar: [bar.high(), bar.low(), bar.close(), float(bar.volume())],
            [2.5, 0.5, 4.25, 7.0],
        ),
        (
            lambda: _tavrel.SharpeRatio(**FreshValues(period=lambda: EmptiesTheKeywords(3), rf=lambda: float("0.125"))),
            lambda sharpe: [sharpe.next(1.0), sharpe.next(2.0)],
            [0.0, (1.5 - 0.125) / 0.5],
        ),
    ],
    ids=["Bar", "SharpeRatio"],
)
def test_keyword_arguments_live_until_the_constructor_has_converted_them(make, results, expected):
    for _ in range(3):
        actual = results(make())
        assert len(actual) == len(expected)
        for value, wanted in zip(actual, expected):
            assert_same_float(value, wanted)


# ---------------------------------------------------------------------------
# Arguments freed while a call converts the ones before them


class DropsTheOthers:
    """Converts to `value` after replacing the stored arguments of `holder` (a functools.partial)
    by none: functools.partial passes them on as borrowed references, so the only references to
    the arguments after this one go, and new objects made right after take over their memory."""

    def __init__(self, value):
        self.value, self.holder, self.decoys = value, None, []

    def drop(self):
        self.holder.__setstate__((self.holder.func, (), None, None))
        self.decoys.extend(float(i) - 12345.5 for i in range(16))
        self.decoys.extend(IntSubclass(i + 12345) for i in range(16))

    def __float__(self):
        self.drop()
        return self.value

    def __index__(self):
        self.drop()
        return self.value


def fresh(value):
    """An object equal to `value` that nothing else refers to (small ints are shared)."""
    return float(repr(value)) if isinstance(value, float) else IntSubclass(value)


def call_dropping_positionals(function, values):
    first = DropsTheOthers(values[0])
    call = functools.partial(function, first, *(fresh(v) for v in values[1:]))
    first.holder = call
    return call()


def call_dropping_keywords(function, values, names):
    makers = {name: (lambda v=v: fresh(v)) for name, v in zip(names, values)}
    makers[names[0]] = lambda: EmptiesTheKeywords(values[0])
    return function(**FreshValues(**makers))


SEVERAL_PARAMETERS = [row for row in CLASSES if row.constructible and len(row.parameters) > 1]


@pytest.mark.parametrize("by", ["position", "keyword"])
@pytest.mark.parametrize("row", SEVERAL_PARAMETERS, ids=str)
def test_constructor_arguments_live_until_they_are_converted(row, by):
    values = row.arguments()
    for _ in range(3):
        if by == "position":
            made = call_dropping_positionals(row.cls, values)
        else:
            made = call_dropping_keywords(row.cls, values, row.parameter_names)
        assert tavrel.snapshot(made) == tavrel.snapshot(row.cls(*values))


FIELDS_ROWS = [row for row in STREAMING if row.input == FIELDS]


@pytest.mark.parametrize("by", ["position", "keyword"])
@pytest.mark.parametrize("row", FIELDS_ROWS, ids=str)
def test_fields_live_until_next_has_converted_them(row, by):
    indicator, twin = row.cls(*row.arguments()), row.cls(*row.arguments())
    for step in range(6):
        values = [10.0 + step + 0.25 * k for k in range(len(row.fields))]
        if by == "position":
            result = call_dropping_positionals(indicator.next, values)
        else:
            result = call_dropping_keywords(indicator.next, values, row.fields)
        expected = twin.next(*values)
        for actual, wanted in zip(*(r if isinstance(r, tuple) else (r,) for r in (result, expected))):
            assert_same_float(actual, wanted)


# ---------------------------------------------------------------------------
# Calls from another thread while a feed holds the object


LONG = 400_000


@functools.cache
def long_series():
    """A long random walk and the columns of a bar around it, made once."""
    np = pytest.importorskip("numpy")
    close = np.cumsum(np.random.default_rng(5).standard_normal(LONG)) + 1000.0
    return {"input": close, "open": close + 0.5, "high": close + 1.5, "low": close - 1.25, "close": close,
            "volume": np.abs(close)}


def feed_arguments(row):
    series = long_series()
    if row.input == FLOAT:
        return (series["input"],), {}
    columns = ("high", "low", "close") if row.input == BAR else row.fields
    return (), {name: field_value(name, series) for name in columns}


def outcome_bytes(result):
    return b"".join(column.tobytes() for column in result) if isinstance(result, tuple) else result.tobytes()


# What a failing `next` raises once it has the borrow: the conversion's error, or the refusal of an
# argument that is no Bar.
PASSED_THROUGH = {"not reached", "argument 'input': 'Raising' object cannot be converted to 'Bar'"}


def contested_calls(row, indicator):
    """Calls that leave the object as it was whether they get the borrow or not: each with the
    refusal it meets while a feed holds the object. A `next` gets the borrow before it converts its
    arguments, so a first argument that fails to convert tells the two apart (PASSED_THROUGH)."""
    failing = [Raising(ValueError, "not reached")] + [1.0] * (len(row.next_parameters) - 1)
    calls = {"snapshot": (lambda: tavrel.snapshot(indicator), "Already borrowed"),
             "next": (lambda: indicator.next(*failing), "Already borrowed")}
    for query in row.queries:
        # period() and lookback() borrow exclusively like next(); other queries share.
        shared = query not in ("period", "lookback")
        calls[query] = (getattr(indicator, query), "Already mutably borrowed" if shared else "Already borrowed")
    return calls


def contest_one_feed(row, refused):
    """Feeds a new object in a thread while calling it from this one; notes each refusal in `refused`."""
    args, columns = feed_arguments(row)
    indicator = row.cls(*row.arguments())
    results = []

    def feed_until_it_borrows():
        # A call of this thread may hold the borrow (while it converts an argument in Python) at
        # the moment the feed starts; such a refused feed leaves the object untouched.
        while True:
            try:
                return results.append(tavrel.feed(indicator, *args, **columns))
            except RuntimeError as error:
                if str(error) != "Already borrowed":
                    raise

    worker = threading.Thread(target=feed_until_it_borrows)
    calls = contested_calls(row, indicator)
    worker.start()
    while worker.is_alive():
        for name, (call, _) in calls.items():
            try:
                call()
            except RuntimeError as error:
                refused.setdefault(name, set()).add(str(error))
            except (ValueError, TypeError) as error:
                assert str(error) in PASSED_THROUGH
    worker.join()
    # The run was not disturbed: it matches a run of its own.
    reference = row.cls(*row.arguments())
    assert outcome_bytes(results[0]) == outcome_bytes(tavrel.feed(reference, *args, **columns))
    assert tavrel.snapshot(indicator) == tavrel.snapshot(reference)
    return {name: {message} for name, (_, message) in calls.items()}


@pytest.mark.parametrize("row", STREAMING, ids=str)
def test_calls_from_another_thread_meet_the_borrow_of_a_running_feed(row):
    refused = {}
    # A busy machine may not schedule this thread during a short run: run again until every call
    # has met the borrow.
    for _ in range(20):
        expected = contest_one_feed(row, refused)
        if refused.keys() == expected.keys():
            break
    assert refused == expected
