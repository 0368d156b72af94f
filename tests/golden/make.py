"""Writes the golden snapshots that test_state_format.py restores: a few states of every
class of the table, each with inputs to continue it and the exact results expected.

Run it only to add the files of a class that has none (`python tests/golden/make.py`
with the built modules on the path): it never rewrites an existing file or entry, since
the files stand for snapshots written by earlier versions, which must keep restoring.
"""

import json
import math
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))

import _tavrel  # noqa: E402
from tavrel import _core  # noqa: E402
from classes import BAR, FIELDS, STREAMING, bar_field  # noqa: E402

EXPECTED = HERE / "expected.json"


def number(k):
    """The k-th value of a fixed series, with a NaN, infinities and a negative zero in it."""
    specials = {11: math.nan, 17: math.inf, 23: -0.0, 29: -math.inf}
    if k in specials:
        return specials[k]
    return 100.0 + 10.0 * math.sin(0.7 * k) + 0.1 * k


def observation(row, k):
    x = number(k)
    bar = _tavrel.Bar(x, x + 1.0, x - 1.5, x + 0.25, k)
    if row.input == FIELDS:
        return tuple(bar_field(bar, f) for f in row.fields)
    return bar if row.input == BAR else x


def step(obj, x):
    return obj.next(*x) if isinstance(x, tuple) else obj.next(x)


def encode(value):
    """An input or a result as the hex of its little-endian bytes, bars and the fields of
    one call as lists."""
    if isinstance(value, _tavrel.Bar):
        return [encode(value.open()), encode(value.high()), encode(value.low()), encode(value.close()), value.volume()]
    if isinstance(value, float):
        return struct.pack("<d", value).hex()
    if isinstance(value, tuple):
        return [encode(v) for v in value]
    return int(value)  # a Signal


def states(row):
    """(label, object) for each saved state: new, part-way into the window, after a long
    run through non-finite values, and after a reset."""
    period = max((p.example for p in row.parameters if p.name in row.periods), default=14)

    def fed(count, start=0):
        obj = row.cls(*row.arguments())
        for k in range(start, start + count):
            step(obj, observation(row, k))
        return obj

    after_reset = fed(period + 7)
    after_reset.reset()
    return [("new", fed(0)), ("warm", fed(period // 2)), ("wrapped", fed(2 * period + 25)), ("reset", after_reset)]


def main():
    expected = json.loads(EXPECTED.read_text()) if EXPECTED.exists() else {}
    for row in STREAMING:
        for label, obj in states(row):
            name = f"{row.name}-{label}.snap"
            if name in expected:
                continue
            data = _core.snapshot(obj)
            (HERE / name).write_bytes(data)
            inputs = [observation(row, k) for k in range(100, 120)]
            results = [encode(step(obj, x)) for x in inputs]
            queries = {q: getattr(obj, q)() for q in row.queries}
            expected[name] = {"inputs": [encode(x) for x in inputs], "results": results, "queries": queries}
            print("wrote", name)
    name = "Bar-fields.snap"
    if name not in expected:
        bar = _tavrel.Bar(-math.nan, math.inf, -0.0, 1.5, 2**64 - 1)
        (HERE / name).write_bytes(_core.snapshot(bar))
        expected[name] = {"fields": encode(bar)}
        print("wrote", name)
    # One line per file, so that an added class is an added block of lines.
    lines = [f"{json.dumps(name)}: {json.dumps(entry, sort_keys=True)}" for name, entry in sorted(expected.items())]
    EXPECTED.write_text("{\n" + ",\n".join(lines) + "\n}\n")


if __name__ == "__main__":
    main()
