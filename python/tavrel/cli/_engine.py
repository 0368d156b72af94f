"""Running requests over chunks of rows: each request's object fed its columns, chunk after chunk.

``Engine.step`` is the one place where the command line computes rows; it
keeps what the summary and the chart need. ``BySymbol`` runs an engine per
symbol for rows of many symbols (--by).
"""

from __future__ import annotations

import collections
import math
from array import array
from collections.abc import Sequence
from dataclasses import dataclass, field
from typing import Any, Union

import _tavrel
import numpy as np
from numpy.typing import NDArray

from tavrel._backtest import Backtest, BacktestSummary, span_bars_per_year
from tavrel._requests import Feeder, Request, RequestError, parse
from tavrel._text import printable, quoted
from tavrel.cli._csvio import Chunk, Row, _DateOrder

# A value of a result cell: a number, a signal, or blank.
Value = Union[float, "_tavrel.Signal", None]


SIGNAL_NAMES = ("BUY", "SELL", "HOLD")

# A column of results for a chunk: float64 values or int8 signals, and how
# many of its leading cells are blank (or, for rows of many symbols, which).
Column = tuple["NDArray[Any]", "int | NDArray[Any]"]


@dataclass(frozen=True)
class Trading:
    """How the strategies' signals are backtested (--short, --cost, --bars-per-year)."""

    short: bool = False
    cost: float = 0.0
    # None: from the span of the dates.
    bars_per_year: float | None = None


@dataclass
class Tally:
    """What a strategy advised over a run, where its advice crossed over, and how trading it did."""

    request: Request
    # The crossings' row numbers, kept only to mark them on a chart.
    keep_marks: bool = False
    # None: no backtest (compute writes the signals only).
    trading: Trading | None = field(default_factory=Trading)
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
    backtest: Backtest | None = field(init=False)
    first_date: str | None = None
    last_date: str | None = None
    # The backtests of the symbols, for a tally summed over them (--by).
    of_symbols: list[BacktestSummary] | None = None

    def __post_init__(self) -> None:
        self.backtest = Backtest(self.trading.short, self.trading.cost) if self.trading is not None else None

    def add(self, start: int, chunk: Chunk, column: Column) -> None:
        """Count the advice of ``chunk``, whose first row is row ``start`` of the run, and trade it."""
        signals, blank = column
        assert isinstance(blank, int)
        self.blank += blank
        if self.backtest is not None:
            self.backtest.add(signals, chunk.close, blank)
        if len(chunk):
            self.first_date = chunk.dates[0] if self.first_date is None else self.first_date
            self.last_date = chunk.dates[-1]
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

    @property
    def bars_per_year(self) -> float | None:
        """The bars per year the backtest is annualised by: as given, or from the span of the dates."""
        assert self.trading is not None and self.backtest is not None
        if self.trading.bars_per_year is not None or self.first_date is None or self.last_date is None:
            return self.trading.bars_per_year
        return span_bars_per_year(self.first_date, self.last_date, self.backtest.bars)

    def summaries(self) -> list[BacktestSummary]:
        """The backtest of the run, or of each symbol."""
        if self.of_symbols is not None:
            return self.of_symbols
        assert self.backtest is not None
        return [self.backtest.summary(self.bars_per_year)]


class Engine:
    """Feeds each chunk of rows to every indicator and strategy; keeps what the summary and chart need.

    ``step`` is the one place where rows are computed: each request's object
    is fed the chunk's column through ``feed``, carrying its state from chunk to
    chunk, and its cells are left blank while it warms up.
    """

    def __init__(
        self,
        requests: Sequence[Request],
        chart: bool,
        extra: Sequence[Request] = (),
        warmup: bool = True,
        trading: Trading | None = Trading(),
    ) -> None:
        self.requests = list(requests)
        self.columns = [column for request in requests for column in request.columns]
        self._feeders = [request.started(warmup) for request in requests]
        # Chart-only series; those the user asked for are drawn from their columns.
        extra = [request for request in extra if request.columns[0] not in self.columns]
        self._extra_feeders = [request.started(warmup) for request in extra]
        self.tallies = {request.text: Tally(request, chart, trading) for request in requests if request.is_strategy}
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

    def _feed(self, feeders: Sequence[tuple[Feeder, int]], chunk: Chunk) -> list[Column]:
        columns: list[Column] = []
        fields = chunk.fields
        for feed, blank in feeders:
            blank_here = min(len(chunk), max(0, blank - self.rows))
            columns += [(values, blank_here) for values in feed(fields)]
        return columns

    def step(self, chunk: Chunk) -> list[Column]:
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


class BySymbol:
    """An Engine per symbol, for rows of many symbols (--by): each chunk is split by symbol,
    each symbol's rows stepped by its own engine, and the results put back in the chunk's row order.

    Each symbol's dates must run forward (unless --unordered), whatever the other symbols do.
    """

    def __init__(
        self,
        requests: Sequence[Request],
        warmup: bool,
        source: str,
        ordered: bool,
        column: str,
        trading: Trading | None = Trading(),
    ) -> None:
        self.requests = list(requests)
        self._trading = trading
        self.columns = [column for request in requests for column in request.columns]
        self._warmup = warmup
        self._source = source
        self._ordered = ordered
        self._column = column
        self.engines: dict[str, Engine] = {}
        self._dates: dict[str, _DateOrder] = {}
        self.rows = 0

    def step(self, chunk: Chunk) -> list[Column]:
        assert chunk.symbols is not None
        symbols, inverse = np.unique(np.array(chunk.symbols, dtype=object), return_inverse=True)
        order = np.argsort(inverse, kind="stable")
        bounds = np.searchsorted(inverse[order], np.arange(len(symbols) + 1))
        slots = [r for r in self.requests for _ in r.columns]
        results: list[Column] = [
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
                engine = self.engines[symbol] = Engine(self.requests, False, warmup=self._warmup, trading=self._trading)
            for (values, blank), (target, mask) in zip(engine.step(part), results):
                assert isinstance(blank, int) and isinstance(mask, np.ndarray)
                target[rows] = values
                mask[rows[:blank]] = True
        self.rows += len(chunk)
        return results

    @property
    def tallies(self) -> dict[str, Tally]:
        """Each strategy's advice summed over the symbols, crossings named with their symbol, and each
        symbol's backtest."""
        merged: dict[str, Tally] = {}
        for request in self.requests:
            if not request.is_strategy:
                continue
            total = merged[request.text] = Tally(request, trading=self._trading)
            if self._trading is not None:
                total.of_symbols = [engine.tallies[request.text].summaries()[0] for engine in self.engines.values()]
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


def _value(column: Column, index: int) -> Value:
    values, blank = column
    if index < blank:
        return None
    if values.dtype == np.int8:
        return _SIGNALS[values[index]]
    return float(values[index])


def cell(value: Value) -> str:
    if value is None:
        return ""
    if isinstance(value, float):
        # repr is the shortest text that reads back as the same double.
        return repr(value)
    return SIGNAL_NAMES[int(value)]


def parse_requests(indicators: Sequence[str], strategies: Sequence[str]) -> list[Request]:
    requests = [parse(text, "indicator") for text in indicators]
    requests += [parse(text, "strategy") for text in strategies]
    seen: dict[str, Request] = {}
    for request in requests:
        for column in request.columns:
            if column in seen:
                raise RequestError(f"{request.text}: asked for twice", request.is_strategy)
            seen[column] = request
    return requests


def columns_read(requests: Sequence[Request], chart: bool) -> tuple[str, ...]:
    """The number columns a run reads, each once: those the requests' objects are fed, and the
    close when the run draws it or tells the close at each crossing of a strategy."""
    fed = [name for request in requests for name in request.reads(request.build())]
    if chart or any(request.is_strategy for request in requests):
        fed.append("close")
    return tuple(dict.fromkeys(fed))


def averages_of(strategies: Sequence[Request]) -> list[Request]:
    """The two moving averages behind each crossover strategy, to draw them on a chart."""
    extra: list[Request] = []
    for request in strategies:
        if not request.is_strategy:
            continue
        # The average each strategy compares: the crossovers are the original classes.
        stem = {"ema-crossover": "ema-first"}.get(request.kind.name, request.kind.name.split("-")[0])
        suffix = "" if request.field == "close" else "@" + request.field
        for period in request.periods:
            average = parse(f"{stem}:{period}{suffix}", "indicator")
            if average.columns[0] not in (c for s in extra for c in s.columns):
                extra.append(average)
    return extra
