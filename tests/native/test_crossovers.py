"""SimpleMovingAverageCrossover and ExponentialMovingAverageCrossover: the crossover rule over
their embedded averages, period checks and their order, non-finite inputs and windows.

Binding, each period's checks, failed calls and reset as a fresh object: test_every_class.py."""

import math

import pytest

from _tavrel import (
    ExponentialMovingAverage,
    ExponentialMovingAverageCrossover,
    Signal,
    SimpleMovingAverage,
    SimpleMovingAverageCrossover,
)
import reference_model as model
from isolated import last_error_name

INF = math.inf
NAN = math.nan
SIZE_MAX = 2**64 - 1
MEMBERS = {"B": Signal.BUY, "S": Signal.SELL, "H": Signal.HOLD}
CROSSOVERS = {
    "SimpleMovingAverageCrossover": SimpleMovingAverageCrossover,
    "ExponentialMovingAverageCrossover": ExponentialMovingAverageCrossover,
}
EMBEDDED = {
    SimpleMovingAverageCrossover: SimpleMovingAverage,
    ExponentialMovingAverageCrossover: ExponentialMovingAverage,
}
# Prices that cross back and forth, with magnitudes that make rounding matter.
PRICES = [((i * 7919) % 101) * 0.37 + 0.1 * (i % 3) - 12.5 + (i % 17) * 1e-9 for i in range(150)]


def feed(strategy, inputs):
    return [strategy.next(x) for x in inputs]


def letters(signals):
    """BUY, SELL, HOLD as "B", "S", "H", checking that each is a fresh Signal."""
    text = ""
    for signal in signals:
        assert type(signal) is Signal
        assert all(signal is not member for member in MEMBERS.values())
        text += {0: "B", 1: "S", 2: "H"}[int(signal)]
    return text


def rule(short_value, long_value):
    """The model's crossover rule, as a letter: the sign of short - long."""
    return model.crossover(short_value, long_value)[0]


def ema_model(period, inputs):
    """The model's exponential average, with period + 1 formed exactly."""
    average = model.ExponentialMovingAverage(period)
    return [average.next(x) for x in inputs]


WORKED_EXAMPLES = [
    pytest.param(SimpleMovingAverageCrossover, (2, 3), [1, 2, 3, 2, 1, 1, 1], "HHBBSSH", id="sma-2-3"),
    # Equal averages hold even in the middle of a trend.
    pytest.param(SimpleMovingAverageCrossover, (1, 2), [1, 2, 3, 3, 2], "HBBHS", id="sma-1-2"),
    pytest.param(ExponentialMovingAverageCrossover, (1, 3), [1, 2, 3, 2, 1], "HBBSS", id="ema-1-3"),
    pytest.param(ExponentialMovingAverageCrossover, (2, 4), [10, 10, 12, 11, 9], "HHBBS", id="ema-2-4"),
]


@pytest.mark.parametrize("cls, periods, inputs, expected", WORKED_EXAMPLES)
def test_worked_examples(cls, periods, inputs, expected):
    strategy = cls(*periods)
    signals = feed(strategy, inputs)
    assert letters(signals) == expected
    for signal, letter in zip(signals, expected):
        assert signal == MEMBERS[letter]
        assert repr(signal) == repr(MEMBERS[letter])


@pytest.mark.parametrize("cls", CROSSOVERS.values(), ids=CROSSOVERS.keys())
@pytest.mark.parametrize("periods", [(1, 2), (2, 3), (3, 10), (5, 6), (12, 26), (1, 149)])
def test_signals_follow_the_embedded_averages(cls, periods):
    # The strategy's averages are exactly those of the standalone classes,
    # short one first; the signal is the sign of short - long.
    short, long = (EMBEDDED[cls](period) for period in periods)
    expected = "".join(rule(short.next(x), long.next(x)) for x in PRICES)
    assert letters(feed(cls(*periods), PRICES)) == expected


@pytest.mark.parametrize("cls", CROSSOVERS.values(), ids=CROSSOVERS.keys())
@pytest.mark.parametrize("first", [1.0, -0.0, NAN, INF, 1e300])
def test_first_result_is_hold(cls, first):
    strategy = cls(2, 5)
    assert letters(feed(strategy, [first])) == "H"
    strategy.reset()
    assert letters(feed(strategy, [first])) == "H"


def test_simple_crossover_holds_while_the_short_window_fills():
    # Up to short_period observations both averages are the plain mean.
    strategy = SimpleMovingAverageCrossover(4, 9)
    assert letters(feed(strategy, [0.1, 0.7, 0.3, 1e16])) == "HHHH"
    assert letters(feed(strategy, [0.0])) != "H"


@pytest.mark.parametrize("periods", [
    (1, SIZE_MAX),
    (2, SIZE_MAX),
    (SIZE_MAX - 1, SIZE_MAX),
    (2**53, 2**53 + 1),
    (3, 2**63 + 5),
])
def test_exponential_crossover_with_huge_periods(periods):
    # The largest period keeps its true smoothing factor 2 / 2**64: the long
    # average moves by tiny steps and never becomes infinite or NaN.
    inputs = [1.0, 2.0, 0.5, 1.0, 1.0 + 2.0**-52, 3.0, -4.0, 1.0]
    expected = "".join(rule(s, l) for s, l in zip(*(ema_model(p, inputs) for p in periods)))
    assert letters(feed(ExponentialMovingAverageCrossover(*periods), inputs)) == expected


def test_exponential_crossover_with_the_largest_long_period_is_not_stuck():
    # The long average moves by less than half an ulp and stays at its seed
    # 1.0; the short one (alpha 1) follows the input.
    signals = letters(feed(ExponentialMovingAverageCrossover(1, SIZE_MAX), [1.0, 2.0, 0.5, 1.0, 3.0]))
    assert signals == "HBSHB"


CHECK_ORDER = [
    ((0, 0), "Short period must be less than long period."),
    ((1, 1), "Short period must be less than long period."),
    ((3, 3), "Short period must be less than long period."),
    ((4, 4), "Short period must be less than long period."),
    ((5, 2), "Short period must be less than long period."),
    ((9, 3), "Short period must be less than long period."),
    ((1, 0), "Short period must be less than long period."),
    ((SIZE_MAX, SIZE_MAX), "Short period must be less than long period."),
    ((0, 1), "Period cannot be 0."),
    ((0, 3), "Period cannot be 0."),
    ((0, 5), "Period cannot be 0."),
    ((False, True), "Period cannot be 0."),
]


@pytest.mark.parametrize("cls", CROSSOVERS.values(), ids=CROSSOVERS.keys())
@pytest.mark.parametrize("periods, message", CHECK_ORDER)
def test_period_checks_and_their_order(cls, periods, message):
    with pytest.raises(ValueError) as raised:
        cls(*periods)
    assert type(raised.value) is ValueError
    assert str(raised.value) == message


CONVERSION_FAILURES = [
    (("x", 3), TypeError, "short_period"),
    ((2, "x"), TypeError, "long_period"),
    (("x", "y"), TypeError, "short_period"),
    ((2, 2.5), TypeError, "long_period"),
    ((2.0, 3), TypeError, "short_period"),
    # Both arguments are converted before either check runs.
    ((0, "x"), TypeError, "long_period"),
    ((5, "x"), TypeError, "long_period"),
    ((2, -1), OverflowError, None),
    ((-1, "x"), OverflowError, None),
    ((2**64, 3), OverflowError, None),
    ((5, 2**64), OverflowError, None),
]


@pytest.mark.parametrize("cls", CROSSOVERS.values(), ids=CROSSOVERS.keys())
@pytest.mark.parametrize("periods, error, parameter", CONVERSION_FAILURES)
def test_period_conversion_failures(cls, periods, error, parameter):
    with pytest.raises(error) as raised:
        cls(*periods)
    assert type(raised.value) is error
    if parameter is None:
        assert not str(raised.value).startswith("argument")
    else:
        assert str(raised.value).startswith(f"argument '{parameter}': ")


# The stream, then the first step from which every result is HOLD.
NON_FINITE_STREAMS = [
    pytest.param(SimpleMovingAverageCrossover, [1, NAN, 3, 2, 1, 5, 6], 1, id="sma-nan"),
    pytest.param(SimpleMovingAverageCrossover, [1, INF, 3, 2, 1, 5, 6], 1, id="sma-inf"),
    pytest.param(SimpleMovingAverageCrossover, [1, 2, 3, -INF, 1, 5, 6], 3, id="sma-minus-inf"),
    # The running sums overflow to infinity at the fifth step.
    pytest.param(SimpleMovingAverageCrossover, [1, 2, 3, 1e308, 1e308, 1.0], 4, id="sma-sum-overflow"),
    pytest.param(ExponentialMovingAverageCrossover, [1, INF, 3, 2, 1], 1, id="ema-inf"),
    pytest.param(ExponentialMovingAverageCrossover, [1, 2, 3, NAN, 1, 5], 3, id="ema-nan"),
    pytest.param(ExponentialMovingAverageCrossover, [1, 2, -INF, 1, 5], 2, id="ema-minus-inf"),
    pytest.param(ExponentialMovingAverageCrossover, [INF, 1.0, 2.0], 0, id="ema-inf-seed"),
]


@pytest.mark.parametrize("cls, inputs, holds_from", NON_FINITE_STREAMS)
def test_non_finite_input_holds_until_reset(cls, inputs, holds_from):
    strategy = cls(2, 3)
    signals = letters(feed(strategy, inputs + PRICES))
    assert signals[holds_from:] == "H" * (len(signals) - holds_from)
    assert signals[:holds_from] == letters(feed(cls(2, 3), inputs[:holds_from]))
    strategy.reset()
    assert letters(feed(strategy, PRICES)) == letters(feed(cls(2, 3), PRICES))


@pytest.mark.parametrize("periods", [(2**61, 2**62), (2, 2**62), (2, 2**60), (2**60, 2**61), (2**61, SIZE_MAX)])
def test_simple_crossover_window_too_large_to_size(periods):
    with pytest.raises(BaseException) as raised:
        SimpleMovingAverageCrossover(*periods)
    assert not isinstance(raised.value, Exception)
    assert str(raised.value) == "capacity overflow"


@pytest.mark.parametrize("periods", [(2, 2**58), (2**58, 2**62)])
def test_simple_crossover_window_that_cannot_be_allocated(periods):
    # The short window is built first: with (2**58, 2**62) its allocation
    # fails before the long window's size is checked.
    assert last_error_name(f"_tavrel.SimpleMovingAverageCrossover{periods}") == "MemoryError"


@pytest.mark.parametrize("cls", CROSSOVERS.values(), ids=CROSSOVERS.keys())
def test_every_result_is_a_new_object(cls):
    strategy = cls(1, 2)
    results = feed(strategy, [1.0, 2.0, 3.0, 4.0])
    assert letters(results) == "HBBB"
    assert len({id(result) for result in results}) == len(results)
    assert all(result == Signal.BUY and result is not Signal.BUY for result in results[1:])
