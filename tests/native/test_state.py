"""Saving and restoring state: tavrel.snapshot and tavrel.restore, pickle, copy and
deepcopy, tested once over the class table (classes.py).

The differential tests feed a random stream, save at a random point and check that the
copy and the original both carry on exactly as an object that was never saved. The
format itself, the golden files and the refusal of malformed snapshots are in
test_state_format.py.
"""

import concurrent.futures
import copy
import math
import multiprocessing
import pickle
import random
import struct
import threading

import numpy as np
import pytest

import _tavrel
import tavrel
from classes import BAR, CLASSES, FIELDS, STREAMING, bar_field
from exact import bits
from isolated import run_child


def build(row, arguments=None):
    return row.cls(*(row.arguments() if arguments is None else arguments))


def small_arguments(rng, row):
    """Arguments with short windows, so that streams wrap them many times."""
    if not row.periods:
        return row.arguments()
    periods = sorted(rng.sample(range(1, 12), len(row.periods)))
    if not row.increasing_periods:
        rng.shuffle(periods)
    chosen = iter(periods)
    return tuple(next(chosen) if p.name in row.periods else p.example for p in row.parameters)


def observation(rng):
    """Mostly ordinary prices; now and then a zero of either sign, a NaN or an infinity."""
    roll = rng.random()
    if roll < 0.03:
        return rng.choice([math.nan, math.inf, -math.inf, 0.0, -0.0])
    return rng.gauss(100.0, 10.0)


def stream(rng, row, length):
    if row.input in (BAR, FIELDS):
        bars = []
        for _ in range(length):
            values = [observation(rng) for _ in range(4)]
            bars.append(_tavrel.Bar(*values, rng.randrange(2**64)))
        return bars if row.input == BAR else [tuple(bar_field(b, f) for f in row.fields) for b in bars]
    return [observation(rng) for _ in range(length)]


def exact(result):
    """A result as bytes: every bit of every float (NaN payloads included), a signal's value."""
    if isinstance(result, float):
        return struct.pack("<d", result)
    if isinstance(result, tuple):
        return b"".join(map(exact, result))
    return bytes([int(result)])


def run(obj, inputs):
    return [exact(obj.next(*x) if isinstance(x, tuple) else obj.next(x)) for x in inputs]


def observed(obj, row):
    """What the queries answer, exactly."""
    return [(name, exact(float(getattr(obj, name)()))) for name in row.queries]


def pickled(protocol):
    return lambda obj: pickle.loads(pickle.dumps(obj, protocol=protocol))


# Every way of making an object with the same state as another.
DUPLICATES = {
    "restore": lambda obj: tavrel.restore(tavrel.snapshot(obj)),
    "restore-bytearray": lambda obj: tavrel.restore(bytearray(tavrel.snapshot(obj))),
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
    **{f"pickle-{p}": pickled(p) for p in range(pickle.HIGHEST_PROTOCOL + 1)},
}


@pytest.mark.parametrize("how", DUPLICATES)
@pytest.mark.parametrize("row", STREAMING, ids=str)
def test_a_duplicate_and_its_original_carry_on_as_if_never_saved(row, how):
    duplicate_of = DUPLICATES[how]
    rng = random.Random(f"{row.name}-{how}")
    for _ in range(20):
        arguments = small_arguments(rng, row)
        inputs = stream(rng, row, rng.randrange(40))
        cut = rng.randrange(len(inputs) + 1)
        untouched = build(row, arguments)
        expected = run(untouched, inputs)
        original = build(row, arguments)
        assert run(original, inputs[:cut]) == expected[:cut]
        duplicate = duplicate_of(original)
        assert type(duplicate) is type(original) and duplicate is not original
        assert observed(duplicate, row) == observed(original, row)
        # The duplicate goes first: feeding it must leave the original as it was.
        assert run(duplicate, inputs[cut:]) == expected[cut:]
        assert run(original, inputs[cut:]) == expected[cut:]
        assert observed(duplicate, row) == observed(original, row) == observed(untouched, row)
        # And what reset keeps is kept too.
        more = stream(rng, row, 15)
        for obj in (duplicate, original, untouched):
            obj.reset()
        assert run(duplicate, more) == run(original, more) == run(untouched, more)


@pytest.mark.parametrize("row", STREAMING, ids=str)
def test_a_snapshot_is_the_state_alone(row):
    rng = random.Random(row.name)
    inputs = stream(rng, row, 30)
    a, b = build(row), build(row)
    run(a, inputs)
    run(b, inputs)
    assert tavrel.snapshot(a) == tavrel.snapshot(b) == tavrel.snapshot(tavrel.restore(tavrel.snapshot(a)))
    # The same inputs change a restored object as they change the original.
    c = tavrel.restore(tavrel.snapshot(a))
    run(a, inputs[:5])
    run(c, inputs[:5])
    assert tavrel.snapshot(c) == tavrel.snapshot(a)


BAR_FIELDS = [
    (1.0, 2.0, 0.5, 1.5, 100),
    (math.nan, math.inf, -math.inf, -0.0, 2**64 - 1),
    (struct.unpack("<d", bytes.fromhex("0100000000f8ff7f"))[0], 5e-324, -1.0, 0.0, 0),
]


@pytest.mark.parametrize("how", DUPLICATES)
@pytest.mark.parametrize("fields", BAR_FIELDS, ids=str)
def test_a_bar_is_saved_by_its_five_fields(fields, how):
    duplicate = DUPLICATES[how](_tavrel.Bar(*fields))
    assert type(duplicate) is _tavrel.Bar
    read = (duplicate.open(), duplicate.high(), duplicate.low(), duplicate.close(), duplicate.volume())
    # Protocol 0 writes floats as text, which keeps no NaN's sign or payload, for
    # a Bar's fields as for Python's own floats.
    same = bits if how == "pickle-0" else exact
    assert [same(float(x)) for x in read[:4]] == [same(x) for x in fields[:4]]
    assert read[4] == fields[4]


def test_a_pickled_bar_names_the_package_and_its_fields():
    data = pickle.dumps(_tavrel.Bar(1.0, 2.0, 0.5, 1.5, 7), protocol=2)
    assert b"tavrel._state" in data and b"bar" in data and b"tavrel\r\n" not in data


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("member", ["BUY", "SELL", "HOLD"])
def test_a_signal_pickles_as_its_member(member, protocol):
    signal = getattr(_tavrel.Signal, member)
    for duplicate in (pickle.loads(pickle.dumps(signal, protocol=protocol)), copy.copy(signal), copy.deepcopy(signal)):
        assert type(duplicate) is _tavrel.Signal
        assert duplicate == signal and int(duplicate) == int(signal) and repr(duplicate) == repr(signal)
    with pytest.raises(TypeError, match="a Signal pickles as its member"):
        tavrel.snapshot(signal)


@pytest.mark.parametrize("value", [-1, 3, 2**64])
def test_a_pickled_signal_of_no_member_is_refused(value):
    class Forged:
        def __reduce__(self):
            return tavrel._state.signal, (value,)

    with pytest.raises(ValueError, match="is not the value of a Signal"):
        pickle.loads(pickle.dumps(Forged()))


def test_deepcopy_keeps_shared_objects_shared():
    sma = _tavrel.SimpleMovingAverage(3)
    sma.next(1.0)
    first, second = copy.deepcopy([sma, sma])
    assert first is second and first is not sma


@pytest.mark.parametrize("obj", [None, 1.0, "SimpleMovingAverage", _tavrel.SimpleMovingAverage, object()])
def test_snapshot_takes_only_tavrel_objects(obj):
    with pytest.raises(TypeError, match="expected one of tavrel's indicators, strategies or bars"):
        tavrel.snapshot(obj)


@pytest.mark.parametrize("data", [None, 42, "tavrel", [1, 2]])
def test_restore_takes_only_bytes_like_data(data):
    with pytest.raises(TypeError):
        tavrel.restore(data)


def test_the_peek_recipe_leaves_the_indicator_as_it_was():
    sma = tavrel.SimpleMovingAverage(3)
    for x in [10.0, 11.0, 12.0]:
        sma.next(x)
    assert copy.copy(sma).next(15.0) == 38.0 / 3
    assert sma.next(13.0) == 12.0


# ------------------------------------------------------------------ borrowing


def test_a_snapshot_during_a_conversion_for_next_meets_the_borrow():
    sma = _tavrel.SimpleMovingAverage(2)
    errors = []

    class SavesMidCall:
        def __float__(self):
            try:
                tavrel.snapshot(sma)
            except RuntimeError as error:
                errors.append(str(error))
            return 2.0

    assert sma.next(SavesMidCall()) == 2.0
    assert errors == ["Already borrowed"]


# Each way of saving, with the way back to an object.
SAVES = {
    "snapshot": (tavrel.snapshot, tavrel.restore),
    "copy": (copy.copy, lambda obj: obj),
    "pickle": (pickle.dumps, pickle.loads),
}


@pytest.mark.parametrize("how", SAVES)
def test_saving_an_object_that_another_thread_feeds_is_refused_never_torn(how):
    save, load = SAVES[how]
    prices = np.cumsum(np.random.default_rng(3).standard_normal(2_000_000))
    reference = _tavrel.SimpleMovingAverage(20)
    tavrel.feed(reference, prices)
    wholes = {tavrel.snapshot(_tavrel.SimpleMovingAverage(20)), tavrel.snapshot(reference)}
    refused = []
    # A run takes milliseconds: repeated until a save has met one.
    for _ in range(100):
        sma = _tavrel.SimpleMovingAverage(20)
        worker = threading.Thread(target=tavrel.feed, args=(sma, prices))
        saved = []
        worker.start()
        while worker.is_alive():
            try:
                saved.append(save(sma))
            except RuntimeError as error:
                refused.append(str(error))
        worker.join()
        # Whatever was saved is a whole state: the one before the run or the one after.
        assert {tavrel.snapshot(load(item)) for item in saved} <= wholes
        if refused:
            break
    assert refused and set(refused) == {"Already borrowed"}


# ------------------------------------------------------------------ processes


def continue_in_worker(obj, inputs):
    return [exact(obj.next(*x) if isinstance(x, tuple) else obj.next(x)) for x in inputs]


def test_a_process_pool_computes_what_the_parent_computes():
    rng = random.Random(5)
    jobs = []
    for row in STREAMING:
        obj = build(row)
        inputs = stream(rng, row, 50)
        run(obj, inputs[:25])
        jobs.append((obj, inputs[25:]))
    expected = [continue_in_worker(copy.copy(obj), rest) for obj, rest in jobs]
    # "spawn": the workers start from nothing, not from a copy of this process.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        results = list(pool.map(continue_in_worker, *zip(*jobs)))
    assert results == expected


# ------------------------------------------------------------------ fresh interpreters


# Runs in a fresh interpreter: it replaces the classes' __new__ for good.
UNBUILT_CHILD = """
import copy, importlib, json, pickle, sys
import tavrel
from tavrel import _core
outcomes = {"saved": {}, "parameters": {}}
for name, module in zip(sys.argv[1::2], sys.argv[2::2]):
    cls = getattr(importlib.import_module(module), name)
    cls.__new__ = staticmethod(object.__new__)
    obj = cls()
    for kind, calls in (("saved", (tavrel.snapshot, copy.copy, copy.deepcopy, pickle.dumps)), ("parameters", (_core.parameters,))):
        outcomes[kind][name] = []
        for call in calls:
            try:
                outcomes[kind][name].append(["returned", repr(call(obj))])
            except BaseException as error:
                outcomes[kind][name].append([type(error).__name__, str(error)])
print(json.dumps(outcomes))
"""

CONSTRUCTIBLE = [row for row in CLASSES if row.constructible]


@pytest.fixture(scope="module")
def unbuilt_outcomes():
    # One interpreter for every class: starting one per class costs more than the checks.
    return run_child(UNBUILT_CHILD, *(part for row in CONSTRUCTIBLE for part in (row.name, row.module)))


def test_an_object_whose_core_was_never_built_cannot_be_saved(unbuilt_outcomes):
    outcomes = unbuilt_outcomes["saved"]
    assert outcomes == {row.name: [["TypeError", f"{row.name} object is not initialized"]] * 4 for row in CONSTRUCTIBLE}


def test_the_parameters_of_an_object_whose_core_was_never_built_are_refused(unbuilt_outcomes):
    # Results are named by an object's parameters, read without its borrow as repr reads them.
    expected = {
        row.name: [["TypeError", f"{row.name} object is not initialized"]] if row.name != "Bar"
        else [["TypeError", "expected one of tavrel's indicators or strategies, not 'Bar'"]]
        for row in CONSTRUCTIBLE
    }
    assert unbuilt_outcomes["parameters"] == expected


WITHOUT_TAVREL_CHILD = """
import copyreg, json, pickle
import _tavrel
outcomes = [any(getattr(_tavrel, name) in copyreg.dispatch_table for name in _tavrel.__all__)]
try:
    pickle.dumps(_tavrel.SimpleMovingAverage(3))
except TypeError as error:
    outcomes.append(str(error))
print(json.dumps(outcomes))
"""


def test_without_importing_tavrel_nothing_pickles_as_before():
    registered, message = run_child(WITHOUT_TAVREL_CHILD)
    assert not registered
    assert message.startswith("cannot pickle") and "SimpleMovingAverage" in message
