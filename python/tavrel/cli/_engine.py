"""Running requests over chunks of rows: each request's object fed its columns, chunk after chunk.

``Engine.step`` is the one place where the command line computes rows of one
series; it keeps what the summary and the chart need. ``BySymbol.step``
computes rows of many symbols (--by), every symbol's at once.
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
from tavrel._requests import Feeder, GroupedFeeder, Groups, Request, RequestError, grown, parse
from tavrel._text import printable, quoted
from tavrel.cli._csvio import Chunk, Row, _DateOrder, iso_days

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
    """Rows of many symbols (--by), each symbol's rows computed as a series of its own.

    Symbols are known by integer codes, given in order of first appearance (a
    chunk's new ones in the order of their text); each request keeps an object
    per symbol, and a chunk's rows are fed to all of them at once by the grouped
    feed. What else a symbol holds is a few numbers in arrays indexed by its
    code: its rows so far (for the warm-up), its last date, and for each
    strategy its last side and recent crossings. The results are in the chunk's
    row order. Each symbol's dates must run forward (unless --unordered),
    whatever the other symbols do.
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
        self._codes: dict[str, int] = {}
        self._feeders = [(GroupedFeeder(request), request.blank_rows(warmup)) for request in requests]
        self._counts: NDArray[Any] = np.zeros(0, dtype=np.int64)
        self._dates = _SymbolDates(source) if ordered else None
        self._tallies = {request.text: _SymbolTallies(request, trading) for request in requests if request.is_strategy}
        self._tally_slots = [
            (slot, self._tallies[request.text])
            for slot, request in enumerate(r for r in requests for _ in r.columns)
            if request.is_strategy
        ]
        self._first_date: str | None = None
        self._last_dates: NDArray[Any] = np.empty(0, dtype=object)
        self.rows = 0

    @property
    def symbol_count(self) -> int:
        return len(self._codes)

    def _encode(self, symbols: list[str]) -> NDArray[Any]:
        codes = self._codes
        new = sorted(symbol for symbol in dict.fromkeys(symbols) if symbol not in codes)
        codes.update(zip(new, range(len(codes), len(codes) + len(new))))
        return np.fromiter(map(codes.__getitem__, symbols), dtype=np.int64, count=len(symbols))

    def step(self, chunk: Chunk) -> list[Column]:
        assert chunk.symbols is not None
        known = len(self._codes)
        groups = Groups.of(self._encode(chunk.symbols), len(self._codes))
        self._counts = grown(self._counts, groups.symbols, 0)
        self._last_dates = grown(self._last_dates, groups.symbols, None)
        if self._dates is not None:
            self._dates.check(chunk, groups)
        # Each row's number among its symbol's rows, which says whether it is blank while warming up.
        number = self._counts[groups.codes] + groups.rank
        fields = chunk.fields
        results: list[Column] = []
        for feeder, blank in self._feeders:
            mask = number < blank
            results += [(values, mask) for values in feeder.feed(fields, groups)]
        for slot, tallies in self._tally_slots:
            tallies.add(chunk, groups, results[slot])
        self._counts[groups.present] += groups.ends - groups.starts
        firsts = groups.order[groups.starts][groups.present >= known].tolist()
        if firsts:
            first = min(chunk.dates[row] for row in firsts)
            self._first_date = first if self._first_date is None else min(self._first_date, first)
        self._last_dates[groups.present] = _texts([chunk.dates[row] for row in groups.last_rows.tolist()])
        self.rows += len(chunk)
        return results

    @property
    def tallies(self) -> dict[str, Tally]:
        """Each strategy's advice summed over the symbols; crossings named with their symbol."""
        symbols = list(self._codes)
        return {text: tallies.merged(symbols) for text, tallies in self._tallies.items()}

    @property
    def span(self) -> tuple[str, str]:
        if self._first_date is None:
            return ("", "")
        return (self._first_date, max(self._last_dates.tolist()))


def _texts(texts: list[str]) -> NDArray[Any]:
    """An object array of `texts`, equal texts one object: the dates kept for many symbols are
    mostly the same few, and a symbol should not keep a string of its own alive."""
    shared = dict(zip(texts, texts))
    array = np.empty(len(texts), dtype=object)
    array[:] = list(map(shared.__getitem__, texts))
    return array


def _iso_text(day: int) -> str:
    return f"{day // 10000:04d}-{day // 100 % 100:02d}-{day % 100:02d}"


class _SymbolDates:
    """Checks that each symbol's dates run strictly forward, each written like its first.

    Plain ISO dates (2024-01-31) are checked as numbers, a chunk at a time,
    against each symbol's last, kept by code. Other dates, and a chunk with a
    fault (to name it), are checked one symbol at a time by a _DateOrder per
    symbol, as are all chunks after the first with other dates.
    """

    def __init__(self, source: str) -> None:
        self._source = source
        # Each symbol's first and last date as YYYYMMDD, 0 before it has one.
        self._first: NDArray[Any] = np.zeros(0, dtype=np.int64)
        self._last: NDArray[Any] = np.zeros(0, dtype=np.int64)
        self._orders: dict[int, _DateOrder] = {}

    def check(self, chunk: Chunk, groups: Groups) -> None:
        self._first = grown(self._first, groups.symbols, 0)
        self._last = grown(self._last, groups.symbols, 0)
        days = iso_days(chunk.dates) if not self._orders else None
        if days is not None:
            previous = np.where(groups.before >= 0, days[groups.before], self._last[groups.codes])
            if (days > previous).all():
                new = self._first[groups.present] == 0
                self._first[groups.present[new]] = days[groups.order[groups.starts][new]]
                self._last[groups.present] = days[groups.last_rows]
                return
        self._check_each(chunk, groups)

    def _check_each(self, chunk: Chunk, groups: Groups) -> None:
        assert chunk.symbols is not None
        spans = sorted(
            zip(groups.present.tolist(), groups.starts.tolist(), groups.ends.tolist()),
            key=lambda span: chunk.symbols[groups.order[span[1]]],  # type: ignore[index]
        )
        for code, start, end in spans:
            rows = groups.order[start:end]
            symbol = chunk.symbols[rows[0]]
            dates = self._orders.get(code)
            if dates is None:
                source = f"{self._source}, symbol {quoted(symbol)}"
                first = int(self._first[code])
                dates = _DateOrder(source) if not first else _DateOrder.resumed(
                    source, _iso_text(first), _iso_text(int(self._last[code]))
                )
                self._orders[code] = dates
            texts = [chunk.dates[row] for row in rows.tolist()]
            if not dates.accepts(texts):
                numbers = chunk.rows[rows].tolist() if chunk.rows is not None else [None] * len(rows)
                for text, number in zip(texts, numbers):
                    dates.check(text, number, None)  # type: ignore[arg-type]


class _SymbolTallies:
    """A strategy's advice over every symbol, counted a chunk at a time in arrays by symbol code,
    and merged into one Tally as each symbol's own would have summed; with `trading`, each
    symbol's own backtest."""

    def __init__(self, request: Request, trading: Trading | None = None) -> None:
        self.request = request
        self._trading = trading
        # Each symbol's backtest and the first and last dates it traded over, by code.
        self._backtests: list[Backtest] = []
        self._spans: list[tuple[str, str]] = []
        self._recent = Tally(request, trading=None).recent.maxlen or 0
        self._counts: NDArray[Any] = np.zeros(3, dtype=np.int64)
        self._blank = 0
        # Each symbol's last BUY or SELL (-1 before it has one) and how many crossings it has made.
        self._side: NDArray[Any] = np.zeros(0, dtype=np.int8)
        self._crossings: NDArray[Any] = np.zeros(0, dtype=np.int64)
        # Each symbol's last crossings, its crossing k at place k modulo how many are kept.
        self._dates: NDArray[Any] = np.empty((0, self._recent), dtype=object)
        self._sides: NDArray[Any] = np.zeros((0, self._recent), dtype=np.int8)
        self._closes: NDArray[Any] = np.zeros((0, self._recent))

    def add(self, chunk: Chunk, groups: Groups, column: Column) -> None:
        signals, blank = column
        assert isinstance(blank, np.ndarray)
        size = groups.symbols
        self._side = grown(self._side, size, -1)
        self._crossings = grown(self._crossings, size, 0)
        self._dates, self._sides = grown(self._dates, size, None), grown(self._sides, size, 0)
        self._closes = grown(self._closes, size, 0.0)
        if self._trading is not None:
            self._trade(chunk, groups, signals, blank)
        self._blank += int(blank.sum())
        self._counts += np.bincount(signals[~blank], minlength=3)
        # The rows that act (BUY or SELL, after the warm-up), symbol by symbol, each symbol's in order.
        order = groups.order
        acted = order[~blank[order] & (signals[order] != 2)]
        if not len(acted):
            return
        codes, sides = groups.codes[acted], signals[acted]
        same = np.zeros(len(acted), dtype=bool)
        same[1:] = codes[1:] == codes[:-1]
        # A crossing is advice that differs from the symbol's last BUY or SELL before it.
        earlier = self._side[codes]
        before = np.where(same, np.roll(sides, 1), np.where(earlier >= 0, earlier, sides))
        last = np.append(~same[1:], True)
        self._side[codes[last]] = sides[last]
        crossed = sides != before
        rows, codes = acted[crossed], codes[crossed]
        if not len(rows):
            return
        first = np.ones(len(rows), dtype=bool)
        first[1:] = codes[1:] != codes[:-1]
        starts = np.flatnonzero(first)
        sizes = np.diff(np.append(starts, len(rows)))
        number = self._crossings[codes] + np.arange(len(rows)) - np.repeat(starts, sizes)
        kept = number >= self._crossings[codes] + np.repeat(sizes, sizes) - self._recent
        rows, places, codes_kept = rows[kept], number[kept] % self._recent, codes[kept]
        self._dates[codes_kept, places] = _texts([chunk.dates[row] for row in rows.tolist()])
        self._sides[codes_kept, places] = signals[rows]
        self._closes[codes_kept, places] = chunk.close[rows]
        self._crossings[codes[first]] += sizes

    def _trade(self, chunk: Chunk, groups: Groups, signals: NDArray[Any], blank: NDArray[Any]) -> None:
        """Each symbol's rows of the chunk traded by its own backtest; a symbol's blank rows are its first."""
        assert self._trading is not None
        short, cost = self._trading.short, self._trading.cost
        self._backtests += [Backtest(short, cost) for _ in range(groups.symbols - len(self._backtests))]
        self._spans += [("", "")] * (groups.symbols - len(self._spans))
        order = groups.order
        for code, start, end in zip(groups.present.tolist(), groups.starts.tolist(), groups.ends.tolist()):
            rows = order[start:end]
            self._backtests[code].add(signals[rows], chunk.close[rows], int(np.count_nonzero(blank[rows])))
            first = self._spans[code][0] or chunk.dates[int(rows[0])]
            self._spans[code] = (first, chunk.dates[int(rows[-1])])

    def _summaries(self) -> list[BacktestSummary]:
        assert self._trading is not None
        given = self._trading.bars_per_year
        return [
            backtest.summary(given if given is not None else span_bars_per_year(first, last, backtest.bars))
            for backtest, (first, last) in zip(self._backtests, self._spans)
        ]

    def merged(self, symbols: list[str]) -> Tally:
        """The Tally of all the symbols (named by code in `symbols`): counts summed, the latest of
        their last crossings, and the most recent of their recent ones, each named with its symbol."""
        total = Tally(self.request, trading=self._trading)
        if self._trading is not None:
            total.of_symbols = self._summaries()
        total.counts = self._counts.tolist()
        total.blank = self._blank
        total.crossings = int(self._crossings.sum())
        crossed = np.flatnonzero(self._crossings).tolist()
        recent = []
        for code in crossed:
            count = int(self._crossings[code])
            places = [k % self._recent for k in range(max(0, count - self._recent), count)]
            items = [(self._dates[code, p], int(self._sides[code, p]), float(self._closes[code, p])) for p in places]
            date, side, close = items[-1]
            # The later of equal dates is the symbol of the higher code, as symbols were first seen.
            if total.last is None or date >= total.last[0]:
                total.last = (date, side, close)
            recent += [(date, f"{printable(symbols[code])} {self.request.text}", side, close)
                       for date, side, close in items]
        for number, item in enumerate(sorted(recent)[-self._recent :] if self._recent else []):
            total.recent.append((number, *item))
        return total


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
