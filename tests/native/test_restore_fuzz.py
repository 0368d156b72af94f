"""Fuzzing of tavrel.restore: valid snapshots of random objects, mutated in many ways
(most with their checksum made right again, so that the mutation reaches the fields),
and random bytes. Every input must give either an object that saves back to a snapshot
restoring to itself and can be fed, or one of the documented refusals: a ValueError
naming the problem, or the constructor's own error for parameters it refuses (a ValueError
too). A restored object's outputs must stay within its class's range (the row's
output_range) over a stream of bars that a market makes.

The number of inputs follows the exploration profile (2,000 by default, 20,000 in CI's
full run, which also runs it under the sanitizers); a long run:

    TAVREL_FUZZ_INPUTS=1000000 TAVREL_FUZZ_SEED=7 .ci/sanitize tests/native/test_restore_fuzz.py

A snapshot must hold a number for every slot of its windows before they are allocated,
but a valid one may still be large, and a monotonic window is allocated unread: mutated
parameters are kept below a million slots or beyond what any allocation can hold; huge
periods are tested in test_state_format.py.
"""

import math
import os
import random
import re
import struct
import zlib

import pytest

import _tavrel
import tavrel
from budget import scaled
from classes import CLASSES, FLOAT, PERIOD, TYPE

INPUTS = int(os.environ.get("TAVREL_FUZZ_INPUTS") or scaled(quick=2000, ci=20000, long=1000000))
SEED = int(os.environ.get("TAVREL_FUZZ_SEED", "20261216"))
# Bars fed to each restored object, its outputs checked against the row's output_range.
STEPS = 8

HEADER = 64
SAVABLE = {row.name: row for row in CLASSES if row.constructible}
LARGEST_FUZZED_WINDOW = 2**20
# Parameters the mutations write: edges of windows, of the size type, of the
# constructor's limits.
INTERESTING = [0, 1, 2, 3, 4, 7, 8, 9, 2**31 - 1, 2**32, 2**59, 2**60, 2**62, 2**63, 2**64 - 1]


def sealed(data):
    if len(data) < 16:
        return data
    return data[:12] + struct.pack("<I", zlib.crc32(data[16:])) + data[16:]


def random_object(rng):
    row = rng.choice(list(SAVABLE.values()))
    periods = sorted(rng.sample(range(1, 10), len(row.periods)))
    if not row.increasing_periods:
        rng.shuffle(periods)
    obj = None
    while obj is None:
        chosen = iter(periods)
        arguments = []
        for p in row.parameters:
            if p.name in row.periods:
                arguments.append(next(chosen))
            elif p.kind == FLOAT:
                arguments.append(rng.choice([0.0, -0.0, 0.01, math.nan, math.inf, rng.gauss(0, 1)]))
            elif p.kind == TYPE:
                arguments.append(rng.randrange(16))  # a number naming no type: draw again
            else:
                arguments.append(rng.randrange(2**64))
        try:
            obj = row.cls(*arguments)
        except ValueError:  # a float outside the parameter's range, an unknown type: draw again
            pass
    for _ in range(rng.randrange(25) if row.input else 0):
        x = rng.choice([rng.gauss(100, 5)] * 12 + [math.nan, math.inf, -math.inf, -0.0])
        # Now and then a bar no market makes (a high below the low, a close outside the
        # bar): its states are reachable too, and must restore.
        spread = rng.choice([1] * 8 + [-1, 3])
        row.step(obj, _tavrel.Bar(x, x + spread, x - spread, x + rng.choice([0] * 8 + [2, -2]), 1), x)
    if row.input and rng.random() < 0.1:
        obj.reset()
    return obj


def mutate(rng, data, other):
    data = bytearray(data)
    for _ in range(rng.choice([1, 1, 1, 2, 3, 8])):
        kind = rng.randrange(9)
        position = rng.randrange(len(data)) if data else 0
        if kind == 0 and data:  # flip a bit
            data[position] ^= 1 << rng.randrange(8)
        elif kind == 1 and data:  # set a byte
            data[position] = rng.choice([0, 1, 2, 0x7F, 0x80, 0xFF, rng.randrange(256)])
        elif kind == 2 and len(data) >= HEADER + 8:  # write an interesting 64-bit field
            field = HEADER + 8 * rng.randrange((len(data) - HEADER) // 8)
            value = rng.choice([*INTERESTING, len(data), rng.randrange(64)])
            data[field : field + 8] = struct.pack("<Q", value)
        elif kind == 3 and len(data) >= HEADER + 8:  # the same, at any alignment
            field = rng.randrange(HEADER, len(data) - 7)
            data[field : field + 8] = struct.pack("<Q", rng.choice(INTERESTING))
        elif kind == 4:  # cut
            del data[rng.randrange(len(data) + 1) :]
        elif kind == 5:  # extend
            data += bytes(rng.randrange(256) for _ in range(rng.choice([1, 7, 8, 9, 16])))
        elif kind == 6 and data:  # delete or insert bytes inside
            if rng.random() < 0.5:
                del data[position : position + rng.choice([1, 8])]
            else:
                data[position:position] = bytes(rng.choice([1, 8]))
        elif kind == 7:  # another snapshot's body after this header, or its tag
            if rng.random() < 0.5:
                data = data[:HEADER] + other[HEADER:]
            else:
                data[16:HEADER] = other[16:HEADER]
        elif kind == 8 and len(data) >= HEADER:  # a floating-point field to a special value
            field = HEADER + 8 * rng.randrange(max(1, (len(data) - HEADER) // 8))
            data[field : field + 8] = struct.pack("<d", rng.choice([math.nan, -math.nan, math.inf, -0.0, 1e308]))
    return bytes(data)


def within_fuzzed_sizes(data):
    """Whether every integer parameter stays below the windows the fuzzer allows (see above)."""
    row = SAVABLE.get(data[16:HEADER].rstrip(b"\0").decode("ascii", "replace")) if len(data) >= HEADER else None
    if row is None:
        return True
    for i, parameter in enumerate(row.parameters):
        field = data[HEADER + 8 * i : HEADER + 8 * i + 8]
        if parameter.kind != FLOAT and len(field) == 8:
            value = struct.unpack("<Q", field)[0]
            if LARGEST_FUZZED_WINDOW < value < 2**59:
                return False
    return True


def candidate(rng, bases):
    roll = rng.random()
    if roll < 0.05:
        return rng.randbytes(rng.randrange(200))
    if roll < 0.1:
        name = rng.choice(list(SAVABLE)).encode()
        header = b"tavrel\r\n" + struct.pack("<I", 1) + bytes(4) + name.ljust(48, b"\0")
        return sealed(header + rng.randbytes(rng.randrange(300)))
    # Snapshots of random objects, a few hundred at a time, each mutated many times.
    if rng.random() < 0.01:
        bases[rng.randrange(len(bases))] = tavrel.snapshot(random_object(rng))
    data = rng.choice(bases)
    if roll < 0.15:
        return data
    mutated = mutate(rng, data, rng.choice(bases))
    return sealed(mutated) if rng.random() < 0.9 else mutated


def refusal(row, replaced):
    """The message of the ValueError the class gives for its example arguments with some replaced."""
    with pytest.raises(ValueError) as refused:
        row.cls(**{p.name: replaced.get(p.name, p.example) for p in row.parameters})
    return str(refused.value)


def nan_refusal(row, parameter):
    """The message of the ValueError the class gives for a NaN `parameter`, None if it takes one."""
    try:
        row.cls(**{p.name: math.nan if p.name == parameter else p.example for p in row.parameters})
    except ValueError as refused:
        return str(refused)
    return None


CONSTRUCTOR_MESSAGES = {
    "Period cannot be 0.",
    *{row.order_refusal for row in CLASSES if row.increasing_periods},
    *(f"{parameter} must be a finite number >= 0." for parameter in ("acceleration", "maximum", "deviations")),
    # A moving average's type number that names no type, refused as the class refuses it.
    *(refusal(row, {p.name: 2**64 - 1}) for row in CLASSES for p in row.parameters if p.kind == TYPE),
    # A period beyond the largest its class takes, as the constructor names it when it is asked for the message of
    # a type number refused beside it.
    *(f"{p.name} must be from 1 to {row.largest_period}" for row in CLASSES if row.largest_period < 2**64 - 1
      for p in row.parameters if p.kind == PERIOD),
    # ExtendedParabolicSar's.
    "start_value must be a finite number.",
    *(f"{parameter} must be a finite number >= 0." for parameter in (
        "offset_on_reverse", *(f"acceleration_{rate}" for rate in (
            "init_long", "long", "max_long", "init_short", "short", "max_short")))),
    *(f"{parameter} must be a number from 0.01 to 0.99." for parameter in ("fast_limit", "slow_limit")),
    # Any other float parameter's refusal of a NaN, as its class words it (TillsonMovingAverage's vfactor).
    *(message for row in CLASSES for p in row.parameters if p.kind == FLOAT
      for message in [nan_refusal(row, p.name)] if message is not None),
}


def check(data, rng):
    try:
        obj = tavrel.restore(data)
    except ValueError as error:
        message = str(error)
        assert message.startswith("invalid snapshot") or message in CONSTRUCTOR_MESSAGES, message
        # Grouped by the problem named, without the class, tag or version it names.
        problem = re.sub(r"^invalid snapshot( of \w+)?: ", "", message)
        return "refused: " + re.split(r" '| \(| \d", problem)[0]
    except OverflowError:  # a period beyond a 32-bit size type
        return "OverflowError"
    saved = tavrel.snapshot(obj)
    assert tavrel.snapshot(tavrel.restore(saved)) == saved
    row = SAVABLE[type(obj).__name__]
    if row.input is not None:
        for query in row.queries:
            getattr(obj, query)()
        # Over bars a market makes, the outputs stay in the class's range, whatever
        # accepted state they start from.
        for _ in range(STEPS):
            x = rng.gauss(100, 5)
            low, high = x - rng.random(), x + rng.random()
            result = row.step(obj, _tavrel.Bar(x, high, low, rng.uniform(low, high), 1), x)
            outputs = dict(zip(row.outputs, result)) if row.outputs else {"value": result}
            for name, lowest, highest in row.output_range:
                value = outputs[name]
                assert math.isnan(value) or lowest <= value <= highest, (name, value)
        obj.reset()
    return "restored"


def test_restore_refuses_or_rebuilds_every_fuzzed_input():
    rng = random.Random(SEED)
    bases = [tavrel.snapshot(random_object(rng)) for _ in range(300)]
    outcomes = {}
    done = 0
    while done < INPUTS:
        data = candidate(rng, bases)
        if not within_fuzzed_sizes(data):
            continue
        try:
            outcome = check(data, rng)
        except AssertionError as error:
            raise AssertionError(f"input {done} of seed {SEED}: {data.hex()}") from error
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        done += 1
    print(f"restore fuzz, seed {SEED}: {done} inputs")
    for outcome, count in sorted(outcomes.items(), key=lambda item: -item[1]):
        print(f"{count:>9}  {outcome}")
    # The run reached both ends: objects rebuilt and snapshots refused.
    refused = sum(count for outcome, count in outcomes.items() if outcome.startswith("refused"))
    assert outcomes.get("restored", 0) > INPUTS // 20 and refused > INPUTS // 4
