"""The ``tavrel`` command: indicators and signals for a CSV of bars, and a demo.

    tavrel                                   the demo on the built-in synthetic series
    tavrel compute FILE --indicator sma:20   indicator columns as CSV
    tavrel signals FILE --strategy sma-crossover:10,30
                                             signal columns as CSV, and a summary
    tavrel sample --out sample.csv           the built-in synthetic series as CSV

Input is read and output written one row at a time, so files of any length
run in constant memory (a chart keeps the series it draws). Bad input stops
the run with a one-line message naming the file, row and column, and exit
status 2; ``--out`` and ``--plot`` files appear only when the run succeeds.
"""

from __future__ import annotations

import argparse
import collections
import contextlib
import csv
import os
import secrets
import sys
import textwrap
import time
from array import array
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, NoReturn, TextIO, TypeVar

import _tavrel

from tavrel import _catalog, sample
from tavrel._csvio import InputError, Row, decode_lines, read_bars
from tavrel._catalog import Request, RequestError, Value

if TYPE_CHECKING:
    from tavrel.plot import Chart

__all__ = ["main"]

EXIT_BAD_INPUT = 2
EXIT_FAILURE = 1

_SIGNAL_NAMES = ("BUY", "SELL", "HOLD")
_Line = TypeVar("_Line", bytes, str)

DEMO_INDICATORS = ("sma:50", "sma:200", "rsi:14", "macd:26,12,9", "atr:14")
DEMO_STRATEGIES = ("sma-crossover:50,200", "ema-crossover:12,26")


class UsageError(Exception):
    """A command line that cannot be run as given."""


class _Parser(argparse.ArgumentParser):
    # argparse prints the whole usage before its message; one line is enough.
    def error(self, message: str) -> NoReturn:
        raise UsageError(f"{message} (see '{self.prog} --help')")


# ---------------------------------------------------------------- output files


class _Outputs:
    """Output files that appear under their names only when the whole run succeeds.

    Each is written to a temporary file beside its destination and renamed
    over it by ``commit``, so a failed run leaves any earlier file untouched.
    """

    def __init__(self) -> None:
        self._pending: list[tuple[str, str]] = []

    def reserve(self, path: str) -> str:
        """Create the temporary file for ``path`` and return its name."""
        directory, name = os.path.split(os.path.abspath(path))
        for _ in range(100):
            temporary = os.path.join(directory, f".{name}.{secrets.token_hex(4)}.tmp")
            try:
                # 0o666 lets the umask decide the permissions, as for any new file.
                descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            except FileExistsError:
                continue
            except OSError as error:
                raise InputError(path, f"cannot write there: {error.strerror}") from None
            os.close(descriptor)
            self._pending.append((temporary, path))
            return temporary
        raise InputError(path, "cannot create a temporary file beside it")

    def commit(self) -> None:
        for temporary, path in self._pending:
            os.replace(temporary, path)
        self._pending.clear()

    def discard(self) -> None:
        for temporary, _ in self._pending:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
        self._pending.clear()


@contextlib.contextmanager
def _outputs() -> Iterator[_Outputs]:
    outputs = _Outputs()
    try:
        yield outputs
    except BaseException:
        outputs.discard()
        raise
    outputs.commit()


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
    """Counts the bytes (or characters) of the lines passing through, for the progress line."""

    def __init__(self) -> None:
        self.done = 0

    def count(self, lines: Iterable[_Line]) -> Iterator[_Line]:
        for line in lines:
            self.done += len(line)
            yield line


# --------------------------------------------------------------------- running


@dataclass
class _Tally:
    """What a strategy advised over a run, and where its advice crossed over."""

    request: Request
    counts: list[int] = field(default_factory=lambda: [0, 0, 0])
    side: int | None = None
    crossings: int = 0
    last: tuple[str, int, float] | None = None
    recent: collections.deque[tuple[int, str, str, int, float]] = field(
        default_factory=lambda: collections.deque(maxlen=6)
    )
    buys: list[int] = field(default_factory=list)
    sells: list[int] = field(default_factory=list)

    def add(self, index: int, row: Row, signal: int) -> None:
        self.counts[signal] += 1
        if signal == 2:
            return
        # A crossing is advice that differs from the last BUY or SELL before
        # it; HOLD in between neither starts nor ends one.
        if self.side is not None and signal != self.side:
            self.crossings += 1
            self.last = (row.date, signal, row.close)
            self.recent.append((index, row.date, self.request.text, signal, row.close))
            (self.buys if signal == 0 else self.sells).append(index)
        self.side = signal


class _Engine:
    """Feeds each row to every indicator and strategy; keeps what the summary and chart need."""

    def __init__(self, requests: Sequence[Request], chart: bool, extra: Sequence[Request] = ()) -> None:
        self.requests = list(requests)
        self.columns = [column for request in requests for column in request.columns]
        self._feeders = [request.start() for request in requests]
        # Chart-only series; those the user asked for are drawn from their columns.
        extra = [request for request in extra if request.columns[0] not in self.columns]
        self._extra_feeders = [request.start() for request in extra]
        self._extra = extra
        self._needs_bar = any(request.kind.feed == "bar" for request in [*requests, *extra])
        self.tallies = {request.text: _Tally(request) for request in requests if request.is_strategy}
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
        if chart:
            for column in [*self.columns, *(c for request in extra for c in request.columns)]:
                self.series[column] = array("d")

    def _column_requests(self) -> list[Request]:
        return [request for request in self.requests for _ in request.columns]

    def step(self, row: Row) -> list[Value]:
        bar = _tavrel.Bar(row.open, row.high, row.low, row.close, row.volume) if self._needs_bar else None
        values: list[Value] = []
        for feed in self._feeders:
            values.extend(feed(row, bar))
        index = self.rows
        for slot, tally in self._tally_slots:
            tally.add(index, row, int(values[slot]))  # type: ignore[arg-type]
        if self.first is None:
            self.first = row
        self.rows += 1
        self.last_rows.append((row, values))
        if self.chart:
            self.dates.append(row.date)
            self.close.append(row.close)
            for column, value in zip(self.columns, values):
                if isinstance(value, float):
                    self.series[column].append(value)
                elif value is None:
                    self.series[column].append(float("nan"))
            extra: list[Value] = []
            for feed in self._extra_feeders:
                extra.extend(feed(row, bar))
            extra_columns = (c for request in self._extra for c in request.columns)
            for column, value in zip(extra_columns, extra):
                self.series[column].append(value if isinstance(value, float) else float("nan"))
        return values


def _cell(value: Value) -> str:
    if value is None:
        return ""
    if isinstance(value, float):
        # repr is the shortest text that reads back as the same double.
        return repr(value)
    return _SIGNAL_NAMES[int(value)]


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
    lines = [f"{'signals':<{width}}{'BUY':>7}{'SELL':>7}{'HOLD':>7}{'crossings':>11}  last crossing"]
    for text, tally in engine.tallies.items():
        buy, sell, hold = tally.counts
        last = "none"
        if tally.last is not None:
            date, signal, close = tally.last
            last = f"{date} to {_SIGNAL_NAMES[signal]} at {close:.2f}"
        lines.append(f"{text:<{width}}{buy:>7}{sell:>7}{hold:>7}{tally.crossings:>11}  {last}")
    recent = sorted(
        (item for tally in engine.tallies.values() for item in tally.recent),
    )[-5:]
    if recent:
        lines += ["", "latest crossings"]
        lines += [
            f"  {date}  {text:<{width}}{_SIGNAL_NAMES[signal]:<5} at {close:.2f}"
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


@contextlib.contextmanager
def _input(path: str, counter: _Counted) -> Iterator[tuple[Iterable[str], str, int | None]]:
    """Open the input; yield its text lines, its name for messages and its size if known."""
    if path == "-":
        binary = getattr(sys.stdin, "buffer", None)
        if binary is None:
            # A text-only stand-in for standard input.
            yield counter.count(sys.stdin), "<stdin>", None
        else:
            yield decode_lines(counter.count(binary), "<stdin>"), "<stdin>", None
        return
    try:
        handle = open(path, "rb")
    except OSError as error:
        raise InputError(path, f"cannot read it: {error.strerror}") from None
    with handle:
        size = os.fstat(handle.fileno()).st_size if os.path.isfile(path) else None
        yield decode_lines(counter.count(handle), path), path, size


def _check_plot(path: str | None) -> str | None:
    if path is None:
        return None
    from tavrel import plot

    return plot.check_path(path)


def _run_file(args: argparse.Namespace, strategies_required: bool) -> int:
    if strategies_required and not args.strategy:
        raise UsageError("give at least one --strategy, e.g. --strategy sma-crossover:10,30")
    if not args.indicator and not args.strategy:
        raise UsageError("give at least one --indicator or --strategy, e.g. --indicator sma:20")
    requests = _parse_requests(args.indicator, args.strategy)
    image_format = _check_plot(args.plot)
    chart = args.plot is not None
    engine = _Engine(requests, chart, _averages_of(requests) if chart else ())
    to_file = args.out not in (None, "-")
    counter = _Counted()
    with _outputs() as outputs, _input(args.file, counter) as (lines, source, size):
        target = outputs.reserve(args.out) if to_file else None
        with open(target, "w", encoding="utf-8", newline="") if target else contextlib.nullcontext(sys.stdout) as out:
            writer = csv.writer(out, lineterminator="\n")
            writer.writerow(["date", *engine.columns])
            progress = Progress(sys.stderr, size)
            try:
                for row in read_bars(lines, source):
                    writer.writerow([row.date, *map(_cell, engine.step(row))])
                    if not engine.rows & 1023:
                        progress.update(engine.rows, counter.done)
            finally:
                progress.close()
        if engine.rows == 0:
            raise InputError(source, "no bars after the header")
        if chart:
            from tavrel import plot

            title = f"{os.path.basename(source)}: {engine.rows:,} bars, {engine.dates[0]} to {engine.dates[-1]}"
            plot.draw(outputs.reserve(args.plot), _chart(engine, title), image_format)
    if strategies_required:
        summary = sys.stdout if to_file else sys.stderr
        first = engine.first.date if engine.first else ""
        last = engine.last_rows[-1][0].date
        print(f"{source}: {engine.rows:,} bars from {first} to {last}", file=summary)
        print("\n".join(_signal_table(engine)), file=summary)
    return 0


def _command_compute(args: argparse.Namespace) -> int:
    return _run_file(args, strategies_required=False)


def _command_signals(args: argparse.Namespace) -> int:
    return _run_file(args, strategies_required=True)


def _command_sample(args: argparse.Namespace) -> int:
    with _outputs() as outputs:
        target = outputs.reserve(args.out) if args.out not in (None, "-") else None
        with open(target, "w", encoding="utf-8", newline="") if target else contextlib.nullcontext(sys.stdout) as out:
            writer = csv.writer(out, lineterminator="\n")
            # The extra column marks every row of this file as made up.
            writer.writerow(["date", "open", "high", "low", "close", "volume", "source"])
            for bar in sample.bars(args.bars, args.seed):
                writer.writerow([bar.date.isoformat(), *map(repr, bar[1:5]), bar.volume, "synthetic"])
    return 0


def _command_demo(args: argparse.Namespace) -> int:
    requests = _parse_requests(DEMO_INDICATORS, DEMO_STRATEGIES)
    image_format = _check_plot(args.plot)
    chart = args.plot is not None
    engine = _Engine(requests, chart, _averages_of(requests) if chart else ())
    for bar in sample.bars(args.bars, args.seed):
        engine.step(Row(bar.date.isoformat(), bar.open, bar.high, bar.low, bar.close, bar.volume))
    if engine.rows == 0:
        raise UsageError("--bars must be at least 1")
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
        from tavrel import plot

        title = f"tavrel demo: {sample.LABEL}, seed {args.seed}"
        with _outputs() as outputs:
            plot.draw(outputs.reserve(args.plot), _chart(engine, title), image_format)
        lines.append(f"chart written to {args.plot}")
    print("\n".join(lines))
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
            help="an indicator to compute, e.g. sma:20, rsi:14, macd:26,12,9 (repeatable)",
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
        command.set_defaults(run=run)

    file_command(
        "compute", "Compute indicators (and strategies) for every bar and write them as CSV.", _command_compute
    )
    file_command("signals", "Write each strategy's signal for every bar as CSV, and summarise them.", _command_signals)

    demo = commands.add_parser("demo", help="The demo on the built-in synthetic series (the default command).")
    demo.add_argument("--plot", metavar="CHART.png", help="also draw a chart (needs tavrel[plot])")
    demo.add_argument("--bars", type=int, default=sample.DEFAULT_BARS, help="how many bars to generate")
    demo.add_argument("--seed", type=int, default=sample.DEFAULT_SEED, help="seed of the generator")
    demo.set_defaults(run=_command_demo)

    sample_command = commands.add_parser("sample", help="Write the built-in synthetic series as CSV.")
    sample_command.add_argument("-o", "--out", metavar="FILE.csv", help="write there instead of to standard output")
    sample_command.add_argument("--bars", type=int, default=sample.DEFAULT_BARS, help="how many bars to generate")
    sample_command.add_argument("--seed", type=int, default=sample.DEFAULT_SEED, help="seed of the generator")
    sample_command.set_defaults(run=_command_sample)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; return the exit status."""
    parser = build_parser()
    try:
        args = parser.parse_args(argv)
        if getattr(args, "bars", 1) < 0:
            raise UsageError("--bars cannot be negative")
        return int(args.run(args))
    except (UsageError, RequestError, InputError) as error:
        _report(error)
        return EXIT_BAD_INPUT
    except SystemExit as exit_:
        # --help and --version end here.
        return exit_.code if isinstance(exit_.code, int) else EXIT_FAILURE
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # The reader went away (tavrel compute ... | head): stop quietly, and
        # keep Python from complaining again when it flushes at exit.
        with contextlib.suppress(OSError):
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
        return EXIT_FAILURE
    except Exception as error:
        from tavrel import plot

        if isinstance(error, plot.PlotUnavailable):
            _report(error)
            return EXIT_FAILURE if str(error) == plot.INSTALL_HINT else EXIT_BAD_INPUT
        if isinstance(error, OSError):
            _report(error)
            return EXIT_FAILURE
        raise


def _report(error: BaseException) -> None:
    print(f"tavrel: error: {error}", file=sys.stderr)
