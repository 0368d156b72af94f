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
from tavrel import _core

import numpy as np
from numpy.typing import NDArray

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
    # How many leading rows are left blank until the object is warm: an
    # arithmetic expression in the parameter names, which the help and the
    # guide show as it is written here.
    warmup: str
    # Column name suffixes, one per output; "" is the plain name.
    outputs: tuple[str, ...] = ("",)
    # Chart pane: "price" draws over the price, anything else is a pane of its own
    # below it, shared by the requests with the same pane name.
    pane: str = "price"
    # How the chart draws the outputs: "line", one line each; "faint", a thin pale
    # line under the smoother series of its pane; "dots", a dot per bar, for a
    # stop that jumps from one side of the price to the other; "band", a filled
    # range from the first output to the last, with the others as lines inside
    # it; "histogram", the last output as bars around zero under the other
    # lines, in a pane of each request's own.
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


def _sharpe(period: int, rf: float = 0.0) -> _tavrel.SharpeRatio:
    return _tavrel.SharpeRatio(period, rf)


def _check_macd_order(name: str, fast: int, slow: int) -> None:
    if fast >= slow:
        raise ValueError(
            f"the fast period ({fast}) must be less than the slow period ({slow}):"
            f" MACD is written {name}:FAST,SLOW,SIGNAL, e.g. {name}:12,26,9"
        )


def _macd(fast: int, slow: int, signal: int) -> _core.StandardMovingAverageConvergenceDivergence:
    _check_macd_order("macd", fast, slow)
    return _core.StandardMovingAverageConvergenceDivergence(fast, slow, signal)


def _macd_first(fast: int, slow: int, signal: int) -> _tavrel.MovingAverageConvergenceDivergence:
    # People write MACD fast first (12,26,9); the class takes the long period first.
    _check_macd_order("macd-first", fast, slow)
    return _tavrel.MovingAverageConvergenceDivergence(slow, fast, signal)


# Warm-ups: a window of `period` prices is full on its period-th row; the
# standard family's rows are blank through each class's lookback(). The
# original classes' exponential averages (ema-first, atr-ema, macd-first) are
# counted like a window of their period, by when their seed weighs under 14%;
# rsi-mean, roc and sharpe work on changes, which start a row later; RSI's
# first change, against its starting 0.0, is the first price itself.
INDICATORS: dict[str, _Kind] = {
    kind.name: kind
    for kind in (
        _Kind(
            "sma", "simple moving average", ("period",), "field", lambda p: _tavrel.SimpleMovingAverage(p), "period-1"
        ),
        _Kind(
            "ema",
            "exponential moving average, alpha 2/(period+1), seeded with the mean of the first period prices"
            " (TA-Lib's EMA)",
            ("period",),
            "field",
            lambda p: _core.StandardExponentialMovingAverage(p),
            "period-1",
        ),
        _Kind(
            "rsi",
            "relative strength index with Wilder's smoothing, 0 to 100 (TA-Lib's RSI)",
            ("period",),
            "field",
            lambda p: _core.WilderRelativeStrengthIndex(p),
            "period",
            pane="rsi",
            pane_title="RSI",
            levels=(30.0, 70.0),
            limits=(0.0, 100.0),
        ),
        _Kind(
            "atr",
            "Wilder's average true range (TA-Lib's ATR)",
            ("period",),
            "bar",
            lambda p: _core.WilderAverageTrueRange(p),
            "period",
            pane="range",
            pane_title="true range",
        ),
        _Kind(
            "macd",
            "MACD line, signal line and histogram of SMA-seeded averages (TA-Lib's MACD), e.g. macd:12,26,9",
            ("fast", "slow", "signal"),
            "field",
            _macd,
            "slow+signal-2",
            outputs=("", "_signal", "_histogram"),
            pane="macd",
            style="histogram",
            pane_title="MACD",
            levels=(0.0,),
        ),
        _Kind("min", "rolling minimum", ("period",), "field", lambda p: _tavrel.Minimum(p), "period-1"),
        _Kind("max", "rolling maximum", ("period",), "field", lambda p: _tavrel.Maximum(p), "period-1"),
        _Kind(
            "std",
            "population standard deviation",
            ("period",),
            "field",
            lambda p: _tavrel.StandardDeviation(p),
            "period-1",
            pane="std",
            pane_title="std. deviation",
        ),
        _Kind(
            "roc",
            "rate of change over period bars, as a fraction",
            ("period",),
            "field",
            lambda p: _tavrel.RateOfChange(p),
            "period",
            pane="roc",
            pane_title="rate of change",
            levels=(0.0,),
        ),
        _Kind(
            "tr",
            "true range of each bar",
            (),
            "bar",
            lambda: _tavrel.TrueRange(),
            "0",
            pane="range",
            style="faint",
            pane_title="true range",
        ),
        _Kind(
            "sharpe",
            "Sharpe ratio of the simple returns per bar (not annualised), rf per bar",
            ("period",),
            "return",
            _sharpe,
            # The first bar has no return, so the window is full a bar later.
            "period",
            pane="sharpe",
            optional=(("rf", 0.0),),
            pane_title="Sharpe ratio",
            levels=(0.0,),
        ),
        # The original classes under names that say how they differ from the standard ones.
        _Kind(
            "ema-first",
            "exponential moving average, alpha 2/(period+1), seeded with the first price",
            ("period",),
            "field",
            lambda p: _tavrel.ExponentialMovingAverage(p),
            "period-1",
        ),
        _Kind(
            "rsi-mean",
            "relative strength index, 0 to 100, from plain means of the last period's gains and losses"
            " (not Wilder's smoothing)",
            ("period",),
            "field",
            lambda p: _tavrel.RelativeStrengthIndex(p),
            "period",
            pane="rsi",
            pane_title="RSI",
            levels=(30.0, 70.0),
            limits=(0.0, 100.0),
        ),
        _Kind(
            "atr-ema",
            "average true range, exponential with alpha 2/(period+1) (not Wilder's 1/period)",
            ("period",),
            "bar",
            lambda p: _tavrel.AverageTrueRange(p),
            "period-1",
            pane="range",
            pane_title="true range",
        ),
        _Kind(
            "macd-first",
            "MACD line, signal line and histogram of averages seeded with the first price;"
            " fast period first, e.g. macd-first:12,26,9",
            ("fast", "slow", "signal"),
            "field",
            _macd_first,
            # The signal line averages the MACD line from when the slow average is warm.
            "slow+signal-2",
            outputs=("", "_signal", "_histogram"),
            pane="macd",
            column_order=(1, 0, 2),
            style="histogram",
            pane_title="MACD",
            levels=(0.0,),
        ),
        # The standard family: TA-Lib's definitions, blank through each class's lookback().
        _Kind(
            "wma",
            "linearly weighted moving average, weights 1 to period (TA-Lib's WMA)",
            ("period",),
            "field",
            lambda p: _core.WeightedMovingAverage(p),
            "period-1",
        ),
        _Kind(
            "dema",
            "double exponential moving average, SMA-seeded (TA-Lib's DEMA)",
            ("period",),
            "field",
            lambda p: _core.DoubleExponentialMovingAverage(p),
            "2*(period-1)",
        ),
        _Kind(
            "tema",
            "triple exponential moving average, SMA-seeded (TA-Lib's TEMA)",
            ("period",),
            "field",
            lambda p: _core.TripleExponentialMovingAverage(p),
            "3*(period-1)",
        ),
        _Kind(
            "bbands",
            "Bollinger Bands: upper, middle (SMA) and lower, deviations apart (TA-Lib's BBANDS)",
            ("period",),
            "field",
            _core.BollingerBands,
            "period-1",
            outputs=("_upper", "_middle", "_lower"),
            optional=(("deviations", 2.0),),
            style="band",
        ),
        _Kind(
            "rstddev",
            "population standard deviation, accurate on any stream (TA-Lib's STDDEV)",
            ("period",),
            "field",
            lambda p: _core.RollingStandardDeviation(p),
            "period-1",
            pane="std",
            pane_title="std. deviation",
        ),
        _Kind(
            "willr",
            "Williams %R, -100 to 0 (TA-Lib's WILLR)",
            ("period",),
            "bar",
            lambda p: _core.WilliamsPercentRange(p),
            "period-1",
            pane="willr",
            pane_title="Williams %R",
            levels=(-80.0, -20.0),
            limits=(-100.0, 0.0),
        ),
        _Kind(
            "stoch",
            "slow stochastic %K and %D, 0 to 100 (TA-Lib's STOCH with simple averages)",
            ("k_period", "k_smoothing", "d_period"),
            "bar",
            lambda k, s, d: _core.StochasticOscillator(k, s, d),
            "k_period+k_smoothing+d_period-3",
            outputs=("_k", "_d"),
            pane="stoch",
            pane_title="stochastic",
            levels=(20.0, 80.0),
            limits=(0.0, 100.0),
        ),
        _Kind(
            "cci",
            "commodity channel index (TA-Lib's CCI)",
            ("period",),
            "bar",
            lambda p: _core.CommodityChannelIndex(p),
            "period-1",
            pane="cci",
            pane_title="CCI",
            levels=(-100.0, 100.0),
        ),
        _Kind(
            "adx",
            "average directional index with +DI and -DI, 0 to 100 (TA-Lib's ADX, PLUS_DI, MINUS_DI)",
            ("period",),
            "bar",
            lambda p: _core.AverageDirectionalIndex(p),
            "2*period-1",
            outputs=("", "_plus_di", "_minus_di"),
            pane="adx",
            pane_title="ADX, DI",
            levels=(25.0,),
            limits=(0.0, 100.0),
        ),
        _Kind(
            "sar",
            "parabolic stop and reverse (TA-Lib's SAR)",
            (),
            "bar",
            _core.ParabolicSar,
            "1",
            optional=(("acceleration", 0.02), ("maximum", 0.2)),
            style="dots",
        ),
        _Kind(
            "aroon",
            "Aroon up and down, 0 to 100 (TA-Lib's AROON)",
            ("period",),
            "bar",
            lambda p: _core.Aroon(p),
            "period",
            outputs=("_up", "_down"),
            pane="aroon",
            pane_title="Aroon",
            levels=(30.0, 70.0),
            limits=(0.0, 100.0),
        ),
        _Kind(
            "obv",
            "on-balance volume (TA-Lib's OBV)",
            (),
            "bar",
            lambda: _core.OnBalanceVolume(),
            "0",
            pane="obv",
            pane_title="on-balance volume",
        ),
        _Kind(
            "ad",
            "accumulation/distribution line (TA-Lib's AD)",
            (),
            "bar",
            lambda: _core.AccumulationDistribution(),
            "0",
            pane="ad",
            pane_title="accumulation/distribution",
        ),
        _Kind(
            "mfi",
            "money flow index, 0 to 100 (TA-Lib's MFI)",
            ("period",),
            "bar",
            lambda p: _core.MoneyFlowIndex(p),
            "period",
            pane="mfi",
            pane_title="MFI",
            levels=(20.0, 80.0),
            limits=(0.0, 100.0),
        ),
        _Kind(
            "vwap",
            "volume-weighted average price of the whole series (one session)",
            (),
            "bar",
            lambda: _core.VolumeWeightedAveragePrice(),
            "0",
        ),
        _Kind(
            "donchian",
            "Donchian channels: highest high, midpoint and lowest low of period bars",
            ("period",),
            "bar",
            lambda p: _core.DonchianChannels(p),
            "period-1",
            outputs=("_upper", "_middle", "_lower"),
            style="band",
        ),
    )
}

# Earlier names of requests, still understood; their columns keep the name written.
ALIASES = {"wrsi": "rsi", "watr": "atr"}

STRATEGIES: dict[str, _Kind] = {
    kind.name: kind
    for kind in (
        _Kind(
            "sma-crossover",
            "simple moving average crossover",
            ("short", "long"),
            "field",
            lambda short, long: _tavrel.SimpleMovingAverageCrossover(short, long),
            "long-1",
            strategy=True,
        ),
        _Kind(
            "ema-crossover",
            "exponential moving average crossover",
            ("short", "long"),
            "field",
            lambda short, long: _tavrel.ExponentialMovingAverageCrossover(short, long),
            "long-1",
            strategy=True,
        ),
    )
}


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
        return int(eval(self.kind.warmup, {"__builtins__": {}}, dict(zip(self.kind.parameters, self.periods))))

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
            return tuple(_core.shape(target)[0])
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
