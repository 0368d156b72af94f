"""Leak and reference checks for every entry point, failing calls included.

Each case is one call, repeated: after a warm-up, a loop of many calls must
leave the interpreter's allocated block count flat and the reference count
of every argument object unchanged. Windowed objects are also built and
dropped in a larger loop, with the process's resident memory watched.
"""

import gc
import os
import sys

import pytest

import _tavrel as t
from arguments import HasFloat, HasIndex

WARM_UP = 50
LOOPS = 500
ROUNDS = 3
# Blocks that the interpreter itself may still settle after the warm-up; a
# leak of one block per call shows as about LOOPS.
BLOCK_SLACK = 8


def under_address_sanitizer():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


class Raising:
    def __init__(self, cls):
        self.cls = cls

    def __float__(self):
        raise self.cls("refused") from KeyError("cause")

    def __index__(self):
        raise self.cls("refused")


class ReEnter:
    """`__float__` calls `method` of the object being called; the conflict is
    swallowed or let through."""

    def __init__(self, method, swallow):
        self.method, self.swallow, self.target = method, swallow, None

    def __float__(self):
        try:
            getattr(self.target, self.method)()
        except RuntimeError:
            if not self.swallow:
                raise
        return 1.25


class FloatSub(float):
    pass


class Int(int):
    """Small ints are shared by the whole interpreter; an instance of a
    subclass is an object of its own, converted like an int."""


# Argument objects are built at run time, so that none is a shared constant
# and each one's reference count shows what the calls did with it.
PERIOD = int("300")
ZERO = Int(0)
NEGATIVE = int("-300")
TOO_BIG = 2 ** int("64")
BEYOND_LIMIT = 2 ** int("60")
PRICE = float("101.25")
RF = float("0.01")
TEXT = "x" + str(PRICE)
FLOAT_PERIOD = float("300.0")
BAR = t.Bar(1.0, 12.0, 9.5, 10.0, 7)
FAULT = "the internal fault"  # resolved to its class by the fixture
CASES = []


def case(label, call, *watched, raises=None):
    CASES.append(pytest.param(call, watched, raises, id=label))


WINDOWED = ["SimpleMovingAverage", "StandardDeviation", "Minimum", "Maximum", "RelativeStrengthIndex",
            "RateOfChange"]
FLOAT_INPUT = WINDOWED + ["ExponentialMovingAverage"]

for name in WINDOWED + ["ExponentialMovingAverage", "AverageTrueRange"]:
    cls = getattr(t, name)
    index = HasIndex(PERIOD)
    case(f"{name}(period)", lambda cls=cls: cls(PERIOD), PERIOD)
    case(f"{name}(period=)", lambda cls=cls: cls(period=PERIOD), PERIOD)
    case(f"{name}(__index__)", lambda cls=cls, i=index: cls(i), index)
    case(f"{name}(0)", lambda cls=cls: cls(ZERO), ZERO, raises=ValueError)
    case(f"{name}(-300)", lambda cls=cls: cls(NEGATIVE), NEGATIVE, raises=OverflowError)
    case(f"{name}(2**64)", lambda cls=cls: cls(TOO_BIG), TOO_BIG, raises=OverflowError)
    case(f"{name}(300.0)", lambda cls=cls: cls(FLOAT_PERIOD), FLOAT_PERIOD, raises=TypeError)
    case(f"{name}(str)", lambda cls=cls: cls(TEXT), TEXT, raises=TypeError)
    for error in (TypeError, ValueError):
        bad = Raising(error)
        case(f"{name}(__index__ raises {error.__name__})", lambda cls=cls, b=bad: cls(b), bad, raises=error)
    case(f"{name}()", lambda cls=cls: cls(), raises=TypeError)
    case(f"{name}(period, period)", lambda cls=cls: cls(PERIOD, PERIOD), PERIOD, raises=TypeError)
    case(f"{name}(period, period=)", lambda cls=cls: cls(PERIOD, period=PERIOD), PERIOD, raises=TypeError)
    case(f"{name}(size=)", lambda cls=cls: cls(size=PERIOD), PERIOD, raises=TypeError)
    if name in WINDOWED:
        case(f"{name}(2**60)", lambda cls=cls: cls(BEYOND_LIMIT), BEYOND_LIMIT, raises=FAULT)

    made = cls(5)
    case(f"{name}.reset()", made.reset)
    case(f"{name}.reset(1)", lambda m=made: m.reset(PRICE), PRICE, raises=TypeError)
    case(f"{name}.period()", made.period)
    case(f"{name}.period(k=)", lambda m=made: m.period(k=PRICE), PRICE, raises=TypeError)
    case(f"{name}.next()", made.next, raises=TypeError)
    case(f"{name}.next(x, x)", lambda m=made: m.next(PRICE, PRICE), PRICE, raises=TypeError)
    case(f"{name}.next(x, input=)", lambda m=made: m.next(PRICE, input=PRICE), PRICE, raises=TypeError)
    case(f"{name}.next(value=)", lambda m=made: m.next(value=PRICE), PRICE, raises=TypeError)
    if name == "AverageTrueRange":
        case(f"{name}.next(bar)", lambda m=made: m.next(BAR), BAR)
        case(f"{name}.next(input=bar)", lambda m=made: m.next(input=BAR), BAR)
        case(f"{name}.next(float)", lambda m=made: m.next(PRICE), PRICE, raises=TypeError)
        continue
    has_float, float_sub = HasFloat(PRICE), FloatSub(PRICE)
    case(f"{name}.next(float)", lambda m=made: m.next(PRICE), PRICE)
    case(f"{name}.next(input=)", lambda m=made: m.next(input=PRICE), PRICE)
    case(f"{name}.next(int)", lambda m=made: m.next(PERIOD), PERIOD)
    case(f"{name}.next(__float__)", lambda m=made, h=has_float: m.next(h), has_float, PRICE)
    case(f"{name}.next(float subclass)", lambda m=made, f=float_sub: m.next(f), float_sub)
    case(f"{name}.next(str)", lambda m=made: m.next(TEXT), TEXT, raises=TypeError)
    case(f"{name}.next(bar)", lambda m=made: m.next(BAR), BAR, raises=TypeError)
    for error in (TypeError, ValueError):
        bad = Raising(error)
        case(f"{name}.next(__float__ raises {error.__name__})", lambda m=made, b=bad: m.next(b), bad, raises=error)
    for swallow in (False, True):
        inner = ReEnter("period", swallow)
        inner.target = made
        case(f"{name}.next(re-entering, swallow={swallow})", lambda m=made, r=inner: m.next(r), inner,
             raises=None if swallow else RuntimeError)

for name, method in (("Minimum", "find_min_index"), ("Maximum", "find_max_index")):
    made = getattr(t, name)(5)
    made.next(2.0)
    case(f"{name}.{method}()", getattr(made, method))
    inner = ReEnter(method, False)
    inner.target = made
    case(f"{name}.next(re-entering {method})", lambda m=made, r=inner: m.next(r), inner, raises=RuntimeError)

# Composites, strategies and the market values.
for name in ("SimpleMovingAverageCrossover", "ExponentialMovingAverageCrossover"):
    cls = getattr(t, name)
    short = Int(20)
    case(f"{name}(short, long)", lambda cls=cls, s=short: cls(s, PERIOD), short, PERIOD)
    case(f"{name}(long, short)", lambda cls=cls, s=short: cls(PERIOD, s), short, PERIOD, raises=ValueError)
    case(f"{name}(0, long)", lambda cls=cls: cls(ZERO, PERIOD), ZERO, PERIOD, raises=ValueError)
    case(f"{name}(short, str)", lambda cls=cls, s=short: cls(s, TEXT), short, TEXT, raises=TypeError)
    case(f"{name}(short)", lambda cls=cls, s=short: cls(s), short, raises=TypeError)
    made = cls(2, 3)
    case(f"{name}.next(float)", lambda m=made: m.next(PRICE), PRICE)
    case(f"{name}.next(str)", lambda m=made: m.next(TEXT), TEXT, raises=TypeError)
    case(f"{name}.reset()", made.reset)
case("SimpleMovingAverageCrossover(short, 2**60)", lambda: t.SimpleMovingAverageCrossover(PERIOD, BEYOND_LIMIT),
     PERIOD, BEYOND_LIMIT, raises=FAULT)

MACD = t.MovingAverageConvergenceDivergence
case("MACD(long, short, signal)", lambda: MACD(PERIOD, PERIOD, PERIOD), PERIOD)
case("MACD(long=, short=, signal=)", lambda: MACD(signal_period=PERIOD, long_period=PERIOD, short_period=PERIOD),
     PERIOD)
case("MACD(long, 0, signal)", lambda: MACD(PERIOD, ZERO, PERIOD), PERIOD, ZERO, raises=ValueError)
case("MACD(long, short)", lambda: MACD(PERIOD, PERIOD), PERIOD, raises=TypeError)
case("MACD(long, short, -300)", lambda: MACD(PERIOD, PERIOD, NEGATIVE), NEGATIVE, raises=OverflowError)
macd = MACD(26, 12, 9)
case("MACD.next(float)", lambda: macd.next(PRICE), PRICE)
case("MACD.next(str)", lambda: macd.next(TEXT), TEXT, raises=TypeError)
case("MACD.reset()", macd.reset)

case("SharpeRatio(period, rf)", lambda: t.SharpeRatio(PERIOD, RF), PERIOD, RF)
case("SharpeRatio(period, str)", lambda: t.SharpeRatio(PERIOD, TEXT), PERIOD, TEXT, raises=TypeError)
case("SharpeRatio(0, rf)", lambda: t.SharpeRatio(ZERO, RF), ZERO, RF, raises=ValueError)
case("SharpeRatio(2**60, rf)", lambda: t.SharpeRatio(BEYOND_LIMIT, RF), BEYOND_LIMIT, RF, raises=FAULT)
case("SharpeRatio(rf=)", lambda: t.SharpeRatio(rf=RF), RF, raises=TypeError)
sharpe = t.SharpeRatio(5, 0.0)
case("SharpeRatio.next(float)", lambda: sharpe.next(PRICE), PRICE)
case("SharpeRatio.next(str)", lambda: sharpe.next(TEXT), TEXT, raises=TypeError)
case("SharpeRatio.reset()", sharpe.reset)
case("SharpeRatio.period()", sharpe.period)

case("TrueRange()", t.TrueRange)
case("TrueRange(period)", lambda: t.TrueRange(PERIOD), PERIOD, raises=TypeError)
case("TrueRange(period=)", lambda: t.TrueRange(period=PERIOD), PERIOD, raises=TypeError)
true_range = t.TrueRange()
case("TrueRange.next(bar)", lambda: true_range.next(BAR), BAR)
case("TrueRange.next(float)", lambda: true_range.next(PRICE), PRICE, raises=TypeError)
case("TrueRange.next(indicator)", lambda: true_range.next(true_range), raises=TypeError)
case("TrueRange.reset()", true_range.reset)

VOLUME = int("1000")
case("Bar(...)", lambda: t.Bar(PRICE, PRICE, PRICE, PRICE, VOLUME), PRICE, VOLUME)
case("Bar(open=, ...)", lambda: t.Bar(volume=VOLUME, close=PRICE, low=PRICE, high=PRICE, open=PRICE), PRICE, VOLUME)
case("Bar(..., volume=float)", lambda: t.Bar(PRICE, PRICE, PRICE, PRICE, PRICE), PRICE, raises=TypeError)
case("Bar(..., close=str)", lambda: t.Bar(PRICE, PRICE, PRICE, TEXT, VOLUME), PRICE, TEXT, VOLUME, raises=TypeError)
case("Bar(..., volume=-300)", lambda: t.Bar(PRICE, PRICE, PRICE, PRICE, NEGATIVE), PRICE, NEGATIVE,
     raises=OverflowError)
case("Bar(open, high)", lambda: t.Bar(PRICE, PRICE), PRICE, raises=TypeError)
for accessor in ("open", "high", "low", "close", "volume"):
    case(f"Bar.{accessor}()", getattr(BAR, accessor))
    case(f"Bar.{accessor}(x)", lambda a=accessor: getattr(BAR, a)(PRICE), PRICE, raises=TypeError)

BUY = t.Signal.BUY
ONE = Int(1)
INDEX_RAISES = Raising(ValueError)
case("Signal()", t.Signal, raises=TypeError)
case("Signal(x)", lambda: t.Signal(PRICE), PRICE, raises=TypeError)
case("repr(Signal)", lambda: repr(BUY))
case("int(Signal)", lambda: int(BUY))
case("Signal == int", lambda: BUY == ONE, ONE)
case("Signal == Signal", lambda: BUY == t.Signal.SELL)
case("Signal == float", lambda: BUY == PRICE, PRICE)
case("Signal == __index__ raises", lambda: BUY == INDEX_RAISES, INDEX_RAISES)
case("Signal == 2**64", lambda: BUY == TOO_BIG, TOO_BIG)
case("Signal < Signal", lambda: BUY < BUY, raises=TypeError)
case("hash(Signal)", lambda: hash(BUY), raises=TypeError)


def run(call, raises):
    try:
        call()
    except BaseException as raised:  # noqa: B036 - internal faults derive from BaseException
        if raises is None or not isinstance(raised, raises):
            raise
    else:
        assert raises is None, f"expected {raises.__name__}"


@pytest.mark.parametrize("call, watched, raises", CASES)
def test_repeated_call_is_flat(call, watched, raises, internal_fault):
    if raises == FAULT:
        raises = internal_fault
    for _ in range(WARM_UP):
        run(call, raises)
    # The interpreter may still fill a cache during the first loop; a leak
    # grows by about one block per call in every loop.
    growth = []
    for _ in range(ROUNDS):
        gc.collect()
        references = [sys.getrefcount(obj) for obj in watched]
        blocks = sys.getallocatedblocks()
        for _ in range(LOOPS):
            run(call, raises)
        gc.collect()
        growth.append(sys.getallocatedblocks() - blocks)
        assert [sys.getrefcount(obj) for obj in watched] == references
        if growth[-1] <= BLOCK_SLACK:
            return
    pytest.fail(f"allocated blocks grew by {growth} over loops of {LOOPS} calls")


def memory_bytes():
    """Virtual and resident size: a window that was never written to may be
    mapped without being resident."""
    page = os.sysconf("SC_PAGE_SIZE")
    with open("/proc/self/statm") as statm:
        size, resident = statm.read().split()[:2]
    return int(size) * page, int(resident) * page


@pytest.fixture
def process_size_is_visible():
    """Skips where memory_bytes() cannot tell: without /proc (macOS, Windows)
    or under the sanitizer. Checked when the test runs, never at collection."""
    if not os.path.exists("/proc/self/statm"):
        pytest.skip("the process's size is read from /proc/self/statm")
    if under_address_sanitizer():
        pytest.skip("the sanitizer's quarantine holds freed memory")


WIDE = 131072  # a megabyte per window


@pytest.mark.usefixtures("process_size_is_visible")
@pytest.mark.parametrize("build", [
    pytest.param(lambda: t.SimpleMovingAverage(WIDE), id="SimpleMovingAverage"),
    pytest.param(lambda: t.StandardDeviation(WIDE), id="StandardDeviation"),
    pytest.param(lambda: t.Minimum(WIDE), id="Minimum"),
    pytest.param(lambda: t.Maximum(WIDE), id="Maximum"),
    pytest.param(lambda: t.RelativeStrengthIndex(WIDE), id="RelativeStrengthIndex"),
    pytest.param(lambda: t.RateOfChange(WIDE), id="RateOfChange"),
    pytest.param(lambda: t.SharpeRatio(WIDE, 0.0), id="SharpeRatio"),
    pytest.param(lambda: t.SimpleMovingAverageCrossover(WIDE, WIDE + 1), id="SimpleMovingAverageCrossover"),
    # The short window is built, then the long one is refused: the short one must go.
    pytest.param(lambda: t.SimpleMovingAverageCrossover(WIDE, 2**60), id="crossover refused after one window"),
])
def test_windows_are_released(build):
    def once():
        try:
            made = build()
        except BaseException:  # noqa: B036 - the refused case raises the internal fault
            return
        made.next(1.0)
        made.reset()

    for _ in range(5):
        once()
    before = memory_bytes()
    for _ in range(200):
        once()
    after = memory_bytes()
    # 200 leaked windows would be 200 MB; allow the allocator some slack.
    assert after[0] - before[0] < 16 * 2**20, f"virtual size grew from {before[0]} to {after[0]} bytes"
    assert after[1] - before[1] < 16 * 2**20, f"resident size grew from {before[1]} to {after[1]} bytes"
