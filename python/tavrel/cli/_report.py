"""What the command line tells people: the help's list of requests, summaries, progress and errors."""

from __future__ import annotations

import math
import statistics
import sys
import textwrap
import time
from collections.abc import Callable, Iterable, Iterator
from typing import TextIO

from tavrel._backtest import Performance
from tavrel._catalog import INDICATORS, STRATEGIES
from tavrel._requests import form
from tavrel._text import counted, printable
from tavrel.cli._engine import SIGNAL_NAMES, BySymbol, Engine, Tally, Value, cell


def describe() -> str:
    """The help text listing every indicator and strategy."""
    forms: list[tuple[str, str]] = []
    for heading, table in (("indicators (--indicator):", INDICATORS), ("strategies (--strategy):", STRATEGIES)):
        forms.append((heading, ""))
        for kind in table.values():
            written = form(kind)
            rows = "row" if kind.warmup == "1" else "rows"
            blank = f" [blank: {kind.warmup} {rows}{' of the default types' if kind.types else ''}]" if kind.warmup != "0" else ""
            forms.append(("  " + written, kind.description + blank))
    # A form too long for the column (sarext's eight rates) has its text on the lines below it.
    widest = 40
    width = max(len(shown) for shown, _ in forms if len(shown) <= widest) + 2
    lines = []
    for shown, text in forms:
        wrapped = textwrap.wrap(text, 79 - width) or [""]
        if len(shown) > widest:
            lines += [shown, *(" " * width + line for line in wrapped)]
            continue
        lines.append(f"{shown:<{width}}{wrapped[0]}".rstrip())
        lines += [" " * width + more for more in wrapped[1:]]
    notes = (
        "Single-price indicators and strategies read the close unless @FIELD names another one"
        " (open, high, low, close, volume), e.g. max:20@high.",
        "rsi, atr, ema and macd are TA-Lib's definitions; rsi-mean, atr-ema, ema-first and"
        " macd-first are the original classes (wrsi and watr are still understood as rsi and atr).",
        "MACD is written fast,slow,signal, as elsewhere: macd:12,26,9 builds"
        " StandardMovingAverageConvergenceDivergence(12, 26, 9) (columns macd_12_26_9, ...);"
        " macd-first:12,26,9 builds MovingAverageConvergenceDivergence(26, 12, 9), whose columns"
        " keep the class's order (macd_first_26_12_9, macd_first_26_12_9_signal,"
        " macd_first_26_12_9_histogram).",
        "Each column is blank for the first rows shown in brackets, until its indicator is warm;"
        " --warmup keep writes those rows' values too.",
    )
    for note in notes:
        lines += ["", *textwrap.wrap(note, 79)]
    return "\n".join(lines)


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
        text = f"tavrel: {counted(rows, 'row')}"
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


class Counted:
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


def signal_table(engine: Engine | BySymbol) -> list[str]:
    tallies = engine.tallies
    if not tallies:
        return []
    texts = [text for tally in tallies.values() for _, _, text, _, _ in tally.recent]
    width = max(len(text) for text in [*tallies, *texts]) + 2
    lines = [f"{'bars at':<{width}}{'BUY':>7}{'SELL':>7}{'HOLD':>7}{'warm-up':>9}{'crossings':>11}  last crossing"]
    for text, tally in tallies.items():
        buy, sell, hold = tally.counts
        last = "none"
        if tally.last is not None:
            date, signal, close = tally.last
            last = f"{printable(date)} to {SIGNAL_NAMES[signal]} at {close:.2f}"
        lines.append(f"{text:<{width}}{buy:>7}{sell:>7}{hold:>7}{tally.blank:>9}{tally.crossings:>11}  {last}")
    lines += ["", *backtest_table(list(tallies.values()), width)]
    recent = sorted(
        (item for tally in tallies.values() for item in tally.recent),
    )[-5:]
    if recent:
        lines += ["", "latest crossings"]
        lines += [
            f"  {printable(date)}  {text:<{width}}{SIGNAL_NAMES[signal]:<5} at {close:.2f}"
            for _, date, text, signal, close in reversed(recent)
        ]
    return lines


_HOLD = "buy and hold"


def _percent(value: float, signed: bool = False, places: int = 2) -> str:
    if math.isnan(value):
        return "n/a"
    # An annualised return of a few bars can be astronomical; it keeps to its column.
    shape = ".1e" if abs(value) >= 1000.0 else f".{places}f"
    return f"{100 * value:{'+' if signed else ''}{shape}}%"


def _count(value: float) -> str:
    return "n/a" if math.isnan(value) else f"{value:.1f}" if value != int(value) else f"{value:.0f}"


# The backtest's columns: heading, width, figure and how it is written.
_COLUMNS: tuple[tuple[str, int, Callable[[Performance], float], Callable[[float], str]], ...] = (
    ("total", 10, lambda p: p.total_return, lambda v: _percent(v, signed=True)),
    ("a year", 10, lambda p: p.annual_return, lambda v: _percent(v, signed=True)),
    ("volatility", 12, lambda p: p.annual_volatility, _percent),
    ("drawdown", 10, lambda p: p.max_drawdown, _percent),
    ("trades", 8, lambda p: float(p.trades), _count),
    ("won", 6, lambda p: p.win_rate, lambda v: _percent(v, places=0)),
)


def _over(values: list[float], statistic: Callable[[list[float]], float]) -> float:
    known = [value for value in values if not math.isnan(value)]
    return statistic(known) if known else math.nan


def backtest_table(tallies: list[Tally], width: int) -> list[str]:
    """Each strategy's backtest beside buying and holding, and the assumptions they rest on; for many
    symbols, the mean and the median of each figure over the symbols that have it."""
    many = tallies[0].of_symbols is not None
    named = [(tally.request.text, [summary.strategy for summary in tally.summaries()]) for tally in tallies]
    named.append((_HOLD, [summary.hold for summary in tallies[0].summaries()]))
    both: list[tuple[str, Callable[[list[float]], float]]] = [("mean", statistics.fmean), ("median", statistics.median)]
    statistics_ = both if many else [("", statistics.fmean)]
    label_width = max(len(label) for label, _ in statistics_) + 1 if many else 0
    width = max(width, len(_HOLD) + 2) + label_width
    heading = f"backtest of {counted(len(tallies[0].summaries()), 'symbol')}" if many else "backtest"
    lines = [f"{heading:<{width}}" + "".join(f"{column:>{size}}" for column, size, _, _ in _COLUMNS)]
    for text, performances in named:
        for number, (label, statistic) in enumerate(statistics_):
            name = f"{text if number == 0 else '':<{width - label_width}}{label:<{label_width}}"
            cells = [written(_over([figure(p) for p in performances], statistic)) for _, _, figure, written in _COLUMNS]
            lines.append(name + "".join(f"{cell:>{size}}" for cell, (_, size, _, _) in zip(cells, _COLUMNS)))
    return lines + _assumptions(tallies[0], many)


def _assumptions(tally: Tally, many: bool) -> list[str]:
    trading = tally.trading
    assert trading is not None
    if trading.short:
        sides = "a BUY goes long and a SELL short at the bar's close; HOLD and warm-up keep the position, flat before the first BUY or SELL"
    else:
        sides = "a BUY goes long and a SELL flat (--short: short) at the bar's close; HOLD and warm-up keep the position, flat before the first BUY"
    cost = f"each entry and exit pays {trading.cost!r} of the traded value" if trading.cost else "no costs (--cost)"
    if trading.bars_per_year is not None:
        per_year = f"{trading.bars_per_year:g} bars a year"
    elif many:
        per_year = "each symbol's bars a year from the span of its dates (--bars-per-year)"
    else:
        found = tally.bars_per_year
        per_year = (
            f"{found:.1f} bars a year from the span of the dates (--bars-per-year)"
            if found is not None
            else "not annualised: the dates give no span of time (ISO 8601 dates do; --bars-per-year)"
        )
    text = (
        f"assumed: {sides}; each bar earns the position held from the close before; {cost}; returns compound;"
        f" {per_year}; an open trade counts, marked to the last close"
        + ("; each symbol backtested on its own, then the mean and median over the symbols" if many else "")
        + ". See the guide's Backtests."
    )
    return textwrap.wrap(text, 79, subsequent_indent="  ")


def last_rows_table(engine: Engine) -> list[str]:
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
    return cell(value)


def report_note(note: str) -> None:
    """Tell what the run did to the input (--sort), on standard error."""
    if sys.stderr is not None:
        print(f"tavrel: {note}", file=sys.stderr)


def report(error: BaseException | str) -> None:
    if sys.stderr is not None:
        print(f"tavrel: error: {error}", file=sys.stderr)
