"""tavrel.feed: the same bits and the same state as next(), for every class, however the series is cut."""

import array
import math
import os
import signal
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import _tavrel
from tavrel import _catalog, _core, _requests
import tavrel
from budget import across_classes
from classes import BAR, FIELDS, PERIOD, SIGNAL, STREAMING, TUPLE
from tavrel import feed, snapshot

# Every class that takes next(): a fresh object with small periods, and its row.
FEEDABLE = {row.name: (lambda row=row: row.cls(*small_periods(row)), row) for row in STREAMING}


def small_periods(row):
    """Short periods keep the windows busy over short streams; crossovers keep short < long."""
    return tuple(2 + i if p.kind == PERIOD else p.example for i, p in enumerate(row.parameters))


QUERIES = ("period", "find_min_index", "find_max_index")


def stepped(obj, inputs, row=None):
    """The results of next() over `inputs`, as the arrays feed() returns."""
    row = row or BY_TYPE[type(obj)]
    if row.input == BAR:
        results = [obj.next(_tavrel.Bar(0.0, *x, 0)) for x in inputs]
    elif row.input == FIELDS:
        results = [obj.next(*x) for x in inputs]
    else:
        results = [obj.next(x) for x in inputs]
    if row.result == TUPLE:
        return tuple(np.array([r[k] for r in results], dtype=np.float64) for k in range(len(row.outputs)))
    if row.result == SIGNAL:
        return np.array([int(signal) for signal in results], dtype=np.int8)
    return np.array(results, dtype=np.float64)


BY_TYPE = {row.cls: row for row in STREAMING}


def columns_of(row):
    """The names of the columns feed() takes for a row's bars."""
    return row.fields if row.input == FIELDS else ("high", "low", "close")


def fed(obj, row, inputs):
    if row.input in (BAR, FIELDS):
        names = columns_of(row)
        columns = zip(*inputs) if inputs else [[]] * len(names)
        return feed(obj, **{name: np.array(column, dtype=np.float64) for name, column in zip(names, columns)})
    return feed(obj, np.array(inputs, dtype=np.float64))


def as_bytes(result):
    """Every bit of the results that are numbers, any NaN as one NaN: feed() and next() may give
    a NaN different payloads and signs."""
    if isinstance(result, tuple):
        return b"|".join(map(as_bytes, result))
    if result.dtype == np.float64:
        result = np.where(np.isnan(result), np.nan, result)
    return result.tobytes()


def queries(obj):
    return [getattr(obj, name)() for name in QUERIES if hasattr(obj, name)]


values = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True),
    st.floats(min_value=-1e3, max_value=1e3),
    st.sampled_from([0.0, -0.0, 1e308, -1e308, 5e-324, math.inf, -math.inf, math.nan]),
    # NaN with a payload: NaN wherever next() gives NaN.
    st.just(struct.unpack("<d", struct.pack("<Q", 0x7FF8_0000_DEAD_BEEF))[0]),
)


@st.composite
def chunked_runs(draw):
    """A class of the table, a series of its inputs, and how the series is cut: chunks fed
    whole or after one next() call, with a reset between some of them."""
    name = draw(st.sampled_from(sorted(FEEDABLE)))
    row = FEEDABLE[name][1]
    element = st.tuples(*[values] * len(columns_of(row))) if row.input in (BAR, FIELDS) else values
    inputs = draw(st.lists(element, max_size=60))
    cuts = []
    position = 0
    while position < len(inputs):
        size = draw(st.integers(0, len(inputs) - position))
        cuts.append((size, draw(st.booleans()), draw(st.integers(0, 9)) == 0))
        position += size
    return name, inputs, cuts


@across_classes
@given(run=chunked_runs())
def test_feed_in_any_chunks_gives_the_bits_and_state_of_next(run):
    name, inputs, cuts = run
    make, row = FEEDABLE[name]
    stepping, feeding = make(), make()
    position = 0
    for size, one_by_next, reset in cuts:
        chunk = inputs[position : position + size]
        position += size
        if one_by_next and chunk:
            assert as_bytes(stepped(feeding, chunk[:1])) == as_bytes(stepped(stepping, chunk[:1]))
            chunk = chunk[1:]
        assert as_bytes(fed(feeding, row, chunk)) == as_bytes(stepped(stepping, chunk))
        assert queries(feeding) == queries(stepping)
        if reset:
            feeding.reset()
            stepping.reset()
    # Both carry on alike after the last chunk.
    tail = inputs[:5]
    assert as_bytes(stepped(feeding, tail)) == as_bytes(stepped(stepping, tail))


# Every value kind in one short series, for the check of every class below.
AWKWARD = [1.0, 2.5, math.nan, -0.0, 0.0, math.inf, 3.0, -math.inf, 1e308, -1e308, 5e-324, 7.0, 7.0, 2.0,
           struct.unpack("<d", struct.pack("<Q", 0x7FF8_0000_DEAD_BEEF))[0], 4.0, 6.5, -2.0, 9.0, 1.0]


@pytest.mark.parametrize("name", sorted(FEEDABLE))
def test_every_class_feeds_an_awkward_series_in_chunks_as_next_steps_it(name):
    """Every class at every profile, whatever the drawn property above happens to draw."""
    make, row = FEEDABLE[name]
    width = len(columns_of(row)) if row.input in (BAR, FIELDS) else 0
    inputs = [tuple(AWKWARD[(i + k) % len(AWKWARD)] for k in range(width)) if width else x
              for i, x in enumerate(AWKWARD * 2)]
    for cut in ([len(inputs)], [1] * len(inputs), [0, 3, 7, 1, 13, 16]):
        stepping, feeding = make(), make()
        position = 0
        for size in cut:
            chunk = inputs[position : position + size]
            position += size
            assert as_bytes(fed(feeding, row, chunk)) == as_bytes(stepped(stepping, chunk))
        assert queries(feeding) == queries(stepping)


def walk_with_awkward_values(width):
    """600 rows of a random walk (one value, or `width` fields) with the awkward values spread
    through it: long enough that the example periods' windows wrap many times."""
    rng = np.random.default_rng(41)
    walk = 100.0 + np.cumsum(rng.standard_normal((600, max(width, 1))), axis=0)
    for k, value in enumerate(AWKWARD):
        walk[37 + 29 * k, k % max(width, 1)] = value
    return [tuple(row) for row in walk.tolist()] if width else walk[:, 0].tolist()


@pytest.mark.parametrize("name", sorted(FEEDABLE))
def test_every_class_at_its_example_periods_feeds_a_long_series_in_chunks_as_next_steps_it(name):
    """Windows that wrap many times, and chunks of every size up to a few dozen."""
    row = FEEDABLE[name][1]
    width = len(columns_of(row)) if row.input in (BAR, FIELDS) else 0
    inputs = walk_with_awkward_values(width)
    stepping, feeding = row.cls(*row.arguments()), row.cls(*row.arguments())
    position, size = 0, 0
    while position < len(inputs):
        size = size % 37 + 1
        chunk = inputs[position : position + size]
        position += size
        assert as_bytes(fed(feeding, row, chunk)) == as_bytes(stepped(stepping, chunk))
    assert queries(feeding) == queries(stepping)


def test_an_output_over_its_own_input_gives_the_bits_and_state_of_next():
    """The array path may be handed one buffer as both input and output, each result
    replacing the input it came from: what it reads back must not be a result."""
    inputs = walk_with_awkward_values(0)
    for name, (make, row) in sorted(FEEDABLE.items()):
        if row.input in (BAR, FIELDS) or row.result in (TUPLE, SIGNAL):
            continue
        stepping, feeding = make(), make()
        shared = np.array(inputs, dtype=np.float64)
        _core.feed(feeding, (shared,), (shared,), False)
        assert as_bytes(shared) == as_bytes(stepped(stepping, inputs)), name
        # Both carry on alike.
        assert as_bytes(stepped(feeding, inputs[:50])) == as_bytes(stepped(stepping, inputs[:50])), name


SERIES = [1.0, 2.5, -3.0, 4.0, 4.0, 0.5]


@pytest.mark.parametrize(
    "make_series",
    [
        lambda: SERIES,
        lambda: tuple(SERIES),
        lambda: np.array(SERIES),
        lambda: np.array(SERIES, dtype=np.float32),
        lambda: np.repeat(np.array(SERIES), 3)[::3],
        lambda: np.array(SERIES)[::-1][::-1],
        lambda: array.array("d", SERIES),
        lambda: memoryview(array.array("d", SERIES)),
        lambda: [int(x) if x == int(x) else x for x in SERIES],
        lambda: np.array(SERIES, dtype=object),
    ],
    ids=["list", "tuple", "float64", "float32", "strided", "reversed-view", "array", "memoryview", "ints", "object"],
)
def test_any_one_dimensional_series_of_numbers_is_taken(make_series):
    series = make_series()
    expected = stepped(_tavrel.SimpleMovingAverage(3), [float(x) for x in series])
    assert feed(_tavrel.SimpleMovingAverage(3), series).tobytes() == expected.tobytes()


def test_integers_convert_as_float_converts_them():
    big = [2**53 + 1, 2**63 - 1, -(2**53) - 3]
    expected = stepped(_tavrel.Maximum(1), [float(x) for x in big])
    assert feed(_tavrel.Maximum(1), np.array(big, dtype=np.int64)).tobytes() == expected.tobytes()
    assert feed(_tavrel.Maximum(1), big).tobytes() == expected.tobytes()


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda sma: feed(sma, [1.0, "2"]), TypeError, "argument 'input': must be real number, not str"),
        (lambda sma: feed(sma, [1.0, 2.0, None]), TypeError, "argument 'input': must be real number, not NoneType"),
        (lambda sma: feed(sma, "123"), TypeError, "must be a sequence of numbers, not str"),
        (lambda sma: feed(sma, iter([1.0])), TypeError, "must be a sequence of numbers"),
        (lambda sma: feed(sma, np.zeros((2, 2))), ValueError, r"one-dimensional, not of shape \(2, 2\)"),
        (lambda sma: feed(sma, [[1.0], [2.0]]), ValueError, r"one-dimensional, not of shape \(2, 1\)"),
        (lambda sma: feed(sma, np.array([1 + 2j])), TypeError, "real numbers, not complex128"),
        (lambda sma: feed(sma, high=[1.0]), TypeError, "takes one series, not keyword columns"),
        (lambda sma: feed(_tavrel.Bar(1, 2, 3, 4, 5), [1.0]), TypeError, "not 'Bar'"),
        (lambda sma: feed(3, [1.0]), TypeError, "not 'int'"),
        (lambda sma: feed(_tavrel.TrueRange(), high=[1.0], low=[1.0, 2.0], close=[1.0]), ValueError,
         "column 'low' is of length 2 but column 'high' of length 1"),
        (lambda sma: feed(_tavrel.TrueRange(), {"High": [1.0], "close": [1.0]}), ValueError, "no 'low' column"),
        (lambda sma: feed(_tavrel.TrueRange(), {"High": [1.0], "HIGH": [1.0]}), ValueError,
         "more than one column could be 'high' \\('High', 'HIGH'\\)"),
        (lambda sma: feed(_tavrel.TrueRange(), high=[1.0], low=[1.0], close=[1.0], date=[1]), TypeError,
         "unexpected keyword column 'date'"),
        (lambda sma: feed(_tavrel.TrueRange(), [1.0, 2.0]), TypeError, "a data frame or a mapping"),
        # An input read beside the bar fields is a keyword only of the class that reads it.
        (lambda sma: feed(_tavrel.TrueRange(), high=[1.0], low=[1.0], close=[1.0], period=[2.0]), TypeError,
         "unexpected keyword column 'period'"),
        (lambda sma: feed(tavrel.VariablePeriodMovingAverage(), close=[1.0], periods=[2.0]), TypeError,
         "unexpected keyword column 'periods'; bars take close and period"),
        (lambda sma: feed(tavrel.VariablePeriodMovingAverage(), {"close": [1.0]}), ValueError, "no 'period' column"),
        (lambda sma: feed(tavrel.VariablePeriodMovingAverage(), close=[1.0, 2.0], period=[2.0]), ValueError,
         "column 'period' is of length 1 but column 'close' of length 2"),
        (lambda sma: feed(_tavrel.SimpleMovingAverage, [1.0]), TypeError,
         r"needs an indicator object: pass SimpleMovingAverage\(\.\.\.\), not the class"),
        (lambda sma: feed(sma, {"close": [1.0]}), TypeError, r"takes one series, not a table of columns.*data\['close'\]"),
    ],
)
def test_bad_input_is_refused_before_the_core_is_touched(call, error, message):
    sma = _tavrel.SimpleMovingAverage(3)
    sma.next(7.0)
    with pytest.raises(error, match=message):
        call(sma)
    assert sma.next(1.0) == 4.0


@pytest.mark.parametrize(
    "make_series",
    [
        lambda pd, pl: pd.Series([1.0, None, 2.0], dtype="Float64"),
        lambda pd, pl: pd.Series([1, None, 2], dtype="Int64"),
        lambda pd, pl: pytest.importorskip("pyarrow") and pd.Series([1.0, None, 2.0], dtype="double[pyarrow]"),
        lambda pd, pl: pl.Series([1.0, None, 2.0]),
        lambda pd, pl: pl.Series([1, None, 2]),
        lambda pd, pl: np.ma.masked_array([1.0, 7.0, 2.0], mask=[False, True, False]),
    ],
    ids=["Float64", "Int64", "double[pyarrow]", "polars-float", "polars-int", "masked"],
)
def test_a_missing_value_is_refused_not_read_as_nan(make_series):
    # next() refuses pandas' NA and polars' None with TypeError; NaN in their place would spoil every later result.
    series = make_series(pytest.importorskip("pandas"), pytest.importorskip("polars"))
    if not isinstance(series, np.ma.MaskedArray):
        with pytest.raises(TypeError):
            _tavrel.SimpleMovingAverage(2).next(list(series)[1])
    sma = _tavrel.SimpleMovingAverage(2)
    sma.next(7.0)
    with pytest.raises(TypeError, match="the series has no value at element 1: it is missing"):
        feed(sma, series)
    assert sma.next(1.0) == 4.0


def test_nan_in_a_float_column_is_a_number_as_it_is_to_next():
    pd, pl = pytest.importorskip("pandas"), pytest.importorskip("polars")
    for series in (pd.Series([1.0, math.nan, 2.0]), pl.Series([1.0, math.nan, 2.0]), np.ma.masked_array([1.0, math.nan, 2.0])):
        assert feed(_tavrel.Maximum(1), series)[1] != feed(_tavrel.Maximum(1), series)[1]


def test_bars_as_mappings_with_any_case_and_ignored_columns():
    bars = [(12.0, 9.0, 11.0), (13.0, 10.0, 10.0), (15.0, 11.5, 14.0)]
    expected = stepped(_tavrel.AverageTrueRange(2), bars)
    high, low, close = (list(column) for column in zip(*bars))
    mapping = {"Open": [0.0] * 3, "HIGH": high, "Low": low, "close": close, "Volume": [1, 2, 3], "date": "x"}
    assert feed(_tavrel.AverageTrueRange(2), mapping).tobytes() == expected.tobytes()


def test_a_class_of_one_bar_field_takes_it_by_name_only():
    # Its one column is a bar's volume, not a series of prices: named as a keyword or a mapping's
    # column, never taken from a bare series (which a class of one input reads as its prices).
    volumes = [100.0, 300.0, 200.0, 0.0, 500.0]
    expected = np.array([oscillator.next(v) for oscillator in [tavrel.PercentageVolumeOscillator(2, 3, 0)]
                         for v in volumes])
    assert feed(tavrel.PercentageVolumeOscillator(2, 3, 0), volume=volumes).tobytes() == expected.tobytes()
    assert feed(tavrel.PercentageVolumeOscillator(2, 3, 0), {"Volume": volumes, "close": [1.0] * 5}).tobytes() == (
        expected.tobytes())
    with pytest.raises(TypeError, match="^bars must be a data frame or a mapping of volume columns, not list$"):
        feed(tavrel.PercentageVolumeOscillator(), volumes)
    with pytest.raises(ValueError, match="^the bars have no 'volume' column$"):
        feed(tavrel.PercentageVolumeOscillator(), {"close": volumes})
    with pytest.raises(ValueError, match="^the bars have no 'volume' column$"):
        feed(tavrel.PercentageVolumeOscillator(), close=volumes)


def test_an_empty_series_gives_an_empty_result_and_changes_nothing():
    sma = _tavrel.SimpleMovingAverage(2)
    sma.next(4.0)
    assert feed(sma, []).shape == (0,)
    macd = feed(_tavrel.MovingAverageConvergenceDivergence(3, 2, 2), np.array([]))
    assert [column.shape for column in macd] == [(0,)] * 3
    assert sma.next(6.0) == 5.0


def test_pandas_input_gives_pandas_output_on_its_index():
    pd = pytest.importorskip("pandas")
    index = pd.date_range("2024-01-01", periods=4)
    series = pd.Series([1.0, 2.0, 3.0, 4.0], index=index, name="close")
    result = feed(_tavrel.SimpleMovingAverage(2), series)
    assert isinstance(result, pd.Series) and result.index.equals(index)
    assert result.tolist() == [1.0, 1.5, 2.5, 3.5]
    macd = feed(_tavrel.MovingAverageConvergenceDivergence(3, 2, 2), series)
    assert list(macd.columns) == ["macd_first_3_2_2", "macd_first_3_2_2_signal", "macd_first_3_2_2_histogram"]
    assert macd.index.equals(index)
    frame = pd.DataFrame({"High": [2.0, 3.0], "Low": [1.0, 1.0], "Close": [1.5, 2.0], "Date": ["a", "b"]})
    assert feed(_tavrel.TrueRange(), frame).tolist() == [1.0, 2.0]


def test_polars_input_gives_polars_output():
    pl = pytest.importorskip("polars")
    result = feed(_tavrel.SimpleMovingAverage(2), pl.Series("close", [1.0, 2.0, 4.0]))
    assert isinstance(result, pl.Series) and result.name == "sma_2" and result.to_list() == [1.0, 1.5, 3.0]
    macd = feed(_tavrel.MovingAverageConvergenceDivergence(3, 2, 2), pl.Series([1.0, 2.0, 4.0]))
    assert isinstance(macd, pl.DataFrame)
    assert macd.columns == ["macd_first_3_2_2", "macd_first_3_2_2_signal", "macd_first_3_2_2_histogram"]
    bars = pl.DataFrame({"High": [2.0, 3.0], "Low": [1.0, 1.0], "Close": [1.5, 2.0], "Date": ["a", "b"]})
    assert feed(_tavrel.TrueRange(), bars).to_list() == [1.0, 2.0]
    signals = feed(_tavrel.SimpleMovingAverageCrossover(1, 2), pl.Series([1.0, 2.0, 1.0]))
    assert signals.dtype == pl.Int8 and signals.to_list() == [2, 0, 1]


# Objects built directly are named as the request that builds them names its columns,
# parameters at their defaults written or not.
NAMED = [
    (lambda: tavrel.SimpleMovingAverage(20), ("sma_20",)),
    (lambda: tavrel.StandardMovingAverageConvergenceDivergence(),
     ("macd_12_26_9", "macd_12_26_9_signal", "macd_12_26_9_histogram")),
    (lambda: tavrel.BollingerBands(20, 2.0), ("bbands_20_upper", "bbands_20_middle", "bbands_20_lower")),
    (lambda: tavrel.BollingerBands(20, 2.5), ("bbands_20_2.5_upper", "bbands_20_2.5_middle", "bbands_20_2.5_lower")),
    (lambda: tavrel.SimpleMovingAverageCrossover(10, 30), ("sma_crossover_10_30",)),
]


@pytest.mark.parametrize("library", ["pandas", "polars"])
@pytest.mark.parametrize(("make", "names"), NAMED)
def test_frame_results_are_named_by_the_request_that_builds_the_object(library, make, names):
    frames = pytest.importorskip(library)
    series = frames.Series([1.0, 2.0, 4.0]) if library == "pandas" else frames.Series("close", [1.0, 2.0, 4.0])
    result = feed(make(), series)
    got = tuple(result.columns) if len(names) > 1 else (result.name,)
    assert got == names
    assert names == _requests.columns_of(make())


def test_every_class_with_a_request_names_its_results_as_its_request_does():
    # Drawn over the whole table: an object built from its request's text gets back that request's columns.
    for kind in [*_catalog.INDICATORS.values(), *_catalog.STRATEGIES.values()]:
        # Rising periods, which every class takes (a fast period below a slow one).
        periods = ",".join(str(3 + i) for i in range(len(kind.parameters)))
        request = _requests.parse(f"{kind.name}:{periods}" if periods else kind.name)
        assert _requests.columns_of(request.build()) == request.columns, request.text


LONG = 2_000_000


def test_a_running_feed_holds_the_borrow_against_other_threads():
    prices = np.cumsum(np.random.default_rng(7).standard_normal(LONG))
    reference = _tavrel.SimpleMovingAverage(20)
    feed(reference, prices)
    following = reference.next(1.0)
    refused = []
    # A run takes milliseconds: repeated until a call has met one.
    for _ in range(100):
        sma = _tavrel.SimpleMovingAverage(20)
        worker = threading.Thread(target=feed, args=(sma, prices))
        worker.start()
        while worker.is_alive():
            try:
                sma.period()
            except RuntimeError as error:
                refused.append(str(error))
        worker.join()
        # The run was not disturbed: it matches a run of its own.
        assert sma.next(1.0) == following
        if refused:
            break
    assert refused and set(refused) == {"Already borrowed"}


def test_threads_feeding_their_own_objects_each_get_their_own_results():
    rng = np.random.default_rng(11)
    series = [np.cumsum(rng.standard_normal(LONG // 4)) for _ in range(4)]
    expected = [feed(_tavrel.RelativeStrengthIndex(14), s).tobytes() for s in series]
    results = [None] * 4

    def run(i):
        results[i] = feed(_tavrel.RelativeStrengthIndex(14), series[i]).tobytes()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == expected


@pytest.mark.parametrize(
    "call_back",
    [lambda sma: feed(sma, [10.0]), lambda sma: sma.next(10.0)],
    ids=["feed", "next"],
)
@pytest.mark.parametrize(
    "call",
    [
        lambda sma, item: sma.next(item),
        lambda sma, item: feed(sma, [1.0, item]),
        lambda sma, item: feed(sma, [1.0] * 5000 + [item]),  # long enough to release the lock
    ],
    ids=["next", "feed", "long feed"],
)
def test_a_conversion_that_calls_back_into_the_object_is_refused_as_next_refuses_it(call, call_back):
    sma = _tavrel.SimpleMovingAverage(2)
    sma.next(4.0)
    before = snapshot(sma)

    class CallsBack:
        def __float__(self):
            call_back(sma)
            return 2.0

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        call(sma, CallsBack())
    assert snapshot(sma) == before


def test_a_conversion_that_empties_the_list_being_fed_does_not_disturb_the_run():
    items = []

    class Empties:
        def __float__(self):
            items.clear()
            return 3.0

    items.extend([1.0, Empties(), 5.0])
    results = np.empty(3)
    _core.feed(_tavrel.SimpleMovingAverage(2), (items,), (results,), True)
    assert results.tolist() == [1.0, 2.0, 4.0]


def test_a_signal_handler_that_raises_stops_a_long_feed_and_leaves_the_object_as_it_was():
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signal handlers run on the main thread only")
    cci = tavrel.CommodityChannelIndex(3000)
    for x in (1.0, 3.0, 2.0):
        cci.next(x + 1.0, x - 1.0, x)
    before = snapshot(cci)
    # Seconds of work: the run is still going when the timer fires.
    close = np.linspace(1.0, 2.0, 1_000_000)
    high, low = close + 1.0, close - 1.0
    held_by_the_run = []

    def interrupt(signum, frame):
        try:
            cci.period()
        except RuntimeError:
            held_by_the_run.append(True)
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(KeyboardInterrupt):
            feed(cci, high=high, low=low, close=close)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert held_by_the_run, "the handler ran only after the run had finished"
    assert snapshot(cci) == before
    # Released and whole: it carries on as the state it was left in.
    tail = {"high": high[:3], "low": low[:3], "close": close[:3]}
    assert feed(cci, **tail).tobytes() == feed(tavrel.restore(before), **tail).tobytes()


FAKE_CLASS_CHILD = """
import _tavrel
real = _tavrel.SimpleMovingAverage
slots = (real.__basicsize__ - object.__basicsize__) // 8


class SimpleMovingAverage:  # as large as the real one, but its slots hold Python objects
    __slots__ = tuple(f"s{i}" for i in range(slots))


assert SimpleMovingAverage.__basicsize__ == real.__basicsize__
_tavrel.SimpleMovingAverage = SimpleMovingAverage
try:
    import tavrel._core
except ImportError as error:
    print(error)
"""


def test_the_array_path_refuses_a_class_that_only_looks_like_ours():
    paths = (os.path.dirname(_tavrel.__file__), os.path.dirname(os.path.dirname(tavrel.__file__)))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(paths))
    result = subprocess.run([sys.executable, "-c", FAKE_CLASS_CHILD], env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == (
        "_tavrel.SimpleMovingAverage is not the class tavrel._core was built for "
        "(another build of _tavrel, or a replaced attribute)"
    )


# ------------------------------------------------------------ the grouped feed


def fed_grouped(objects, row, inputs, codes):
    """feed_grouped's results for `inputs` (as `stepped` takes them), row r fed to objects[codes[r]]."""
    if row.input in (BAR, FIELDS):
        columns = tuple(np.array(column, dtype=np.float64) for column in zip(*inputs)) if inputs else tuple(
            np.empty(0) for _ in columns_of(row)
        )
    else:
        columns = (np.array(inputs, dtype=np.float64),)
    count = len(row.outputs) if row.result == TUPLE else 1
    dtype = np.int8 if row.result == SIGNAL else np.float64
    results = tuple(np.empty(len(inputs), dtype=dtype) for _ in range(count))
    _core.feed_grouped(objects, np.array(codes, dtype=np.int64), columns, results, True)
    return results if row.result == TUPLE else results[0]


@st.composite
def grouped_runs(draw):
    """A class of the table, a few objects' worth of its inputs interleaved, and how they are cut."""
    name = draw(st.sampled_from(sorted(FEEDABLE)))
    row = FEEDABLE[name][1]
    element = st.tuples(*[values] * len(columns_of(row))) if row.input in (BAR, FIELDS) else values
    count = draw(st.integers(1, 4))
    inputs = draw(st.lists(element, max_size=60))
    codes = draw(st.lists(st.integers(0, count - 1), min_size=len(inputs), max_size=len(inputs)))
    cut = draw(st.integers(0, len(inputs)))
    return name, count, inputs, codes, cut


@across_classes
@given(run=grouped_runs())
def test_feed_grouped_gives_each_object_the_bits_and_state_of_next_over_its_own_rows(run):
    name, count, inputs, codes, cut = run
    make, row = FEEDABLE[name]
    feeding, stepping = [make() for _ in range(count)], [make() for _ in range(count)]
    for begin, end in ((0, cut), (cut, len(inputs))):
        part, part_codes = inputs[begin:end], codes[begin:end]
        results = fed_grouped(feeding, row, part, part_codes)
        for code in range(count):
            rows = [r for r, c in enumerate(part_codes) if c == code]
            expected = stepped(stepping[code], [part[r] for r in rows], row)
            mine = tuple(column[rows] for column in results) if row.result == TUPLE else results[rows]
            assert as_bytes(mine) == as_bytes(expected)
    for grouped, alone in zip(feeding, stepping):
        assert queries(grouped) == queries(alone)
        tail = inputs[:5]
        assert as_bytes(stepped(grouped, tail, row)) == as_bytes(stepped(alone, tail, row))


SMA = _tavrel.SimpleMovingAverage
TWO_SMAS = [SMA(2), SMA(2)]


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        (([], [0], ([1.0],), (np.empty(1),)), ValueError, "at least one object"),
        ((TWO_SMAS[:1] * 2, [0, 1], ([1.0, 2.0],), (np.empty(2),)), ValueError, "each object once"),
        (([SMA(2), _tavrel.ExponentialMovingAverage(2)], [0, 1], ([1.0, 2.0],), (np.empty(2),)), TypeError,
         "object 1 is a 'ExponentialMovingAverage', not a SimpleMovingAverage"),
        (([SMA], [0], ([1.0],), (np.empty(1),)), TypeError, "expected one of tavrel's indicators"),
        ((5, [0], ([1.0],), (np.empty(1),)), TypeError, "not iterable"),
        ((TWO_SMAS, [0, 2], ([1.0, 2.0],), (np.empty(2),)), IndexError, "code 2 at row 1 is not that of one of the 2"),
        ((TWO_SMAS, [-1], ([1.0],), (np.empty(1),)), IndexError, "code -1 at row 0"),
        ((TWO_SMAS, np.array([0], dtype=np.int32), ([1.0],), (np.empty(1),)), ValueError, "codes must be"),
        ((TWO_SMAS, np.zeros((1, 1), dtype=np.int64), ([1.0],), (np.empty(1),)), ValueError, "codes must be"),
        ((TWO_SMAS, [0, 1], ([1.0],), (np.empty(1),)), ValueError, "differ in length from the codes"),
        ((TWO_SMAS, [0], ([1.0],), (np.empty(2),)), ValueError, "differ in length from the input"),
        ((TWO_SMAS, [0], ([1.0], [2.0]), (np.empty(1),)), TypeError, "takes 1 input and 1 output"),
        ((TWO_SMAS, [0], (["x"],), (np.empty(1),)), TypeError, "must be real number"),
    ],
    ids=["none", "twice", "two classes", "a class", "not a sequence", "code past the end", "negative code",
         "int32 codes", "2-d codes", "short input", "long output", "two inputs", "not a number"],
)
def test_feed_grouped_refuses_bad_arguments_and_changes_nothing(arguments, error, message):
    objects, codes, inputs, outputs = arguments
    codes = np.asarray(codes, dtype=np.int64) if isinstance(codes, list) else codes
    saved = [snapshot(o) for o in TWO_SMAS]
    with pytest.raises(error, match=message):
        _core.feed_grouped(objects, codes, inputs, outputs, True)
    assert [snapshot(o) for o in TWO_SMAS] == saved


@pytest.mark.parametrize("length", [3, 5000], ids=["short", "long enough to release the lock"])
def test_a_conversion_during_a_grouped_feed_may_not_call_back_into_any_object(length):
    objects = [SMA(2), SMA(2)]
    objects[1].next(4.0)
    before = [snapshot(o) for o in objects]

    class CallsBack:
        def __float__(self):
            objects[1].next(1.0)
            return 2.0

    items = [1.0] * (length - 1) + [CallsBack()]
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        _core.feed_grouped(objects, np.zeros(length, dtype=np.int64), (items,), (np.empty(length),), True)
    assert [snapshot(o) for o in objects] == before


def test_a_conversion_that_empties_the_objects_list_does_not_disturb_a_grouped_feed():
    objects = [SMA(2), SMA(2)]
    kept = list(objects)

    class Empties:
        def __float__(self):
            objects.clear()
            return 3.0

    results = np.empty(3)
    _core.feed_grouped(objects, np.array([0, 1, 0]), ([1.0, Empties(), 5.0],), (results,), True)
    assert results.tolist() == [1.0, 3.0, 3.0] and kept[0].next(1.0) == 3.0


def test_a_signal_handler_that_raises_stops_a_long_grouped_feed_and_leaves_every_object_as_it_was():
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signal handlers run on the main thread only")
    objects = [tavrel.CommodityChannelIndex(3000) for _ in range(3)]
    for k, cci in enumerate(objects):
        cci.next(k + 2.0, k, k + 1.0)
    before = [snapshot(o) for o in objects]
    close = np.linspace(1.0, 2.0, 1_500_000)
    codes = np.arange(len(close)) % 3

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(KeyboardInterrupt):
            _core.feed_grouped(objects, codes, (close + 1.0, close - 1.0, close), (np.empty(len(close)),), True)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert [snapshot(o) for o in objects] == before
