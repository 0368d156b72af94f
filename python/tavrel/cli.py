"""The ``tavrel`` command: indicators and signals for a CSV of bars, and a demo.

    tavrel                                   the demo on the built-in synthetic series
    tavrel compute FILE --indicator sma:20   indicator columns as CSV
    tavrel signals FILE --strategy sma-crossover:10,30
                                             signal columns as CSV, and a summary
    tavrel sample --out sample.csv           the built-in synthetic series as CSV

Input is read, computed and written a block of rows at a time (each
indicator fed its column with ``tavrel.feed``, carrying its state from block
to block), so files of any length run in constant memory (a chart keeps the
series it draws) and give exactly what feeding the rows one by one gives.
Bad input stops the run with a one-line message naming the file, row and
column, and exit status 2; ``--out`` and ``--plot`` files appear only when
the run succeeds.
"""

from __future__ import annotations

import argparse
import collections
import contextlib
import csv
import io
import itertools
import math
import os
import stat
import sys
import textwrap
import time
from array import array
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from typing import IO, Any, BinaryIO, NoReturn, TYPE_CHECKING, TextIO

import _tavrel
import numpy as np
from numpy.typing import NDArray

from tavrel import _catalog, _output, _parquet, sample
from tavrel._catalog import Request, RequestError, Value
from tavrel._csvio import (
    Block,
    Chunk,
    InputError,
    Row,
    _DateOrder,
    byte_blocks,
    parse_whole,
    printable,
    quoted,
    read_chunks,
    text_blocks,
)

if TYPE_CHECKING:
    from tavrel import plot
    from tavrel.plot import Chart

__all__ = ["main"]

EXIT_BAD_INPUT = 2
EXIT_FAILURE = 1

_SIGNAL_NAMES = ("BUY", "SELL", "HOLD")

DEMO_INDICATORS = ("sma:50", "sma:200", "rsi:14", "macd:12,26,9", "atr:14")
DEMO_STRATEGIES = ("sma-crossover:50,200", "ema-crossover:12,26")
# Bars of the built-in series computed at a time.
_DEMO_CHUNK = 1 << 16


class UsageError(Exception):
    """A command line that cannot be run as given."""


class _Parser(argparse.ArgumentParser):
    # argparse prints the whole usage before its message; one line is enough.
    def error(self, message: str) -> NoReturn:
        raise UsageError(f"{printable(message, 400)} (see '{self.prog} --help')")


def _whole(text: str) -> int:
    """argparse type for whole-number options, with the tool's one number syntax."""
    try:
        return parse_whole(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _standard_output(hint: str = "") -> TextIO:
    if sys.stdout is None:
        raise UsageError("standard output is closed" + hint)
    return sys.stdout


# -------------------------------------------------------------------- progress


class Progress:
    """A row counter on standard error, shown only on a terminal and only for long runs.

    Nothing appears during the first ``delay`` seconds, so quick runs stay
    quiet; after that the line is redrawn at most every ``interval`` seconds
    and erased at the end.
    """

    def __init__(
        self,
        stream: TextIO,
        total: int | None = None,
        clock: Callable[[], float] = time.monotonic,
        delay: float = 1.0,
        interval: float = 0.2,
    ) -> None:
        try:
            self.enabled = stream.isatty()
        except (AttributeError, ValueError):
            self.enabled = False
        self._stream = stream
        self._total = total
        self._clock = clock
        self._start = clock()
        self._delay = delay
        self._interval = interval
        self._next = self._start + delay
        self._width = 0

    def update(self, rows: int, done: int | None = None) -> None:
        if not self.enabled:
            return
        now = self._clock()
        if now < self._next:
            return
        self._next = now + self._interval
        text = f"tavrel: {rows:,} rows"
        if self._total and done is not None:
            text += f" ({min(100, 100 * done // self._total)}%)"
        text += f", {now - self._start:.0f} s"
        self._stream.write("\r" + text.ljust(self._width))
        self._stream.flush()
        self._width = len(text)

    def close(self) -> None:
        if self._width:
            self._stream.write("\r" + " " * self._width + "\r")
            self._stream.flush()
            self._width = 0


class _Counted:
    """Counts the bytes (or characters) read, for the progress line."""

    def __init__(self) -> None:
        self.done = 0

    def reading(self, read: Callable[[int], bytes]) -> Callable[[int], bytes]:
        def counted(size: int) -> bytes:
            data = read(size)
            self.done += len(data)
            return data

        return counted

    def count(self, lines: Iterable[str]) -> Iterator[str]:
        for line in lines:
            self.done += len(line)
            yield line


# --------------------------------------------------------------------- running


# A column of results for a chunk: float64 values or int8 signals, and how
# many of its leading cells are blank (or, for rows of many symbols, which).
_Column = tuple["NDArray[Any]", "int | NDArray[Any]"]


@dataclass
class _Tally:
    """What a strategy advised over a run, and where its advice crossed over."""

    request: Request
    # The crossings' row numbers, kept only to mark them on a chart.
    keep_marks: bool = False
    counts: list[int] = field(default_factory=lambda: [0, 0, 0])
    blank: int = 0
    side: int | None = None
    crossings: int = 0
    last: tuple[str, int, float] | None = None
    recent: collections.deque[tuple[int, str, str, int, float]] = field(
        default_factory=lambda: collections.deque(maxlen=6)
    )
    buys: list[int] = field(default_factory=list)
    sells: list[int] = field(default_factory=list)

    def add(self, start: int, chunk: Chunk, column: _Column) -> None:
        """Count the advice of ``chunk``, whose first row is row ``start`` of the run."""
        signals, blank = column
        assert isinstance(blank, int)
        self.blank += blank
        advice = signals[blank:]
        self.counts = [a + b for a, b in zip(self.counts, np.bincount(advice, minlength=3).tolist())]
        # A crossing is advice that differs from the last BUY or SELL before
        # it; HOLD in between neither starts nor ends one.
        acted = np.flatnonzero(advice != 2)
        if not len(acted):
            return
        sides = advice[acted]
        before = np.concatenate(([sides[0] if self.side is None else self.side], sides[:-1]))
        crossed = (acted[sides != before] + blank).tolist()
        self.side = int(sides[-1])
        if not crossed:
            return
        self.crossings += len(crossed)
        for row in crossed[-self.recent.maxlen :]:  # type: ignore[operator]
            date, side, close = chunk.dates[row], int(signals[row]), float(chunk.close[row])
            self.recent.append((start + row, date, self.request.text, side, close))
            self.last = (date, side, close)
        if self.keep_marks:
            for row in crossed:
                (self.buys if signals[row] == 0 else self.sells).append(start + row)


class _Engine:
    """Feeds each chunk of rows to every indicator and strategy; keeps what the summary and chart need.

    ``step`` is the one place where rows are computed: each request's object
    is fed the chunk's column through ``feed``, carrying its state from chunk to
    chunk, and its cells are left blank while it warms up.
    """

    def __init__(
        self, requests: Sequence[Request], chart: bool, extra: Sequence[Request] = (), warmup: bool = True
    ) -> None:
        self.requests = list(requests)
        self.columns = [column for request in requests for column in request.columns]
        self._feeders = [(request.start(), request.blank_rows(warmup)) for request in requests]
        # Chart-only series; those the user asked for are drawn from their columns.
        extra = [request for request in extra if request.columns[0] not in self.columns]
        self._extra_feeders = [(request.start(), request.blank_rows(warmup)) for request in extra]
        self.tallies = {request.text: _Tally(request, chart) for request in requests if request.is_strategy}
        self._tally_slots = [
            (slot, self.tallies[request.text])
            for slot, request in enumerate(self._column_requests())
            if request.is_strategy
        ]
        self.rows = 0
        self.first: Row | None = None
        self.last_rows: collections.deque[tuple[Row, list[Value]]] = collections.deque(maxlen=5)
        self.chart = chart
        self.dates: list[str] = []
        self.close = array("d")
        self.series: dict[str, array[float]] = {}
        # Where each drawn series takes its values from, among a chunk's columns and then the extra ones.
        self._chart_slots: list[tuple[int, array[float]]] = []
        if chart:
            slots = [(column, request) for request in [*self.requests, *extra] for column in request.columns]
            for slot, (column, request) in enumerate(slots):
                if not request.is_strategy:
                    self._chart_slots.append((slot, self.series.setdefault(column, array("d"))))

    def _column_requests(self) -> list[Request]:
        return [request for request in self.requests for _ in request.columns]

    def _feed(
        self, feeders: Sequence[tuple[Callable[[Chunk], tuple[NDArray[Any], ...]], int]], chunk: Chunk
    ) -> list[_Column]:
        columns: list[_Column] = []
        for feed, blank in feeders:
            blank_here = min(len(chunk), max(0, blank - self.rows))
            columns += [(values, blank_here) for values in feed(chunk)]
        return columns

    def step(self, chunk: Chunk) -> list[_Column]:
        columns = self._feed(self._feeders, chunk)
        for slot, tally in self._tally_slots:
            tally.add(self.rows, chunk, columns[slot])
        if self.first is None:
            self.first = chunk.row(0)
        for index in range(max(0, len(chunk) - (self.last_rows.maxlen or 0)), len(chunk)):
            self.last_rows.append((chunk.row(index), [_value(column, index) for column in columns]))
        if self.chart:
            self.dates += chunk.dates
            self.close.frombytes(chunk.close.tobytes())
            drawn = columns + self._feed(self._extra_feeders, chunk)
            for slot, series in self._chart_slots:
                values, blank = drawn[slot]
                if blank:
                    values = values.copy()
                    values[:blank] = math.nan
                series.frombytes(values.tobytes())
        self.rows += len(chunk)
        return columns


class _BySymbol:
    """An _Engine per symbol, for rows of many symbols (--by): each chunk is split by symbol,
    each symbol's rows stepped by its own engine, and the results put back in the chunk's row order.

    Each symbol's dates must run forward (unless --unordered), whatever the other symbols do.
    """

    def __init__(self, requests: Sequence[Request], warmup: bool, source: str, ordered: bool, column: str) -> None:
        self.requests = list(requests)
        self.columns = [column for request in requests for column in request.columns]
        self._warmup = warmup
        self._source = source
        self._ordered = ordered
        self._column = column
        self.engines: dict[str, _Engine] = {}
        self._dates: dict[str, _DateOrder] = {}
        self.rows = 0

    def step(self, chunk: Chunk) -> list[_Column]:
        assert chunk.symbols is not None
        symbols, inverse = np.unique(np.array(chunk.symbols, dtype=object), return_inverse=True)
        order = np.argsort(inverse, kind="stable")
        bounds = np.searchsorted(inverse[order], np.arange(len(symbols) + 1))
        slots = [r for r in self.requests for _ in r.columns]
        results: list[_Column] = [
            (np.empty(len(chunk), dtype=np.int8 if r.is_strategy else np.float64), np.zeros(len(chunk), dtype=bool))
            for r in slots
        ]
        for symbol, start, end in zip(symbols.tolist(), bounds[:-1].tolist(), bounds[1:].tolist()):
            rows = order[start:end]
            part = chunk.take(rows)
            if self._ordered:
                dates = self._dates.setdefault(symbol, _DateOrder(f"{self._source}, symbol {quoted(symbol)}"))
                if not dates.accepts(part.dates):
                    numbers = part.rows.tolist() if part.rows is not None else [None] * len(part)
                    for text, number in zip(part.dates, numbers):
                        dates.check(text, number, None)  # type: ignore[arg-type]
            engine = self.engines.get(symbol)
            if engine is None:
                engine = self.engines[symbol] = _Engine(self.requests, False, warmup=self._warmup)
            for (values, blank), (target, mask) in zip(engine.step(part), results):
                assert isinstance(blank, int) and isinstance(mask, np.ndarray)
                target[rows] = values
                mask[rows[:blank]] = True
        self.rows += len(chunk)
        return results

    @property
    def tallies(self) -> dict[str, _Tally]:
        """Each strategy's advice summed over the symbols; crossings named with their symbol."""
        merged: dict[str, _Tally] = {}
        for request in self.requests:
            if not request.is_strategy:
                continue
            total = merged[request.text] = _Tally(request)
            recent = []
            for symbol, engine in self.engines.items():
                tally = engine.tallies[request.text]
                total.counts = [a + b for a, b in zip(total.counts, tally.counts)]
                total.blank += tally.blank
                total.crossings += tally.crossings
                if tally.last is not None and (total.last is None or tally.last[0] >= total.last[0]):
                    total.last = tally.last
                recent += [(date, f"{printable(symbol)} {text}", side, close) for _, date, text, side, close in tally.recent]
            for number, item in enumerate(sorted(recent)[-(total.recent.maxlen or 0) :]):
                total.recent.append((number, *item))
        return merged

    @property
    def span(self) -> tuple[str, str]:
        firsts = [e.first.date for e in self.engines.values() if e.first is not None]
        lasts = [e.last_rows[-1][0].date for e in self.engines.values() if e.last_rows]
        return (min(firsts), max(lasts)) if firsts else ("", "")


_SIGNALS = (_tavrel.Signal.BUY, _tavrel.Signal.SELL, _tavrel.Signal.HOLD)
_SIGNAL_TEXTS = np.array(_SIGNAL_NAMES, dtype=object)


def _value(column: _Column, index: int) -> Value:
    values, blank = column
    if index < blank:
        return None
    if values.dtype == np.int8:
        return _SIGNALS[values[index]]
    return float(values[index])


def _cell(value: Value) -> str:
    if value is None:
        return ""
    if isinstance(value, float):
        # repr is the shortest text that reads back as the same double.
        return repr(value)
    return _SIGNAL_NAMES[int(value)]


def _blank_mask(column: _Column) -> NDArray[Any]:
    values, blank = column
    if isinstance(blank, np.ndarray):
        return blank
    return np.arange(len(values)) < blank


def _cells(column: _Column) -> list[str]:
    """A column's CSV cells: as _cell writes each value, in bulk."""
    values, blank = column
    if isinstance(blank, np.ndarray):
        cells = _cells((values, 0))
        for row in np.flatnonzero(blank).tolist():
            cells[row] = ""
        return cells
    cells = [""] * blank
    if values.dtype == np.int8:
        cells += _SIGNAL_TEXTS[values[blank:]].tolist()
    else:
        # tolist() gives Python floats, whose repr (not NumPy's) is the shortest round trip.
        cells += map(repr, values[blank:].tolist())
    return cells


_QUOTING = io.StringIO()
_QUOTING_WRITER = csv.writer(_QUOTING, lineterminator="\n")


def _date_cell(date: str) -> str:
    """A date as csv's writer writes it in a row of several fields."""
    _QUOTING.seek(0)
    _QUOTING.truncate()
    _QUOTING_WRITER.writerow([date, ""])
    return _QUOTING.getvalue()[:-2]


def _csv_rows(chunk: Chunk, columns: Sequence[_Column]) -> str:
    """The CSV lines of a chunk's rows, exactly as csv's writer writes them one by one."""
    dates = chunk.dates if chunk.plain_dates else list(map(_date_cell, chunk.dates))
    leading = [dates]
    if chunk.symbols is not None:
        leading.append(list(map(_date_cell, chunk.symbols)))
    return "\n".join(map(",".join, zip(*leading, *map(_cells, columns)))) + "\n"


def _parse_requests(indicators: Sequence[str], strategies: Sequence[str]) -> list[Request]:
    requests = [_catalog.parse("--indicator", text) for text in indicators]
    requests += [_catalog.parse("--strategy", text) for text in strategies]
    seen: dict[str, Request] = {}
    for request in requests:
        for column in request.columns:
            if column in seen:
                raise RequestError(f"{request.option} {request.text}: asked for twice")
            seen[column] = request
    return requests


def _averages_of(strategies: Sequence[Request]) -> list[Request]:
    """The two moving averages behind each crossover strategy, to draw them on a chart."""
    extra: list[Request] = []
    for request in strategies:
        if not request.is_strategy:
            continue
        # The average each strategy compares: the crossovers are the original classes.
        stem = {"ema-crossover": "ema-first"}.get(request.kind.name, request.kind.name.split("-")[0])
        suffix = "" if request.field == "close" else "@" + request.field
        for period in request.periods:
            average = _catalog.parse("--indicator", f"{stem}:{period}{suffix}")
            if average.columns[0] not in (c for s in extra for c in s.columns):
                extra.append(average)
    return extra


# ------------------------------------------------------------------- the chart


def _lines(request: Request, series: list[Any]) -> list[plot.Line]:
    """The lines of one request's columns, drawn as its kind describes them."""
    from tavrel import plot

    kind = request.kind
    labels = [f"{request.text} {suffix.strip('_').replace('_', ' ')}".rstrip() for suffix in kind.outputs]
    if kind.style == "band":
        upper, *inner, lower = series
        band = plot.Line(request.text, upper, "band", lower=lower)
        return [band, *(plot.Line(label, values, "inside") for label, values in zip(labels[1:-1], inner))]
    if kind.style == "histogram":
        # The bars first, so that the lines are drawn over them.
        bars = plot.Line(labels[-1], series[-1], "bars")
        return [bars, *(plot.Line(label, values) for label, values in zip(labels[:-1], series[:-1]))]
    return [plot.Line(label, values, kind.style) for label, values in zip(labels, series)]


def _chart(engine: _Engine, title: str) -> Chart:
    from tavrel import plot

    overlays: list[plot.Line] = []
    panes: dict[str, plot.Pane] = {}
    shown = [s for s in engine.requests if not s.is_strategy] + [
        s for s in _averages_of(engine.requests) if s.columns[0] not in engine.columns
    ]
    for request in shown:
        kind = request.kind
        lines = _lines(request, [engine.series[c] for c in request.columns])
        if request.pane == "price":
            overlays += lines
            continue
        # A histogram is read against its own lines, not another request's.
        own = kind.style == "histogram"
        key = request.text if own else request.pane
        if key not in panes:
            name = kind.pane_title or request.pane
            if own:
                name += " " + ",".join(str(p) for p in request.periods)
            panes[key] = plot.Pane(name, levels=kind.levels, limits=kind.limits)
        pane = panes[key]
        # Say what each series is, so that nobody takes RSI or ATR for
        # Wilder's, or the Sharpe ratio for an annualised one.
        note = f"{request.text}: {kind.description}"
        pane.note = f"{pane.note}; {note}" if pane.note else note
        pane.lines += lines
    marks = [plot.Marks(t.request.text, t.buys, t.sells) for t in engine.tallies.values()]
    return plot.Chart(title, engine.dates, engine.close, overlays, list(panes.values()), marks)


# ------------------------------------------------------------------ summaries


def _signal_table(engine: _Engine | _BySymbol) -> list[str]:
    tallies = engine.tallies
    if not tallies:
        return []
    texts = [text for tally in tallies.values() for _, _, text, _, _ in tally.recent]
    width = max(len(text) for text in [*tallies, *texts]) + 2
    lines = [f"{'signals':<{width}}{'BUY':>7}{'SELL':>7}{'HOLD':>7}{'blank':>7}{'crossings':>11}  last crossing"]
    for text, tally in tallies.items():
        buy, sell, hold = tally.counts
        last = "none"
        if tally.last is not None:
            date, signal, close = tally.last
            last = f"{printable(date)} to {_SIGNAL_NAMES[signal]} at {close:.2f}"
        lines.append(f"{text:<{width}}{buy:>7}{sell:>7}{hold:>7}{tally.blank:>7}{tally.crossings:>11}  {last}")
    recent = sorted(
        (item for tally in tallies.values() for item in tally.recent),
    )[-5:]
    if recent:
        lines += ["", "latest crossings"]
        lines += [
            f"  {printable(date)}  {text:<{width}}{_SIGNAL_NAMES[signal]:<5} at {close:.2f}"
            for _, date, text, signal, close in reversed(recent)
        ]
    return lines


def _last_rows_table(engine: _Engine) -> list[str]:
    columns = [c for request in engine.requests if not request.is_strategy for c in request.columns]
    headers = ["date", "close", *(_short(c) for c in columns)]
    rows = []
    for row, values in engine.last_rows:
        cells = [row.date, f"{row.close:.2f}"]
        cells += [_number(v) for c, v in zip(engine.columns, values) if c in columns]
        rows.append(cells)
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(headers)]
    lines = ["  ".join(h.rjust(w) if i else h.ljust(w) for i, (h, w) in enumerate(zip(headers, widths)))]
    for cells in rows:
        lines.append("  ".join(c.rjust(w) if i else c.ljust(w) for i, (c, w) in enumerate(zip(cells, widths))))
    return lines


def _short(column: str) -> str:
    # MACD's three columns are known by their first or last word.
    if column.startswith("macd_"):
        last = column.rsplit("_", 1)[1]
        return {"signal": "signal", "histogram": "hist"}.get(last, "macd")
    return column


def _number(value: Value) -> str:
    if isinstance(value, float):
        return f"{value:.4g}" if abs(value) < 1e-3 and value != 0.0 else f"{value:.2f}"
    return _cell(value)


# ------------------------------------------------------------------- commands


def _read(blocks: Iterable[Block], source: str) -> Iterator[Block]:
    """The input's blocks; a failure to read them names the input."""
    try:
        yield from blocks
    except OSError as error:
        raise InputError(source, f"cannot read it: {error.strerror}") from None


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
def _input(path: str, counter: _Counted, parquet: bool = False) -> Iterator[_Source]:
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
    with handle:
        identity = _identity(handle.fileno())
        size = os.fstat(handle.fileno()).st_size if identity else None
        blocks = byte_blocks(counter.reading(_read_some(handle)), path)
        yield _Source(_read(blocks, path), path, size, identity)


def _destinations(*wanted: tuple[str, str | None]) -> list[_output.Destination]:
    """Plan the named outputs (option, path; None or '-' is standard output) and check them."""
    destinations = [_output.plan(option, path) for option, path in wanted if path not in (None, "-")]
    _output.check_distinct(destinations)
    return destinations


def _check_plot(path: str | None) -> str | None:
    if path is None:
        return None
    from tavrel import plot

    return plot.check_path(path)


def _draw(
    outputs: _output.Outputs,
    destination: _output.Destination,
    chart: Callable[[], Chart],
    image_format: str | None,
) -> str | None:
    """Draw the chart into ``destination``; give what went wrong, if it could not be drawn.

    The image is drawn whole before its file is opened, and a chart that fails
    is reported rather than raised, so that it costs none of the other outputs.
    """
    from tavrel import plot

    image = io.BytesIO()
    try:
        plot.draw(image, chart(), image_format)
    except Exception as error:
        reason = f"{type(error).__name__}: {error}" if str(error) else type(error).__name__
        where = printable(destination.path, 4096)
        return f"{where}: cannot draw the chart ({printable(reason, 4096)}); nothing is written there"
    outputs.open(destination).write(image.getvalue())
    return None


def _run_file(args: argparse.Namespace, strategies_required: bool) -> int:
    if strategies_required and not args.strategy:
        raise UsageError("give at least one --strategy, e.g. --strategy sma-crossover:10,30")
    if not args.indicator and not args.strategy:
        raise UsageError("give at least one --indicator or --strategy, e.g. --indicator sma:20")
    if args.by is not None and args.plot is not None:
        raise UsageError("--plot draws one series; it cannot be combined with --by")
    if args.by is not None and not args.by.strip():
        raise UsageError("--by takes the name of the symbol column")
    requests = _parse_requests(args.indicator, args.strategy)
    image_format = _check_plot(args.plot)
    parquet_in = args.file != "-" and _parquet.is_parquet(args.file)
    parquet_out = args.out not in (None, "-") and _parquet.is_parquet(args.out)
    if parquet_in or parquet_out:
        _parquet.available()
    destinations = _destinations(("--out", args.out), ("--plot", args.plot))
    csv_destination = next((d for d in destinations if d.option == "--out"), None)
    plot_destination = next((d for d in destinations if d.option == "--plot"), None)
    if csv_destination is None or strategies_required:
        _standard_output(" (give --out FILE.csv to write the CSV to a file)" if csv_destination is None else "")
    chart = plot_destination is not None
    ordered = not args.unordered
    warmup = args.warmup == "blank"
    engine: _Engine | _BySymbol
    if args.by is not None:
        engine = _BySymbol(requests, warmup, args.file, ordered, args.by)
    else:
        engine = _Engine(requests, chart, _averages_of(requests) if chart else (), warmup=warmup)
    counter = _Counted()
    failure = None
    with _output.writing() as outputs, _input(args.file, counter, parquet_in) as source:
        _output.check_distinct(destinations, source.identity)
        if parquet_in:
            chunks = _parquet.read_chunks(args.file, args.missing, ordered and args.by is None, args.by)
        else:
            chunks = read_chunks(source.blocks, source.name, args.missing, ordered and args.by is None, args.by)
        write = _writer(outputs, csv_destination, parquet_out, engine, args.by)
        progress = Progress(sys.stderr, source.size)
        try:
            for chunk in chunks:
                write(chunk, engine.step(chunk))
                progress.update(engine.rows, counter.done)
        finally:
            progress.close()
        write(None, [])
        if engine.rows == 0:
            raise InputError(source.name, "no bars after the header")
        if plot_destination is not None:
            assert isinstance(engine, _Engine)
            first, last = engine.dates[0], engine.dates[-1]
            title = f"{os.path.basename(source.name)}: {engine.rows:,} bars, {first} to {last}"
            failure = _draw(outputs, plot_destination, lambda: _chart(engine, printable(title)), image_format)
    if strategies_required:
        summary = _standard_output() if csv_destination is not None else sys.stderr
        if isinstance(engine, _BySymbol):
            first, last = engine.span
            what = f"{engine.rows:,} bars of {len(engine.engines):,} symbols"
        else:
            first = engine.first.date if engine.first else ""
            last = engine.last_rows[-1][0].date
            what = f"{engine.rows:,} bars"
        print(f"{printable(source.name, 4096)}: {what} from {printable(first)} to {printable(last)}", file=summary)
        print("\n".join(_signal_table(engine)), file=summary)
    if failure is not None:
        _report(failure)
        return EXIT_FAILURE
    return 0


def _writer(
    outputs: _output.Outputs,
    destination: _output.Destination | None,
    parquet: bool,
    engine: _Engine | _BySymbol,
    by: str | None,
) -> Callable[[Chunk | None, list[_Column]], None]:
    """The function that writes each chunk's results (and, given no chunk, finishes the output)."""
    if parquet:
        assert destination is not None
        signals = [c for r in engine.requests if r.is_strategy for c in r.columns]
        writer = _parquet.Writer(outputs.open(destination), engine.columns, signals, by)

        def write_parquet(chunk: Chunk | None, columns: list[_Column]) -> None:
            if chunk is None:
                writer.close()
            else:
                writer.write(chunk, [(values, _blank_mask((values, blank))) for values, blank in columns])

        return write_parquet
    out: TextIO = outputs.open(destination, text=True) if destination is not None else _standard_output()
    csv.writer(out, lineterminator="\n").writerow(["date", *([by] if by is not None else []), *engine.columns])

    def write_csv(chunk: Chunk | None, columns: list[_Column]) -> None:
        if chunk is not None:
            out.write(_csv_rows(chunk, columns))

    return write_csv


def _command_compute(args: argparse.Namespace) -> int:
    return _run_file(args, strategies_required=False)


def _command_signals(args: argparse.Namespace) -> int:
    return _run_file(args, strategies_required=True)


def _check_bars(bars: int, least: int = 0) -> None:
    # Checked before any work: the series runs out of dates after MAX_BARS.
    if not least <= bars <= sample.MAX_BARS:
        raise UsageError(
            f"--bars takes a whole number from {least} to {sample.MAX_BARS} (one bar per weekday from"
            f" {sample.START.isoformat()} to the last date Python knows), not {bars}"
        )


_SAMPLE_BATCH = 1 << 16


# A file of many symbols is written date by date, so each of its series runs at once, holding its
# generator (about 4 KB): a file holds at most this many, and a larger set is written as a folder.
_SAMPLE_SERIES_AT_ONCE = 10_000


def _sample_symbols(start: int, end: int, count: int, seed: int) -> list[tuple[str, int]]:
    """Symbols `start` to `end` of a synthetic set of `count` and their seeds: S000 being SEED, S001 SEED+1, ..."""
    width = max(3, len(str(count - 1)))
    return [(f"S{number:0{width}d}", seed + number) for number in range(start, end)]


def _write_sample(stream: IO[Any], parquet: bool, symbols: Sequence[tuple[str, int]], bars: int) -> None:
    """Bars of the given (symbol, seed) pairs, date by date, to a binary stream (Parquet) or a text one (CSV)."""
    labelled = bool(symbols) and symbols[0][0] != ""
    series = [sample.bars(bars, seed) for _, seed in symbols]
    names = [name for name, _ in symbols]
    writer: Any
    if parquet:
        writer = _parquet.BarWriter(stream, labelled)
    else:
        table = csv.writer(stream, lineterminator="\n")
        # The extra column marks every row of this file as made up.
        table.writerow(["date", *(["symbol"] if labelled else []), "open", "high", "low", "close", "volume", "source"])
    batch: list[tuple[Any, ...]] = []
    for day in zip(*series):
        for name, bar in zip(names, day):
            batch.append((bar.date, *([name] if labelled else []), *bar[1:]))
        if len(batch) >= _SAMPLE_BATCH:
            _flush_sample(writer if parquet else table, parquet, batch)
    _flush_sample(writer if parquet else table, parquet, batch)
    if parquet:
        writer.close()


def _flush_sample(writer: Any, parquet: bool, batch: list[tuple[Any, ...]]) -> None:
    if parquet:
        if batch:
            writer.write(batch)
    else:
        writer.writerows((row[0].isoformat(), *row[1:-5], *map(repr, row[-5:-1]), row[-1], "synthetic") for row in batch)
    batch.clear()


def _command_sample(args: argparse.Namespace) -> int:
    _check_bars(args.bars)
    if args.symbols is not None and args.symbols < 1:
        raise UsageError(f"--symbols takes a whole number from 1, not {args.symbols}")
    folder = args.out is not None and _output.is_folder(args.out)
    if args.files is not None and not folder:
        raise UsageError("--files needs --out naming a folder, written with a trailing /, e.g. --out bars.parquet/")
    if folder and args.symbols is None:
        raise UsageError("a folder of files holds many symbols: give --symbols N")
    count = args.symbols or 1
    files = args.files if args.files is not None else count
    if folder and not 1 <= files <= count:
        raise UsageError(f"--files takes a whole number from 1 to the number of symbols ({count}), not {files}")
    per_file = -(-count // files) if folder else count
    if per_file > _SAMPLE_SERIES_AT_ONCE:
        least = -(-count // _SAMPLE_SERIES_AT_ONCE)
        raise UsageError(
            f"a file of many symbols is written date by date, all its series at once, so it holds at most"
            f" {_SAMPLE_SERIES_AT_ONCE:,} symbols: write {count:,} as a folder of at least {least:,} files"
            f" (--out DIR/ --files {least})"
        )
    parquet = args.out not in (None, "-") and _parquet.is_parquet(args.out)
    if parquet:
        _parquet.available()
    # Symbol i is the series of seed SEED + i: the first is the one series of that seed.
    symbols = _sample_symbols(0, count, count, args.seed) if not folder else []
    if args.symbols is None:
        symbols = [("", args.seed)]
    if folder:
        destination = _output.plan_folder("--out", args.out)
        with _output.writing() as outputs:
            directory = outputs.folder(destination)
            extension = ".parquet" if parquet else ".csv"
            # Each file's symbols are made as it is written: memory follows a file, not the set.
            starts = range(0, count, per_file)
            width = len(str(len(starts) - 1))
            for number, start in enumerate(starts):
                group = _sample_symbols(start, min(start + per_file, count), count, args.seed)
                name = (group[0][0] if files == count else f"part-{number:0{width}d}") + extension
                with outputs.file_in(directory, name) as binary:
                    if parquet:
                        _write_sample(binary, parquet, group, args.bars)
                    else:
                        text = io.TextIOWrapper(binary, encoding="utf-8", newline="")
                        _write_sample(text, parquet, group, args.bars)
                        text.flush()
                        text.detach()
        return 0
    destinations = _destinations(("--out", args.out))
    if not destinations:
        _standard_output(" (give --out FILE.csv to write to a file)")
    with _output.writing() as outputs:
        stream: IO[Any]
        if destinations:
            stream = outputs.open(destinations[0]) if parquet else outputs.open(destinations[0], text=True)
        else:
            stream = _standard_output()
        _write_sample(stream, parquet, symbols, args.bars)
    return 0


def _command_demo(args: argparse.Namespace) -> int:
    _check_bars(args.bars, least=1)
    requests = _parse_requests(DEMO_INDICATORS, DEMO_STRATEGIES)
    image_format = _check_plot(args.plot)
    destinations = _destinations(("--plot", args.plot))
    _standard_output()
    chart = bool(destinations)
    engine = _Engine(requests, chart, _averages_of(requests) if chart else ())
    bars = sample.bars(args.bars, args.seed)
    while rows := [Row(b.date.isoformat(), *b[1:]) for b in itertools.islice(bars, _DEMO_CHUNK)]:
        engine.step(Chunk.of(rows))
    first, last = engine.first.date, engine.last_rows[-1][0].date  # type: ignore[union-attr]
    lines = [
        f"tavrel demo on the built-in {sample.LABEL}",
        f"{engine.rows:,} daily bars from {first} to {last}, seed {args.seed}",
        "",
        f"indicators, last {len(engine.last_rows)} bars ({', '.join(DEMO_INDICATORS)})",
        *_last_rows_table(engine),
        "",
        *_signal_table(engine),
        "",
        "Your own data: tavrel compute FILE.csv --indicator rsi:14 --plot chart.png",
        "               tavrel signals FILE.csv --strategy sma-crossover:10,30",
    ]
    failure = None
    if chart:
        title = f"tavrel demo: {sample.LABEL}, seed {args.seed}"
        with _output.writing() as outputs:
            failure = _draw(outputs, destinations[0], lambda: _chart(engine, title), image_format)
        if failure is None:
            lines.append(f"chart written to {printable(args.plot, 4096)}")
    print("\n".join(lines), file=_standard_output())
    if failure is not None:
        _report(failure)
        return EXIT_FAILURE
    return 0


# ------------------------------------------------------------------ the parser


def _version() -> str:
    from importlib import metadata

    try:
        return metadata.version("tavrel")
    except metadata.PackageNotFoundError:
        return "unknown (not installed)"


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="tavrel",
        description=textwrap.fill(
            "Streaming technical-analysis indicators and crossover signals for CSV files of bars. "
            "Without a command, runs the demo on the built-in synthetic series."
        ),
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=_catalog.describe(),
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    parser.set_defaults(run=_command_demo, plot=None, bars=sample.DEFAULT_BARS, seed=sample.DEFAULT_SEED)
    commands = parser.add_subparsers(title="commands", metavar="COMMAND", parser_class=_Parser)

    def file_command(name: str, summary: str, run: Callable[[argparse.Namespace], int]) -> None:
        command = commands.add_parser(
            name,
            help=summary,
            description=textwrap.fill(
                summary + " The input is CSV, or Parquet (a .parquet file or folder of them, with tavrel[parquet]),"
                " with the columns date, open, high, low, close and volume (any case, any order, other columns"
                " ignored; a volume is any number from 0 up, fractional ones too); '-' reads CSV from standard"
                " input. --out FILE.parquet writes Parquet."
            ),
            formatter_class=argparse.RawDescriptionHelpFormatter,
            epilog=_catalog.describe(),
        )
        command.add_argument("file", metavar="FILE", help="CSV or Parquet file of bars, or - for standard input")
        command.add_argument(
            "-i",
            "--indicator",
            action="append",
            default=[],
            metavar="INDICATOR",
            help="an indicator to compute, e.g. sma:20, rsi:14, macd:12,26,9 (repeatable)",
        )
        command.add_argument(
            "-s",
            "--strategy",
            action="append",
            default=[],
            metavar="STRATEGY",
            help="a strategy to run, e.g. sma-crossover:10,30 (repeatable)",
        )
        command.add_argument(
            "-o",
            "--out",
            metavar="FILE.csv",
            help="write the CSV there instead of to standard output (FILE.parquet writes Parquet)",
        )
        command.add_argument("--plot", metavar="CHART.png", help="also draw a chart (needs tavrel[plot])")
        command.add_argument(
            "--by",
            metavar="SYMBOL_COLUMN",
            help="the rows are of many symbols, named in this column: each symbol is computed on its own"
            " (its dates running forward), and the output keeps the rows' order with the symbol after the date",
        )
        command.add_argument(
            "--missing",
            choices=("error", "skip", "keep"),
            default="error",
            help="what an empty or non-finite (nan, inf) price does: stop the run with an error (the default),"
            " skip its row, or keep it, fed to the indicators as it is (an empty one as nan)",
        )
        command.add_argument(
            "--unordered",
            action="store_true",
            help="accept dates that repeat or go backwards (by default rows must run from oldest to newest)",
        )
        command.add_argument(
            "--warmup",
            choices=("blank", "keep"),
            default="blank",
            help="blank (the default) leaves each column empty until its indicator is warm, as listed below;"
            " keep writes those rows' values too",
        )
        command.set_defaults(run=run)

    file_command(
        "compute", "Compute indicators (and strategies) for every bar and write them as CSV.", _command_compute
    )
    file_command("signals", "Write each strategy's signal for every bar as CSV, and summarise them.", _command_signals)

    demo = commands.add_parser("demo", help="The demo on the built-in synthetic series (the default command).")
    demo.add_argument("--plot", metavar="CHART.png", help="also draw a chart (needs tavrel[plot])")
    demo.add_argument("--bars", type=_whole, default=sample.DEFAULT_BARS, help="how many bars to generate")
    demo.add_argument("--seed", type=_whole, default=sample.DEFAULT_SEED, help="seed of the generator")
    demo.set_defaults(run=_command_demo)

    sample_command = commands.add_parser(
        "sample",
        help="Write the built-in synthetic series as CSV or Parquet, or a set of many symbols.",
        description=textwrap.fill(
            "Write the built-in synthetic series (generated, not market data; every row says so in its source"
            " column) as CSV, or as Parquet for --out FILE.parquet. --symbols N writes N series, symbol i being"
            " the series of seed SEED+i, date by date; --out NAME.parquet/ (or NAME.csv/), with its trailing /,"
            " writes them as a new folder of files, one per symbol or --files of them."
        ),
    )
    sample_command.add_argument(
        "-o", "--out", metavar="FILE.csv", help="write there instead of to standard output (FILE.parquet, FOLDER/)"
    )
    sample_command.add_argument("--symbols", type=_whole, metavar="N", help="how many symbols (default: one series)")
    sample_command.add_argument("--files", type=_whole, metavar="K", help="how many files a folder holds")
    sample_command.add_argument("--bars", type=_whole, default=sample.DEFAULT_BARS, help="how many bars to generate")
    sample_command.add_argument("--seed", type=_whole, default=sample.DEFAULT_SEED, help="seed of the generator")
    sample_command.set_defaults(run=_command_sample)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; return the exit status."""
    parser = build_parser()
    try:
        with _output.ending_on_signals():
            args = parser.parse_args(argv)
            status = int(args.run(args))
            # Flushed here rather than at exit, so that a failure is reported like any other.
            if sys.stdout is not None:
                sys.stdout.flush()
            return status
    except (UsageError, RequestError, InputError) as error:
        _report(error)
        return EXIT_BAD_INPUT
    except (_output.WriteError, _parquet.ParquetUnavailable) as error:
        _report(error)
        return EXIT_FAILURE
    except SystemExit as exit_:
        # --help and --version end here.
        return exit_.code if isinstance(exit_.code, int) else EXIT_FAILURE
    except KeyboardInterrupt:
        return 130
    except _output.Stopped as stopped:
        return 128 + stopped.signal_number
    except BrokenPipeError:
        # The reader went away (tavrel compute ... | head): stop quietly.
        _silence_standard_output()
        return EXIT_FAILURE
    except MemoryError:
        _report("not enough memory to go on")
        return EXIT_FAILURE
    except Exception as error:
        from tavrel import plot

        if isinstance(error, plot.PlotUnavailable):
            _report(error)
            return EXIT_FAILURE if str(error) == plot.INSTALL_HINT else EXIT_BAD_INPUT
        if isinstance(error, OSError):
            # Inputs and output files are named by their own errors; what is
            # left is standard output (a full disk, a closed descriptor).
            where = printable(str(error.filename), 4096) if error.filename else "standard output"
            _report(f"cannot write to {where}: {error.strerror or error}")
            _silence_standard_output()
            return EXIT_FAILURE
        raise


def _silence_standard_output() -> None:
    # Keep Python from failing again when it flushes standard output at exit.
    with contextlib.suppress(OSError, AttributeError, ValueError):
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)


def _report(error: BaseException | str) -> None:
    if sys.stderr is not None:
        print(f"tavrel: error: {error}", file=sys.stderr)
