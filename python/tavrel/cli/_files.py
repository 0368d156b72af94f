"""The command line's files: the input opened, the outputs planned, results and samples written as CSV or Parquet.

Reading CSV is tavrel.cli._csvio's, Parquet tavrel.cli._parquet's, and the
outputs appear whole or not at all through tavrel.cli._output.
"""

from __future__ import annotations

import contextlib
import csv
import io
import os
import stat
import sys
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass
from typing import IO, Any, BinaryIO, TextIO

import numpy as np
from numpy.typing import NDArray

from tavrel import _core, sample
from tavrel._text import quoted
from tavrel.cli import _compression, _output, _parquet
from tavrel.cli._arguments import UsageError
from tavrel.cli._csvio import _QUOTED, Block, Chunk, InputError, byte_blocks, text_blocks
from tavrel.cli._engine import BySymbol, Column, Engine
from tavrel.cli._report import Counted

def standard_output(hint: str = "") -> TextIO:
    if sys.stdout is None:
        raise UsageError("standard output is closed" + hint)
    return sys.stdout


def _blank_mask(column: Column) -> NDArray[Any]:
    values, blank = column
    if isinstance(blank, np.ndarray):
        return blank
    return np.arange(len(values)) < blank


_QUOTING = io.StringIO()

_QUOTING_WRITER = csv.writer(_QUOTING, lineterminator="\n")


def _date_cell(date: str) -> str:
    """A date as csv's writer writes it in a row of several fields."""
    _QUOTING.seek(0)
    _QUOTING.truncate()
    _QUOTING_WRITER.writerow([date, ""])
    return _QUOTING.getvalue()[:-2]


def _quoted_cells(cells: list[str]) -> list[str]:
    """Cells as csv's writer writes them in a row of several fields."""
    # A column of which no cell needs quoting (the usual case) is found so in one search.
    if not _QUOTED.search("".join(cells)):
        return cells
    return [_date_cell(cell) if _QUOTED.search(cell) else cell for cell in cells]


def _csv_rows(chunk: Chunk, columns: Sequence[Column]) -> str:
    """The CSV lines of a chunk's rows, exactly as csv's writer writes them one by one, each
    result as cell writes it: repr of a number, the name of a signal, nothing for a blank."""
    dates = chunk.dates if chunk.plain_dates else list(map(_date_cell, chunk.dates))
    cells: list[list[str] | Column] = [dates]
    if chunk.symbols is not None:
        cells.append(_quoted_cells(chunk.symbols))
    cells += map(_quoted_cells, chunk.kept.values())
    cells += columns
    return _core.format_rows(len(chunk), cells)


def _read(blocks: Iterable[Block], source: str, compressed: str | None = None) -> Iterator[Block]:
    """The input's blocks; a failure to read them (or to decompress them) names the input."""
    try:
        yield from blocks
    except OSError as error:
        if compressed is None or error.strerror:
            raise InputError(source, f"cannot read it: {error.strerror or error}") from None
        raise InputError(source, f"cannot read it as {compressed}: {error}") from None
    except _compression.read_errors() as error:
        raise InputError(source, f"cannot read it as {compressed}: {error}") from None


def _identity(descriptor: int) -> tuple[int, int] | None:
    """(device, inode) of an open regular file, to tell whether an output is the same file."""
    status = os.fstat(descriptor)
    return (status.st_dev, status.st_ino) if stat.S_ISREG(status.st_mode) else None


@dataclass
class _Source:
    blocks: Iterable[Block]
    name: str
    size: int | None
    identity: tuple[int, int] | None


def _read_some(stream: BinaryIO) -> Callable[[int], bytes]:
    # read1 takes what a pipe has, without waiting for a whole block.
    return getattr(stream, "read1", stream.read)


@contextlib.contextmanager
def open_input(path: str, counter: Counted, parquet: bool = False) -> Iterator[_Source]:
    """Open the input, without reading from it yet (a Parquet input is only looked at: pyarrow reads it)."""
    if parquet:
        try:
            status = os.stat(path)
        except OSError as error:
            raise InputError(path, f"cannot read it: {error.strerror}") from None
        regular = stat.S_ISREG(status.st_mode)
        yield _Source((), path, status.st_size if regular else None, (status.st_dev, status.st_ino) if regular else None)
        return
    if path == "-":
        binary = getattr(sys.stdin, "buffer", None)
        try:
            identity = _identity(sys.stdin.fileno())
        except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
            identity = None
        if binary is None:
            # A text-only stand-in for standard input.
            yield _Source(_read(text_blocks(counter.count(sys.stdin)), "<stdin>"), "<stdin>", None, identity)
        else:
            blocks = byte_blocks(counter.reading(_read_some(binary)), "<stdin>")
            yield _Source(_read(blocks, "<stdin>"), "<stdin>", None, identity)
        return
    try:
        handle = open(path, "rb")
    except OSError as error:
        raise InputError(path, f"cannot read it: {error.strerror}") from None
    compressed = _compression.format_of(path)
    with handle:
        identity = _identity(handle.fileno())
        # A compressed file's size says nothing of how much text it holds: no share read is shown.
        size = os.fstat(handle.fileno()).st_size if identity and compressed is None else None
        stream = handle if compressed is None else _compression.reader(handle, compressed)
        with stream:
            blocks = byte_blocks(counter.reading(_read_some(stream)), path)
            yield _Source(_read(blocks, path, compressed), path, size, identity)


def plan_outputs(*wanted: tuple[str, str | None]) -> list[_output.Destination]:
    """Plan the named outputs (option, path; None or '-' is standard output) and check them."""
    destinations = [_output.plan(option, path) for option, path in wanted if path not in (None, "-")]
    _output.check_distinct(destinations)
    return destinations


def result_writer(
    outputs: _output.Outputs,
    destination: _output.Destination | None,
    parquet: bool,
    engine: Engine | BySymbol,
    by: str | None,
    source: str,
) -> Callable[[Chunk | None, list[Column]], None]:
    """The function that writes each chunk's results (and, given no chunk, finishes the output).

    The header is written with the first chunk of results, so that an input refused at its header
    leaves standard output empty; the input's kept columns (--keep) are the first chunk's, written
    after the date and symbol."""
    compressed = _compression.format_of(destination.path) if destination is not None else None
    started: list[Callable[[Chunk | None, list[Column]], None]] = []
    out: TextIO | None = None
    binary: BinaryIO | None = None
    if parquet:
        assert destination is not None
        binary = outputs.open(destination)
    elif destination is None:
        out = standard_output()
    elif compressed is None:
        out = outputs.open(destination, text=True)
    else:
        compressor = _compression.writer(outputs.open(destination), compressed)
        out = io.TextIOWrapper(compressor, encoding="utf-8", newline="")

    def start(chunk: Chunk | None) -> Callable[[Chunk | None, list[Column]], None]:
        kept = list(chunk.kept) if chunk is not None else []
        clashes = [name for name in kept if name in (*engine.columns, "date", by)]
        if clashes:
            raise InputError(source, f"--keep: the input has a column {quoted(clashes[0])}, as the results do")
        if binary is not None:
            signals = [c for r in engine.requests if r.is_strategy for c in r.columns]
            writer = _parquet.Writer(binary, engine.columns, signals, by, kept)
            outputs.before_discard(writer.close)

            def write_parquet(chunk: Chunk | None, columns: list[Column]) -> None:
                if chunk is None:
                    writer.close()
                else:
                    writer.write(chunk, [(values, _blank_mask((values, blank))) for values, blank in columns])

            return write_parquet
        assert out is not None
        header = ["date", *([by] if by is not None else []), *kept, *engine.columns]
        csv.writer(out, lineterminator="\n").writerow(header)

        def write_csv(chunk: Chunk | None, columns: list[Column]) -> None:
            if chunk is not None:
                out.write(_csv_rows(chunk, columns))
            elif compressed is not None:
                # Ends the compressed data; the file under it is committed with the other outputs.
                out.close()

        return write_csv

    def write(chunk: Chunk | None, columns: list[Column]) -> None:
        if not started:
            started.append(start(chunk))
        started[0](chunk, columns)

    return write


_SAMPLE_BATCH = 1 << 16


def sample_symbols(start: int, end: int, count: int, seed: int) -> list[tuple[str, int]]:
    """Symbols `start` to `end` of a synthetic set of `count` and their seeds: S000 being SEED, S001 SEED+1, ..."""
    width = max(3, len(str(count - 1)))
    return [(f"S{number:0{width}d}", seed + number) for number in range(start, end)]


def write_sample(stream: IO[Any], parquet: bool, symbols: Sequence[tuple[str, int]], bars: int) -> None:
    """Bars of the given (symbol, seed) pairs, date by date, to a binary stream (Parquet) or a text one (CSV)."""
    labelled = bool(symbols) and symbols[0][0] != ""
    series = [sample.bars(bars, seed) for _, seed in symbols]
    names = [name for name, _ in symbols]
    writer: Any
    if parquet:
        writer = _parquet.BarWriter(stream, labelled)
    else:
        writer = stream
        # The extra column marks every row of this file as made up.
        header = ["date", *(["symbol"] if labelled else []), "open", "high", "low", "close", "volume", "source"]
        csv.writer(stream, lineterminator="\n").writerow(header)
    batch: list[tuple[Any, ...]] = []
    for day in zip(*series):
        for name, bar in zip(names, day):
            batch.append((bar.date, *([name] if labelled else []), *bar[1:]))
        if len(batch) >= _SAMPLE_BATCH:
            _flush_sample(writer, parquet, batch)
    _flush_sample(writer, parquet, batch)
    if parquet:
        writer.close()


# Rows of a sample formatted at a time: the text of a few of them is held at once.
_SAMPLE_LINES = 1 << 13


def _flush_sample(writer: Any, parquet: bool, batch: list[tuple[Any, ...]]) -> None:
    if parquet:
        if batch:
            writer.write(batch)
    for start in range(0, 0 if parquet else len(batch), _SAMPLE_LINES):
        # The rows as csv's writer writes them: no cell needs quoting, prices as repr writes them.
        dates, *symbols, opening, high, low, close, volume = zip(*batch[start : start + _SAMPLE_LINES])
        prices = [(np.array(column, dtype=np.float64), 0) for column in (opening, high, low, close)]
        cells: list[list[str] | Column] = [[day.isoformat() for day in dates], *map(list, symbols), *prices]
        cells += [list(map(str, volume)), ["synthetic"] * len(dates)]
        writer.write(_core.format_rows(len(dates), cells))
    batch.clear()
