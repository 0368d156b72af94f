"""What the command line can compute: the catalogue of indicators and strategies.

An ``--indicator`` or ``--strategy`` value, a request, is written
``NAME[:P1,P2,...][@FIELD]``, for example ``sma:20``, ``macd:12,26,9``,
``max:20@high`` or ``sma-crossover:10,30``. Each kind of request is one row of
a table that says what it feeds its object (one price field per bar, the bar
fields the class reads, or the simple return of a price field), which columns
it writes, and in which chart pane and how it is drawn.
"""

from __future__ import annotations

import math
import textwrap
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any, Literal, Union

import _tavrel
import _tavrel_native

import numpy as np
from numpy.typing import NDArray

from tavrel._describe import CLASSES, REQUIRED, ClassDescription, Warmup
from tavrel._csvio import FIELDS, LARGEST_WHOLE, Chunk, parse_number, parse_whole, printable, quoted
from tavrel._feed import feed

Value = Union[float, "_tavrel.Signal", None]
Feed = Literal["field", "bar", "return"]
Style = Literal["line", "faint", "dots", "band", "histogram"]


class RequestError(Exception):
    """A request that cannot be met; the message names the option and the fault."""


@dataclass(frozen=True)
class _Kind:
    name: str
    description: str
    parameters: tuple[str, ...]
    feed: Feed
    build: Callable[..., object]
    # How many leading rows are left blank until the object is warm: its class's
    # lookback() as a formula in the parameter names, which the help and the guide
    # show; warmup_rows gives its value.
    warmup: str
    # Column name suffixes, one per output; "" is the plain name.
    outputs: tuple[str, ...] = ("",)
    # Chart pane: "price" draws over the price, anything else is a pane of its own
    # below it, shared by the requests with the same pane name.
    pane: str = "price"
    # How the chart draws the outputs (src/description.h says each): "line",
    # "faint", "dots", "band" or "histogram".
    style: Style = "line"
    # A pane of its own: the label on its axis, the reference lines across it and
    # the whole range the values can take, which the axis then shows.
    pane_title: str = ""
    levels: tuple[float, ...] = ()
    limits: tuple[float, float] | None = None
    optional: tuple[tuple[str, float], ...] = ()
    strategy: bool = False
    # The order of the written periods in the column names, when it is not the written one.
    column_order: tuple[int, ...] | None = None
    formula: Warmup = Warmup(0, ())

    def warmup_rows(self, periods: Sequence[int]) -> int:
        """How many leading rows are blank for these periods, in the written order."""
        return self.formula(dict(zip(self.parameters, periods)))


def _check_macd_order(name: str, fast: int, slow: int) -> None:
    if fast >= slow:
        raise ValueError(
            f"the fast period ({fast}) must be less than the slow period ({slow}):"
            f" MACD is written {name}:FAST,SLOW,SIGNAL, e.g. {name}:12,26,9"
        )


def _kind(described: ClassDescription) -> _Kind:
    """The catalogue's row for a class, from its description."""
    request = described.request
    assert request is not None
    periods = [p.name for p in described.parameters if p.type == "int"]
    rates = [p for p in described.parameters if p.type == "float"]
    written = request.periods or tuple(periods)
    # The class's i-th period is the request's order[i]-th.
    order = request.order[: len(periods)]
    formula = described.warmup
    formula = Warmup(
        # The first row has no return: a request of returns is warm a row later.
        formula.constant + (1 if request.returns else 0),
        tuple((written[order[i]], c) for i, (_, c) in enumerate(formula.coefficients)),
    )
    checks_order = written[:2] == ("fast", "slow")

    def build(*arguments: float) -> object:
        if checks_order:
            _check_macd_order(request.name, int(arguments[0]), int(arguments[1]))
        return described.build([*(arguments[i] for i in order), *arguments[len(periods) :]])

    stem = request.name.split("-")[0]
    feed: Feed = "return" if request.returns else "field" if described.input == "float" else "bar"
    return _Kind(
        request.name,
        request.text,
        written,
        feed,
        build,
        str(formula),
        outputs=tuple("" if output == stem else "_" + output for output in described.outputs) or ("",),
        pane=request.pane.name,
        style=request.style,
        pane_title=request.pane.title,
        levels=request.pane.levels,
        limits=request.pane.limits,
        optional=tuple((p.name, request.rate if p.default is REQUIRED else p.default) for p in rates),
        strategy=described.result == "signal",
        column_order=order if order != tuple(range(len(order))) else None,
        formula=formula,
    )


# The order the help lists the requests in, the commonest first; a class's request
# not named here follows them, in the order of the classes.
_HELP_ORDER = (
    *("sma", "ema", "rsi", "atr", "macd", "min", "max", "std", "roc", "tr", "sharpe"),
    # The original classes under names that say how they differ from the standard ones.
    *("ema-first", "rsi-mean", "atr-ema", "macd-first"),
    # The rest of the standard family.
    *("wma", "dema", "tema", "bbands", "rstddev", "willr", "stoch", "cci", "adx", "sar", "aroon", "obv", "ad"),
    *("mfi", "vwap", "donchian", "sma-crossover", "ema-crossover"),
)


def _rows(strategy: bool) -> dict[str, _Kind]:
    kinds = [_kind(d) for d in CLASSES if d.request is not None and (d.result == "signal") == strategy]
    listed = {name: i for i, name in enumerate(_HELP_ORDER)}
    kinds.sort(key=lambda kind: listed.get(kind.name, len(listed)))
    return {kind.name: kind for kind in kinds}


INDICATORS: dict[str, _Kind] = _rows(strategy=False)
STRATEGIES: dict[str, _Kind] = _rows(strategy=True)

# Earlier names of requests, still understood; their columns keep the name written.
ALIASES = {d.request.alias: d.request.name for d in CLASSES if d.request is not None and d.request.alias is not None}


def _simple_returns(values: NDArray[Any], previous: NDArray[Any]) -> NDArray[Any]:
    """(value - previous) / previous for each pair, as IEEE arithmetic gives it (a zero price gives
    an infinity), and the plain NaN where it gives no number for a zero price."""
    with np.errstate(divide="ignore", invalid="ignore"):
        returns: NDArray[Any] = np.divide(values - previous, previous)
    returns[(previous == 0.0) & np.isnan(returns)] = math.nan
    return returns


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

    @property
    def warmup(self) -> int:
        """How many leading rows this request leaves blank by default."""
        return self.kind.warmup_rows(self.periods)

    def blank_rows(self, warmup: bool) -> int:
        """How many leading rows are left blank: the warm-up if asked for, and the first row of returns."""
        return max(self.warmup if warmup else 0, 1 if self.kind.feed == "return" else 0)

    def build(self) -> object:
        """The indicator or strategy object, new.

        The constructor's refusal (a zero period, a short period not below the
        long one, a period too large to allocate) becomes a RequestError.
        """
        try:
            target = self.kind.build(*self.arguments)
        except (ValueError, TypeError, OverflowError) as error:
            raise RequestError(f"{self.option} {self.text}: {error}") from None
        except BaseException as error:
            # A window too large to size raises the extension's internal-fault
            # exception, which derives from BaseException; one too large to
            # allocate raises a MemoryError with no message.
            if not isinstance(error, MemoryError) and type(error).__module__ != "_tavrel":
                raise
            largest = max(self.periods)
            raise RequestError(
                f"{self.option} {self.text}: not enough memory for a window of {largest:,} values"
                f" ({str(error) or 'out of memory'})"
            ) from None
        return target

    def reads(self, target: object) -> tuple[str, ...]:
        """The fields of a chunk that `target`, this request's object, is fed.

        A whole-bar request reads the fields its class reads, by name: high, low
        and close for a class of ``Bar`` (which never sees the volume), a
        standard class's own fields (``obv``: close and volume).
        """
        if self.kind.feed == "bar":
            return tuple(_tavrel_native.shape(target)[0])
        return (self.field,)

    def start(self) -> Callable[[Chunk], tuple[NDArray[Any], ...]]:
        """Build the indicator or strategy; return the function that feeds it a chunk.

        The function gives one array per column, as ``feed`` gives them: the
        object carries its state from chunk to chunk, so the values are those
        of feeding the rows one by one. A refusal is build's RequestError.
        """
        target = self.build()
        kind = self.kind.feed
        field = self.field
        if kind == "bar":
            names = self.reads(target)
            if len(self.columns) == 1:
                return lambda chunk: (feed(target, **{name: getattr(chunk, name) for name in names}),)
            return lambda chunk: tuple(feed(target, **{name: getattr(chunk, name) for name in names}))
        if kind == "field":
            if len(self.columns) == 1:
                return lambda chunk: (feed(target, getattr(chunk, field)),)
            return lambda chunk: tuple(feed(target, getattr(chunk, field)))
        previous: list[float] = []

        def feed_returns(chunk: Chunk) -> tuple[NDArray[Any], ...]:
            values = getattr(chunk, field)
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


def _parse_period(option: str, text: str, name: str, value: str) -> int:
    try:
        period = parse_whole(value)
    except ValueError:
        period = 0
    else:
        if 1 <= period <= LARGEST_WHOLE:
            return period
    raise RequestError(
        f"{option} {printable(text)}: {name} must be a whole number from 1 to {LARGEST_WHOLE},"
        f" not {quoted(value.strip())}"
    )


def _parse_rate(option: str, text: str, name: str, value: str) -> float:
    try:
        rate = parse_number(value)
    except ValueError:
        rate = math.nan
    if not math.isfinite(rate):
        raise RequestError(f"{option} {printable(text)}: {name} must be a finite decimal number, not {quoted(value.strip())}")
    return rate


def _form(kind: _Kind) -> str:
    """How a request is written: ``sma:period``, ``sharpe:period[,rf]``, ``sar[:acceleration,maximum]``."""
    form = kind.name
    if kind.parameters:
        form += ":" + ",".join(kind.parameters)
    if kind.optional:
        form += ("[," if kind.parameters else "[:") + ",".join(n for n, _ in kind.optional) + "]"
    return form


def parse(option: str, text: str) -> Request:
    """Parse one option value; ``option`` is ``--indicator`` or ``--strategy``."""
    table = STRATEGIES if option == "--strategy" else INDICATORS
    what = "strategy" if option == "--strategy" else "indicator"
    body, at, field = text.strip().partition("@")
    name, colon, parameter_text = body.partition(":")
    name = name.strip().lower()
    kind = table.get(ALIASES.get(name, name) if table is INDICATORS else name)
    echo = printable(text)
    if kind is None:
        choices = ", ".join(table)
        raise RequestError(f"{option} {echo}: unknown {what} {quoted(name)} (choose from {choices})")
    values = parameter_text.split(",") if colon else []
    required = len(kind.parameters)
    if not required <= len(values) <= required + len(kind.optional):
        if not kind.parameters and not kind.optional:
            raise RequestError(f"{option} {echo}: {name} takes no parameters; write just '{name}'")
        form = _form(kind)
        plural = "parameter" if required == 1 else "parameters"
        raise RequestError(f"{option} {echo}: {name} takes {required} {plural}, written {form}")
    arguments: list[float | int] = [_parse_period(option, text, n, v) for n, v in zip(kind.parameters, values)]
    optional_given = values[len(kind.parameters) :]
    for (n, _), v in zip(kind.optional, optional_given):
        arguments.append(_parse_rate(option, text, n, v))
    if at:
        if kind.feed == "bar":
            raise RequestError(f"{option} {echo}: {name} reads whole bars, so it takes no @field")
        field = field.strip().lower()
        if field not in FIELDS:
            raise RequestError(f"{option} {echo}: unknown field {quoted(field)} (choose from {', '.join(FIELDS)})")
    else:
        field = "close"
    stem = name.replace("-", "_")
    shown: list[str] = [str(a) for a in arguments[: len(kind.parameters)]]
    named = [shown[i] for i in kind.column_order] if kind.column_order else shown
    extra = [repr(a) for a in arguments[len(kind.parameters) :]]
    base = "_".join([stem, *named, *extra])
    if field != "close":
        base += "_" + field
    columns = tuple(base + suffix for suffix in kind.outputs)
    shown += extra
    canonical = name + (":" + ",".join(shown) if shown else "") + ("@" + field if field != "close" else "")
    return Request(option, canonical, kind, tuple(arguments), field, columns)


def describe() -> str:
    """The help text listing every indicator and strategy."""
    forms: list[tuple[str, str]] = []
    for heading, table in (("indicators (--indicator):", INDICATORS), ("strategies (--strategy):", STRATEGIES)):
        forms.append((heading, ""))
        for kind in table.values():
            form = _form(kind)
            blank = f" [blank: {kind.warmup} rows]" if kind.warmup != "0" else ""
            forms.append(("  " + form, kind.description + blank))
    width = max(len(form) for form, _ in forms) + 2
    lines = []
    for form, text in forms:
        wrapped = textwrap.wrap(text, 79 - width) or [""]
        lines.append(f"{form:<{width}}{wrapped[0]}".rstrip())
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
