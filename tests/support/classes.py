"""The classes of `_tavrel` and of `tavrel._core`, one row each: the table that the tests,
the fuzzers, the leak checks, the benchmarks and the stub check read.

A row says what Python sees of a class: the native module it lives in, its constructor's
parameters (in order, with the kind of conversion each takes and an example value), what
`next` takes and returns, its other methods, and the facts the generic tests need. The
rows are in the order of `tavrel.__all__`: `_tavrel`'s (the market values, the indicators
alphabetically, then the strategies), then `tavrel._core`'s standard family
alphabetically. Adding a class to either extension means adding its row here; the tests
check the runtime and the stubs (python/_tavrel.pyi, python/tavrel/_core.pyi) against
this table.

Only the standard library and the native modules are used: the benchmarks import this
module too, also from the peers' own environment.
"""

from __future__ import annotations

import importlib
import math
from collections.abc import Callable
from dataclasses import dataclass

# How a constructor argument is converted.
PERIOD = "period"  # an integer through __index__, 0 to 2**64 - 1; zero is refused
SIZE = "size"  # an integer through __index__, 0 to 2**64 - 1
FLOAT = "float"  # anything the float protocol accepts
TYPE = "type"  # a moving average's type number (TA-Lib's MAType) through __index__; unknown ones are refused
# The type numbers known: 0 SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA, 8 T3, 9 HMA, 10 NONE,
# 12 ZLEMA, 13 RMA, 15 ALMA (TA-Lib 0.8's 11, each function's own default, and 14, VIDYA, are not taken).
AVERAGE_TYPES = (*range(11), 12, 13, 15)

# What `next` takes.
BAR = "bar"  # a Bar, and nothing else
FIELDS = "fields"  # the bar fields named by the row's `fields`, each a float
# (FLOAT: a price or observation, through the float protocol)

# What `next` returns.
TUPLE = "tuple"  # a tuple of floats, named by the row's `outputs`
SIGNAL = "signal"  # a new Signal object
# (FLOAT: one float)

# The native modules, and the module their classes report.
CORE_MODULE = "_tavrel"  # __module__ "builtins"
STANDARD_MODULE = "tavrel._core"  # __module__ "tavrel"


NO_DEFAULT = None

# The inputs a class of FIELDS may read beside a bar's fields, and the value the tests give
# each from the bar's close (a float, or an array of them): a moving average's period that
# wanders below and above any range of periods, fractional, NaN where the close is not finite.
OWN_FIELDS = {"period": lambda close: abs(close) % 37.0}


def field_value(name: str, fields: dict) -> object:
    """The input `name` of a bar whose fields are `fields` (a mapping by name)."""
    return fields[name] if name in fields else OWN_FIELDS[name](fields["close"])


def bar_field(bar: object, name: str) -> float:
    """The input `name` of a Bar, as a class of FIELDS is given it."""
    if name in OWN_FIELDS:
        return float(OWN_FIELDS[name](float(bar.close())))  # type: ignore[attr-defined]
    return float(getattr(bar, name)())




@dataclass(frozen=True)
class Parameter:
    name: str
    kind: str  # PERIOD, SIZE, TYPE or FLOAT
    example: object  # a typical value, the one the benchmarks use
    default: object = NO_DEFAULT  # the value it takes when not given (NO_DEFAULT: required)

    def __str__(self) -> str:
        """As the class's text signature writes it: `deviations=2.0`."""
        return self.name if self.default is NO_DEFAULT else f"{self.name}={self.default!r}"


@dataclass(frozen=True)
class NativeClass:
    name: str
    parameters: tuple[Parameter, ...] = ()
    input: str | None = None  # what `next` takes: FLOAT, BAR or FIELDS (None for values)
    result: str | None = None  # what `next` returns: FLOAT, TUPLE or SIGNAL
    fields: tuple[str, ...] = ()  # FIELDS: the bar fields `next` takes, in order
    outputs: tuple[str, ...] = ()  # TUPLE: the names of the results, in order
    # The standard family: how many inputs give NaN before the first number, from the
    # constructor's arguments (the value of `lookback()`); None: no warm-up NaN.
    lookback: Callable[..., int] | None = None
    module: str = CORE_MODULE
    queries: tuple[str, ...] = ()  # methods without arguments besides `reset`, e.g. `period`
    windowed: bool = False  # its periods size ring windows: bounded by the size limit, cost memory
    windowless: tuple[str, ...] = ()  # the periods of a windowed class that size no window
    # What one more unit of each period adds to a new object's snapshot, in the order of
    # `periods`; None: 8 bytes each if windowed (one ring slot), else 0. A monotonic queue
    # saves only its candidates, so a new one's snapshot does not grow with its period.
    # A callable instead gives the bytes the period's windows take, where they are not as
    # many slots as the period: the snapshot grows by its difference.
    snapshot_growth: tuple[int | Callable[[int], int], ...] | None = None
    increasing_periods: bool = False  # refuses a first period not less than the second one
    # Its refusal of the first two periods out of order, checked before a zero period.
    order_refusal: str = "Short period must be less than long period."
    # The largest period it takes where a larger one would overflow its counts or lookback
    # (windowed classes: the ring's limits apply instead).
    largest_period: int = 2**64 - 1
    # Test-only: the range of each output, (low, high) by output name (FLOAT: "value"), that
    # holds from any state a stream reaches over bars with low <= close <= high; NaN aside.
    # Absent where a stream of other bars leaves memory outside it (a high below the low, a
    # close outside the bar, a NaN close before an inverted bar): Stochastic, ADX, ATR.
    output_range: tuple[tuple[str, float, float], ...] = ()
    # Test-only: its results are indices counting every input, the NaNs before the first
    # number too (as TA-Lib counts over the array it is given), so those NaNs shift them; or
    # the names of those of its outputs that are.
    counts_inputs: bool | tuple[str, ...] = False
    reset_is_fresh: bool = True  # after `reset` it behaves as a new object built alike
    value: bool = False  # an immutable value (Bar, Signal): no `next`, no `reset`, only reads
    constructible: bool = True  # False: no constructor (Signal)
    members: tuple[str, ...] = ()  # public class attributes that are instances (Signal's)

    def __str__(self) -> str:
        return self.name  # the test id of a row

    @property
    def methods(self) -> tuple[str, ...]:
        """The public methods, in the order the stub lists them."""
        if self.value:
            return self.queries
        return ("next", "reset", *self.queries)

    @property
    def cls(self) -> type:
        """The class object."""
        return getattr(importlib.import_module(self.module), self.name)  # type: ignore[no-any-return]

    @property
    def type_module(self) -> str:
        """The class's `__module__`."""
        return "builtins" if self.module == CORE_MODULE else "tavrel"

    @property
    def next_parameters(self) -> tuple[str, ...]:
        """The parameter names of `next`."""
        return self.fields if self.input == FIELDS else ("input",)

    @property
    def public_names(self) -> set[str]:
        return {*self.methods, *self.members}

    @property
    def has_period(self) -> bool:
        return "period" in self.queries

    @property
    def parameter_names(self) -> list[str]:
        return [p.name for p in self.parameters]

    @property
    def periods(self) -> list[str]:
        return [p.name for p in self.parameters if p.kind == PERIOD]

    @property
    def text_signature(self) -> str | None:
        """The class's `__text_signature__`."""
        if not self.constructible:
            return None
        return "(" + ", ".join(map(str, self.parameters)) + ")"

    def step(self, obj: object, bar: object, x: float) -> object:
        """One call of `obj.next`: `bar` (a Bar) for a row of BAR, its named fields as floats
        for FIELDS, else `x`."""
        if self.input == BAR:
            return obj.next(bar)  # type: ignore[attr-defined]
        if self.input == FIELDS:
            return obj.next(*(bar_field(bar, f) for f in self.fields))  # type: ignore[attr-defined]
        return obj.next(x)  # type: ignore[attr-defined]

    def arguments(self, period: int | None = None) -> tuple:
        """The example arguments; `period` replaces the one period of a class that has one."""
        if period is None:
            return tuple(p.example for p in self.parameters)
        if len(self.periods) != 1:
            raise ValueError(f"{self.name} has {len(self.periods)} periods")
        return tuple(period if p.kind == PERIOD else p.example for p in self.parameters)

    def label(self, arguments: tuple | None = None) -> str:
        """How the benchmarks name an instance: `SimpleMovingAverage(14)`."""
        arguments = self.arguments() if arguments is None else arguments
        return f"{self.name}({', '.join(map(repr, arguments))})"


def average_lookback(period: int, kind: int) -> int:
    """MovingAverage(period, kind).lookback(), TA-Lib's MA's: a period of 1 copies its input."""
    if period == 1:
        return 0
    return {3: 2 * (period - 1), 4: 3 * (period - 1), 6: period, 7: 32, 8: 6 * (period - 1),
            9: period + math.isqrt(period) - 2, 10: 0, 12: (period - 1) // 2 + period - 1}.get(kind, period - 1)


# What only the tests know of each class, by name: the example value of each constructor
# parameter, in order, and the test-only facts of NativeClass. Everything else in a row
# (parameters and their kinds and defaults, what `next` takes and returns, the queries,
# the module, whether it is windowed) comes from the class's description, through
# `tavrel._core.descriptions()`.
TESTED: dict[str, dict] = {
    "Bar": dict(examples=(1.0, 2.0, 0.5, 1.5, 100)),
    "Signal": dict(members=("BUY", "SELL", "HOLD")),
    # Its reset keeps the previous close.
    "AverageTrueRange": dict(examples=(14,), reset_is_fresh=False),
    "ExponentialMovingAverage": dict(examples=(14,)),
    "Maximum": dict(examples=(14,)),
    "Minimum": dict(examples=(14,)),
    "MovingAverageConvergenceDivergence": dict(examples=(26, 12, 9)),
    "RateOfChange": dict(examples=(14,)),
    "RelativeStrengthIndex": dict(examples=(14,), output_range=(("value", 0.0, 100.0),)),
    "SharpeRatio": dict(examples=(14, 0.0)),
    "SimpleMovingAverage": dict(examples=(14,)),
    "StandardDeviation": dict(examples=(14,)),
    "TrueRange": dict(),
    "ExponentialMovingAverageCrossover": dict(examples=(12, 26), increasing_periods=True),
    "SimpleMovingAverageCrossover": dict(examples=(10, 30), increasing_periods=True),
    # The oscillators of a moving average type: their examples take type 0 (SMA), whose windows
    # grow with the periods.
    "AbsolutePriceOscillator": dict(examples=(12, 26, 0), lookback=lambda fast, slow, kind: max(fast, slow) - 1),
    "AcceleratorOscillator": dict(examples=(5, 34, 5),
                                  lookback=lambda fast, slow, signal: max(fast, slow) + signal - 2),
    "AccelerationBands": dict(examples=(20,), lookback=lambda period: period - 1, snapshot_growth=(24,)),
    "AccumulationDistribution": dict(lookback=lambda: 0),
    "ArnaudLegouxMovingAverage": dict(examples=(9, 6.0, 0.85), lookback=lambda period, sigma=6.0, offset=0.85: period - 1),
    "Aroon": dict(examples=(14,), lookback=lambda period: period, snapshot_growth=(0,),
                  output_range=(("up", 0.0, 100.0), ("down", 0.0, 100.0))),
    "AroonOscillator": dict(examples=(14,), lookback=lambda period: period, snapshot_growth=(0,),
                            output_range=(("value", -100.0, 100.0),)),
    "AverageDirectionalIndex": dict(examples=(14,), lookback=lambda period: min(2 * period - 1, 2**64 - 1)),
    "AverageDirectionalIndexRating": dict(examples=(14,), lookback=lambda period: 3 * period - 2),
    "AveragePrice": dict(lookback=lambda: 0),
    "AwesomeOscillator": dict(examples=(5, 34), lookback=lambda fast, slow: max(fast, slow) - 1),
    "BalanceOfPower": dict(lookback=lambda: 0),
    "Beta": dict(examples=(5,), lookback=lambda period: period, snapshot_growth=(16,)),
    "BollingerBands": dict(examples=(20, 2.0), lookback=lambda period, deviations: period - 1),
    "CenterOfGravityOscillator": dict(examples=(10,), lookback=lambda period: period - 1),
    "ChaikinOscillator": dict(examples=(3, 10), lookback=lambda fast, slow: max(fast, slow) - 1),
    "ChaikinVolatility": dict(examples=(10, 10), lookback=lambda period, change: period - 1 + change,
                              snapshot_growth=(0, 8), windowless=("period",)),
    "ChandeMomentumOscillator": dict(examples=(14,), lookback=lambda period: period, largest_period=2**64 - 2,
                                     output_range=(("value", -100.0, 100.0),)),
    "ChoppinessIndex": dict(examples=(14,), lookback=lambda period: period, snapshot_growth=(8,)),
    "CommodityChannelIndex": dict(examples=(14,), lookback=lambda period: period - 1),
    "CoppockCurve": dict(examples=(10, 11, 14), lookback=lambda wma, first, second: max(first, second) + wma - 1),
    "Correlation": dict(examples=(30,), lookback=lambda period: period - 1, snapshot_growth=(16,),
                        output_range=(("value", -1.0, 1.0),)),
    "CorrelationTrendIndicator": dict(examples=(20,), lookback=lambda period: period - 1, snapshot_growth=(16,),
                                      output_range=(("value", -1.0, 1.0),)),
    "DetrendedPriceOscillator": dict(examples=(20,), lookback=lambda period: max(period - 1, period // 2 + 1),
                                     snapshot_growth=(lambda period: 8 * (period + period // 2 + 1),)),
    "DirectionalMovementIndex": dict(examples=(14,), lookback=lambda period: period, largest_period=2**64 - 2),
    "DonchianChannels": dict(examples=(20,), lookback=lambda period: period - 1, snapshot_growth=(0,)),
    "DoubleExponentialMovingAverage": dict(examples=(14,), lookback=lambda period: 2 * (period - 1),
                                           largest_period=2**63),
    "EfficiencyRatio": dict(examples=(10,), lookback=lambda period: period, snapshot_growth=(16,),
                            output_range=(("value", 0.0, 1.0),)),
    "ExtendedMovingAverageConvergenceDivergence": dict(
        examples=(12, 0, 26, 0, 9, 0),
        lookback=lambda fast, fast_type, slow, slow_type, signal, signal_type: max(fast, slow) + signal - 2),
    "ExtendedParabolicSar": dict(examples=(0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2), lookback=lambda *rates: 1),
    "FastStochasticOscillator": dict(examples=(5, 3), lookback=lambda k_period, d_period: k_period + d_period - 2,
                                     snapshot_growth=(0, 8)),
    "FixedMovingAverageConvergenceDivergence": dict(examples=(9,), lookback=lambda signal: 24 + signal,
                                                    largest_period=2**64 - 1 - 24),
    "ForecastOscillator": dict(examples=(5,), lookback=lambda period: period),
    "HilbertDominantCyclePeriod": dict(lookback=lambda: 32),
    "HilbertDominantCyclePhase": dict(lookback=lambda: 63),
    "HilbertPhasor": dict(lookback=lambda: 32),
    "HilbertSineWave": dict(lookback=lambda: 63, output_range=(("sine", -1.0, 1.0), ("lead_sine", -1.0, 1.0))),
    "HilbertTrendMode": dict(lookback=lambda: 63, output_range=(("value", 0.0, 1.0),)),
    "HilbertTrendline": dict(lookback=lambda: 63),
    "InternalBarStrength": dict(lookback=lambda: 0, output_range=(("value", 0.0, 1.0),)),
    "HullMovingAverage": dict(examples=(20,), lookback=lambda period: period + math.isqrt(period) - 2,
                              snapshot_growth=(lambda period: 8 * (period // 2 + period + math.isqrt(period)),)),
    "KaufmanAdaptiveMovingAverage": dict(examples=(30,), lookback=lambda period: 0 if period == 1 else period,
                                         snapshot_growth=(16,)),
    "KeltnerChannels": dict(examples=(20, 10, 2.0), lookback=lambda period, atr_period, multiplier=2.0: max(period - 1, atr_period),
                            largest_period=2**64 - 2),
    "KlingerVolumeOscillator": dict(examples=(34, 55, 13), lookback=lambda fast, slow, signal: max(fast, slow, signal),
                                    largest_period=2**64 - 2),
    "LinearRegression": dict(examples=(14,), lookback=lambda period: period - 1),
    "LinearRegressionAngle": dict(examples=(14,), lookback=lambda period: period - 1,
                                  output_range=(("value", -90.0, 90.0),)),
    "LinearRegressionIntercept": dict(examples=(14,), lookback=lambda period: period - 1),
    "LinearRegressionSlope": dict(examples=(14,), lookback=lambda period: period - 1),
    "McGinleyDynamic": dict(examples=(14,), lookback=lambda period: period - 1),
    "MedianPrice": dict(lookback=lambda: 0),
    "MesaAdaptiveMovingAverage": dict(examples=(0.5, 0.05), lookback=lambda fast_limit, slow_limit: 32),
    "MinusDirectionalMovement": dict(examples=(14,), lookback=lambda period: max(period - 1, 1),
                                     largest_period=2**64 - 2),
    "Momentum": dict(examples=(10,), lookback=lambda period: period),
    "MoneyFlowIndex": dict(examples=(14,), lookback=lambda period: period, snapshot_growth=(16,),
                           output_range=(("value", 0.0, 100.0),)),
    "MovingAverage": dict(examples=(30, 0), lookback=lambda period, average_type: period - 1),
    "NormalizedAverageTrueRange": dict(examples=(14,), lookback=lambda period: period, largest_period=2**64 - 2),
    "OnBalanceVolume": dict(lookback=lambda: 0),
    "ParabolicSar": dict(examples=(0.02, 0.2), lookback=lambda acceleration, maximum: 1),
    "PercentagePriceOscillator": dict(examples=(12, 26, 0), lookback=lambda fast, slow, kind: max(fast, slow) - 1),
    "PlusDirectionalMovement": dict(examples=(14,), lookback=lambda period: max(period - 1, 1),
                                    largest_period=2**64 - 2),
    "Qstick": dict(examples=(10,), lookback=lambda period: period - 1),
    "RateOfChangeFraction": dict(examples=(10,), lookback=lambda period: period),
    "RateOfChangePercent": dict(examples=(10,), lookback=lambda period: period),
    "RateOfChangeRatio": dict(examples=(10,), lookback=lambda period: period),
    "RateOfChangeRatioPercent": dict(examples=(10,), lookback=lambda period: period),
    "RefinedRelativeVolatilityIndex": dict(examples=(14, 10), lookback=lambda period, deviation: period + deviation - 2,
                                           snapshot_growth=(0, 16), windowless=("period",), output_range=(("value", 0.0, 100.0),)),
    "RelativeVolatilityIndex": dict(examples=(14, 10), lookback=lambda period, deviation: period + deviation - 2,
                                    snapshot_growth=(0, 8), windowless=("period",), output_range=(("value", 0.0, 100.0),)),
    "RogersSatchellVolatility": dict(examples=(10, 252.0), lookback=lambda period, annualization=252.0: period - 1),
    "RollingExtremeIndices": dict(examples=(30,), lookback=lambda period: period - 1, snapshot_growth=(0,),
                                 counts_inputs=True),
    "RollingExtremes": dict(examples=(30,), lookback=lambda period: period - 1, snapshot_growth=(0,)),
    "RollingMaximumIndex": dict(examples=(30,), lookback=lambda period: period - 1, snapshot_growth=(0,),
                               counts_inputs=True),
    "RollingMidpoint": dict(examples=(14,), lookback=lambda period: period - 1, snapshot_growth=(0,)),
    "RollingMidpointPrice": dict(examples=(14,), lookback=lambda period: period - 1, snapshot_growth=(0,)),
    "RollingMinimumIndex": dict(examples=(30,), lookback=lambda period: period - 1, snapshot_growth=(0,),
                               counts_inputs=True),
    "RollingStandardDeviation": dict(examples=(14,), lookback=lambda period: period - 1),
    "RollingSum": dict(examples=(30,), lookback=lambda period: period - 1),
    "RollingVariance": dict(examples=(14,), lookback=lambda period: period - 1),
    "SqueezeMomentum": dict(examples=(20, 2.0, 20, 2.0, 1.5, 1.0),
                            lookback=lambda bb, deviations, kc, wide=2.0, normal=1.5, narrow=1.0: max(2 * (kc - 1), bb - 1, kc),
                            snapshot_growth=(8, 32), largest_period=(2**64 - 1) // 2,
                            output_range=(("squeeze", -1.0, 3.0),)),
    "StandardExponentialMovingAverage": dict(examples=(14,), lookback=lambda period: period - 1),
    "StandardMovingAverageConvergenceDivergence": dict(
        examples=(12, 26, 9), lookback=lambda fast, slow, signal: slow + signal - 2, increasing_periods=True,
        order_refusal="fast must be less than slow.", largest_period=2**63),
    "StandardTrueRange": dict(lookback=lambda: 1),
    "StochasticOscillator": dict(
        examples=(14, 3, 3), lookback=lambda k_period, k_smoothing, d_period: k_period + k_smoothing + d_period - 3,
        snapshot_growth=(0, 8, 8)),
    "StochasticRelativeStrengthIndex": dict(
        examples=(14, 5, 3, 0), lookback=lambda period, k_period, d_period, d_type: period + k_period + d_period - 2,
        snapshot_growth=(0, 0, 8), output_range=(("k", 0.0, 100.0),), windowless=("period",)),
    "TillsonMovingAverage": dict(examples=(5, 0.7), lookback=lambda period, vfactor=0.7: 6 * (period - 1),
                                 largest_period=(2**64 - 1) // 6 + 1),
    "TimeSeriesForecast": dict(examples=(14,), lookback=lambda period: period - 1),
    "TriangularMovingAverage": dict(examples=(30,), lookback=lambda period: period - 1),
    "TripleExponentialMovingAverage": dict(examples=(14,), lookback=lambda period: 3 * (period - 1),
                                           largest_period=(2**64 - 1) // 3 + 1),
    "TripleExponentialRateOfChange": dict(examples=(30,), lookback=lambda period: 3 * (period - 1) + 1,
                                          largest_period=(2**64 - 1) // 3),
    "TrueStrengthIndex": dict(examples=(25, 13), lookback=lambda first, second: first + second - 1,
                              largest_period=2**63),
    "TypicalPrice": dict(lookback=lambda: 0),
    "UltimateOscillator": dict(examples=(7, 14, 28), lookback=lambda short, medium, long: max(short, medium, long),
                               snapshot_growth=(0, 0, 16)),
    "UnsmoothedChandeMomentumOscillator": dict(examples=(14,), lookback=lambda period: period,
                                               snapshot_growth=(16,)),
    "VerticalHorizontalFilter": dict(examples=(28,), lookback=lambda period: period, snapshot_growth=(8,)),
    # Its snapshot holds an SMA per period from the minimum to the maximum (40 bytes and a slot
    # per unit of its period each): 5 more on the minimum drop those of 2 to 6, 5 more on the
    # maximum add those of 31 to 35.
    "VariablePeriodMovingAverage": dict(
        examples=(2, 30, 0), lookback=lambda minimum, maximum, kind=0: average_lookback(maximum, kind),
        increasing_periods=True, order_refusal="minimum_period must not be greater than maximum_period.",
        snapshot_growth=(-(40 + 8 * 4), 40 + 8 * 33)),
    "VolumeWeightedAveragePrice": dict(lookback=lambda: 0),
    "VortexIndicator": dict(examples=(14,), lookback=lambda period: period, snapshot_growth=(24,)),
    "VolumeWeightedMovingAverage": dict(examples=(30,), lookback=lambda period: period - 1, snapshot_growth=(16,)),
    "WeightedClosePrice": dict(lookback=lambda: 0),
    "WeightedMovingAverage": dict(examples=(14,), lookback=lambda period: period - 1),
    "WilderAverageTrueRange": dict(examples=(14,), lookback=lambda period: period, largest_period=2**64 - 2),
    "WilderMovingAverage": dict(examples=(30,), lookback=lambda period: period - 1),
    "WilderRelativeStrengthIndex": dict(examples=(14,), lookback=lambda period: period, largest_period=2**64 - 2,
                                        output_range=(("value", 0.0, 100.0),)),
    "TrueRangeChoppinessIndex": dict(examples=(14,), lookback=lambda period: period, snapshot_growth=(8,)),
    "DerivativeOscillator": dict(examples=(14, 5, 3, 9), lookback=lambda period, first, second, signal: period + first
                                 + second + signal - 3, snapshot_growth=(0, 0, 0, 8),
                                 largest_period=(2**64 - 1) // 4,
                                 windowless=("period", "first_period", "second_period")),
    "ConnorsRelativeStrengthIndex": dict(examples=(3, 2, 100),
                                         lookback=lambda period, streak, rank: max(period, streak + 1, rank + 1),
                                         snapshot_growth=(0, 0, 8), largest_period=2**64 - 2,
                                         windowless=("period", "streak_period"), output_range=(("value", 0.0, 100.0),)),
    "WilliamsFractal": dict(examples=(2, 2), lookback=lambda leftbars, rightbars: leftbars + rightbars,
                            snapshot_growth=(0, 0),
                            output_range=(("swinghigh", 0.0, 100.0), ("swinglow", 0.0, 100.0))),
    "WilliamsPercentRange": dict(examples=(14,), lookback=lambda period: period - 1, snapshot_growth=(0,),
                                 output_range=(("value", -100.0, 0.0),)),
    # The volume and band indicators of TA-Lib 0.8, Heikin-Ashi and the mass index.
    "AverageAbsoluteDeviation": dict(examples=(14,), lookback=lambda period: period - 1),
    "AverageDayRange": dict(examples=(14,), lookback=lambda period: period - 1),
    "BollingerBandWidth": dict(examples=(20, 2.0, 2.0, 0),
                               lookback=lambda period, up=2.0, down=2.0, kind=0: period - 1,
                               snapshot_growth=(16,)),
    "BollingerPercentB": dict(examples=(20, 2.0, 2.0, 0),
                              lookback=lambda period, up=2.0, down=2.0, kind=0: period - 1,
                              snapshot_growth=(16,)),
    "ChaikinMoneyFlow": dict(examples=(20,), lookback=lambda period: period - 1, snapshot_growth=(16,)),
    "CumulativeSum": dict(lookback=lambda: 0),
    "EaseOfMovement": dict(examples=(14, 10000.0), lookback=lambda period, divisor=10000.0: period),
    "ElderForceIndex": dict(examples=(13,), lookback=lambda period: period),
    "HeikinAshi": dict(lookback=lambda: 0),
    "MassIndex": dict(examples=(9, 25), lookback=lambda fast, slow: 2 * (fast - 1) + slow - 1,
                      snapshot_growth=(0, 8), largest_period=(2**64 - 1) // 4, windowless=("fast_period",)),
    "NegativeVolumeIndex": dict(lookback=lambda: 0),
    "PercentageVolumeOscillator": dict(examples=(12, 26, 0), lookback=lambda fast, slow, kind: max(fast, slow) - 1),
    "PositiveVolumeIndex": dict(lookback=lambda: 0),
    "PriceVolumeTrend": dict(lookback=lambda: 0),
    "ZeroLagExponentialMovingAverage": dict(examples=(30,), lookback=lambda period: (period - 1) // 2 + period - 1,
                                            snapshot_growth=(lambda period: 8 * ((period - 1) // 2),)),
    # Wilder's swing indices, Williams' accumulation/distribution, the intraday momentum index, the
    # choppiness index of the true range box, Connors' RSI and the derivative oscillator.
    "WilderSwingIndex": dict(examples=(3.0,), lookback=lambda limit_move=3.0: 1),
    "WilderAccumulativeSwingIndex": dict(examples=(3.0,), lookback=lambda limit_move=3.0: 0),
    "WilliamsAccumulationDistribution": dict(lookback=lambda: 0),
    "IntradayMomentumIndex": dict(examples=(14,), lookback=lambda period: period - 1, snapshot_growth=(16,),
                                  output_range=(("value", 0.0, 100.0),)),
    # Its pivot indices count every bar, the NaN bars before the first number too.
    "ZigZag": dict(examples=(5.0, 1), lookback=lambda sensitivity, mintrendlength: mintrendlength,
                   counts_inputs=("pivotidx",),
                   output_range=(("trend", -1.0, 1.0),)),
    # The trend and stop studies of TA-Lib 0.8: SuperTrend, Chande and Kroll's stops, Ichimoku's lines,
    # the KDJ stochastic and the premier stochastic oscillator.
    "ChandeKrollStop": dict(examples=(10, 1.0, 9), lookback=lambda period, multiplier=1.0, stop_period=9: period + stop_period - 1,
                            snapshot_growth=(0, 0)),
    "IchimokuKinkoHyo": dict(examples=(9, 26, 52), lookback=lambda tenkan, kijun, senkou_b: max(tenkan, kijun, senkou_b) - 1,
                             snapshot_growth=(0, 0, 0)),
    "PremierStochasticOscillator": dict(examples=(8, 5), lookback=lambda k_period, ema_period: k_period + 2 * ema_period - 3,
                                        snapshot_growth=(0, 0), windowless=("ema_period",),
                                        largest_period=(2**64 - 1) // 3 + 1,
                                        output_range=(("value", -1.0, 1.0),)),
    "KdjStochasticOscillator": dict(
        examples=(9, 3, 13, 3, 13),
        lookback=lambda k_period, k_smoothing, k_type, d_period, d_type: (
            k_period - 1 + average_lookback(k_smoothing, k_type) + average_lookback(d_period, d_type)),
        # Its examples smooth with Wilder's averages (type 13), which keep no window.
        snapshot_growth=(0, 0, 0), windowless=("k_smoothing", "d_period"), largest_period=(2**64 - 1) // 13 + 1),
    "SuperTrend": dict(examples=(10, 3.0), lookback=lambda period, multiplier=3.0: period,
                       largest_period=2**64 - 2),
    # Ehlers' Swiss Army Knife filters, his fractal adaptive average and Chande's VIDYA.
    "BandPassFilter": dict(examples=(20, 0.1), lookback=lambda period, delta=0.1: 0),
    "ButterworthFilter": dict(examples=(20,), lookback=lambda period: 0),
    "FractalAdaptiveMovingAverage": dict(examples=(16,), lookback=lambda period: 2 * ((period + 1) // 2),
                                         snapshot_growth=(lambda period: 16 * ((period + 1) // 2),)),
    "GaussianFilter": dict(examples=(20,), lookback=lambda period: 0),
    "HighPassFilter": dict(examples=(20,), lookback=lambda period: 0),
    "TwoPoleHighPassFilter": dict(examples=(20,), lookback=lambda period: 0),
    "VariableIndexDynamicAverage": dict(examples=(12, 9), lookback=lambda period, cmo_period: 0 if period == 1 else cmo_period,
                                        snapshot_growth=(0, 16), windowless=("period",)),
    # The momentum studies of TA-Lib 0.8: Elder ray, Fisher, KST, SMI, STC, WaveTrend.
    "ElderRayIndex": dict(examples=(13,), lookback=lambda period: period - 1),
    "FisherTransform": dict(examples=(10,), lookback=lambda period: period - 1, snapshot_growth=(0,),
                            output_range=(("fisher", -7.61, 7.61), ("trigger", -7.61, 7.61))),
    "KnowSureThing": dict(examples=(10, 15, 20, 30, 10, 10, 10, 15, 9),
                          lookback=lambda r1, r2, r3, r4, m1, m2, m3, m4, signal: max(
                              r1 + m1, r2 + m2, r3 + m3, r4 + m4) + signal - 2),
    "ExtendedKnowSureThing": dict(
        examples=(10, 15, 20, 30, 10, 10, 10, 15, 9, 0, 0),
        lookback=lambda r1, r2, r3, r4, m1, m2, m3, m4, signal, kind=0, signal_kind=0: max(
            r + average_lookback(m, kind) for r, m in ((r1, m1), (r2, m2), (r3, m3), (r4, m4)))
        + average_lookback(signal, signal_kind)),
    "SchaffTrendCycle": dict(examples=(23, 50, 10),
                             lookback=lambda fast, slow, cycle: max(fast, slow) - 1 + 2 * (cycle - 1),
                             snapshot_growth=(0, 0, 0), windowless=("fast_period", "slow_period"),
                             output_range=(("value", 0.0, 100.0),)),
    "StochasticMomentumIndex": dict(
        examples=(13, 2, 25, 9), lookback=lambda period, fast, slow, signal: period + fast + slow + signal - 4,
        snapshot_growth=(0, 0, 0, 0), windowless=("fast_period", "slow_period", "signal_period"),
        largest_period=(2**64 - 1) // 4),
    "WaveTrendOscillator": dict(examples=(10, 21, 4),
                                lookback=lambda channel, average, signal: 2 * (channel - 1) + average + signal - 2,
                                snapshot_growth=(0, 0, 8), windowless=("channel_period", "average_period"),
                                largest_period=(2**64 - 1) // 4),
    # The volume and rolling order statistics of TA-Lib 0.8.
    "MarketFacilitationIndex": dict(lookback=lambda: 0),
    "RelativeVolume": dict(examples=(20,), lookback=lambda period: period),
    "RollingKurtosis": dict(examples=(30,), lookback=lambda period: max(period, 4) - 1),
    "RollingMedian": dict(examples=(30,), lookback=lambda period: period - 1),
    "RollingPercentile": dict(examples=(100, 50.0), lookback=lambda period, percentile=50.0: period - 1),
    "RollingPercentRank": dict(examples=(100,), lookback=lambda period: period, output_range=(("value", 0.0, 100.0),)),
}

_INPUTS = {"float": FLOAT, "bar": BAR, "fields": FIELDS, None: None}
_RESULTS = {"float": FLOAT, "tuple": TUPLE, "signal": SIGNAL, None: None}


def _row(described: dict) -> NativeClass:
    """A class's row: its description's facts, and the tests' own."""
    facts = dict(TESTED[described["name"]])
    examples = facts.pop("examples", ())
    if len(examples) != len(described["parameters"]):
        raise ValueError(f"{described['name']}: {len(examples)} examples for {len(described['parameters'])} parameters")
    parameters = tuple(
        Parameter(
            name,
            FLOAT if kind == "float" else TYPE if kind == "type" else SIZE if described["immutable"] else PERIOD,
            example,
            default[0] if default else NO_DEFAULT,
        )
        for (name, kind, *default), example in zip(described["parameters"], examples)
    )
    return NativeClass(
        described["name"],
        parameters,
        input=_INPUTS[described["input"]],
        result=_RESULTS[described["result"]],
        fields=tuple(described["fields"]),
        outputs=tuple(described["outputs"]),
        module=described["module"],
        queries=tuple(name for name, _ in described["queries"]),
        windowed=described["windowed"],
        value=described["immutable"],
        constructible=described["constructible"],
        **facts,
    )


def _descriptions() -> list[dict]:
    # By the module's name: the benchmarks read this table also from the peers'
    # environments, which see only the modules under test and the package.
    return importlib.import_module(STANDARD_MODULE).descriptions()  # type: ignore[no-any-return]


CLASSES = tuple(_row(described) for described in _descriptions())

BY_NAME = {row.name: row for row in CLASSES}
NAMES = [row.name for row in CLASSES]


def names_in(module: str) -> list[str]:
    """The names of one native module's classes, in the order of its __all__."""
    return [row.name for row in CLASSES if row.module == module]



def where(**facts) -> list[NativeClass]:
    """The rows whose attributes have the given values, e.g. where(windowed=True)."""
    return [row for row in CLASSES if all(getattr(row, k) == v for k, v in facts.items())]


# The classes that are fed: they have `next` and `reset`.
STREAMING = [row for row in CLASSES if row.input is not None]
