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
import signal
import stat
import sys
import textwrap
import time
from array import array
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from typing import Any, BinaryIO, NoReturn, TYPE_CHECKING, TextIO

import _tavrel
import numpy as np
from numpy.typing import NDArray

from tavrel import _catalog, _output, sample
from tavrel._catalog import Request, RequestError, Value
from tavrel._csvio import Block, Chunk, InputError, Row, byte_blocks, parse_whole, printable, read_chunks, text_blocks

if TYPE_CHECKING:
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


class _Stopped(BaseException):
    """The run was ended by a signal; derived like KeyboardInterrupt, so that cleanup runs."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal_number)
        self.signal_number = signal_number


def _stop(signal_number: int, frame: object) -> NoReturn:
    raise _Stopped(signal_number)


@contextlib.contextmanager
def _stopped_by_signals() -> Iterator[None]:
    """Turn SIGTERM and SIGHUP into _Stopped for the length of a run (SIGINT already raises)."""
    previous = {}
    for name in ("SIGTERM", "SIGHUP"):
        number = getattr(signal, name, None)
        if number is None:
            continue
        try:
            previous[number] = signal.signal(number, _stop)
        except ValueError:
            # Not the main thread: signals are not ours to handle.
            break
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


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
# many of its leading cells are blank.
_Column = tuple["NDArray[Any]", int]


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


def _cells(column: _Column) -> list[str]:
    """A column's CSV cells: as _cell writes each value, in bulk."""
    values, blank = column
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
    return "\n".join(map(",".join, zip(dates, *map(_cells, columns)))) + "\n"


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
        stem = request.kind.name.split("-")[0]
        suffix = "" if request.field == "close" else "@" + request.field
        for period in request.periods:
            average = _catalog.parse("--indicator", f"{stem}:{period}{suffix}")
            if average.columns[0] not in (c for s in extra for c in s.columns):
                extra.append(average)
    return extra


# ------------------------------------------------------------------- the chart


_PANES = {
    "rsi": ("RSI", (30.0, 70.0), (-5.0, 105.0)),
    "macd": ("MACD", (0.0,), None),
    "range": ("true range", (), None),
    "std": ("std. deviation", (), None),
    "roc": ("rate of change", (0.0,), None),
    "sharpe": ("Sharpe ratio", (0.0,), None),
}


def _chart(engine: _Engine, title: str) -> Chart:
    from tavrel import plot

    overlays: list[plot.Line] = []
    panes: dict[str, plot.Pane] = {}
    shown = [s for s in engine.requests if not s.is_strategy] + [
        s for s in _averages_of(engine.requests) if s.columns[0] not in engine.columns
    ]
    for request in shown:
        if request.pane == "price":
            overlays.append(plot.Line(request.text, engine.series[request.columns[0]]))
            continue
        key = request.text if request.pane == "macd" else request.pane
        if key not in panes:
            name, levels, limits = _PANES[request.pane]
            panes[key] = plot.Pane(name, levels=levels, limits=limits)
        pane = panes[key]
        # Say what each series is, so that nobody takes RSI or ATR for
        # Wilder's, or the Sharpe ratio for an annualised one.
        note = f"{request.text}: {request.kind.description}"
        pane.note = f"{pane.note}; {note}" if pane.note else note
        if request.pane == "macd":
            line, signal, histogram = (engine.series[c] for c in request.columns)
            pane.title = f"MACD {','.join(str(p) for p in request.periods)}"
            pane.lines += [
                plot.Line("histogram", histogram, "bars"),
                plot.Line("MACD", line),
                plot.Line("signal", signal),
            ]
        else:
            style = "faint" if request.kind.name == "tr" else "line"
            pane.lines.append(plot.Line(request.text, engine.series[request.columns[0]], style))
    marks = [plot.Marks(t.request.text, t.buys, t.sells) for t in engine.tallies.values()]
    return plot.Chart(title, engine.dates, engine.close, overlays, list(panes.values()), marks)


# ------------------------------------------------------------------ summaries


def _signal_table(engine: _Engine) -> list[str]:
    if not engine.tallies:
        return []
    width = max(len(text) for text in engine.tallies) + 2
    lines = [f"{'signals':<{width}}{'BUY':>7}{'SELL':>7}{'HOLD':>7}{'blank':>7}{'crossings':>11}  last crossing"]
    for text, tally in engine.tallies.items():
        buy, sell, hold = tally.counts
        last = "none"
        if tally.last is not None:
            date, signal, close = tally.last
            last = f"{printable(date)} to {_SIGNAL_NAMES[signal]} at {close:.2f}"
        lines.append(f"{text:<{width}}{buy:>7}{sell:>7}{hold:>7}{tally.blank:>7}{tally.crossings:>11}  {last}")
    recent = sorted(
        (item for tally in engine.tallies.values() for item in tally.recent),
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
def _input(path: str, counter: _Counted) -> Iterator[_Source]:
    """Open the input, without reading from it yet."""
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


def _draw(outputs: _output.Outputs, destination: _output.Destination, chart: Chart, image_format: str | None) -> None:
    from tavrel import plot

    plot.draw(outputs.open(destination), chart, image_format)


def _run_file(args: argparse.Namespace, strategies_required: bool) -> int:
    if strategies_required and not args.strategy:
        raise UsageError("give at least one --strategy, e.g. --strategy sma-crossover:10,30")
    if not args.indicator and not args.strategy:
        raise UsageError("give at least one --indicator or --strategy, e.g. --indicator sma:20")
    requests = _parse_requests(args.indicator, args.strategy)
    image_format = _check_plot(args.plot)
    destinations = _destinations(("--out", args.out), ("--plot", args.plot))
    csv_destination = next((d for d in destinations if d.option == "--out"), None)
    plot_destination = next((d for d in destinations if d.option == "--plot"), None)
    if csv_destination is None or strategies_required:
        _standard_output(" (give --out FILE.csv to write the CSV to a file)" if csv_destination is None else "")
    chart = plot_destination is not None
    engine = _Engine(requests, chart, _averages_of(requests) if chart else (), warmup=args.warmup == "blank")
    counter = _Counted()
    with _output.writing() as outputs, _input(args.file, counter) as source:
        _output.check_distinct(destinations, source.identity)
        if csv_destination is not None:
            out: TextIO = outputs.open(csv_destination, text=True)
        else:
            out = _standard_output()
        csv.writer(out, lineterminator="\n").writerow(["date", *engine.columns])
        progress = Progress(sys.stderr, source.size)
        try:
            for chunk in read_chunks(source.blocks, source.name, args.missing, not args.unordered):
                out.write(_csv_rows(chunk, engine.step(chunk)))
                progress.update(engine.rows, counter.done)
        finally:
            progress.close()
        if engine.rows == 0:
            raise InputError(source.name, "no bars after the header")
        if plot_destination is not None:
            first, last = engine.dates[0], engine.dates[-1]
            title = f"{os.path.basename(source.name)}: {engine.rows:,} bars, {first} to {last}"
            _draw(outputs, plot_destination, _chart(engine, printable(title)), image_format)
    if strategies_required:
        summary = _standard_output() if csv_destination is not None else sys.stderr
        first = engine.first.date if engine.first else ""
        last = engine.last_rows[-1][0].date
        print(f"{printable(source.name, 4096)}: {engine.rows:,} bars from {printable(first)} to {printable(last)}", file=summary)
        print("\n".join(_signal_table(engine)), file=summary)
    return 0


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


def _command_sample(args: argparse.Namespace) -> int:
    _check_bars(args.bars)
    destinations = _destinations(("--out", args.out))
    if not destinations:
        _standard_output(" (give --out FILE.csv to write to a file)")
    with _output.writing() as outputs:
        if destinations:
            out: TextIO = outputs.open(destinations[0], text=True)
        else:
            out = _standard_output()
        writer = csv.writer(out, lineterminator="\n")
        # The extra column marks every row of this file as made up.
        writer.writerow(["date", "open", "high", "low", "close", "volume", "source"])
        for bar in sample.bars(args.bars, args.seed):
            writer.writerow([bar.date.isoformat(), *map(repr, bar[1:5]), bar.volume, "synthetic"])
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
    if chart:
        title = f"tavrel demo: {sample.LABEL}, seed {args.seed}"
        with _output.writing() as outputs:
            _draw(outputs, destinations[0], _chart(engine, title), image_format)
        lines.append(f"chart written to {printable(args.plot, 4096)}")
    print("\n".join(lines), file=_standard_output())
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
                summary + " The input is CSV with the columns date, open, high, low, close and volume "
                "(any case, any order, other columns ignored); '-' reads standard input."
            ),
            formatter_class=argparse.RawDescriptionHelpFormatter,
            epilog=_catalog.describe(),
        )
        command.add_argument("file", metavar="FILE", help="CSV file of bars, or - for standard input")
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
            "-o", "--out", metavar="FILE.csv", help="write the CSV there instead of to standard output"
        )
        command.add_argument("--plot", metavar="CHART.png", help="also draw a chart (needs tavrel[plot])")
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

    sample_command = commands.add_parser("sample", help="Write the built-in synthetic series as CSV.")
    sample_command.add_argument("-o", "--out", metavar="FILE.csv", help="write there instead of to standard output")
    sample_command.add_argument("--bars", type=_whole, default=sample.DEFAULT_BARS, help="how many bars to generate")
    sample_command.add_argument("--seed", type=_whole, default=sample.DEFAULT_SEED, help="seed of the generator")
    sample_command.set_defaults(run=_command_sample)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; return the exit status."""
    parser = build_parser()
    try:
        with _stopped_by_signals():
            args = parser.parse_args(argv)
            status = int(args.run(args))
            # Flushed here rather than at exit, so that a failure is reported like any other.
            if sys.stdout is not None:
                sys.stdout.flush()
            return status
    except (UsageError, RequestError, InputError) as error:
        _report(error)
        return EXIT_BAD_INPUT
    except _output.WriteError as error:
        _report(error)
        return EXIT_FAILURE
    except SystemExit as exit_:
        # --help and --version end here.
        return exit_.code if isinstance(exit_.code, int) else EXIT_FAILURE
    except KeyboardInterrupt:
        return 130
    except _Stopped as stopped:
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
