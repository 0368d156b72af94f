"""Leak and reference checks for every entry point, failing calls included.

Each case is one call, repeated: after a warm-up, a loop of many calls must
leave the memory in use flat and the reference count of every argument object
unchanged. Windowed objects are also built and dropped in a larger loop, with
the process's virtual and resident size watched.

The cases are made from the class table (classes.py): every constructor with
good and bad arguments, every method, every kind of input.
"""

import ctypes
import functools
import gc
import os
import sys

import numpy as np
import pytest

import _tavrel as t
from tavrel import _core
from arguments import CallsBack, FloatWithOwnFloat, HasFloat, HasIndex, IntSubclass, Raising
from classes import BAR, CLASSES, FLOAT, NO_DEFAULT, PERIOD, TYPE

WARM_UP = 50
LOOPS = 500
ROUNDS = 6

# Argument objects are built at run time, so that none is a shared constant
# and each one's reference count shows what the calls did with it.
PERIOD_ARGUMENT = int("300")
ZERO = IntSubclass(0)
NEGATIVE = int("-300")
TOO_BIG = 2 ** int("64")
BEYOND_LIMIT = 2 ** int("60")
PRICE = float("101.25")
TEXT = "x" + str(PRICE)
FLOAT_PERIOD = float("300.0")
BAR_ARGUMENT = t.Bar(1.0, 12.0, 9.5, 10.0, 7)
FAULT = "the internal fault"  # resolved to its class by the fixture
CASES = []


def case(label, call, *watched, raises=None):
    CASES.append(pytest.param(call, watched, raises, id=label))


def own(value):
    """A fresh object equal to an example argument, whose reference count is its own."""
    if isinstance(value, float):
        return float(repr(value))
    return IntSubclass(value)


# ---------------------------------------------------------------------------
# Constructors


def replaced(arguments, index, value):
    return arguments[:index] + (value,) + arguments[index + 1:]


for row in CLASSES:
    if not row.constructible:
        continue
    cls = row.cls
    good = tuple(own(p.example) for p in row.parameters)
    names = row.parameter_names
    case(f"{row.name}(...)", lambda cls=cls, a=good: cls(*a), *good)
    case(f"{row.name}(keywords)", lambda cls=cls, k=dict(zip(names, good)): cls(**k), *good)
    case(f"{row.name}(one too many)", lambda cls=cls, a=good: cls(*a, PRICE), *good, PRICE, raises=TypeError)
    case(f"{row.name}(size=)", lambda cls=cls, a=good: cls(*a, size=PRICE), *good, PRICE, raises=TypeError)
    if names:
        # Refused unless the last parameter has a default.
        case(f"{row.name}(without the last)", lambda cls=cls, a=good: cls(*a[:-1]), *good,
             raises=TypeError if row.parameters[-1].default is NO_DEFAULT else None)
        case(f"{row.name}(first twice)", lambda cls=cls, a=good, k={names[0]: good[0]}: cls(*a, **k), *good,
             raises=TypeError)
    for index, parameter in enumerate(row.parameters):
        def bad(label, value, raises, index=index, parameter=parameter):
            arguments = replaced(good, index, value)
            case(f"{row.name}({parameter.name}={label})", lambda cls=cls, a=arguments: cls(*a), *arguments,
                 raises=raises)

        bad("str", TEXT, TypeError)
        if parameter.kind == FLOAT:
            bad("__float__", HasFloat(parameter.example), None)
            for error in (TypeError, ValueError):
                bad(f"__float__ raises {error.__name__}", Raising(error, cause=KeyError("cause")), error)
            continue
        bad("__index__", HasIndex(parameter.example), None)
        bad("float", FLOAT_PERIOD, TypeError)
        # A type number out of range names no type, whatever its size.
        beyond = ValueError if parameter.kind == TYPE else OverflowError
        bad("-300", NEGATIVE, beyond)
        bad("2**64", TOO_BIG, beyond)
        if parameter.kind == TYPE:
            bad("300", -NEGATIVE, ValueError)
        for error in (TypeError, ValueError):
            bad(f"__index__ raises {error.__name__}", Raising(error, cause=KeyError("cause")), error)
        if parameter.kind == PERIOD:
            bad("0", ZERO, ValueError)
            # Increasing periods: only the last may be the largest.
            if row.windowed and parameter.name not in row.windowless and (
                    not row.increasing_periods or parameter.name == row.periods[-1]):
                bad("2**60", BEYOND_LIMIT, FAULT)
    if row.increasing_periods:
        # The first two periods must increase (short and long, fast and slow).
        backwards = (good[1], good[0], *good[2:])
        case(f"{row.name}(long, short)", lambda cls=cls, a=backwards: cls(*a), *good, raises=ValueError)


# ---------------------------------------------------------------------------
# Methods


def next_arguments(row):
    """Arguments for one good call of `row`'s next, each an object of its own: a Bar, a price, or a
    price per field."""
    if row.input == BAR:
        return (BAR_ARGUMENT,)
    return tuple(own(PRICE + k) for k in range(len(row.next_parameters)))


class DropsTheOthers:
    """Converts to PRICE after the functools.partial it is the first stored argument of lets go
    of the others (see test_hardening)."""

    def __init__(self):
        self.holder = None

    def __float__(self):
        self.holder.__setstate__((self.holder.func, (), None, None))
        return PRICE


def call_dropping_the_others(method, others):
    first = DropsTheOthers()
    first.holder = functools.partial(method, first, *others)
    return first.holder()


def next_cases(row, made):
    """next with good and bad arguments: every binding failure, and every kind of conversion in one
    place (failures at each place, for the fields converted before them)."""
    name, good = row.name, next_arguments(row)
    keywords = dict(zip(row.next_parameters, good))
    case(f"{name}.next(x)", lambda m=made, a=good: m.next(*a), *good)
    case(f"{name}.next(keywords)", lambda m=made, k=keywords: m.next(**k), *good)
    case(f"{name}.next()", made.next, raises=TypeError)
    case(f"{name}.next(one too many)", lambda m=made, a=good: m.next(*a, a[0]), *good, raises=TypeError)
    case(f"{name}.next(first twice)", lambda m=made, a=good, k={row.next_parameters[0]: good[0]}: m.next(*a, **k),
         *good, raises=TypeError)
    case(f"{name}.next(value=)", lambda m=made, x=good[0]: m.next(value=x), good[0], raises=TypeError)
    if len(good) > 1:
        case(f"{name}.next(one too few)", lambda m=made, a=good[:-1]: m.next(*a), *good, raises=TypeError)
        case(f"{name}.next(first drops the others)", lambda m=made, a=good[1:]: call_dropping_the_others(m.next, a),
             *good[1:])

    def bad(place, label, value, raises):
        arguments = replaced(good, place, value)
        field = "" if len(good) == 1 else f"{row.next_parameters[place]}="
        case(f"{name}.next({field}{label})", lambda m=made, a=arguments: m.next(*a), *arguments, raises=raises)

    last = len(good) - 1
    if row.input == BAR:
        bad(0, "str", TEXT, TypeError)
        bad(0, "float", PRICE, TypeError)
        case(f"{name}.next(itself)", lambda m=made: m.next(m), raises=TypeError)
        return
    for place in range(len(good)):
        bad(place, "str", TEXT, TypeError)
        for error in (TypeError, ValueError):
            bad(place, f"__float__ raises {error.__name__}", Raising(error, cause=KeyError("cause")), error)
    bad(last, "int", IntSubclass(300), None)
    bad(last, "__float__", HasFloat(PRICE), None)
    bad(last, "float subclass", FloatWithOwnFloat(PRICE), None)
    bad(last, "bar", BAR_ARGUMENT, TypeError)
    for method in row.methods:
        inner_arguments = good if method == "next" else ()
        for swallow in (False, True):
            inner = CallsBack(lambda m=made, n=method, a=inner_arguments: getattr(m, n)(*a), swallow, value=1.25)
            bad(0, f"re-entering {method}, swallow={swallow}", inner, None if swallow else RuntimeError)


for row in CLASSES:
    if not row.constructible:
        continue
    made = row.cls(*row.arguments())
    for method in row.methods:
        if method == "next":
            continue
        case(f"{row.name}.{method}()", getattr(made, method))
        case(f"{row.name}.{method}(x)", lambda m=getattr(made, method): m(PRICE), PRICE, raises=TypeError)
        case(f"{row.name}.{method}(k=)", lambda m=getattr(made, method): m(k=PRICE), PRICE, raises=TypeError)
    if row.input is not None:
        next_cases(row, made)

# A crossover builds its short average first: when the long window is
# refused, the short one must go.
case("SimpleMovingAverageCrossover(short, 2**60)",
     lambda: t.SimpleMovingAverageCrossover(PERIOD_ARGUMENT, BEYOND_LIMIT), PERIOD_ARGUMENT, BEYOND_LIMIT, raises=FAULT)

BUY = t.Signal.BUY
ONE = IntSubclass(1)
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


# ---------------------------------------------------------------------------
# The command line's CSV text in bulk (tavrel._core)

BLOCK = f"2024-01-02,{PRICE!r},{TEXT}\n2024-01-03,1e-5,é\n".encode()
CELLS = [TEXT, str(PRICE)]
VALUES = np.array([PRICE, -0.0])
SIGNALS = np.array([0, 9], dtype=np.int8)
MASK = np.array([False, True])
case("parse_block", lambda: _core.parse_block(BLOCK, ",", 3, [1], [0, 2]), BLOCK)
case("parse_block declined", lambda: _core.parse_block(BLOCK, ",", 2, [1], [0]), BLOCK)
case("parse_block bad UTF-8", lambda: _core.parse_block(b"\xff,1\n", ",", 2, [1], [0]), raises=UnicodeDecodeError)
case("parse_block bad position", lambda: _core.parse_block(BLOCK, ",", 3, [3], []), BLOCK, raises=ValueError)
case("format_rows", lambda: _core.format_rows(2, [CELLS, (VALUES, 1), (SIGNALS, MASK)]), CELLS, VALUES, SIGNALS, MASK)
case("format_rows bad signal", lambda: _core.format_rows(2, [(SIGNALS, 0)]), SIGNALS, raises=ValueError)
case("format_rows bad cell", lambda: _core.format_rows(2, [[TEXT, PRICE]]), TEXT, PRICE, raises=TypeError)


# ---------------------------------------------------------------------------
# Measuring the memory in use


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
        "keepcost")]


def _symbol(name):
    try:
        return getattr(ctypes.CDLL(None), name)
    except (OSError, AttributeError):
        return None


def memory_gauge():
    """(what is measured, a function returning it, the growth a leak-free loop may show), or None.

    With the interpreter's own allocator, its count of allocated blocks. With
    PYTHONMALLOC=malloc that count is always 0, so the C allocator is asked
    instead: AddressSanitizer's count of allocated bytes when it is loaded
    (the sanitizer run), otherwise glibc's mallinfo2. A leak of one small
    object per call shows as about LOOPS blocks, or LOOPS times its size.
    """
    if sys.getallocatedblocks() > 0:
        return "allocated blocks", sys.getallocatedblocks, 8
    sanitizer = _symbol("__sanitizer_get_current_allocated_bytes")
    if sanitizer is not None:
        sanitizer.restype = ctypes.c_size_t
        sanitizer.argtypes = []
        return "bytes allocated under AddressSanitizer", sanitizer, 2048
    mallinfo2 = _symbol("mallinfo2")
    if mallinfo2 is not None:
        mallinfo2.restype = _MallInfo2
        mallinfo2.argtypes = []

        def in_use():
            info = mallinfo2()
            return info.uordblks + info.hblkhd

        return "bytes in use (mallinfo2)", in_use, 2048
    return None


@pytest.fixture(scope="session")
def gauge():
    return memory_gauge()


@pytest.fixture(scope="module")
def frozen_heap():
    """Moves the objects made before each case (modules, the case table, the test run's own) out of
    the collector's sight: a collection then walks only what the calls made, which is all the checks
    need, in a fraction of the time. The whole heap is back in sight after the module's cases."""
    yield lambda: (gc.collect(), gc.freeze())
    gc.unfreeze()


def run(call, raises):
    try:
        call()
    except BaseException as raised:  # noqa: B036 - internal faults derive from BaseException
        if raises is None or not isinstance(raised, raises):
            raise
    else:
        assert raises is None, f"expected {raises.__name__}"


@pytest.mark.parametrize("call, watched, raises", CASES)
def test_repeated_call_is_flat(call, watched, raises, internal_fault, gauge, frozen_heap):
    if raises == FAULT:
        raises = internal_fault
    frozen_heap()
    for _ in range(WARM_UP):
        run(call, raises)
    # The interpreter may still fill its caches over the first loops (under
    # AddressSanitizer a raising call still grew by 30, 11 and 4 KB); a leak
    # grows in every loop.
    growth = []
    for _ in range(ROUNDS):
        gc.collect()
        references = [sys.getrefcount(obj) for obj in watched]
        before = gauge[1]() if gauge else 0
        for _ in range(LOOPS):
            run(call, raises)
        gc.collect()
        growth.append(gauge[1]() - before if gauge else 0)
        assert [sys.getrefcount(obj) for obj in watched] == references
        if growth[-1] <= (gauge[2] if gauge else 0):
            break
    else:
        pytest.fail(f"{gauge[0]} grew by {growth} over loops of {LOOPS} calls")
    if gauge is None:
        pytest.skip("no measure of the memory in use on this platform: only reference counts were checked")


# ---------------------------------------------------------------------------
# Windows are released


def memory_bytes():
    """Virtual and resident size: a window that was never written to may be
    mapped without being resident."""
    page = os.sysconf("SC_PAGE_SIZE")
    with open("/proc/self/statm") as statm:
        size, resident = statm.read().split()[:2]
    return int(size) * page, int(resident) * page


@pytest.fixture(scope="session")
def process_size():
    """The process's sizes, where the system shows them and no sanitizer keeps freed memory."""
    try:
        with open("/proc/self/maps") as maps:
            if "libasan" in maps.read():
                pytest.skip("the sanitizer's quarantine holds freed memory")
        memory_bytes()
    except OSError:
        pytest.skip("the process's size is not readable here")
    return memory_bytes


WIDE = 131072  # a megabyte per window
RELEASED = [
    pytest.param(row, id=row.name) for row in CLASSES if row.windowed
] + [
    # The short window is built, then the long one is refused: the short one must go.
    pytest.param(None, id="crossover refused after one window"),
]


def wide(row):
    if row is None:
        return t.SimpleMovingAverageCrossover(WIDE, 2**60)
    periods = iter(range(WIDE, WIDE + len(row.periods)))
    return row.cls(*(next(periods) if p.kind == PERIOD else p.example for p in row.parameters))


@pytest.mark.parametrize("row", RELEASED)
def test_windows_are_released(row, process_size):
    def once():
        try:
            made = wide(row)
        except BaseException:  # noqa: B036 - the refused case raises the internal fault
            return
        made.next(*[1.0] * (1 if row is None else len(row.next_parameters)))
        made.reset()

    for _ in range(5):
        once()
    before = process_size()
    for _ in range(200):
        once()
    after = process_size()
    # 200 leaked windows would be 200 MB; allow the allocator some slack.
    assert after[0] - before[0] < 16 * 2**20, f"virtual size grew from {before[0]} to {after[0]} bytes"
    assert after[1] - before[1] < 16 * 2**20, f"resident size grew from {before[1]} to {after[1]} bytes"
