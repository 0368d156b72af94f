"""``compute``: requests over a data frame of many symbols.

Each symbol's rows are brought together and put in time order, fed to fresh
objects built from the requests (tavrel._requests, which the command line
reads too, so that both name, refuse and compute requests alike), and the results are put back in the
input's row order. A pandas frame is computed here and now; of a Dask frame, the
symbols whole in one partition are computed where they are, partition by
partition, and only those with rows in several partitions are shuffled by
symbol (as integer codes) so that each partition holds whole symbols,
computed there, and their results brought back to the partitions and rows
they came from, lazily, by Dask's own scheduling.
pandas, NumPy and Dask are imported on the first call, Dask only for a Dask
frame.
"""

from __future__ import annotations

import functools
import importlib
import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass, replace
from typing import TYPE_CHECKING, Any, overload

from tavrel import _requests
from tavrel._columns import find
from tavrel._feed import _float_column, _library
from tavrel._text import moment, quoted, unordered_date

if TYPE_CHECKING:
    import polars as pl

__all__ = ["compute"]

# Column names of the slim frames shuffled between Dask workers; nothing else is in them.
_SYMBOL = "__tavrel_symbol"
_ORDER = "__tavrel_order"
_ROW = "__tavrel_row"
# A row's place in the input: its partition's number in the high bits, its row in that partition in the low ones.
_ROW_BITS = 32
_SIGNAL_NAMES = ("BUY", "SELL", "HOLD")


@dataclass(frozen=True)
class _Plan:
    """What to compute, checked against the frame's columns: all of it plain data, to send to workers."""

    texts: tuple[str, ...]
    # For each request, the frame column behind each attribute its feeder reads ("close", "high", ...).
    sources: tuple[tuple[tuple[str, str], ...], ...]
    outputs: tuple[str, ...]
    signals: tuple[str, ...]
    by: str | None
    order: str | None
    # How messages name the symbol and time columns: the frame's names, whatever the columns are called here.
    by_label: str | None = None
    order_label: str | None = None
    # The frame's name of each input column, where the columns are called otherwise here.
    labels: tuple[tuple[str, str], ...] = ()
    # What a missing or non-finite input does: None feeds a NaN as next() takes it and refuses a
    # missing value; "error" refuses both; "skip" leaves the row out of the request's series;
    # "keep" feeds both, a missing value as NaN.
    missing: str | None = None

    @property
    def inputs(self) -> list[str]:
        return list(dict.fromkeys(column for source in self.sources for _, column in source))

    def renamed(self, names: dict[str, str]) -> _Plan:
        sources = tuple(tuple((field, names[column]) for field, column in source) for source in self.sources)
        order_label = self.order if self.order is not None else "index"
        labels = tuple((inner, str(outer)) for outer, inner in names.items())
        return _Plan(self.texts, sources, self.outputs, self.signals, _SYMBOL, _ORDER, self.by, order_label, labels,
                     self.missing)


def _modules(*names: str) -> list[Any]:
    """Modules imported when first needed, by name: pandas and Dask are used untyped, as Any."""
    return [importlib.import_module(name) for name in names]


def _request(text: object) -> _requests.Request:
    if not isinstance(text, str):
        raise TypeError(f"each request must be a string such as 'sma:20', not {type(text).__name__}")
    try:
        return _requests.parse(text)
    except _requests.RequestError as error:
        raise ValueError(f"request {error}") from None


def _fields(request: _requests.Request) -> tuple[str, ...]:
    """The fields the request's object reads.

    The object is built once here, so that a constructor's refusal (a short
    period not below the long one, a window too large to allocate) comes
    before any work: the constructor is the one judge of its arguments, and a
    whole-bar class says which fields it reads only once it is built.
    """
    try:
        return request.reads(request.build())
    except _requests.RequestError as error:
        raise ValueError(f"request {error}") from None


def _column(columns: Sequence[object], name: str, needed_by: str) -> str:
    """The frame's column called `name`, found by tavrel._columns' rule."""
    try:
        position = find(columns, name)
    except ValueError as error:
        raise ValueError(f"{error}, needed by {needed_by}") from None
    if position is None:
        raise ValueError(f"the frame has no column {name!r}, needed by {needed_by}")
    return columns[position]  # type: ignore[return-value]


_MISSING = (None, "error", "skip", "keep")


def _plan(columns: Sequence[object], requests: object, by: object, order: object, price: object,
          missing: object = None, levels: Sequence[object] = ()) -> _Plan:
    """`levels`: the names of the index levels that may stand for the `by` and `order` columns."""
    if isinstance(requests, str):
        requests = [requests]
    if isinstance(requests, (bytes, bytearray)) or not isinstance(requests, Sequence):
        raise TypeError(f"requests must be a list of request strings such as 'sma:20', not {type(requests).__name__}")
    if not requests:
        raise ValueError("give at least one request, e.g. compute(frame, ['sma:20'])")
    if not isinstance(price, str):
        raise TypeError(f"price must be a column name, not {type(price).__name__}")
    if missing not in _MISSING:
        raise ValueError(f"missing must be 'error', 'skip' or 'keep' (or None: as next() takes them), not {missing!r}")
    found: dict[str, object] = {"by": None, "order": None}
    for option, value in (("by", by), ("order", order)):
        if value is None:
            continue
        if not isinstance(value, str):
            raise TypeError(f"{option} must be a column name, not {type(value).__name__}")
        try:
            position = find(columns, value)
        except ValueError as error:
            raise ValueError(f"{option}={value!r}: {error}") from None
        if position is not None:
            found[option] = columns[position]
        elif value in levels:
            found[option] = value
        else:
            where = f"no column or index level {value!r}" if levels else f"no column {value!r}"
            raise ValueError(f"{option}={value!r}: the frame has {where}")
    checked = [(request, _fields(request)) for request in map(_request, requests)]
    parsed = [request for request, _ in checked]
    outputs: dict[str, str] = {}
    sources = []
    for text, (request, fields) in zip(requests, checked):
        for column in request.columns:
            if column in outputs:
                raise ValueError(f"request {text!r}: its column {column!r} is asked for twice")
            if column in columns:
                raise ValueError(f"request {text!r}: the frame already has a column {column!r}")
            outputs[column] = text
        needed_by = f"request {text!r}"
        if request.kind.feed == "bar":
            source = tuple((field, _column(columns, field, needed_by)) for field in fields)
        elif "@" in text:
            source = ((request.field, _column(columns, request.field, needed_by)),)
        else:
            # A request without @FIELD reads the price column.
            source = ((request.field, _column(columns, str(price), f"{needed_by} (price={price!r})")),)
        sources.append(source)
    signals = tuple(c for request in parsed if request.is_strategy for c in request.columns)
    texts = tuple(r.text for r in parsed)
    by, order = found["by"], found["order"]
    return _Plan(texts, tuple(sources), tuple(outputs), signals, by, order, by, order,  # type: ignore[arg-type]
                 missing=missing)


@overload
def compute(frame: pl.DataFrame, requests: Sequence[str], *, by: str | None = None, order: str | None = None,
            price: str = "close", missing: str | None = None) -> pl.DataFrame: ...
# A pandas DataFrame (typed only with pandas-stubs) gives a pandas one, a Dask DataFrame a Dask one.
@overload
def compute(frame: Any, requests: Sequence[str], *, by: str | None = None, order: str | None = None,
            price: str = "close", missing: str | None = None) -> Any: ...
def compute(frame: Any, requests: Sequence[str], *, by: str | None = None, order: str | None = None, price: str = "close",
            missing: str | None = None) -> Any:
    """Indicators and strategies over `frame`, one symbol at a time.

    `requests` are written as on the command line (``"sma:20"``,
    ``"macd:12,26,9"``, ``"max:20@high"``, ``"sma-crossover:10,30"``). The
    result is `frame` with one more column per output, named as the command
    line names it, in `frame`'s row order and on its index; strategies give
    categorical BUY, SELL and HOLD. Each value of the column `by` is a symbol of
    its own, computed by fresh objects; within a symbol, rows are fed in the
    order of the column `order` (for pandas, in the frame's order if it is not
    given). Requests without ``@FIELD`` read the column `price`. The values are
    those of feeding each symbol's rows one by one to ``next()``, bit for bit.

    `missing` says what a missing (NA, null) or non-finite (NaN, infinite)
    input does, as the command line's --missing says: ``"error"`` refuses it,
    naming its row and column; ``"skip"`` leaves its row out of the series of
    each request that reads it (its results there are NaN, or no signal);
    ``"keep"`` feeds it as it is, a missing one as NaN. By default (None) each
    is taken as ``next()`` takes it: a NaN is a number, a missing value is
    refused.

    A pandas DataFrame gives a pandas DataFrame; `by` and `order` may name
    levels of its index (a frame indexed by symbol and time). A polars
    DataFrame gives a polars DataFrame, signals as an Enum. A Dask DataFrame gives a lazy
    Dask DataFrame with the same partitions: it needs `order`, unless its index
    is sorted (known divisions), which is then the time order; `by`
    may name its index. Its symbol column is read once, here, to count each
    partition's symbols: a symbol whose rows are all in one partition (a
    Parquet dataset split by symbol, files of their own symbols) is computed
    where it is; only the rows of symbols split across partitions are
    shuffled to whole symbols and their results brought back.
    """
    library = _library(frame)
    if library == "dask" and hasattr(frame, "npartitions"):
        levels = [frame.index.name] if frame.index.name is not None else []
        plan = _plan(list(frame.columns), requests, by, order, price, missing, levels)
        return _compute_dask(frame, plan)
    if library == "pandas" and hasattr(frame, "columns") and hasattr(frame, "iloc"):
        levels = [name for name in frame.index.names if name is not None]
        plan = _plan(list(frame.columns), requests, by, order, price, missing, levels)
        return _attach(frame, _results(frame, plan), copy=True)
    if library == "polars" and hasattr(frame, "columns") and hasattr(frame, "with_columns"):
        plan = _plan(list(frame.columns), requests, by, order, price, missing)
        return _attach_polars(frame, _results(frame, plan))
    raise TypeError(f"frame must be a pandas, polars or Dask DataFrame, not {type(frame).__name__}")


def _position(row: int) -> str:
    return f"row {row} (counting from 0)"


def _codes(pd: Any, np: Any, column: Any, name: str, sort: bool, place: Callable[[int], str]) -> tuple[Any, Any]:
    """Integer codes of a column's values (in the values' order when `sort`), and the values they stand for."""
    try:
        codes, values = pd.factorize(column, sort=sort)
    except TypeError as error:
        raise ValueError(f"column {name!r} cannot be put in order: {error}") from None
    missing = np.flatnonzero(codes < 0)
    if len(missing):
        raise ValueError(f"column {name!r} has no value at {place(int(missing[0]))}")
    return np.asarray(codes, dtype=np.int64), values


def _time_codes(pd: Any, np: Any, column: Any, name: str, place: Callable[[int], str]) -> tuple[Any, Any]:
    """Codes of a time column's values in time order, and a value for each code.

    Times as text are ordered as the command line orders a file's dates: ISO
    8601 or numbers, all written alike, compared as times or numbers, not as
    text (which puts 1/10 before 1/9); anything else is refused.
    """
    codes, values = _codes(pd, np, column, name, sort=column.dtype.kind not in "OSU", place=place)
    texts = values.tolist()
    if not any(isinstance(value, (str, bytes)) for value in texts):
        if column.dtype.kind in "OSU":
            return _codes(pd, np, column, name, sort=True, place=place)
        return codes, values
    moments = [moment(text.strip()) if isinstance(text, str) else None for text in texts]
    fault = None
    for number, (text, its_moment) in enumerate(zip(texts, moments)):
        if its_moment is None:
            fault = unordered_date(str(text))
        elif its_moment[0] != moments[0][0]:  # type: ignore[index]
            fault = f"the date {quoted(text)} is not written like the first one, {quoted(texts[0])}"
        if fault is not None:
            row = int(np.flatnonzero(codes == number)[0])
            raise ValueError(f"column {name!r}, {place(row)}: {fault}")
    # Equal times written differently (2024-01-31, 2024-01-31T00:00) are one time.
    keys = [its_moment[1] for its_moment in moments]  # type: ignore[index]
    distinct = sorted(set(keys))  # type: ignore[type-var]
    rank = {key: number for number, key in enumerate(distinct)}
    first_text: dict[object, object] = {}
    for key, text in zip(keys, texts):
        first_text.setdefault(key, text)
    ranks = np.array([rank[key] for key in keys], dtype=np.int64)
    return ranks[codes], [first_text[key] for key in distinct]


def _time_places(np: Any, symbols: Any, symbol_count: int, times: Any, time_count: int) -> tuple[Any, tuple[int, int] | None]:
    """Each row's place in (symbol, time) order, or None where the rows are in that order
    already; and the first two rows of one symbol at one time, if there are such.

    Both codes make one key, symbol * time_count + time. Unless the keys of the rows rise
    already, a range of keys not much larger than the rows (a panel of symbols over mostly the
    same times) is sorted by counting, as each key is one row's unless two rows are at one time;
    a larger one by sorting the keys.
    """
    count = len(symbols)
    keys = symbols * time_count + times if symbol_count * time_count < 1 << 62 else None
    if keys is None:
        permutation = np.lexsort((times, symbols))
    elif count == 0 or (keys[1:] > keys[:-1]).all():
        return None, None
    elif symbol_count * time_count <= count + (1 << 20):
        rows_at = np.bincount(keys, minlength=symbol_count * time_count)
        if rows_at.max() > 1:
            twice = np.flatnonzero(keys == int(np.argmax(rows_at > 1)))
            return None, (int(twice[0]), int(twice[1]))
        # Each key is one row's: the number of keys up to it is its row's place, counting from 1.
        places = np.cumsum(rows_at, out=rows_at)
        places -= 1
        return places[keys], None
    else:
        permutation = np.argsort(keys, kind="stable")
    same_symbol = symbols[permutation[1:]] == symbols[permutation[:-1]]
    repeated = np.flatnonzero(same_symbol & (times[permutation[1:]] == times[permutation[:-1]]))
    if len(repeated):
        first = repeated[0]
        return None, tuple(sorted((int(permutation[first]), int(permutation[first + 1]))))  # type: ignore[return-value]
    return _places(np, permutation), None


def _places(np: Any, permutation: Any) -> Any:
    """Where each row goes: the inverse of the permutation that puts them in order."""
    places = np.empty_like(permutation)
    places[permutation] = np.arange(len(permutation))
    return places


# How many symbols' objects are alive at once: a few thousand calls of the grouped feed cost nothing
# beside their rows, and the objects of a million symbols of long windows would fill memory.
_SYMBOLS_AT_ONCE = 4096
# The rows a symbol has on average, from which a batch feeds each symbol's object alone.
_ROWS_FED_ALONE = 64


def _partition_row(code: int) -> str:
    return f"row {code & ((1 << _ROW_BITS) - 1)} of partition {code >> _ROW_BITS} (counting from 0)"


def _results(frame: Any, plan: _Plan, rows: Any = None) -> dict[str, Any]:
    """Each output column of `plan` over a pandas `frame`, in the frame's row order.

    `rows` are the places of the frame's rows in a Dask frame, for messages; by default they are its positions.
    """
    np, pd = _modules("numpy", "pandas")

    place: Callable[[int], str] = _position if rows is None else (lambda row: _partition_row(int(rows[row])))
    count = len(frame)
    if plan.by is not None:
        symbols, symbol_values = _codes(pd, np, _key(pd, frame, plan.by), str(plan.by_label), sort=False, place=place)
    else:
        symbols, symbol_values = np.zeros(count, dtype=np.int64), ["(all rows)"]
    if plan.order is not None:
        times, time_values = _time_codes(pd, np, _key(pd, frame, plan.order), str(plan.order_label), place=place)
        places, repeated = _time_places(np, symbols, len(symbol_values), times, len(time_values))
        if repeated is not None:
            symbol, time = symbol_values[symbols[repeated[0]]], time_values[times[repeated[0]]]
            where = f"symbol {symbol!r}" if plan.by_label is not None else "the frame"
            raise ValueError(
                f"{where} has more than one row at {plan.order_label} {str(time)!r}, {place(repeated[0])} and"
                f" {place(repeated[1])}; its order is ambiguous"
            )
    elif count == 0 or (symbols[1:] >= symbols[:-1]).all():
        places = None
    else:
        # Codes below 2**16 sort by radix, in one pass.
        narrow = symbols.astype(np.uint16) if len(symbol_values) <= 1 << 16 else symbols
        places = _places(np, np.argsort(narrow, kind="stable"))
    arrays = {}
    for name in plan.inputs:
        values = _input(np, frame[name], f"column {dict(plan.labels).get(name, name)!r}", place, plan.missing)
        if places is not None:
            arranged = np.empty_like(values)
            arranged[places] = values
            values = arranged
        arrays[name] = values
    # Every order above is by symbol code first: each symbol's rows follow those of the codes before it.
    sizes = np.bincount(symbols, minlength=len(symbol_values))
    ends = np.cumsum(sizes).tolist()
    signals = set(plan.signals)
    results = {name: np.empty(count, dtype=np.int8 if name in signals else np.float64) for name in plan.outputs}
    requests = [_request(text) for text in plan.texts]
    targets = [[results[c] for c in request.columns] for request in requests]
    # The rows each request feeds: those whose inputs it reads are all finite, or every row.
    usable = [np.logical_and.reduce([np.isfinite(arrays[name]) for _, name in source]) if plan.missing == "skip" else None
              for source in plan.sources]
    # Symbols a batch at a time, each symbol fed by a fresh object of its own (symbols never share
    # state). A batch of long series feeds each symbol's object alone (a call costs a few µs beside
    # its rows); one of short series feeds them all at once through the grouped feed, whose
    # bookkeeping costs a little per row instead.
    for first in range(0, len(symbol_values), _SYMBOLS_AT_ONCE):
        last = min(first + _SYMBOLS_AT_ONCE, len(symbol_values))
        start, end = (ends[first - 1] if first else 0), ends[last - 1]
        if end - start >= _ROWS_FED_ALONE * (last - first):
            spans = [(s, e) for s, e in zip([start, *ends[first : last - 1]], ends[first:last]) if e > s]
            for request, source, columns, rows in zip(requests, plan.sources, targets, usable):
                for s, e in spans:
                    kept = None if rows is None or rows[s:e].all() else np.flatnonzero(rows[s:e])
                    fields = {field: arrays[name][s:e] if kept is None else arrays[name][s:e][kept] for field, name in source}
                    for target, values in zip(columns, request.start()(fields)):
                        _put(target, s, e, kept, values)
            continue
        codes = np.repeat(np.arange(last - first, dtype=np.int64), sizes[first:last])
        every_row = None
        for request, source, columns, rows in zip(requests, plan.sources, targets, usable):
            kept = None if rows is None or rows[start:end].all() else np.flatnonzero(rows[start:end])
            fields = {field: arrays[name][start:end] if kept is None else arrays[name][start:end][kept] for field, name in source}
            if kept is None:
                if every_row is None:
                    every_row = _requests.Groups.of(codes, last - first)
                groups = every_row
            else:
                groups = _requests.Groups.of(codes[kept], last - first)
            for target, values in zip(columns, _requests.GroupedFeeder(request).feed(fields, groups)):
                _put(target, start, end, kept, values)
    if places is not None:
        results = {name: values[places] for name, values in results.items()}
    return results


def _put(target: Any, start: int, end: int, kept: Any, values: Any) -> None:
    """A request's results for the rows [start, end), of which only `kept` (all if None) were fed."""
    if kept is None:
        target[start:end] = values
    else:
        # A skipped row has no result: NaN, or no signal.
        target[start:end] = -1 if target.dtype.kind == "i" else math.nan
        target[start + kept] = values


def _key(pd: Any, frame: Any, name: str) -> Any:
    """The symbol or time column `name` as a pandas Series or Index: of a polars frame, its
    values; of a pandas frame, the column, else the index level of that name."""
    if _library(frame) == "polars":
        return pd.Series(frame[name].to_numpy())
    if _library(frame) == "pandas" and name not in frame.columns:
        return frame.index.get_level_values(name)
    return frame[name]


def _input(np: Any, column: Any, name: str, place: Callable[[int], str], missing: str | None) -> Any:
    """An input column as float64, with what `missing` says of its missing and non-finite values."""
    if missing in ("skip", "keep"):
        library = _library(column)
        absent = column.is_null().to_numpy() if library == "polars" else column.isna().to_numpy() if library == "pandas" else None
        if absent is not None and absent.any():
            # A missing value is fed, or skipped, as a NaN would be.
            column = column.to_numpy() if library == "polars" else column.astype(object).where(~absent, math.nan)
    values = _float_column(np, column, name, place)
    if missing == "error":
        faulty = np.flatnonzero(~np.isfinite(values))
        if len(faulty):
            raise ValueError(
                f"{name}, {place(int(faulty[0]))}: {float(values[faulty[0]])!r} is not a finite number"
                " (missing='skip' leaves such rows out, missing='keep' feeds them)"
            )
    return values


def _attach_polars(frame: Any, results: Any) -> Any:
    """`frame` with the result columns; signals as an Enum of BUY, SELL and HOLD."""
    pl = importlib.import_module("polars")

    columns = []
    for name, values in results.items():
        column = pl.Series(name, values)
        if values.dtype.kind == "i":
            codes = dict(enumerate(_SIGNAL_NAMES))
            column = column.replace_strict(codes, default=None, return_dtype=pl.Enum(_SIGNAL_NAMES))
        columns.append(column)
    return frame.with_columns(columns)


def _attach(part: Any, results: Any, copy: bool = False) -> Any:
    """`part` with the result columns added on its own index; signals become categorical BUY, SELL, HOLD.

    A caller's frame is copied, as pandas' own ``assign`` copies it; a partition of our own is not.
    """
    (pd,) = _modules("pandas")

    combined = part.copy(deep=copy)
    for name, values in results.items():
        if values.dtype.kind == "i":
            values = pd.Categorical.from_codes(values, categories=_SIGNAL_NAMES)
        combined[name] = values
    return combined


# ------------------------------------------------------------------ Dask


def _counts(by: str, part: Any) -> Any:
    """How many rows each symbol has in a partition (a column, or the index named `by`); nulls left out."""
    (pd,) = _modules("pandas")

    counts = _key(pd, part, by).value_counts(sort=False, dropna=True)
    # A categorical column counts its absent categories too.
    return counts[counts > 0]


@dataclass(frozen=True)
class _Layout:
    """Where the symbols lie: those with rows in more than one partition, and how many rows they have."""

    # None where there is no symbol column: all rows are one symbol.
    split: Any
    split_rows: int
    rows: int


def _layout(frame: Any, plan: _Plan) -> _Layout:
    """The symbols split across partitions, found by counting each partition's symbols: it reads
    the symbol column once, and brings back one count per symbol and partition."""
    (pd,) = _modules("pandas")

    if plan.by is None:
        # All rows are one symbol, in every partition.
        return _Layout(None, 1, 1)
    by = plan.by
    # The symbol alone, so that a Parquet source reads only its column.
    symbols = frame[[by]] if by in frame.columns else frame.index.to_frame()
    counts = symbols.map_partitions(functools.partial(_counts, by), meta=_counts(by, symbols._meta)).compute()
    split = counts.index.duplicated(keep=False)
    return _Layout(pd.Index(counts.index[split].unique()), int(counts[split].sum()), int(counts.sum()))


def _slim(plan: _Plan, split: Any, part: Any, partition_info: dict[str, Any] | None = None) -> Any:
    """The rows of split symbols, with what the workers need of them under fixed names: the
    symbol's code (its place among the split symbols), time, row, the input columns."""
    np, pd = _modules("numpy", "pandas")

    number = partition_info["number"] if partition_info else 0
    if len(part) >> _ROW_BITS:
        raise ValueError(f"partition {number} has {len(part):,} rows; repartition to fewer than {1 << _ROW_BITS:,} a partition")
    if split is None:
        taken = np.arange(len(part))
        codes = np.zeros(len(part), dtype=np.int32)
    else:
        # Each distinct symbol of the partition looked up once, not each row.
        local, distinct = pd.factorize(_key(pd, part, str(plan.by)))
        # A missing symbol's local code, -1, picks the -1 appended: it is no split symbol.
        codes = np.append(split.get_indexer(distinct), -1).astype(np.int32)[local]
        taken = np.flatnonzero(codes >= 0)
        codes = codes[taken]
    # An index level becomes a Series; the columns all lose the frame's index, to line up by position.
    times = pd.Series(_key(pd, part, plan.order) if plan.order is not None else part.index)
    data: dict[str, Any] = {
        _SYMBOL: codes,
        _ORDER: times.take(taken).reset_index(drop=True),
        _ROW: taken + (number << _ROW_BITS),
    }
    for position, name in enumerate(plan.inputs):
        data[f"__tavrel_input_{position}"] = part[name].take(taken).reset_index(drop=True)
    return pd.DataFrame(data)


def _compute_slim(plan: _Plan, split: Any, part: Any) -> Any:
    """The results of a partition of whole split symbols, each row keeping its place in the input."""
    (pd,) = _modules("pandas")

    rows = part[_ROW].to_numpy()
    if split is not None:
        # Messages name the symbol, not its code.
        part = part.assign(**{_SYMBOL: pd.Categorical.from_codes(part[_SYMBOL].to_numpy(), categories=split)})
    results = _results(part, plan, rows)
    return pd.DataFrame({_ROW: rows, **results}, index=part.index)


def _in_place(plan: _Plan, part: Any, rows: Any) -> dict[str, Any]:
    """The results of a frame of whole symbols; `rows` name its rows by partition and row."""
    if plan.order is not None:
        return _results(part, plan, rows)
    # Without a time column the index is the time order, checked for repeats as a column would be.
    timed = part.assign(**{_ORDER: part.index})
    return _results(timed, replace(plan, order=_ORDER, order_label="index"), rows)


def _partition_rows(np: Any, part: Any, partition_info: dict[str, Any] | None) -> Any:
    number = partition_info["number"] if partition_info else 0
    return np.arange(len(part), dtype=np.int64) + (number << _ROW_BITS)


def _compute_whole(plan: _Plan, part: Any, partition_info: dict[str, Any] | None = None) -> Any:
    """A partition of whole symbols with its results."""
    (np,) = _modules("numpy")

    return _attach(part, _in_place(plan, part, _partition_rows(np, part, partition_info)))


def _attach_partition(plan: _Plan, part: Any, returned: Any, partition_info: dict[str, Any] | None = None) -> Any:
    """A partition with its results: those of its split symbols `returned` from where they were
    computed (indexed by row), the others computed here, as their symbols are whole."""
    (np,) = _modules("numpy")

    rows = _partition_rows(np, part, partition_info)
    places = returned.index.to_numpy() & ((1 << _ROW_BITS) - 1)
    here = np.ones(len(part), dtype=bool)
    here[places] = False
    if len(places) != len(part) - int(here.sum()):
        raise AssertionError(f"a partition of {len(part)} rows came back with {len(places)} results for {len(part) - here.sum()} rows")
    results = {name: np.empty(len(part), np.int8 if name in plan.signals else np.float64) for name in plan.outputs}
    kept = np.flatnonzero(here)
    if len(kept):
        whole = part if len(kept) == len(part) else part.iloc[kept]
        for name, values in _in_place(plan, whole, rows[kept]).items():
            results[name][kept] = values
    for name in plan.outputs:
        results[name][places] = returned[name].to_numpy()
    return _attach(part, results)


def _compute_dask(frame: Any, plan: _Plan) -> Any:
    """`frame` with the results, lazily: symbols whole in a partition are computed where they
    are; those split across partitions are shuffled to whole symbols, computed, and brought back."""
    dd, np = _modules("dask.dataframe", "numpy")

    if plan.order is None and not frame.known_divisions:
        raise ValueError(
            "a Dask frame's rows have no order of their own: give order=TIME_COLUMN,"
            " or a frame sorted by its index (known divisions), whose index is then the time order"
        )
    if plan.order is None and plan.by is not None and plan.by not in frame.columns:
        raise ValueError(f"by={plan.by_label!r} names the index, which then cannot be the time order: give order=TIME_COLUMN")
    partitions = frame.npartitions
    if partitions >= 1 << (63 - _ROW_BITS):
        raise ValueError(f"too many partitions ({partitions})")
    meta = _attach(frame._meta, {name: np.empty(0, np.int8 if name in plan.signals else np.float64) for name in plan.outputs})
    layout = _layout(frame, plan) if partitions > 1 else None
    if layout is None or layout.split_rows == 0:
        return frame.map_partitions(functools.partial(_compute_whole, plan), meta=meta)
    slim_meta = _slim(plan, layout.split, frame._meta)
    slim = frame.map_partitions(functools.partial(_slim, plan, layout.split), meta=slim_meta, enforce_metadata=False)
    # Whole symbols to each partition, as many partitions as the split symbols' share of the rows needs.
    wanted = 1 if layout.split is None else -(-partitions * layout.split_rows // max(layout.rows, 1))
    shuffled = slim.shuffle(on=_SYMBOL, npartitions=max(1, min(partitions, wanted)))
    names = {name: f"__tavrel_input_{position}" for position, name in enumerate(plan.inputs)}
    inner = plan.renamed(names)
    computed_meta = _compute_slim(inner, layout.split, slim_meta)
    computed = shuffled.map_partitions(functools.partial(_compute_slim, inner, layout.split), meta=computed_meta)
    # Back to the partition each row came from: the row number is the sort key.
    divisions = [number << _ROW_BITS for number in range(partitions)] + [(partitions << _ROW_BITS) - 1]
    returned = computed.set_index(_ROW, divisions=divisions)
    return dd.map_partitions(functools.partial(_attach_partition, plan), frame, returned, meta=meta, align_dataframes=False)
