"""What can be computed: the catalogue of indicators and strategies.

A request (tavrel._requests) is written ``NAME[:P1,P2,...][@FIELD]``, for
example ``sma:20``, ``macd:12,26,9``, ``max:20@high`` or
``sma-crossover:10,30``. Each kind of request is one row of
a table that says what it feeds its object (one price field per bar, the bar
fields the class reads, or the simple return of a price field), which columns
it writes, and in which chart pane and how it is drawn.
"""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass
from typing import Literal

import _tavrel
import _tavrel_native

Feed = Literal["field", "bar", "return"]
Style = Literal["line", "faint", "dots", "band", "histogram"]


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


def _macd(fast: int, slow: int, signal: int) -> _tavrel_native.StandardMovingAverageConvergenceDivergence:
    _check_macd_order("macd", fast, slow)
    return _tavrel_native.StandardMovingAverageConvergenceDivergence(fast, slow, signal)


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
            lambda p: _tavrel_native.StandardExponentialMovingAverage(p),
            "period-1",
        ),
        _Kind(
            "rsi",
            "relative strength index with Wilder's smoothing, 0 to 100 (TA-Lib's RSI)",
            ("period",),
            "field",
            lambda p: _tavrel_native.WilderRelativeStrengthIndex(p),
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
            lambda p: _tavrel_native.WilderAverageTrueRange(p),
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
            lambda p: _tavrel_native.WeightedMovingAverage(p),
            "period-1",
        ),
        _Kind(
            "dema",
            "double exponential moving average, SMA-seeded (TA-Lib's DEMA)",
            ("period",),
            "field",
            lambda p: _tavrel_native.DoubleExponentialMovingAverage(p),
            "2*(period-1)",
        ),
        _Kind(
            "tema",
            "triple exponential moving average, SMA-seeded (TA-Lib's TEMA)",
            ("period",),
            "field",
            lambda p: _tavrel_native.TripleExponentialMovingAverage(p),
            "3*(period-1)",
        ),
        _Kind(
            "bbands",
            "Bollinger Bands: upper, middle (SMA) and lower, deviations apart (TA-Lib's BBANDS)",
            ("period",),
            "field",
            _tavrel_native.BollingerBands,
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
            lambda p: _tavrel_native.RollingStandardDeviation(p),
            "period-1",
            pane="std",
            pane_title="std. deviation",
        ),
        _Kind(
            "willr",
            "Williams %R, -100 to 0 (TA-Lib's WILLR)",
            ("period",),
            "bar",
            lambda p: _tavrel_native.WilliamsPercentRange(p),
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
            lambda k, s, d: _tavrel_native.StochasticOscillator(k, s, d),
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
            lambda p: _tavrel_native.CommodityChannelIndex(p),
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
            lambda p: _tavrel_native.AverageDirectionalIndex(p),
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
            _tavrel_native.ParabolicSar,
            "1",
            optional=(("acceleration", 0.02), ("maximum", 0.2)),
            style="dots",
        ),
        _Kind(
            "aroon",
            "Aroon up and down, 0 to 100 (TA-Lib's AROON)",
            ("period",),
            "bar",
            lambda p: _tavrel_native.Aroon(p),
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
            lambda: _tavrel_native.OnBalanceVolume(),
            "0",
            pane="obv",
            pane_title="on-balance volume",
        ),
        _Kind(
            "ad",
            "accumulation/distribution line (TA-Lib's AD)",
            (),
            "bar",
            lambda: _tavrel_native.AccumulationDistribution(),
            "0",
            pane="ad",
            pane_title="accumulation/distribution",
        ),
        _Kind(
            "mfi",
            "money flow index, 0 to 100 (TA-Lib's MFI)",
            ("period",),
            "bar",
            lambda p: _tavrel_native.MoneyFlowIndex(p),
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
            lambda: _tavrel_native.VolumeWeightedAveragePrice(),
            "0",
        ),
        _Kind(
            "donchian",
            "Donchian channels: highest high, midpoint and lowest low of period bars",
            ("period",),
            "bar",
            lambda p: _tavrel_native.DonchianChannels(p),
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
