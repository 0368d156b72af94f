"""Requests: what to compute, written as text, and the objects that compute it.

A request is written ``NAME[:P1,P2,...][@FIELD]``, for example ``sma:20``,
``macd:12,26,9``, ``max:20@high`` or ``sma-crossover:10,30``: the name of a
kind in the catalogue (tavrel._catalog), its periods (whole numbers) and any
optional rates (decimal numbers), and for a single-price kind the bar field or
other column it reads (the close unless ``@FIELD`` says otherwise: ``@high``,
``@adj_close``, found by tavrel._columns' rule, which finds ``Adj Close`` so). ``parse`` reads one into a
``Request``, which names its output columns and builds and feeds its object.
``compute`` and the command line read requests alike; a refusal says what is
wrong with the request itself, and each caller says where it came from.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any, Literal

from tavrel import _core

import numpy as np
from numpy.typing import NDArray

from tavrel._catalog import ALIASES, INDICATORS, STRATEGIES, _Kind
from tavrel._describe import BY_NAME
from tavrel._feed import BAR_FIELDS, _on_main_thread, feed
from tavrel._text import LARGEST_WHOLE, counted, parse_number, parse_whole, printable, quoted

# What a request may be read as: an indicator, a strategy, or either (None).
Reading = Literal["indicator", "strategy"]
# The columns a request's feeding function is given: a bar field's name and its values.
Columns = Mapping[str, NDArray[Any]]
Feeder = Callable[[Columns], tuple[NDArray[Any], ...]]


class RequestError(Exception):
    """A request that cannot be met; the message repeats the request and names the fault.

    ``strategy`` says whether the request was read as a strategy, as an
    indicator (False), or as either (None), for a caller that reports where
    the request came from.
    """

    def __init__(self, message: str, strategy: bool | None = None) -> None:
        super().__init__(message)
        self.strategy = strategy


def _simple_returns(values: NDArray[Any], previous: NDArray[Any]) -> NDArray[Any]:
    """(value - previous) / previous for each pair, as IEEE arithmetic gives it (a zero price gives
    an infinity), and the plain NaN where it gives no number for a zero price."""
    with np.errstate(divide="ignore", invalid="ignore"):
        returns: NDArray[Any] = np.divide(values - previous, previous)
    returns[(previous == 0.0) & np.isnan(returns)] = math.nan
    return returns


@dataclass
class Request:
    """One parsed request, ready to build its object."""

    # The request as it is written back: canonical name, parameters and field.
    text: str
    kind: _Kind
    arguments: tuple[float | int, ...]
    field: str
    columns: tuple[str, ...]

    @property
    def pane(self) -> str:
        return self.kind.pane

    @property
    def is_strategy(self) -> bool:
        return self.kind.strategy

    @property
    def periods(self) -> tuple[int, ...]:
        return tuple(int(a) for a in self.arguments[: len(self.kind.parameters)])

    @property
    def warmup(self) -> int:
        """How many leading rows this request leaves blank by default: its object's
        lookback(), a row more for returns. Asked of an object built for it, since the
        kind's formula holds only for periods in their usual order (a class may sort
        its periods, or take the larger of two)."""
        return int(_core.lookback(self.build())) + (1 if self.kind.feed == "return" else 0)

    def blank_rows(self, warmup: bool) -> int:
        """How many leading rows are left blank: the warm-up if asked for, and the first row of returns."""
        return max(self.warmup if warmup else 0, 1 if self.kind.feed == "return" else 0)

    def _refusal(self, fault: str) -> RequestError:
        return RequestError(f"{self.text}: {fault}", self.is_strategy)

    def build(self) -> object:
        """The indicator or strategy object, new.

        The constructor's refusal (a zero period, a short period not below the
        long one, a period too large to allocate) becomes a RequestError.
        """
        try:
            target = self.kind.build(*self.arguments)
        except (ValueError, TypeError, OverflowError) as error:
            raise self._refusal(str(error)) from None
        except BaseException as error:
            # A window too large to size raises the extension's internal-fault
            # exception, which derives from BaseException; one too large to
            # allocate raises a MemoryError with no message.
            if not isinstance(error, MemoryError) and type(error).__module__ != "_tavrel":
                raise
            largest = max(self.periods)
            raise self._refusal(
                f"not enough memory for a window of {largest:,} values ({str(error) or 'out of memory'})"
            ) from None
        return target

    def reads(self, target: object) -> tuple[str, ...]:
        """The bar fields that `target`, this request's object, is fed.

        A whole-bar request reads the fields its class reads, by name: high, low
        and close for a class of ``Bar`` (which never sees the volume), a
        standard class's own fields (``obv``: close and volume).
        """
        if self.kind.feed == "bar":
            return tuple(_core.shape(target)[0])
        return (self.field,)

    def own_columns(self) -> tuple[str, ...]:
        """The columns this request's object reads beside the bar fields (a period per bar, an @adj_close)."""
        return tuple(name for name in self.reads(self.build()) if name not in BAR_FIELDS)

    def started(self, warmup: bool) -> tuple[Feeder, int]:
        """start's feeder and blank_rows' count. The rows are counted first, so that the
        object built to count them is gone before the one fed is built."""
        blank = self.blank_rows(warmup)
        return self.start(), blank

    def start(self) -> Feeder:
        """Build the indicator or strategy; give the function that feeds it.

        The function takes a mapping of the bar fields the object reads (see
        ``reads``) to their float64 values over some consecutive rows, and
        gives one array per column, as
        ``feed`` gives them: the object carries its state from call to call,
        so the values are those of feeding the rows one by one. A refusal is
        build's RequestError.
        """
        target = self.build()
        names = self.reads(target)
        kind = self.kind.feed
        field = self.field
        if kind == "bar":
            if len(self.columns) == 1:
                return lambda columns: (feed(target, **{name: columns[name] for name in names}),)
            return lambda columns: tuple(feed(target, **{name: columns[name] for name in names}))
        if kind == "field":
            if len(self.columns) == 1:
                return lambda columns: (feed(target, columns[field]),)
            return lambda columns: tuple(feed(target, columns[field]))
        previous: list[float] = []

        def feed_returns(columns: Columns) -> tuple[NDArray[Any], ...]:
            values = columns[field]
            results = np.full(len(values), math.nan)
            if not len(values):
                return (results,)
            if previous:
                first, before = 0, np.concatenate((previous, values[:-1]))
            else:
                # The first row has no return; its cell stays blank.
                first, before = 1, values[:-1]
            results[first:] = feed(target, _simple_returns(values[first:], before))
            previous[:] = [float(values[-1])]
            return (results,)

        return feed_returns


class GroupedFeeder:
    """A request's objects, one per symbol, each fed its symbol's rows of chunks of many symbols.

    Symbols are known by codes 0, 1, ...; ``feed`` takes a chunk's columns (as
    ``start``'s feeder takes them) and each row's code, and gives one array per
    column: the results of feeding each symbol's object its own rows, in order,
    as ``start``'s feeder would. Its objects are fed through the native grouped
    feed, a call per chunk for all the symbols in it.
    """

    def __init__(self, request: Request) -> None:
        self.request = request
        self.objects: list[object] = []
        probe = request.build()
        # A fresh object's snapshot, restored for each new symbol: much quicker than building one from
        # its request, for a file of many short symbols. A class that takes no snapshot is built so.
        try:
            self._fresh: bytes | None = _core.snapshot(probe)
        except TypeError:
            self._fresh = None
        self._names = request.reads(probe)
        _, outputs, output_format = _core.shape(probe)
        self._outputs = max(len(outputs), 1)
        self._dtype = np.int8 if output_format == "b" else np.float64
        # For returns: each symbol's last value, where it has one.
        self._last: NDArray[Any] = np.empty(0)
        self._has_last: NDArray[Any] = np.zeros(0, dtype=bool)

    def _run(self, columns: Sequence[NDArray[Any]], codes: Any, present: NDArray[Any]) -> list[NDArray[Any]]:
        """The objects of the codes `present` (ascending, each once), fed the rows whose codes
        are `codes`, given as their places in `present`."""
        results: list[Any] = [np.empty(len(codes), dtype=self._dtype) for _ in range(self._outputs)]
        if len(codes):
            objects = [self.objects[code] for code in present.tolist()]
            inputs: tuple[Any, ...] = tuple(np.ascontiguousarray(column, dtype=np.float64) for column in columns)
            _core.feed_grouped(objects, codes, inputs, tuple(results), _on_main_thread())
        return results

    def feed(self, columns: Columns, groups: Groups) -> list[NDArray[Any]]:
        if len(self.objects) < groups.symbols:
            count = groups.symbols - len(self.objects)
            fresh = self._fresh
            self.objects += [_core.restore(fresh) for _ in range(count)] if fresh else [
                self.request.build() for _ in range(count)
            ]
        if self.request.kind.feed != "return":
            return self._run([columns[name] for name in self._names], groups.places, groups.present)
        self._last = grown(self._last, groups.symbols, 0.0)
        self._has_last = grown(self._has_last, groups.symbols, False)
        values = columns[self.request.field]
        # Each row's previous value of its symbol: the row before it in the chunk, or the one before the chunk.
        within = groups.before >= 0
        previous = np.where(within, values[groups.before], self._last[groups.codes])
        fed = within | self._has_last[groups.codes]
        result = np.full(len(values), math.nan)
        returns = _simple_returns(values[fed], previous[fed])
        # The places among the symbols present of those fed: a symbol whose only row is its first is not.
        fed_present, fed_places = np.unique(groups.codes[fed], return_inverse=True)
        result[fed] = self._run([returns], fed_places.astype(np.int64), fed_present)[0]
        self._last[groups.present] = values[groups.last_rows]
        self._has_last[groups.present] = True
        return [result]


def grown(array: NDArray[Any], size: int, fill: object) -> NDArray[Any]:
    """`array` with rows of `fill` added to make `size` rows (of one value each, or a row of them)."""
    added = np.full((size - len(array), *array.shape[1:]), fill, dtype=array.dtype)
    return np.concatenate((array, added))


@dataclass
class Groups:
    """The rows of a chunk of many symbols, by symbol code: what every request's grouped feed needs."""

    # Each row's code, and how many symbols there are so far.
    codes: NDArray[Any]
    symbols: int
    # The codes in the chunk, ascending, and each row's place among them.
    present: NDArray[Any]
    places: NDArray[Any]
    # Each row's number among its symbol's rows in the chunk, and the row of its symbol before it (or -1).
    rank: NDArray[Any]
    before: NDArray[Any]
    # Each symbol's last row in the chunk, by code ascending.
    last_rows: NDArray[Any]
    # The rows in order of code (stable), and where each code's rows start and end in that order.
    order: NDArray[Any]
    starts: NDArray[Any]
    ends: NDArray[Any]

    @classmethod
    def of(cls, codes: NDArray[Any], symbols: int) -> Groups:
        order = np.argsort(codes, kind="stable")
        ordered = codes[order]
        first = np.ones(len(codes), dtype=bool)
        first[1:] = ordered[1:] != ordered[:-1]
        starts = np.flatnonzero(first)
        ends = np.append(starts[1:], len(codes))[: len(starts)]
        sizes = ends - starts
        places = np.empty(len(codes), dtype=np.int64)
        places[order] = np.repeat(np.arange(len(starts)), sizes)
        rank = np.empty(len(codes), dtype=np.int64)
        rank[order] = np.arange(len(codes)) - np.repeat(starts, sizes)
        before = np.empty(len(codes), dtype=np.int64)
        before[order] = np.where(first, -1, np.roll(order, 1))
        return cls(codes, symbols, ordered[starts], places, rank, before, order[ends - 1], order, starts, ends)


def _parse_period(echo: str, name: str, value: str, strategy: bool) -> int:
    try:
        period = parse_whole(value)
    except ValueError:
        period = 0
    else:
        if 1 <= period <= LARGEST_WHOLE:
            return period
    raise RequestError(
        f"{echo}: {name} must be a whole number from 1 to {LARGEST_WHOLE}, not {quoted(value.strip())}", strategy
    )


def _parse_type(echo: str, name: str, value: str, strategy: bool) -> int:
    try:
        return parse_whole(value)
    except ValueError:
        raise RequestError(
            f"{echo}: {name} must be a moving average type number, not {quoted(value.strip())}", strategy
        ) from None


def _parse_rate(echo: str, name: str, value: str, strategy: bool) -> float:
    try:
        rate = parse_number(value)
    except ValueError:
        rate = math.nan
    if not math.isfinite(rate):
        raise RequestError(f"{echo}: {name} must be a finite decimal number, not {quoted(value.strip())}", strategy)
    return rate


def form(kind: _Kind) -> str:
    """How a request is written: ``sharpe:period[,rf]``, ``sma-crossover:short,long``, ``sar[:acceleration,maximum]``,
    and with the periods that may be left out at their defaults: ``rsi[:period=14]``."""
    required = [n for n, default in zip(kind.parameters, kind.period_defaults) if default is None]
    left_out = [f"{n}={default}" for n, default in zip(kind.parameters, kind.period_defaults) if default is not None]
    written = kind.name
    if required:
        written += ":" + ",".join(required)
    if left_out or kind.optional:
        written += ("[," if required else "[:") + ",".join([*left_out, *(n for n, _ in kind.optional)]) + "]"
    return written


def _kind(name: str, reading: Reading | None) -> _Kind | None:
    if reading != "strategy":
        found = INDICATORS.get(ALIASES.get(name, name))
        if found is not None:
            return found
    return STRATEGIES.get(name) if reading != "indicator" else None


def parse(text: str, reading: Reading | None = None) -> Request:
    """Read one request; `reading` takes only an indicator or only a strategy, by default either."""
    body, at, field = text.strip().partition("@")
    name, colon, parameter_text = body.partition(":")
    name = name.strip().lower()
    echo = printable(text)
    kind = _kind(name, reading)
    if kind is None:
        names = [*(INDICATORS if reading != "strategy" else ()), *(STRATEGIES if reading != "indicator" else ())]
        what = reading or "indicator or strategy"
        strategy = None if reading is None else reading == "strategy"
        raise RequestError(f"{echo}: unknown {what} {quoted(name)} (choose from {', '.join(names)})", strategy)
    strategy = kind.strategy
    values = parameter_text.split(",") if colon else []
    periods = len(kind.parameters)
    # The periods after the last one without a default may be left out.
    least = max((i + 1 for i, default in enumerate(kind.period_defaults) if default is None), default=0)
    most = periods + len(kind.optional)
    if not least <= len(values) <= most:
        if not most:
            raise RequestError(f"{echo}: {name} takes no parameters; write just '{name}'", strategy)
        if least < periods:
            raise RequestError(f"{echo}: {name} takes at most {counted(most, 'parameter')}, written {form(kind)}",
                               strategy)
        raise RequestError(f"{echo}: {name} takes {counted(periods, 'parameter')}, written {form(kind)}", strategy)
    arguments: list[float | int] = [_parse_period(echo, n, v, strategy) for n, v in zip(kind.parameters, values)]
    arguments += kind.period_defaults[len(arguments) : periods]  # type: ignore[arg-type]
    optional_given = values[len(kind.parameters) :]
    for (n, _), v in zip(kind.optional, optional_given):
        arguments.append((_parse_type if n in kind.types else _parse_rate)(echo, n, v, strategy))
    if at:
        if kind.feed == "bar":
            raise RequestError(f"{echo}: {name} reads whole bars, so it takes no @field", strategy)
        field = field.strip()
        if not field:
            raise RequestError(f"{echo}: @ takes the name of a bar field or column, e.g. @high or @adj_close", strategy)
        if field.lower() in BAR_FIELDS:
            field = field.lower()
    else:
        field = "close"
    stem = name.replace("-", "_")
    shown: list[str] = [str(a) for a in arguments[: len(kind.parameters)]]
    named = [shown[i] for i in kind.column_order] if kind.column_order else shown
    # One name for one object: the optional parameters at their defaults at the end are left
    # out, however they were written (bbands:20,2 is bbands:20); a rate is named by its repr
    # (2, 2.0 and 2e0 are 2.0; -0.0 keeps its sign), a period as the whole number it is.
    extra = [repr(float(a)) if n not in kind.types else str(a) for (n, _), a in zip(kind.optional, arguments[periods:])]
    defaults = [repr(float(d)) if n not in kind.types else str(int(d)) for n, d in kind.optional]
    while extra and extra[-1] == defaults[len(extra) - 1]:
        extra.pop()
    base = "_".join([stem, *named, *extra])
    if field != "close":
        base += "_" + "_".join(field.lower().split())
    columns = tuple(base + suffix for suffix in kind.outputs)
    shown += extra
    canonical = name + (":" + ",".join(shown) if shown else "") + ("@" + field if field != "close" else "")
    return Request(canonical, kind, tuple(arguments), field, columns)


def columns_of(target: object) -> tuple[str, ...] | None:
    """The columns the request that builds `target` writes (``sma_20``,
    ``macd_12_26_9_signal``), or None for a class that no request builds.

    The request is written from the object's own parameters, so an object built
    directly and one built from any spelling of its request get the same names.
    """
    described = BY_NAME.get(type(target).__name__)
    if described is None or described.request is None or described.cls is not type(target):
        return None
    values = dict(zip((p.name for p in described.parameters), _core.parameters(target)))
    written = [values[p.name] for p in described.written_order]
    periods = sum(p.type == "int" for p in described.parameters)
    # The class's j-th period is the request's order[j]-th.
    arguments = list(written)
    for j, position in enumerate(described.request.order[:periods]):
        arguments[position] = written[j]
    text = described.request.name + (":" + ",".join(map(repr, arguments)) if arguments else "")
    try:
        return parse(text, "strategy" if described.result == "signal" else "indicator").columns
    except RequestError:
        return None
