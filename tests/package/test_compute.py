"""tavrel.compute: each symbol's rows fed one by one in time order, over pandas and Dask frames, to the bit."""

import math
import os

import numpy as np
import pytest
from budget import exploration_only
from exact import assert_same_floats
from package_support import subprocess_environment

import _tavrel
import tavrel
from tavrel import _compute, _requests

pd = pytest.importorskip("pandas")

REQUESTS = ["sma:5", "macd:3,7,4", "max:4@high", "atr:3", "rsi:4", "sharpe:4", "sma-crossover:2,5"]


def bars(symbols, rows, seed=7, shuffle=True):
    """A frame of `symbols` x `rows` bars with prices that repeat and a NaN, its rows shuffled."""
    generator = np.random.default_rng(seed)
    count = symbols * rows
    close = np.round(100 + np.cumsum(generator.normal(0, 1, count)), 1)
    frame = pd.DataFrame(
        {
            "symbol": np.repeat([f"S{i:03}" for i in range(symbols)], rows),
            "time": np.tile(pd.date_range("2020-01-01", periods=rows, freq="min"), symbols),
            "close": close,
            "high": close + generator.integers(0, 3, count),
            "low": close - generator.integers(0, 3, count),
        }
    )
    if count > 10:
        frame.loc[10, "close"] = math.nan
    if shuffle:
        frame = frame.sample(frac=1.0, random_state=seed)
    # Labels that are neither positions nor unique: results follow rows, not labels.
    frame.index = [f"r{i % 5}" for i in range(len(frame))]
    return frame


def stepped(frame, text, price="close"):
    """The reference: the request's object built afresh for each symbol and stepped with next() in time order."""
    request = _requests.parse(text)
    columns = {column: np.empty(len(frame)) for column in request.columns}
    positions = pd.Series(np.arange(len(frame)), index=pd.MultiIndex.from_frame(frame[["symbol", "time"]]))
    for _, group in positions.groupby(level=0):
        rows = group.sort_index().to_numpy()
        target = request.kind.build(*request.arguments)
        for step, row in enumerate(rows):
            if isinstance(target, (_tavrel.TrueRange, _tavrel.AverageTrueRange)):
                value = target.next(_tavrel.Bar(0.0, *frame[["high", "low", "close"]].iloc[row], 0))
            elif request.kind.feed == "bar":
                # A standard class reads its fields as floats, named as next() names them.
                value = target.next(**{name: float(frame[name].iloc[row]) for name in request.reads(target)})
            else:
                x = float(frame[request.field if "@" in text else price].iloc[row])
                if request.kind.feed == "return":
                    # The first row has no return: it is left NaN and feeds nothing.
                    if step == 0:
                        previous, columns[request.columns[0]][row] = x, math.nan
                        continue
                    x, previous = (x - previous) / previous, x
                value = target.next(x)
            values = value if isinstance(value, tuple) else (value,)
            for column, v in zip(request.columns, values):
                columns[column][row] = int(v) if isinstance(v, _tavrel.Signal) else v
    return columns


def assert_same_results(result, frame, expected):
    """`result` is `frame` plus `expected`'s columns, bit for bit, rows and index as in `frame`."""
    assert list(result.columns) == [*frame.columns, *expected]
    assert list(result.index) == list(frame.index)
    pd.testing.assert_frame_equal(result[list(frame.columns)], frame)
    for name, values in expected.items():
        assert as_floats(result[name]).tobytes() == as_floats(values).tobytes(), name


def as_floats(column):
    """A result column's values as float64; signals by their codes, BUY 0, SELL 1, HOLD 2."""
    if isinstance(getattr(column, "dtype", None), pd.CategoricalDtype):
        assert list(column.cat.categories) == ["BUY", "SELL", "HOLD"]
        column = column.cat.codes
    return np.asarray(column, dtype=np.float64)


def added(result, frame):
    """The columns `result` adds to `frame`."""
    return {name: result[name] for name in result.columns[len(frame.columns) :]}


def test_pandas_results_are_each_symbols_rows_stepped_in_time_order():
    frame = bars(symbols=4, rows=60)
    expected = {column: values for text in REQUESTS for column, values in stepped(frame, text).items()}
    assert_same_results(tavrel.compute(frame, REQUESTS, by="symbol", order="time"), frame, expected)


@pytest.mark.parametrize("fed_alone_from", [0, 10**9], ids=["each symbol alone", "symbols together"])
def test_symbols_fed_alone_or_together_give_each_symbols_rows_stepped(monkeypatch, fed_alone_from):
    # A symbol's object is fed alone or beside the others' in one grouped call, as the batch's
    # rows per symbol decide: the results are the same bits either way, rows skipped or not.
    frame = bars(symbols=5, rows=70)
    monkeypatch.setattr(_compute, "_ROWS_FED_ALONE", fed_alone_from)
    expected = {column: values for text in REQUESTS for column, values in stepped(frame, text).items()}
    assert_same_results(tavrel.compute(frame, REQUESTS, by="symbol", order="time"), frame, expected)
    skipped = tavrel.compute(frame, REQUESTS, by="symbol", order="time", missing="skip")
    monkeypatch.setattr(_compute, "_ROWS_FED_ALONE", 10**9 - fed_alone_from)
    assert_same_results(tavrel.compute(frame, REQUESTS, by="symbol", order="time", missing="skip"), frame,
                        added(skipped, frame))


def test_bar_requests_read_their_class_fields_fractional_volumes_included():
    frame = bars(symbols=3, rows=40)
    # Fractional volumes, a zero and a huge one: each fed to next() as the float it is.
    volume = np.round(np.random.default_rng(5).uniform(0, 1000, len(frame)), 3)
    volume[[3, 17]] = [0.0, 1e300]
    frame["volume"] = volume
    frame["open"] = frame["close"].shift(fill_value=100.0)
    # A period per bar beside the bar fields: fractional, beyond the range, infinite, NaN.
    frame["period"] = np.random.default_rng(6).choice([0.5, 2.0, 2.9, 3.5, 7.0, -1.0, math.inf, math.nan], len(frame))
    requests = ["obv", "ad", "mfi:3", "vwap", "stoch:3,2,2", "tr", "atr:3", "bop", "avgprice", "trange", "natr:3", "aroonosc:3",
                "mavp:2,4", "mavp:1,3,1"]
    expected = {column: values for text in requests for column, values in stepped(frame, text).items()}
    assert_same_results(tavrel.compute(frame, requests, by="symbol", order="time"), frame, expected)


def sparse_bars():
    """Many symbols of two rows each, every row at a time of its own: far more (symbol, time)
    pairs than rows."""
    frame = bars(symbols=1100, rows=2)
    frame["time"] = pd.date_range("2020-01-01", periods=len(frame), freq="s")[::-1]
    return frame


LAYOUTS = {
    "in (symbol, time) order": lambda: bars(symbols=4, rows=30, shuffle=False),
    "shuffled": lambda: bars(symbols=4, rows=30),
    "each row at a time of its own": sparse_bars,
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_the_results_and_the_refusal_of_a_repeated_time_do_not_depend_on_the_rows_layout(layout):
    frame = LAYOUTS[layout]()
    expected = stepped(frame, "ema:3")
    assert_same_results(tavrel.compute(frame, ["ema:3"], by="symbol", order="time"), frame, expected)
    repeated = pd.concat([frame, frame.iloc[[5]]])
    with pytest.raises(ValueError, match=rf"row 5 \(counting from 0\) and row {len(frame)} \(counting from 0\)"):
        tavrel.compute(repeated, ["ema:3"], by="symbol", order="time")


@pytest.mark.parametrize(
    "by, order, shuffle",
    [("symbol", None, False), (None, "time", True), (None, None, False)],
    ids=["by symbol in the given order", "one series put in time order", "one series as given"],
)
def test_without_by_or_order_the_frame_is_one_series_or_kept_in_its_order(by, order, shuffle):
    frame = bars(symbols=1 if by is None else 3, rows=40, shuffle=shuffle)
    expected = stepped(frame, "macd:3,7,4")
    assert_same_results(tavrel.compute(frame, ["macd:3,7,4"], by=by, order=order), frame, expected)


def test_price_names_the_column_that_requests_without_a_field_read():
    frame = bars(symbols=2, rows=30).rename(columns={"close": "Close"})
    frame["adjusted"] = frame["Close"] * 0.5
    result = tavrel.compute(frame, ["ema:4", "min:3@close"], by="symbol", order="time", price="adjusted")
    reference = frame.rename(columns={"Close": "close"})
    assert_same_results(
        result, frame, {**stepped(reference, "ema:4", price="adjusted"), **stepped(reference, "min:3@close")}
    )


def test_an_empty_frame_gets_empty_columns():
    frame = bars(symbols=1, rows=0)
    result = tavrel.compute(frame, ["sma:3", "ema-crossover:2,3"], by="symbol", order="time")
    assert list(result.columns) == [*frame.columns, "sma_3", "ema_crossover_2_3"] and len(result) == 0


def test_a_polars_frame_gives_a_polars_frame_of_the_pandas_results():
    pl = pytest.importorskip("polars")
    frame = bars(symbols=3, rows=40).reset_index(drop=True)
    expected = tavrel.compute(frame, REQUESTS, by="symbol", order="time")
    result = tavrel.compute(pl.from_dict({name: frame[name].to_numpy() for name in frame.columns}), REQUESTS,
                            by="symbol", order="time")
    assert isinstance(result, pl.DataFrame) and result.columns == list(expected.columns)
    for name in added(expected, frame):
        got = result[name]
        if got.dtype == pl.Enum(["BUY", "SELL", "HOLD"]):
            assert got.to_list() == expected[name].astype(str).to_list(), name
        else:
            assert got.to_numpy().tobytes() == expected[name].to_numpy().tobytes(), name


def test_a_null_in_a_polars_frame_is_missing_as_a_pandas_na_is():
    pl = pytest.importorskip("polars")
    frame = pl.DataFrame({"close": [1.0, None, 3.0, 4.0]})
    with pytest.raises(TypeError, match=r"column 'close' has no value at row 1 \(counting from 0\): it is missing"):
        tavrel.compute(frame, ["sma:2"])
    assert_same_floats(tavrel.compute(frame, ["sma:2"], missing="skip")["sma_2"].to_list(), [1.0, math.nan, 2.0, 3.5])


@pytest.mark.parametrize("levels", [["symbol", "time"], ["time", "symbol"]])
def test_by_and_order_may_name_the_levels_of_the_index(levels):
    frame = bars(symbols=3, rows=30).reset_index(drop=True)
    expected = tavrel.compute(frame, ["ema:3", "sma-crossover:2,5"], by="symbol", order="time")
    indexed = frame.set_index(levels)
    result = tavrel.compute(indexed, ["ema:3", "sma-crossover:2,5"], by="symbol", order="time")
    assert list(result.index) == list(indexed.index)
    assert result["ema_3"].to_numpy().tobytes() == expected["ema_3"].to_numpy().tobytes()
    assert (result["sma_crossover_2_5"].to_numpy() == expected["sma_crossover_2_5"].to_numpy()).all()


def missing_bars(kind):
    """Two symbols' closes with a NaN, an infinity and (for "NA") a missing value among them."""
    close = [10.0, 11.0, math.nan, 12.0, math.inf, 13.0, 14.0, 15.0]
    frame = pd.DataFrame({"symbol": ["A"] * 4 + ["B"] * 4, "time": list(range(4)) * 2, "close": close})
    if kind == "NA":
        frame["close"] = pd.array([10.0, 11.0, None, 12.0, math.inf, 13.0, 14.0, 15.0], dtype="Float64")
    return frame


@pytest.mark.parametrize("kind", ["NaN", "NA"])
@pytest.mark.parametrize(
    "missing, expected",
    [
        # The rows left out have no result; each symbol's series goes on without them.
        ("skip", [10.0, 10.5, math.nan, 11.5, math.nan, 13.0, 13.5, 14.5]),
        # As next() gives them: the NaN and the infinity stay in the running sum.
        ("keep", [10.0, 10.5, math.nan, math.nan, math.inf, math.inf, math.nan, math.nan]),
    ],
)
def test_missing_skips_or_keeps_what_is_missing_or_not_finite(kind, missing, expected):
    result = tavrel.compute(missing_bars(kind), ["sma:2"], by="symbol", order="time", missing=missing)
    assert_same_floats(result["sma_2"].tolist(), expected)


@pytest.mark.parametrize(
    "kind, error, message",
    [
        ("NaN", ValueError, r"column 'close', row 2 \(counting from 0\): nan is not a finite number \(missing='skip'"),
        ("NA", TypeError, r"column 'close' has no value at row 2 \(counting from 0\): it is missing"),
    ],
)
def test_missing_error_refuses_the_first_missing_or_non_finite_input(kind, error, message):
    with pytest.raises(error, match=message):
        tavrel.compute(missing_bars(kind), ["sma:2"], by="symbol", order="time", missing="error")


def test_skipped_rows_have_no_signal_and_a_bad_missing_is_refused():
    result = tavrel.compute(missing_bars("NaN"), ["sma-crossover:1,2"], by="symbol", order="time", missing="skip")
    assert result["sma_crossover_1_2"].isna().to_list() == [False, False, True, False, True, False, False, False]
    with pytest.raises(ValueError, match="missing must be 'error', 'skip' or 'keep'"):
        tavrel.compute(missing_bars("NaN"), ["sma:2"], missing="drop")


@pytest.mark.parametrize(
    "change, arguments, message",
    [
        (None, dict(requests=["sma:0"]), r"request sma:0: period must be a whole number"),
        (None, dict(requests=["foo:3"]), r"request foo:3: unknown indicator or strategy 'foo' \(choose from sma,"),
        (None, dict(requests=["sma-crossover:5,3"]), r"request sma-crossover:5,3: Short period must be less"),
        (None, dict(requests=["sma:3", "sma:3@close"]), r"'sma_3' is asked for twice"),
        (None, dict(requests=[]), r"give at least one request"),
        (None, dict(by="ticker"), r"by='ticker': the frame has no column 'ticker'"),
        (None, dict(order="date"), r"order='date': the frame has no column 'date'"),
        (None, dict(price="adj"), r"no column 'adj', needed by request 'sma:3' \(price='adj'\)"),
        (lambda f: f.drop(columns="high"), dict(requests=["atr:3"]), r"no column 'high', needed by request 'atr:3'"),
        (None, dict(requests=["obv"]), r"no column 'volume', needed by request 'obv'"),
        (None, dict(requests=["bop"]), r"no column 'open', needed by request 'bop'"),
        (None, dict(requests=["mavp:2,5"]), r"no column 'period', needed by request 'mavp:2,5'"),
        (lambda f: f.rename(columns={"high": "High"}).assign(HIGH=1.0), dict(requests=["tr"]), r"more than one column could be 'high'"),
        (lambda f: f.assign(sma_3=1.0), dict(), r"the frame already has a column 'sma_3'"),
        (lambda f: f.set_axis(["symbol", "time", "close", "close", "low"], axis=1), dict(), r"more than one column is named 'close'"),
        (lambda f: pd.concat([f, f.iloc[[7]]]), dict(), r"symbol 'S00.' has more than one row at time '2020-01-01 00:..:00'"),
        (lambda f: f.assign(symbol=f.symbol.where(f.index != "r3")), dict(), r"column 'symbol' has no value at row 3"),
        (lambda f: pd.concat([f, f.iloc[[7]]]), dict(), r"at time '.*', row 7 \(counting from 0\) and row 60 \(counting from 0\)"),
        # Text that is not a time in a form the command line reads: as text, 1/10 comes before 1/9.
        (lambda f: f.assign(time=f.time.dt.strftime("%m/%d/%Y %H:%M")), dict(),
         r"column 'time', row 0 \(counting from 0\): cannot tell the order of the date '01/01/2020 00:..':"
         r" write dates as ISO 8601"),
        (lambda f: f.assign(time=f.time.astype(str).where(f.index != "r2", "5")), dict(),
         r"column 'time', row 2 \(counting from 0\): the date '5' is not written like the first one"),
        (lambda f: f.assign(time=f.time.astype(str).where(f.index != "r2", 5)), dict(),
         r"column 'time', row 2 \(counting from 0\): cannot tell the order of the date '5'"),
    ],
)
def test_bad_input_is_refused_before_any_work_naming_what_is_wrong(change, arguments, message):
    frame = bars(symbols=3, rows=20)
    if change is not None:
        frame = change(frame)
    call = dict(requests=["sma:3"], by="symbol", order="time") | arguments
    with pytest.raises(ValueError, match=message):
        tavrel.compute(frame, call.pop("requests"), **call)


@pytest.mark.parametrize(
    "as_text",
    [lambda time: time.dt.strftime("%Y-%m-%dT%H:%M"), lambda time: ((time - time.min()) // pd.Timedelta("1min")).astype(str)],
    ids=["iso", "numbers"],
)
def test_times_written_as_text_are_ordered_as_times_not_as_text(as_text):
    frame = bars(symbols=2, rows=30)
    expected = tavrel.compute(frame, ["ema:3"], by="symbol", order="time")
    result = tavrel.compute(frame.assign(time=as_text(frame.time)), ["ema:3"], by="symbol", order="time")
    assert result["ema_3"].to_numpy().tobytes() == expected["ema_3"].to_numpy().tobytes()


@pytest.mark.parametrize("dtype", ["Float64", "double[pyarrow]"])
def test_a_missing_price_is_refused_as_next_refuses_it(dtype):
    if "pyarrow" in dtype:
        pytest.importorskip("pyarrow")
    frame = bars(symbols=1, rows=5, shuffle=False)
    with pytest.raises(TypeError, match=r"column 'close' has no value at row 2 \(counting from 0\): it is missing"):
        tavrel.compute(frame.assign(close=pd.array([1.0, 2.0, None, 4.0, 5.0], dtype=dtype)), ["sma:2"])


def test_what_is_not_a_frame_or_a_request_is_a_type_error():
    with pytest.raises(TypeError, match="pandas, polars or Dask DataFrame, not dict"):
        tavrel.compute({"close": [1.0]}, ["sma:2"])
    with pytest.raises(TypeError, match="each request must be a string"):
        tavrel.compute(bars(1, 5), [20])
    with pytest.raises(TypeError, match="requests must be a list of request strings"):
        tavrel.compute(bars(1, 5), (text for text in ["sma:2"]))
    with pytest.raises(TypeError, match="requests must be a list of request strings such as 'sma:20', not bytes"):
        tavrel.compute(bars(1, 5), b"sma:2")
    with pytest.raises(TypeError, match=r"column 'close' at row 0 \(counting from 0\): must be real number, not str"):
        tavrel.compute(bars(1, 5).assign(close="x"), ["sma:2"])
    for option, value in (("price", None), ("price", 1), ("by", ["symbol"]), ("order", 0)):
        with pytest.raises(TypeError, match=f"^{option} must be a column name, not {type(value).__name__}$"):
            tavrel.compute(bars(1, 5), ["sma:2"], **{option: value})


def test_a_frame_changed_by_the_caller_afterwards_is_not_shared_with_the_result():
    frame = bars(symbols=2, rows=10)
    result = tavrel.compute(frame, ["sma:2"], by="symbol", order="time")
    frame.loc[:, "close"] = 0.0
    assert "sma_2" not in frame.columns and (result["close"] != 0.0).any()


# ------------------------------------------------------------------ Dask

@pytest.fixture
def dataframe():
    """dask.dataframe, keeping strings as pandas has them so that the frames compare equal."""
    dask = pytest.importorskip("dask")
    dataframe = pytest.importorskip("dask.dataframe")
    with dask.config.set({"dataframe.convert-string": False}):
        yield dataframe


def dask_frame(dataframe, frame, partitions):
    return dataframe.from_pandas(frame, npartitions=partitions, sort=False)


def shuffles(lazy):
    """Whether computing `lazy` shuffles rows between partitions."""
    return any("shuffle" in str(key) for key in dict(lazy.__dask_graph__()))


# 6 symbols of 50 rows: partitions of 100 rows in symbol order hold two whole symbols each.
@pytest.mark.parametrize(
    "partitions, grouped, shuffled",
    [(1, False, False), (3, False, True), (8, False, True), (3, True, False), (8, True, True)],
    ids=["one partition", "3 mixed", "8 mixed", "3 of whole symbols", "8 splitting symbols"],
)
@pytest.mark.parametrize("seed", [1, 2])
def test_dask_gives_the_pandas_results_in_the_input_partitions_and_rows(dataframe, partitions, grouped, shuffled, seed):
    frame = bars(symbols=6, rows=50, seed=seed)
    if grouped:
        frame = frame.sort_values("symbol", kind="stable")
    expected = tavrel.compute(frame, REQUESTS, by="symbol", order="time")
    lazy = tavrel.compute(dask_frame(dataframe, frame, partitions), REQUESTS, by="symbol", order="time")
    assert lazy.npartitions == partitions
    # Partitions that hold whole symbols are computed where they are.
    assert shuffles(lazy) == shuffled
    result = lazy.compute(scheduler="sync")
    assert_same_results(result, frame, added(expected, frame))


def by_symbol(frame):
    return frame.sort_values(["symbol", "time"], kind="stable")


# 6 symbols of 50 rows; 4 partitions of 75 rows in symbol order cut S001 and S004. Each layout: the pandas frame, how Dask partitions it, whether the
# results need a shuffle, and which symbols have rows in more than one partition (only those move).
DASK_LAYOUTS = {
    "whole symbols": (by_symbol, dict(npartitions=3, sort=False), False, []),
    "whole symbols, partitions in reverse symbol order": (
        lambda frame: by_symbol(frame).iloc[::-1], dict(npartitions=3, sort=False), False, []),
    "symbols split across partitions": (by_symbol, dict(npartitions=4, sort=False), True, ["S001", "S004"]),
    "unordered rows": (lambda frame: frame, dict(npartitions=3, sort=False), True, [f"S{i:03}" for i in range(6)]),
    "categorical symbol column": (
        lambda frame: by_symbol(frame).astype({"symbol": pd.CategoricalDtype([f"S{i:03}" for i in range(8)])}),
        dict(npartitions=4, sort=False), True, ["S001", "S004"]),
    "arrow strings": (lambda frame: frame.astype({"symbol": "string[pyarrow]"}), dict(npartitions=3, sort=False), True,
                      [f"S{i:03}" for i in range(6)]),
    "symbol as the sorted index": (lambda frame: frame.set_index("symbol"), dict(npartitions=3, sort=True), False, []),
    "symbol as an unsorted index": (lambda frame: frame.set_index("symbol"), dict(npartitions=3, sort=False), True,
                                    [f"S{i:03}" for i in range(6)]),
}


@pytest.mark.parametrize("layout", DASK_LAYOUTS)
def test_dask_gives_the_pandas_results_whatever_the_layout_moving_only_split_symbols(dataframe, layout):
    arrange, partitioning, shuffled, split = DASK_LAYOUTS[layout]
    if layout == "arrow strings":
        pytest.importorskip("pyarrow")
    lazy_input = dataframe.from_pandas(arrange(bars(symbols=6, rows=50)), **partitioning)
    plan = _compute._plan(list(lazy_input.columns), REQUESTS, "symbol", "time", "close", levels=["symbol"])
    found = _compute._layout(lazy_input, plan).split
    assert sorted(map(str, found)) == split
    frame = lazy_input.compute(scheduler="sync")
    expected = tavrel.compute(frame, REQUESTS, by="symbol", order="time")
    lazy = tavrel.compute(lazy_input, REQUESTS, by="symbol", order="time")
    assert shuffles(lazy) == shuffled
    result = lazy.compute(scheduler="sync")
    assert_same_results(result, frame, added(expected, frame))


def test_dask_refuses_the_symbol_index_as_the_time_order(dataframe):
    lazy = dataframe.from_pandas(bars(symbols=2, rows=10).set_index("symbol"), npartitions=2)
    with pytest.raises(ValueError, match="by='symbol' names the index, which then cannot be the time order"):
        tavrel.compute(lazy, ["sma:3"], by="symbol")


@pytest.mark.parametrize("partitions", [4, 1])
def test_a_dask_frame_sorted_by_its_index_needs_no_order(dataframe, partitions):
    frame = bars(symbols=3, rows=40).set_index("time").sort_index()
    lazy = dataframe.from_pandas(frame, npartitions=partitions)
    result = tavrel.compute(lazy, ["rsi:3"], by="symbol").compute(scheduler="sync")
    expected = tavrel.compute(frame.reset_index(), ["rsi:3"], by="symbol", order="time")
    assert result["rsi_3"].to_numpy().tobytes() == expected["rsi_3"].to_numpy().tobytes()


def test_dask_refuses_bad_input_before_any_work(dataframe):
    frame = dask_frame(dataframe, bars(symbols=2, rows=10), 2)
    with pytest.raises(ValueError, match="give order=TIME_COLUMN"):
        tavrel.compute(frame, ["sma:3"], by="symbol")
    with pytest.raises(ValueError, match="no column 'volume', needed by request 'sma:3@volume'"):
        tavrel.compute(frame, ["sma:3@volume"], by="symbol", order="time")
    # Known only once the rows are read: when the result is computed, shuffled or not.
    for partitions in (3, 1):
        repeated = dask_frame(dataframe, pd.concat([bars(2, 10), bars(2, 10).iloc[:1]]), partitions)
        with pytest.raises(ValueError, match="has more than one row at time"):
            tavrel.compute(repeated, ["sma:3"], by="symbol", order="time").compute(scheduler="sync")
    index_repeated = dataframe.from_pandas(bars(1, 10, shuffle=False).set_index("time").iloc[[0, 1, 1, 2]], npartitions=1)
    with pytest.raises(ValueError, match="has more than one row at index"):
        tavrel.compute(index_repeated, ["sma:3"]).compute(scheduler="sync")


# 2 symbols of 10 rows in order: 2 partitions hold whole symbols, 4 split both.
@pytest.mark.parametrize(
    "partitions, symbol_row, close_row",
    [(2, "row 7 of partition 1", "row 3 of partition 1"), (4, "row 2 of partition 3", "row 3 of partition 2")],
    ids=["whole symbols", "split symbols"],
)
def test_dask_names_the_users_row_and_column(dataframe, partitions, symbol_row, close_row):
    frame = bars(symbols=2, rows=10, shuffle=False)
    frame["close"] = frame["close"].astype(object)
    frame.iloc[17, frame.columns.get_loc("symbol")] = None
    lazy = tavrel.compute(dask_frame(dataframe, frame, partitions), ["sma:3"], by="symbol", order="time")
    with pytest.raises(ValueError, match=rf"^column 'symbol' has no value at {symbol_row} \(counting from 0\)$"):
        lazy.compute(scheduler="sync")
    frame.iloc[17, frame.columns.get_loc("symbol")] = "S001"
    frame.iloc[13, frame.columns.get_loc("close")] = "x"
    lazy = tavrel.compute(dask_frame(dataframe, frame, partitions), ["sma:3"], by="symbol", order="time")
    with pytest.raises(TypeError, match=rf"^column 'close' at {close_row} \(counting from 0\): must be real number"):
        lazy.compute(scheduler="sync")


@exploration_only
def test_a_two_process_cluster_gives_the_single_process_results(dataframe, monkeypatch):
    distributed = pytest.importorskip("distributed")
    # The workers are new processes: they import tavrel and _tavrel from where this process does.
    monkeypatch.setenv("PYTHONPATH", subprocess_environment()["PYTHONPATH"])
    frame = bars(symbols=40, rows=5000, seed=3)
    requests = ["sma:20", "rsi:14", "macd:12,26,9", "atr:14", "ema-crossover:5,20"]
    expected = tavrel.compute(frame, requests, by="symbol", order="time")
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        result = tavrel.compute(dask_frame(dataframe, frame, 7), requests, by="symbol", order="time").compute()
    assert_same_results(result, frame, added(expected, frame))
