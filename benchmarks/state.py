#!/usr/bin/env python3
"""Saving and restoring: what copy.copy, snapshot and restore cost, and how large a
snapshot is, for every class of the table (tests/support/classes.py) at period 14.

    PYTHONPATH=build:python python3 benchmarks/state.py [--quick] [--output FILE]

Times are per call, net of the bare loop that makes the calls; every case is measured
once per round, the order rotating, and the median over the rounds is reported.
Targets: copy.copy of SimpleMovingAverage(14) at most twice the cost of constructing
one; snapshot + restore under 2 µs for every class; a snapshot of 64 header bytes, the
core's fields and 8 bytes per window slot. Nothing here asserts: targets are reported.
"""

from __future__ import annotations

import argparse
import copy
import copyreg
import pickle
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
import classes  # noqa: E402

import tavrel  # noqa: E402

PERIOD = 14
HEADER = 64


def per_call(function, calls: int) -> float:
    """Seconds per call of `function()`, net of the loop."""
    loop = range(calls)
    start = time.perf_counter()
    for _ in loop:
        function()
    spent = time.perf_counter() - start
    start = time.perf_counter()
    for _ in loop:
        pass
    return (spent - (time.perf_counter() - start)) / calls


def measure(cases: dict[str, object], rounds: int, calls: int) -> dict[str, float]:
    """The median nanoseconds per call of each case, the cases interleaved."""
    samples: dict[str, list[float]] = {name: [] for name in cases}
    names = list(cases)
    for r in range(rounds):
        for name in names[r % len(names):] + names[: r % len(names)]:
            samples[name].append(per_call(cases[name], calls) * 1e9)
    return {name: statistics.median(values) for name, values in samples.items()}


def warm(row: classes.NativeClass):
    """An instance at period 14 (the examples for classes of several periods), fed past its windows."""
    arguments = row.arguments(PERIOD) if len(row.periods) == 1 else row.arguments()
    obj = getattr(tavrel, row.name)(*arguments)
    for k in range(50 if row.input else 0):
        x = 100.0 + k % 7
        row.step(obj, tavrel.Bar(x, x + 1, x - 1, x, k), x)
    return obj, arguments


class Floor:
    """An object whose copyreg reducer does nothing: copy.copy's own cost."""

    __slots__ = ()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a few rounds: a smoke run")
    parser.add_argument("--output", type=Path)
    options = parser.parse_args()
    rounds, calls = (3, 2_000) if options.quick else (15, 20_000)

    sma, _ = warm(classes.BY_NAME["SimpleMovingAverage"])
    copyreg.pickle(Floor, lambda obj: (Floor, ()))
    floor = Floor()
    sma_class = tavrel.SimpleMovingAverage
    copying = measure(
        {
            "construct": lambda: sma_class(PERIOD),
            "copy.copy": lambda: copy.copy(sma),
            "copy.deepcopy": lambda: copy.deepcopy(sma),
            "pickle round trip": lambda: pickle.loads(pickle.dumps(sma, protocol=pickle.HIGHEST_PROTOCOL)),
            "copy.copy, reducer doing nothing": lambda: copy.copy(floor),
        },
        rounds,
        calls,
    )
    ratio = copying["copy.copy"] / copying["construct"]
    lines = [
        f"Python {sys.version.split()[0]}; nanoseconds per call, net of the loop; median of {rounds} rounds.",
        "",
        "| SimpleMovingAverage(14) | ns | / construct |",
        "|---|---:|---:|",
        *(f"| {name} | {ns:.0f} | {ns / copying['construct']:.2f} |" for name, ns in copying.items()),
        "",
        f"copy.copy / construct: {ratio:.2f} (target at most 2: {'met' if ratio <= 2 else 'not met'}). "
        "copy.copy reaches a copyreg reducer only after its own Python steps; the last row is "
        "that path with a reducer that does nothing.",
        "",
        "| Class | snapshot ns | restore ns | snapshot + restore µs | bytes | header + fields + 8 × slots |",
        "|---|---:|---:|---:|---:|---|",
    ]
    worst = 0.0
    for row in classes.CLASSES:
        if not row.constructible:
            continue
        obj, arguments = warm(row)
        data = tavrel.snapshot(obj)
        times = measure(
            {
                "snapshot": lambda: tavrel.snapshot(obj),
                "restore": lambda: tavrel.restore(data),
                "both": lambda: tavrel.restore(tavrel.snapshot(obj)),
            },
            rounds,
            calls,
        )
        worst = max(worst, times["both"])
        slots = sum(a for p, a in zip(row.parameters, arguments) if p.name in row.periods) if row.windowed else 0
        fields = len(data) - HEADER - 8 * slots
        label = row.label(arguments)
        lines.append(
            f"| {label} | {times['snapshot']:.0f} | {times['restore']:.0f} | {times['both'] / 1000:.2f} "
            f"| {len(data)} | {HEADER} + {fields} + 8 × {slots} |"
        )
    lines += [
        "",
        f"Slowest snapshot + restore: {worst / 1000:.2f} µs (target under 2 µs: {'met' if worst < 2000 else 'not met'}).",
    ]
    text = "\n".join(lines) + "\n"
    print(text)
    if options.output:
        options.output.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
