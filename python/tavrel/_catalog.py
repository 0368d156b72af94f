"""What the command line can compute: the catalogue of indicators and strategies.

An ``--indicator`` or ``--strategy`` value, a request, is written
``NAME[:P1,P2,...][@FIELD]``, for example ``sma:20``, ``macd:26,12,9``,
``max:20@high`` or ``sma-crossover:10,30``. Each kind of request is one row of
a table that says what it feeds its object (one price field per bar, the whole
bar, or the simple return of a price field), which columns it writes and in
which chart pane it is drawn.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Literal, Union

import _tavrel

from tavrel._csvio import FIELDS, Row

Value = Union[float, "_tavrel.Signal", None]
Feed = Literal["field", "bar", "return"]


class RequestError(Exception):
    """A request that cannot be met; the message names the option and the fault."""


@dataclass(frozen=True)
class _Kind:
    name: str
    description: str
    parameters: tuple[str, ...]
    feed: Feed
    build: Callable[..., object]
    # Column name suffixes, one per output; "" is the plain name.
    outputs: tuple[str, ...] = ("",)
    # Chart pane: "price" draws over the price, anything else is a pane of its own
    # below it, shared by the requests with the same pane name.
    pane: str = "price"
    optional: tuple[tuple[str, float], ...] = ()
    strategy: bool = False


def _sharpe(period: int, rf: float = 0.0) -> _tavrel.SharpeRatio:
    return _tavrel.SharpeRatio(period, rf)


INDICATORS: dict[str, _Kind] = {
    kind.name: kind
    for kind in (
        _Kind("sma", "simple moving average", ("period",), "field", lambda p: _tavrel.SimpleMovingAverage(p)),
        _Kind("ema", "exponential moving average", ("period",), "field", lambda p: _tavrel.ExponentialMovingAverage(p)),
        _Kind("min", "rolling minimum", ("period",), "field", lambda p: _tavrel.Minimum(p)),
        _Kind("max", "rolling maximum", ("period",), "field", lambda p: _tavrel.Maximum(p)),
        _Kind(
            "std",
            "population standard deviation",
            ("period",),
            "field",
            lambda p: _tavrel.StandardDeviation(p),
            pane="std",
        ),
        _Kind(
            "rsi",
            "relative strength index, 0 to 100",
            ("period",),
            "field",
            lambda p: _tavrel.RelativeStrengthIndex(p),
            pane="rsi",
        ),
        _Kind(
            "roc", "rate of change, as a fraction", ("period",), "field", lambda p: _tavrel.RateOfChange(p), pane="roc"
        ),
        _Kind("tr", "true range of each bar", (), "bar", lambda: _tavrel.TrueRange(), pane="range"),
        _Kind("atr", "average true range", ("period",), "bar", lambda p: _tavrel.AverageTrueRange(p), pane="range"),
        _Kind(
            "macd",
            "MACD line, signal line and histogram",
            ("long_period", "short_period", "signal_period"),
            "field",
            lambda long, short, signal: _tavrel.MovingAverageConvergenceDivergence(long, short, signal),
            outputs=("", "_signal", "_histogram"),
            pane="macd",
        ),
        _Kind(
            "sharpe",
            "Sharpe ratio of the simple returns, rf per bar",
            ("period",),
            "return",
            _sharpe,
            pane="sharpe",
            optional=(("rf", 0.0),),
        ),
    )
}

STRATEGIES: dict[str, _Kind] = {
    kind.name: kind
    for kind in (
        _Kind(
            "sma-crossover",
            "simple moving average crossover",
            ("short_period", "long_period"),
            "field",
            lambda short, long: _tavrel.SimpleMovingAverageCrossover(short, long),
            strategy=True,
        ),
        _Kind(
            "ema-crossover",
            "exponential moving average crossover",
            ("short_period", "long_period"),
            "field",
            lambda short, long: _tavrel.ExponentialMovingAverageCrossover(short, long),
            strategy=True,
        ),
    )
}


def _simple_return(value: float, previous: float) -> float:
    # value / previous - 1 as IEEE arithmetic gives it, without Python's
    # ZeroDivisionError for a zero price.
    change = value - previous
    if previous == 0.0:
        if change == 0.0 or math.isnan(change):
            return math.nan
        return math.copysign(math.inf, change) * math.copysign(1.0, previous)
    return change / previous


@dataclass
class Request:
    """One parsed ``--indicator`` or ``--strategy`` option, ready to build its object."""

    option: str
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

    def start(self) -> Callable[[Row, _tavrel.Bar | None], Sequence[Value]]:
        """Build the indicator or strategy; return the function that feeds it one row.

        The constructor's refusal (a zero period, a short period not below the
        long one, a period too large to allocate) becomes a RequestError.
        """
        try:
            target = self.kind.build(*self.arguments)
        except (ValueError, TypeError, OverflowError, MemoryError) as error:
            raise RequestError(f"{self.option} {self.text}: {error}") from None
        except BaseException as error:
            # The extension's internal-fault exception (for instance a window
            # too large to size) derives from BaseException.
            if type(error).__module__ != "_tavrel":
                raise
            raise RequestError(f"{self.option} {self.text}: {error}") from None
        step = target.next  # type: ignore[attr-defined]
        feed = self.kind.feed
        field = self.field
        if feed == "bar":
            return lambda row, bar: (step(bar),)
        if feed == "field":
            if len(self.columns) == 1:
                return lambda row, bar: (step(getattr(row, field)),)
            return lambda row, bar: step(getattr(row, field))
        previous: list[float] = []

        def feed_return(row: Row, bar: _tavrel.Bar | None) -> Sequence[Value]:
            value = float(getattr(row, field))
            if not previous:
                previous.append(value)
                return (None,)
            result = step(_simple_return(value, previous[0]))
            previous[0] = value
            return (result,)

        return feed_return


def _parse_int(option: str, text: str, name: str, value: str) -> int:
    try:
        return int(value.strip())
    except ValueError:
        raise RequestError(f"{option} {text}: {name} must be a whole number, not '{value}'") from None


def _parse_float(option: str, text: str, name: str, value: str) -> float:
    try:
        return float(value.strip())
    except ValueError:
        raise RequestError(f"{option} {text}: {name} must be a number, not '{value}'") from None


def parse(option: str, text: str) -> Request:
    """Parse one option value; ``option`` is ``--indicator`` or ``--strategy``."""
    table = STRATEGIES if option == "--strategy" else INDICATORS
    what = "strategy" if option == "--strategy" else "indicator"
    body, at, field = text.strip().partition("@")
    name, colon, parameter_text = body.partition(":")
    name = name.strip().lower()
    kind = table.get(name)
    if kind is None:
        choices = ", ".join(table)
        raise RequestError(f"{option} {text}: unknown {what} '{name}' (choose from {choices})")
    values = parameter_text.split(",") if colon else []
    required = len(kind.parameters)
    if not required <= len(values) <= required + len(kind.optional):
        if not kind.parameters and not kind.optional:
            raise RequestError(f"{option} {text}: {name} takes no parameters; write just '{name}'")
        form = f"{name}:{','.join(kind.parameters)}"
        if kind.optional:
            form += "[," + ",".join(n for n, _ in kind.optional) + "]"
        plural = "parameter" if required == 1 else "parameters"
        raise RequestError(f"{option} {text}: {name} takes {required} {plural}, written {form}")
    arguments: list[float | int] = [_parse_int(option, text, n, v) for n, v in zip(kind.parameters, values)]
    optional_given = values[len(kind.parameters) :]
    for (n, _), v in zip(kind.optional, optional_given):
        arguments.append(_parse_float(option, text, n, v))
    if at:
        if kind.feed == "bar":
            raise RequestError(f"{option} {text}: {name} reads whole bars, so it takes no @field")
        field = field.strip().lower()
        if field not in FIELDS:
            raise RequestError(f"{option} {text}: unknown field '{field}' (choose from {', '.join(FIELDS)})")
    else:
        field = "close"
    stem = name.replace("-", "_")
    shown: list[str] = [str(a) for a in arguments[: len(kind.parameters)]]
    shown += [repr(a) for a in arguments[len(kind.parameters) :]]
    base = "_".join([stem, *shown])
    if field != "close":
        base += "_" + field
    columns = tuple(base + suffix for suffix in kind.outputs)
    canonical = name + (":" + ",".join(shown) if shown else "") + ("@" + field if field != "close" else "")
    return Request(option, canonical, kind, tuple(arguments), field, columns)


def describe() -> str:
    """The help text listing every indicator and strategy."""
    forms: list[tuple[str, str]] = []
    for heading, table in (("indicators (--indicator):", INDICATORS), ("strategies (--strategy):", STRATEGIES)):
        forms.append((heading, ""))
        for kind in table.values():
            form = kind.name
            if kind.parameters:
                form += ":" + ",".join(kind.parameters)
            if kind.optional:
                form += "[," + ",".join(n for n, _ in kind.optional) + "]"
            forms.append(("  " + form, kind.description))
    width = max(len(form) for form, _ in forms) + 2
    lines = [f"{form:<{width}}{text}".rstrip() for form, text in forms]
    lines.append("Single-price indicators and strategies read the close unless @FIELD names")
    lines.append("another one (open, high, low, close, volume), e.g. max:20@high.")
    return "\n".join(lines)
