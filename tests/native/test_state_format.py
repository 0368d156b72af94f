"""The snapshot format: its layout as the guide documents it, the committed golden
snapshots, and the refusal of every malformed snapshot (a ValueError saying what is
wrong, or the constructor's own error for parameters it refuses).
"""

import json
import math
import struct
import sys
import zlib
from pathlib import Path

import pytest

import _tavrel
from tavrel import _core
import tavrel
from classes import CLASSES, FLOAT
from exact import bits
from isolated import run_child

GOLDEN = Path(__file__).resolve().parents[1] / "golden"
EXPECTED = json.loads((GOLDEN / "expected.json").read_text())

MAGIC = b"tavrel\r\n"
HEADER = 64
SAVABLE = [row for row in CLASSES if row.constructible]


def build(row, arguments=None):
    return row.cls(*(row.arguments() if arguments is None else arguments))


def sealed(data):
    """`data` with its checksum made right again."""
    data = bytes(data)
    return data[:12] + struct.pack("<I", zlib.crc32(data[16:])) + data[16:]


def snapshot_of(name, payload, version=1, magic=MAGIC):
    """A sealed snapshot with this header and these parameters and fields."""
    tag = name if isinstance(name, bytes) else name.encode()
    return sealed(magic + struct.pack("<I", version) + bytes(4) + tag.ljust(48, b"\0") + payload)


def u64(*values):
    return struct.pack(f"<{len(values)}Q", *values)


def f64(*values):
    return struct.pack(f"<{len(values)}d", *values)


def ring(length, position, count, slots):
    return u64(length, position, count) + f64(*slots)


def encoded_parameters(row, arguments):
    return b"".join(f64(a) if p.kind == FLOAT else u64(a) for p, a in zip(row.parameters, arguments))


def refusal(call):
    """The exception `call` raises, as (type, message), or None."""
    try:
        call()
    except BaseException as error:  # noqa: B036 - the capacity fault derives from BaseException
        return type(error), str(error)
    return None


# ------------------------------------------------------------------ the layout


@pytest.mark.parametrize("row", SAVABLE, ids=str)
def test_the_header_and_parameters_are_laid_out_as_documented(row):
    data = tavrel.snapshot(build(row))
    assert data[:8] == MAGIC
    assert struct.unpack_from("<I", data, 8) == (1,)
    assert struct.unpack_from("<I", data, 12) == (zlib.crc32(data[16:]),)
    assert data[16:64] == row.name.encode().ljust(48, b"\0")
    assert data[64 : 64 + 8 * len(row.parameters)] == encoded_parameters(row, row.arguments())


@pytest.mark.parametrize("row", [row for row in SAVABLE if row.periods], ids=str)
def test_a_snapshot_grows_by_eight_bytes_per_window_slot(row):
    arguments = row.arguments()
    base = len(tavrel.snapshot(build(row, arguments)))
    growth = row.snapshot_growth or [8 if row.windowed else 0] * len(row.periods)
    for name, per_unit in zip(row.periods, growth, strict=True):
        longer = tuple(a + 5 if p.name == name else a for p, a in zip(row.parameters, arguments))
        if callable(per_unit):
            value = arguments[row.parameter_names.index(name)]
            grown = per_unit(value + 5) - per_unit(value)
        else:
            grown = 5 * per_unit
        assert len(tavrel.snapshot(build(row, longer))) - base == grown


def test_a_simple_moving_average_in_full():
    sma = _tavrel.SimpleMovingAverage(3)
    for x in [1.0, 2.0, 4.0, 8.0]:
        sma.next(x)
    # period; window: length, position, count, slots; the running sum.
    payload = u64(3) + ring(3, 1, 3, [8.0, 2.0, 4.0]) + f64(14.0)
    assert tavrel.snapshot(sma) == snapshot_of("SimpleMovingAverage", payload)
    assert len(tavrel.snapshot(sma)) == HEADER + 8 + 24 + 8 + 3 * 8


# ------------------------------------------------------------------ golden files


@pytest.mark.parametrize("name", sorted(n for n in EXPECTED if "fields" not in EXPECTED[n]))
def test_golden_snapshots_restore_and_carry_on_as_recorded(name):
    data = (GOLDEN / name).read_bytes()
    expected = EXPECTED[name]
    obj = tavrel.restore(data)
    assert type(obj).__name__ == name.split("-")[0]
    # Written by format version 1: this version writes the same bytes back.
    assert tavrel.snapshot(obj) == data

    def decode(value):
        if isinstance(value, list) and len(value) == 5 and isinstance(value[4], int):
            return _tavrel.Bar(*map(decode, value[:4]), value[4])
        if isinstance(value, list):  # the bar fields of one call
            return tuple(map(decode, value))
        return struct.unpack("<d", bytes.fromhex(value))[0]

    # A NaN's sign and payload depend on the order a compiler gives the operands of a
    # commutative operation: a NaN matches a NaN.
    nan = struct.pack("<d", math.nan).hex()

    def encode(result):
        if isinstance(result, float):
            return nan if math.isnan(result) else struct.pack("<d", result).hex()
        if isinstance(result, tuple):
            return [encode(r) for r in result]
        return int(result)

    def recorded(value):
        if isinstance(value, list):
            return [recorded(v) for v in value]
        if isinstance(value, str) and math.isnan(struct.unpack("<d", bytes.fromhex(value))[0]):
            return nan
        return value

    inputs = [decode(x) for x in expected["inputs"]]
    results = [encode(obj.next(*x) if isinstance(x, tuple) else obj.next(x)) for x in inputs]
    assert results == recorded(expected["results"])
    assert {q: getattr(obj, q)() for q in expected["queries"]} == expected["queries"]


def test_the_golden_bar_restores_its_fields_bit_for_bit():
    bar = tavrel.restore((GOLDEN / "Bar-fields.snap").read_bytes())
    fields = [bar.open(), bar.high(), bar.low(), bar.close()]
    assert [struct.pack("<d", x).hex() for x in fields] + [bar.volume()] == EXPECTED["Bar-fields.snap"]["fields"]


def test_every_class_has_golden_snapshots():
    recorded = {name.split("-")[0] for name in EXPECTED}
    assert recorded == {row.name for row in SAVABLE}
    assert {p.name for p in GOLDEN.glob("*.snap")} == set(EXPECTED)


# ------------------------------------------------------------------ refusals

# A small object of each class, saved part-way into its windows.
def small_snapshot(row):
    arguments = tuple(
        {"long_period": 4, "short_period": 2, "fast": 2, "slow": 4}.get(p.name, 3) if p.kind != FLOAT and row.periods else a
        for p, a in zip(row.parameters, row.arguments())
    )
    obj = build(row, arguments)
    if row.input is not None:
        for k in range(2):
            x = 100.0 + k
            row.step(obj, _tavrel.Bar(x, x + 1, x - 1, x, k), x)
    return tavrel.snapshot(obj)


@pytest.mark.parametrize("row", SAVABLE, ids=str)
def test_every_truncation_is_refused(row):
    data = small_snapshot(row)
    for size in range(len(data)):
        cut = data[:size] if size < HEADER else sealed(data[:size])
        expected = "truncated header" if size < HEADER else "truncated"
        with pytest.raises(ValueError, match=f"^invalid snapshot.*: {expected}$"):
            tavrel.restore(cut)


@pytest.mark.parametrize("row", SAVABLE, ids=str)
def test_trailing_bytes_are_refused(row):
    with pytest.raises(ValueError, match=f"^invalid snapshot of {row.name}: trailing bytes after the state$"):
        tavrel.restore(sealed(small_snapshot(row) + b"\0"))


@pytest.mark.parametrize("row", SAVABLE, ids=str)
def test_any_changed_byte_is_refused(row):
    data = small_snapshot(row)
    for position in range(len(data)):
        changed = bytearray(data)
        changed[position] ^= 0x41
        expected = "wrong magic" if position < 8 else "format version" if position < 12 else "checksum mismatch"
        with pytest.raises(ValueError, match=expected):
            tavrel.restore(changed)


# Integer parameters the constructor refuses (zero; a period out of its range; a window
# too large to size or to allocate) or accepts; 2**64 - 1 does not fit a 32-bit size type.
INTEGERS = [0, 1, 2, 2**59, 2**62, 2**64 - 1]


@pytest.mark.parametrize("row", SAVABLE, ids=str)
def test_parameters_meet_the_constructors_own_errors(row):
    data = small_snapshot(row)
    arguments = list(struct.unpack_from(f"<{len(row.parameters)}Q", data, HEADER))
    for i, parameter in enumerate(row.parameters):
        if parameter.kind == FLOAT:
            continue
        for value in INTEGERS:
            changed = bytearray(data)
            changed[HEADER + 8 * i : HEADER + 8 * i + 8] = u64(value)
            given = [
                struct.unpack("<d", u64(a))[0] if p.kind == FLOAT else a
                for p, a in zip(row.parameters, arguments[:i] + [value] + arguments[i + 1 :])
            ]
            refused = refusal(lambda: build(row, tuple(given)))
            restored = refusal(lambda: tavrel.restore(sealed(changed)))
            if refused is not None:
                # Refused as untrusted bytes: a ValueError, with the constructor's own
                # message where that is one too (a zero period, a period out of range).
                assert restored is not None and restored[0] is ValueError, (parameter.name, value, restored)
                if refused[0] is ValueError:
                    assert restored[1] in (refused[1], f"invalid snapshot of {row.name}: {refused[1]}")
            # Accepted by the constructor: the state must still fit the rebuilt object.
            elif restored is not None:
                assert restored[0] is ValueError and restored[1].startswith(f"invalid snapshot of {row.name}: ")


@pytest.mark.skipif(sys.maxsize > 2**32, reason="needs a 32-bit size type")
def test_a_period_beyond_the_size_type_is_an_overflow():
    data = bytearray(small_snapshot(next(row for row in SAVABLE if row.name == "SimpleMovingAverage")))
    data[HEADER : HEADER + 8] = u64(2**32)
    with pytest.raises(OverflowError):
        tavrel.restore(sealed(data))


HEADERS = [
    (b"", "truncated header"),
    (MAGIC + bytes(55), "truncated header"),
    (b"TAVREL\r\n" + bytes(56), r"wrong magic \(not a tavrel snapshot"),
    (b"tavrel\n" + bytes(57), "wrong magic"),
    (MAGIC + u64(0)[:4] + bytes(52), "format version 0 is not the version 1 this tavrel reads"),
    (MAGIC + struct.pack("<I", 2) + bytes(52), "format version 2 is not the version 1"),
    (MAGIC + struct.pack("<I", 1) + bytes(52), "checksum mismatch"),
    (snapshot_of("NoSuchClass", u64(3)), "unknown class tag 'NoSuchClass'"),
    (snapshot_of("Signal", b""), "unknown class tag 'Signal'"),
    (snapshot_of("simplemovingaverage", u64(3)), "unknown class tag 'simplemovingaverage'"),
    (snapshot_of(b"SimpleMovingAverage\0junk", u64(3)), "unknown class tag 'SimpleMovingAverage'"),
    (snapshot_of("SimpleMovingAverageX", u64(3)), "unknown class tag 'SimpleMovingAverageX'"),
    (snapshot_of(b"\xff\x00", b""), "unknown class tag ''"),
    (snapshot_of(b"", b""), "unknown class tag ''"),
]


@pytest.mark.parametrize(("data", "message"), HEADERS, ids=[message for _, message in HEADERS])
def test_malformed_headers_are_refused(data, message):
    with pytest.raises(ValueError, match=f"^invalid snapshot: {message}"):
        tavrel.restore(data)


# (class, payload after the header, the problem named; None: accepted).
STATES = [
    ("SimpleMovingAverage", u64(3) + ring(3, 2, 2, [1.0, 2.0, 0.0]) + f64(3.0), None),
    ("SimpleMovingAverage", u64(3) + ring(4, 2, 2, [1.0, 2.0, 0.0, 0.0]) + f64(3.0),
     "window length disagrees with the period"),
    ("SimpleMovingAverage", u64(3) + ring(2**64 - 1, 2, 2, [1.0, 2.0, 0.0]) + f64(3.0),
     "window length disagrees with the period"),
    ("SimpleMovingAverage", u64(3) + ring(3, 3, 3, [1.0, 2.0, 0.0]) + f64(3.0), "index out of range for period"),
    ("SimpleMovingAverage", u64(3) + ring(3, 0, 4, [1.0, 2.0, 0.0]) + f64(3.0), "count out of range"),
    ("SimpleMovingAverage", u64(3) + ring(3, 1, 2, [1.0, 2.0, 0.0]) + f64(3.0),
     "window position disagrees with its count"),
    ("SimpleMovingAverage", u64(3) + ring(3, 0, 3, [1.0, 2.0, 0.0]), "truncated"),
    ("Minimum", u64(3) + ring(3, 0, 3, [1.0, 2.0, 3.0]) + u64(0), None),
    ("Minimum", u64(3) + ring(3, 0, 3, [1.0, 2.0, 3.0]) + u64(3), "index out of range for period"),
    ("Minimum", u64(3) + ring(3, 0, 3, [1.0, 2.0, 3.0]) + u64(1),
     "the tracked slot does not hold the window's extreme"),
    ("Maximum", u64(3) + ring(3, 0, 3, [1.0, 2.0, 3.0]) + u64(0),
     "the tracked slot does not hold the window's extreme"),
    ("Minimum", u64(3) + ring(3, 0, 3, [math.nan, 2.0, 1.0]) + u64(0), None),
    ("ExponentialMovingAverage", u64(3) + f64(5.0) + b"\0", None),
    ("ExponentialMovingAverage", u64(3) + f64(0.0) + b"\2", "a flag is neither 0 nor 1"),
    ("ExponentialMovingAverage", u64(3) + f64(5.0) + b"\1",
     "an average awaiting its first observation is not zero"),
    ("ExponentialMovingAverage", u64(3) + f64(-0.0) + b"\1",
     "an average awaiting its first observation is not zero"),
    ("TrueRange", b"\0" + f64(1.0), "an absent number is not written as zero"),
    ("TrueRange", b"\1" + f64(math.nan), None),
    ("SharpeRatio", u64(3) + f64(0.0) + ring(3, 2, 2, [1.0, 2.0, 0.0]) + f64(3.0, 5.0) + u64(3),
     "observation count disagrees with the window"),
    ("SharpeRatio", u64(3) + f64(0.0) + ring(3, 0, 3, [1.0, 2.0, 3.0]) + f64(6.0, 14.0) + u64(2),
     "observation count disagrees with the window"),
    ("SharpeRatio", u64(3) + f64(0.0) + ring(3, 0, 3, [1.0, 2.0, 3.0]) + f64(6.0, 14.0) + u64(2**64 - 1), None),
    ("SimpleMovingAverageCrossover",
     u64(2, 3) + ring(2, 1, 1, [5.0, 0.0]) + f64(5.0) + ring(3, 1, 1, [5.0, 0.0, 0.0]) + f64(5.0), None),
    ("SimpleMovingAverageCrossover",
     u64(2, 3) + ring(3, 1, 1, [5.0, 0.0, 0.0]) + f64(5.0) + ring(2, 1, 1, [5.0, 0.0]) + f64(5.0),
     "window length disagrees with the period"),
]


@pytest.mark.parametrize(("name", "payload", "problem"), STATES, ids=[f"{n}-{p}" for n, _, p in STATES])
def test_states_that_no_object_can_reach_are_refused(name, payload, problem):
    data = snapshot_of(name, payload)
    if problem is None:
        assert tavrel.snapshot(tavrel.restore(data)) == data
    else:
        with pytest.raises(ValueError, match=f"^invalid snapshot of {name}: {problem}$"):
            tavrel.restore(data)


def test_restore_reads_any_buffer_and_copies_nothing_it_keeps():
    data = bytearray(tavrel.snapshot(_tavrel.SimpleMovingAverage(3)))
    restored = tavrel.restore(memoryview(data))
    data[:] = bytes(len(data))
    assert restored.next(2.0) == 2.0


def snapshot_with(obj, field, value):
    """The snapshot of `obj` with its 8-byte field `field` (counted after the header) set."""
    data = bytearray(tavrel.snapshot(obj))
    data[HEADER + 8 * field : HEADER + 8 * field + 8] = struct.pack("<d", value)
    return sealed(bytes(data))


def warm(obj, *inputs):
    for x in inputs:
        obj.next(*x)
    return obj


# States no stream reaches. Fields: WilderRelativeStrengthIndex's period, count, previous,
# gain, loss; AverageDirectionalIndex's period, two counts, three previous prices, +DM sum;
# FisherTransform(2)'s last two, its smoothed place and its fisher.
UNREACHABLE = [
    (lambda: warm(_core.WilderRelativeStrengthIndex(2), (1.0,), (2.0,), (1.0,)), 3, -1.0,
     "a negative average gain or loss"),
    (lambda: warm(_core.WilderRelativeStrengthIndex(2), (1.0,), (2.0,), (1.0,)), 4, -0.5,
     "a negative average gain or loss"),
    (lambda: warm(_core.AverageDirectionalIndex(2), *[(x + 1, x - 1, x) for x in (1.0, 2.0, 3.0)]), 6,
     -3.0, "a negative directional sum"),
    *((lambda: warm(_core.FisherTransform(2), (2.0, 1.0), (3.0, 1.0), (2.5, 2.0)), 15, value,
       "a smoothed place beyond 0.999") for value in (1.5, -0.9991)),
    *((lambda: warm(_core.FisherTransform(2), (2.0, 1.0), (3.0, 1.0), (2.5, 2.0)), 16, value,
       "a fisher beyond what the clamp reaches") for value in (5.8e303, -7.61, math.inf)),
]


@pytest.mark.parametrize(("make", "field", "value", "problem"), UNREACHABLE)
def test_a_state_no_stream_reaches_is_refused(make, field, value, problem):
    assert tavrel.restore(snapshot_with(make(), field, 0.5)) is not None
    with pytest.raises(ValueError, match=f"^invalid snapshot of \\w+: {problem}$"):
        tavrel.restore(snapshot_with(make(), field, value))


# States that look wrong but that bars with a NaN close, a high below the low or a close
# outside the bar reach: they restore, and carry on as the original does.
REACHABLE = [
    (_core.WilderAverageTrueRange(2), [(1.0, 0.0, math.nan), (0.0, 9.0, 1.0), (0.0, 9.0, 1.0)]),
    (_core.AverageDirectionalIndex(1), [(-10.0, 0.0, 0.0), (10.0, 20.0, 0.0)]),
    (_core.StochasticOscillator(1, 1, 1), [(1.0, 0.0, 5e300)]),
]


@pytest.mark.parametrize(("obj", "bars"), REACHABLE, ids=lambda x: type(x).__name__)
def test_states_that_odd_bars_reach_restore(obj, bars):
    for bar in bars:
        obj.next(*bar)
    again = tavrel.restore(tavrel.snapshot(obj))
    assert [bits(v) for v in again.next(1.0, 0.0, 0.5)] == [bits(v) for v in obj.next(1.0, 0.0, 0.5)] if isinstance(
        obj, (_core.AverageDirectionalIndex, _core.StochasticOscillator)
    ) else bits(again.next(1.0, 0.0, 0.5)) == bits(obj.next(1.0, 0.0, 0.5))


# A short snapshot claiming a huge window: refused as truncated before anything is allocated.
# Under a 1 GB address-space limit the allocation itself would fail (AddressSanitizer's
# shadow memory alone takes more address space than that: under it the limit is left off).
def test_a_forged_window_is_refused_before_it_is_allocated():
    run_child(
        """
import resource, struct, zlib, tavrel
with open("/proc/self/maps") as maps:
    if "libasan" not in maps.read():
        resource.setrlimit(resource.RLIMIT_AS, (2**30, 2**30))
def sealed(d): return d[:12] + struct.pack("<I", zlib.crc32(d[16:])) + d[16:]
def header(name): return b"tavrel\\r\\n" + struct.pack("<I", 1) + bytes(4) + name.encode().ljust(48, b"\\0")
stochastic = bytearray(tavrel.snapshot(tavrel.StochasticOscillator(1, 1, 1)))
stochastic[72:80] = struct.pack("<Q", 2**30)
for data in (sealed(header("Minimum") + struct.pack("<Q", 2**27)), sealed(bytes(stochastic))):
    try:
        tavrel.restore(data)
    except ValueError as error:
        assert str(error).endswith(": truncated"), error
    else:
        raise AssertionError("restored")
print(1)
"""
    )


@pytest.mark.parametrize(
    ("name", "period", "largest"),
    [("DoubleExponentialMovingAverage", 2**63 + 1, 2**63), ("WilderRelativeStrengthIndex", 2**64 - 1, 2**64 - 2)],
)
def test_a_period_whose_arithmetic_would_overflow_is_refused_by_restore(name, period, largest):
    data = bytearray(tavrel.snapshot(getattr(_core, name)(1)))
    data[HEADER : HEADER + 8] = u64(period)
    with pytest.raises(ValueError, match=f"^invalid snapshot of {name}: period must be from 1 to {largest}$"):
        tavrel.restore(sealed(bytes(data)))
