"""Parquet for the command line: bars read in chunks, results written a chunk at a time.

pyarrow (the ``parquet`` extra) is imported here only, when a Parquet file is
read or written. A Parquet input has the columns a CSV input has, found by
the same rule (tavrel._columns); its dates are compared and written as text,
as CSV's are, and its rows are numbered from 1 in messages.
"""

from __future__ import annotations

import importlib
import math
import os
from collections.abc import Iterator, Mapping, Sequence
from typing import IO, Any

import numpy as np
from numpy.typing import NDArray

from tavrel._columns import find
from tavrel._text import quoted
from tavrel.cli._csvio import (
    FIELDS,
    Chunk,
    InputError,
    Missing,
    _DateOrder,
    column_positions,
    kept_positions,
    missing_columns,
    volume_fault,
)

INSTALL_HINT = "reading or writing Parquet needs pyarrow: pip install 'tavrel[parquet]'"
EXTENSIONS = (".parquet", ".pq")
_BATCH_ROWS = 1 << 16
_NANOSECONDS = {"s": 10**9, "ms": 10**6, "us": 10**3, "ns": 1}


class ParquetUnavailable(Exception):
    """pyarrow is not installed."""


def is_parquet(path: str) -> bool:
    """Whether a path names Parquet, by its extension (a folder's name included)."""
    return os.path.splitext(path.rstrip("/" + os.sep))[1].lower() in EXTENSIONS


def _arrow() -> tuple[Any, Any, Any, Any]:
    try:
        # Imported by name: pyarrow has no type information, and is used as Any here.
        names = ("pyarrow", "pyarrow.compute", "pyarrow.dataset", "pyarrow.parquet")
        return tuple(importlib.import_module(name) for name in names)  # type: ignore[return-value]
    except ImportError:
        raise ParquetUnavailable(INSTALL_HINT) from None


def available() -> None:
    """Raise ParquetUnavailable, with the hint, unless pyarrow can be imported."""
    _arrow()


def read_chunks(
    path: str,
    missing: Missing,
    ordered: bool,
    keep: str | None,
    numbers: Sequence[str] = FIELDS,
    renamed: Mapping[str, str] | None = None,
    kept: bool = False,
) -> Iterator[Chunk]:
    """The bars of a Parquet file (or a folder of them) in chunks, checked as CSV input is checked;
    `numbers` names the number columns read, as tavrel.cli._csvio.read_chunks takes them."""
    pa, pc, ds, _ = _arrow()
    try:
        dataset = ds.dataset(path, format="parquet")
        names = dataset.schema.names
    except (OSError, pa.ArrowException) as error:
        raise InputError(path, f"cannot read it as Parquet: {error}") from None
    renamed = renamed or {}
    numbers = tuple(dict.fromkeys(numbers))
    read = ("date", *numbers)
    try:
        found = {name: names[at] for name, at in column_positions(names, read, renamed).items()}
        at = find(names, keep) if keep is not None else None
    except ValueError as error:
        raise InputError(path, str(error)) from None
    wanted = list(read)
    if keep is not None:
        column = names[at] if at is not None else None
        # The symbol column is known here by its name in lower case.
        keep = keep.strip().lower()
        clashing = [name for name, bar_column in found.items() if bar_column == column or name == keep]
        if clashing:
            raise InputError(path, f"the symbol column cannot be the {quoted(clashing[0])} column")
        if column is not None:
            found[keep] = column
        wanted.append(keep)
    absent = [name for name in wanted if name not in found]
    if absent:
        raise InputError(path, missing_columns(absent, renamed, names))
    taken: list[int | None] = [names.index(found["date"]), names.index(found[keep]) if keep is not None else None]
    try:
        kept_names = list(kept_positions(names, taken)) if kept else []
    except ValueError as error:
        raise InputError(path, str(error)) from None
    dates = _DateOrder(path) if ordered else None
    first_row = 1
    try:
        for fragment in dataset.get_fragments():
            # Each file with its own types: read with the first file's, a float64 column of a
            # later file would be rounded to the first one's float32.
            batches = fragment.to_batches(
                schema=fragment.physical_schema,
                columns=[*(found[n] for n in wanted), *kept_names],
                batch_size=_BATCH_ROWS,
            )
            for batch in batches:
                if batch.num_rows:
                    chunk = _chunk(pa, pc, batch, wanted, found, path, first_row, missing, dates, numbers, kept_names)
                    yield chunk
                first_row += batch.num_rows
    except (OSError, pa.ArrowException) as error:
        raise InputError(path, f"cannot read it as Parquet: {error}") from None


def _texts(pa: Any, pc: Any, column: Any, path: str, first_row: int, name: str, what: str) -> list[str]:
    nulls = np.flatnonzero(np.asarray(column.is_null()))
    if len(nulls):
        raise InputError(path, f"empty field, expected {what}", first_row + int(nulls[0]), name)
    texts: list[str] = pc.utf8_trim_whitespace(pc.cast(column, pa.string())).to_pylist()
    return texts


def _chunk(
    pa: Any,
    pc: Any,
    batch: Any,
    wanted: Sequence[str],
    found: dict[str, str],
    path: str,
    first_row: int,
    missing: Missing,
    dates: _DateOrder | None,
    number_names: Sequence[str],
    kept_names: Sequence[str],
) -> Chunk:
    columns = dict(zip(wanted, batch.columns))
    # Kept columns are written back as text, a null as an empty cell.
    kept = {
        name: pc.cast(column, pa.string()).fill_null("").to_pylist()
        for name, column in zip(kept_names, batch.columns[len(wanted) :])
    }
    date_texts = _texts(pa, pc, columns["date"], path, first_row, found["date"], "a date")
    numbers: dict[str, NDArray[Any]] = {}
    for name in number_names:
        column = columns[name]
        kind = column.type
        if pa.types.is_decimal(kind):
            # Arrow's decimal-to-double arithmetic can miss the nearest double by one unit in the
            # last place; the decimal's exact text is read as float() reads it.
            column = pc.cast(column, pa.string())
        try:
            # An integer becomes the nearest double, as float() makes it, however large.
            values = pc.cast(column, pa.float64(), safe=not pa.types.is_integer(kind))
        except pa.ArrowException:
            raise InputError(path, f"the column holds {kind}, not numbers", None, found[name]) from None
        numbers[name] = np.asarray(values.fill_null(math.nan), dtype=np.float64)
    if "volume" in numbers:
        volume = numbers["volume"]
        bad = np.flatnonzero(~((volume >= 0.0) & np.isfinite(volume)))
        if len(bad):
            row = int(bad[0])
            if columns["volume"][row].as_py() is None:
                fault = "empty field, expected a number"
            else:
                fault = f"{float(volume[row])!r} {volume_fault(float(volume[row]))}"
            raise InputError(path, fault, first_row + row, found["volume"])
        # A volume is an amount, whose zero has no sign: -0 is 0, as in CSV.
        numbers["volume"] = volume + 0.0
    keep = np.ones(batch.num_rows, dtype=bool)
    for name in (name for name in number_names if name != "volume"):
        faulty = ~np.isfinite(numbers[name])
        if missing == "error" and faulty.any():
            row = int(np.flatnonzero(faulty)[0])
            raise InputError(
                path,
                f"{'empty field' if columns[name][row].as_py() is None else repr(float(numbers[name][row]))}, expected a"
                " finite price (--missing skip drops such rows, --missing keep keeps them)",
                first_row + row,
                found[name],
            )
        if missing == "skip":
            keep &= ~faulty
    symbols = None
    if len(wanted) > 1 + len(number_names):
        key = wanted[-1]
        symbols = _texts(pa, pc, columns[key], path, first_row, found[key], "a symbol")
        if "" in symbols:
            raise InputError(path, "empty field, expected a symbol", first_row + symbols.index(""), found[key])
    if dates is not None and pa.types.is_timestamp(columns["date"].type):
        # A time stamp is an instant already: ordered by its number, whatever its text looks like.
        kind = columns["date"].type
        instants = np.asarray(columns["date"].cast(pa.int64()), dtype=np.int64).astype(object) * _NANOSECONDS[kind.unit]
        what = "a time stamp with a time zone" if kind.tz is not None else "a time stamp"
        dates.check_instants(what, instants, date_texts, first_row, found["date"])
    elif dates is not None and not dates.accepts(date_texts):
        for row, text in enumerate(date_texts):
            dates.check(text, first_row + row, found["date"])
    chunk = Chunk.numbered(date_texts, numbers, False, symbols, first_row + np.arange(batch.num_rows), kept)
    return chunk if keep.all() else chunk.take(np.flatnonzero(keep))


class Writer:
    """Result rows written as Parquet to a binary stream: dates as time stamps, symbols as text,
    blank cells as nulls.

    The dates' type is the first of DATE_TYPES that the first chunk's dates all read as (Arrow
    reads ISO 8601 dates and times, one with a zone as an instant in UTC); dates of no such kind
    (numbers, with --unordered anything) are written as text.
    """

    def __init__(
        self, stream: IO[bytes], names: Sequence[str], signals: Sequence[str], symbol: str | None, kept: Sequence[str] = ()
    ) -> None:
        pa, self._pc, _, self._pq = _arrow()
        self._pa = pa
        self._signals = set(signals)
        self._kept = list(kept)
        self._stream = stream
        fields = []
        if symbol is not None:
            fields.append(pa.field(symbol, pa.string()))
        fields += [pa.field(name, pa.string()) for name in kept]
        fields += [pa.field(n, pa.dictionary(pa.int8(), pa.string()) if n in self._signals else pa.float64()) for n in names]
        self._fields: list[Any] = fields
        self._names = list(names)
        self._writer: Any = None

    def _dates(self, dates: list[str]) -> Any:
        """The dates as the file's date column holds them; the first chunk's decide its type."""
        pa, pc = self._pa, self._pc
        texts = pa.array(dates, pa.string())
        if self._writer is None:
            for kind in (*(pa.timestamp(unit, tz) for unit in ("us", "ns") for tz in (None, "UTC")), pa.string()):
                try:
                    values = pc.cast(texts, kind)
                    break
                except pa.ArrowException:
                    continue
            self._schema = pa.schema([pa.field("date", kind), *self._fields])
            self._writer = self._pq.ParquetWriter(self._stream, self._schema)
            return values
        kind = self._schema.field("date").type
        try:
            return pc.cast(texts, kind)
        except pa.ArrowException:
            raise InputError("--out", f"the dates from {quoted(dates[0])} on cannot all be written as {kind}, as the first ones were") from None

    def write(self, chunk: Chunk, columns: Sequence[tuple[NDArray[Any], NDArray[Any]]]) -> None:
        """Write a chunk's rows: each column as its values and the mask of its blank cells."""
        pa = self._pa
        arrays = [self._dates(chunk.dates)]
        if chunk.symbols is not None and len(self._fields) > len(self._names) + len(self._kept):
            arrays.append(pa.array(chunk.symbols, pa.string()))
        arrays += [pa.array(chunk.kept[name], pa.string()) for name in self._kept]
        for name, (values, blank) in zip(self._names, columns):
            if name in self._signals:
                indices = pa.array(values, pa.int8(), mask=blank)
                arrays.append(pa.DictionaryArray.from_arrays(indices, pa.array(["BUY", "SELL", "HOLD"])))
            else:
                arrays.append(pa.array(values, pa.float64(), mask=blank))
        self._writer.write_batch(pa.RecordBatch.from_arrays(arrays, schema=self._schema))

    def close(self) -> None:
        if self._writer is not None:
            self._writer.close()


class BarWriter:
    """Bars written as Parquet: a date32 date, the symbol (if any), float64 prices, int64 volumes, and the source."""

    def __init__(self, stream: IO[bytes], symbols: bool) -> None:
        pa, _, _, pq = _arrow()
        self._pa = pa
        fields = [pa.field("date", pa.date32())]
        if symbols:
            fields.append(pa.field("symbol", pa.string()))
        fields += [pa.field(name, pa.float64()) for name in ("open", "high", "low", "close")]
        # The source is plain text (Parquet stores the repeated word once per page anyway), which
        # every reader, Dask's included, takes as it is.
        fields += [pa.field("volume", pa.int64()), pa.field("source", pa.string())]
        self._schema = pa.schema(fields)
        self._writer = pq.ParquetWriter(stream, self._schema)

    def write(self, rows: Sequence[tuple[Any, ...]]) -> None:
        """Write rows of (date, [symbol,] open, high, low, close, volume); the source is the label of them all."""
        pa = self._pa
        columns = list(zip(*rows))
        arrays = [pa.array(column, type=field.type) for column, field in zip(columns, self._schema)]
        source = pa.array(["synthetic"] * len(rows), pa.string())
        self._writer.write_batch(pa.RecordBatch.from_arrays([*arrays, source], schema=self._schema))

    def close(self) -> None:
        self._writer.close()
