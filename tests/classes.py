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

Only the standard library is used: the benchmarks import this module too, also from the
peers' own environment.
"""

from __future__ import annotations

import importlib
from collections.abc import Callable
from dataclasses import dataclass

# How a constructor argument is converted.
PERIOD = "period"  # an integer through __index__, 0 to 2**64 - 1; zero is refused
SIZE = "size"  # an integer through __index__, 0 to 2**64 - 1
FLOAT = "float"  # anything the float protocol accepts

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


@dataclass(frozen=True)
class Parameter:
    name: str
    kind: str  # PERIOD, SIZE or FLOAT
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
    # What one more unit of each period adds to a new object's snapshot, in the order of
    # `periods`; None: 8 bytes each if windowed (one ring slot), else 0. A monotonic queue
    # saves only its candidates, so a new one's snapshot does not grow with its period.
    snapshot_growth: tuple[int, ...] | None = None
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
            return obj.next(*(float(getattr(bar, f)()) for f in self.fields))  # type: ignore[attr-defined]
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


# The one parameter of most indicators.
ONE_PERIOD = (Parameter("period", PERIOD, 14),)

def _standard_queries(parameters: tuple[Parameter, ...]) -> tuple[str, ...]:
    """A standard class's queries: period() where it has a parameter of that name, and lookback()."""
    return ("period", "lookback") if any(p.name == "period" for p in parameters) else ("lookback",)


CLASSES = (
    NativeClass(
        "Bar",
        (Parameter("open", FLOAT, 1.0), Parameter("high", FLOAT, 2.0), Parameter("low", FLOAT, 0.5),
         Parameter("close", FLOAT, 1.5), Parameter("volume", SIZE, 100)),
        queries=("open", "high", "low", "close", "volume"), value=True,
    ),
    NativeClass("Signal", value=True, constructible=False, members=("BUY", "SELL", "HOLD")),
    # Its reset keeps the previous close.
    NativeClass("AverageTrueRange", ONE_PERIOD, input=BAR, result=FLOAT, queries=("period",),
                reset_is_fresh=False),
    NativeClass("ExponentialMovingAverage", ONE_PERIOD, input=FLOAT, result=FLOAT, queries=("period",)),
    NativeClass("Maximum", ONE_PERIOD, input=FLOAT, result=FLOAT, queries=("period", "find_max_index"),
                windowed=True),
    NativeClass("Minimum", ONE_PERIOD, input=FLOAT, result=FLOAT, queries=("period", "find_min_index"),
                windowed=True),
    NativeClass(
        "MovingAverageConvergenceDivergence",
        (Parameter("long_period", PERIOD, 26), Parameter("short_period", PERIOD, 12),
         Parameter("signal_period", PERIOD, 9)),
        input=FLOAT, result=TUPLE, outputs=("macd", "signal", "histogram"),
    ),
    NativeClass("RateOfChange", ONE_PERIOD, input=FLOAT, result=FLOAT, queries=("period",), windowed=True),
    NativeClass("RelativeStrengthIndex", ONE_PERIOD, input=FLOAT, result=FLOAT, queries=("period",),
                windowed=True, output_range=(("value", 0.0, 100.0),)),
    NativeClass("SharpeRatio", (Parameter("period", PERIOD, 14), Parameter("rf", FLOAT, 0.0)),
                input=FLOAT, result=FLOAT, queries=("period",), windowed=True),
    NativeClass("SimpleMovingAverage", ONE_PERIOD, input=FLOAT, result=FLOAT, queries=("period",),
                windowed=True),
    NativeClass("StandardDeviation", ONE_PERIOD, input=FLOAT, result=FLOAT, queries=("period",),
                windowed=True),
    NativeClass("TrueRange", input=BAR, result=FLOAT),
    NativeClass(
        "ExponentialMovingAverageCrossover",
        (Parameter("short_period", PERIOD, 12), Parameter("long_period", PERIOD, 26)),
        input=FLOAT, result=SIGNAL, increasing_periods=True,
    ),
    NativeClass(
        "SimpleMovingAverageCrossover",
        (Parameter("short_period", PERIOD, 10), Parameter("long_period", PERIOD, 30)),
        input=FLOAT, result=SIGNAL, increasing_periods=True, windowed=True,
    ),
    *(
        NativeClass(name, parameters, module=STANDARD_MODULE, queries=_standard_queries(parameters), **facts)
        for name, parameters, facts in (
            ("AccumulationDistribution", (),
             dict(input=FIELDS, fields=("high", "low", "close", "volume"), result=FLOAT, lookback=lambda: 0)),
            ("Aroon", ONE_PERIOD,
             dict(input=FIELDS, fields=("high", "low"), result=TUPLE, outputs=("up", "down"),
                  lookback=lambda period: period, windowed=True, snapshot_growth=(0,),
                  output_range=(("up", 0.0, 100.0), ("down", 0.0, 100.0)))),
            ("AverageDirectionalIndex", ONE_PERIOD,
             dict(input=FIELDS, fields=("high", "low", "close"), result=TUPLE,
                  outputs=("adx", "plus_di", "minus_di"), lookback=lambda period: min(2 * period - 1, 2**64 - 1))),
            ("BollingerBands", (Parameter("period", PERIOD, 20), Parameter("deviations", FLOAT, 2.0, default=2.0)),
             dict(input=FLOAT, result=TUPLE, outputs=("upper", "middle", "lower"),
                  lookback=lambda period, deviations: period - 1, windowed=True)),
            ("CommodityChannelIndex", ONE_PERIOD,
             dict(input=FIELDS, fields=("high", "low", "close"), result=FLOAT,
                  lookback=lambda period: period - 1, windowed=True)),
            ("DonchianChannels", (Parameter("period", PERIOD, 20),),
             dict(input=FIELDS, fields=("high", "low"), result=TUPLE, outputs=("upper", "middle", "lower"),
                  lookback=lambda period: period - 1, windowed=True, snapshot_growth=(0,))),
            ("DoubleExponentialMovingAverage", ONE_PERIOD,
             dict(input=FLOAT, result=FLOAT, lookback=lambda period: 2 * (period - 1), largest_period=2**63)),
            ("MoneyFlowIndex", ONE_PERIOD,
             dict(input=FIELDS, fields=("high", "low", "close", "volume"), result=FLOAT,
                  lookback=lambda period: period, windowed=True, snapshot_growth=(16,),
                  output_range=(("value", 0.0, 100.0),))),
            ("OnBalanceVolume", (),
             dict(input=FIELDS, fields=("close", "volume"), result=FLOAT, lookback=lambda: 0)),
            ("ParabolicSar",
             (Parameter("acceleration", FLOAT, 0.02, default=0.02), Parameter("maximum", FLOAT, 0.2, default=0.2)),
             dict(input=FIELDS, fields=("high", "low"), result=FLOAT, lookback=lambda acceleration, maximum: 1)),
            ("RollingStandardDeviation", ONE_PERIOD,
             dict(input=FLOAT, result=FLOAT, lookback=lambda period: period - 1, windowed=True)),
            ("StandardExponentialMovingAverage", ONE_PERIOD,
             dict(input=FLOAT, result=FLOAT, lookback=lambda period: period - 1)),
            ("StandardMovingAverageConvergenceDivergence",
             (Parameter("fast", PERIOD, 12, default=12), Parameter("slow", PERIOD, 26, default=26),
              Parameter("signal", PERIOD, 9, default=9)),
             dict(input=FLOAT, result=TUPLE, outputs=("macd", "signal", "histogram"),
                  lookback=lambda fast, slow, signal: slow + signal - 2, increasing_periods=True,
                  order_refusal="fast must be less than slow.",
                  largest_period=2**63)),
            ("StochasticOscillator",
             (Parameter("k_period", PERIOD, 14), Parameter("k_smoothing", PERIOD, 3), Parameter("d_period", PERIOD, 3)),
             dict(input=FIELDS, fields=("high", "low", "close"), result=TUPLE, outputs=("k", "d"),
                  lookback=lambda k_period, k_smoothing, d_period: k_period + k_smoothing + d_period - 3,
                  windowed=True, snapshot_growth=(0, 8, 8))),
            ("TripleExponentialMovingAverage", ONE_PERIOD,
             dict(input=FLOAT, result=FLOAT, lookback=lambda period: 3 * (period - 1),
                  largest_period=(2**64 - 1) // 3 + 1)),
            ("VolumeWeightedAveragePrice", (),
             dict(input=FIELDS, fields=("high", "low", "close", "volume"), result=FLOAT, lookback=lambda: 0)),
            ("WeightedMovingAverage", ONE_PERIOD,
             dict(input=FLOAT, result=FLOAT, lookback=lambda period: period - 1, windowed=True)),
            ("WilderAverageTrueRange", ONE_PERIOD,
             dict(input=FIELDS, fields=("high", "low", "close"), result=FLOAT, lookback=lambda period: period,
                  largest_period=2**64 - 2)),
            ("WilderRelativeStrengthIndex", ONE_PERIOD,
             dict(input=FLOAT, result=FLOAT, lookback=lambda period: period, largest_period=2**64 - 2,
                  output_range=(("value", 0.0, 100.0),))),
            ("WilliamsPercentRange", ONE_PERIOD,
             dict(input=FIELDS, fields=("high", "low", "close"), result=FLOAT,
                  lookback=lambda period: period - 1, windowed=True, snapshot_growth=(0,),
                  output_range=(("value", -100.0, 0.0),))),
        )
    ),
)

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
