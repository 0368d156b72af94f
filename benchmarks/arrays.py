"""Whole arrays: tavrel.feed for every class against TA-Lib's array function for the same
definition, and against a Python loop over next().

Run it with an interpreter that has `ta-lib` and numpy and sees this checkout's tavrel (a
benchmark or test environment: ta-lib is never a dependency of tavrel):

    PYTHONPATH=build/dev:python python benchmarks/arrays.py [--elements N] [--instructions]

Prints a Markdown table per element: wall time of feed and of TA-Lib, measured in interleaved
rounds (the ratio is of the minimums, so a busy machine moves it little), the Python loop's
time over feed's, and with --instructions the instructions per element of each under
valgrind's callgrind (counted, not timed: the same on a loaded machine), from one process per
class and library that feeds 100,000 elements with collection on inside the feeding call only.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path


import tavrel
from standard import bars, talib_functions, talib_parameters
from tavrel._describe import CLASSES

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
import classes  # noqa: E402

# _tavrel's classes have definitions of their own; TA-Lib's nearest function for the same
# work, with the arguments used for both (the plain-mean RSI re-sums its window, which RSI's
# Wilder smoothing does not; MACD's EMAs are seeded with the first input, not a mean).
NEAREST = {
    "SimpleMovingAverage": ((20,), "SMA", {"timeperiod": 20}),
    "ExponentialMovingAverage": ((20,), "EMA", {"timeperiod": 20}),
    "StandardDeviation": ((20,), "STDDEV", {"timeperiod": 20}),
    "RateOfChange": ((10,), "ROCP", {"timeperiod": 10}),
    "Maximum": ((20,), "MAX", {"timeperiod": 20}),
    "Minimum": ((20,), "MIN", {"timeperiod": 20}),
    "TrueRange": ((), "TRANGE", {}),
    "AverageTrueRange": ((14,), "ATR", {"timeperiod": 14}),
    "RelativeStrengthIndex": ((14,), "RSI", {"timeperiod": 14}),
    "MovingAverageConvergenceDivergence": ((26, 12, 9), "MACD",
                                           {"fastperiod": 12, "slowperiod": 26, "signalperiod": 9}),
}
BAR_FIELDS = ("high", "low", "close")


def rows() -> list[tuple[str, tuple, tuple[str, ...], list[tuple[str, tuple[str, ...]]], dict]]:
    """Every class that is fed: its name, arguments, the columns feed takes, TA-Lib's
    functions (each with the columns it reads) and their parameters."""
    found = []
    for described in CLASSES:
        if described.input is None:
            continue
        fields = described.fields or (BAR_FIELDS if described.input == "bar" else ("close",))
        if described.talib:
            row = classes.BY_NAME[described.name]
            first = described.talib.split(", ")[0]
            found.append((described.name, row.arguments(), fields, talib_functions(described),
                          talib_parameters(first, row)))
        elif described.name in NEAREST:
            arguments, function, parameters = NEAREST[described.name]
            read = BAR_FIELDS if described.input == "bar" else ("close",)
            found.append((described.name, arguments, fields, [(function, read)], parameters))
        else:
            found.append((described.name, classes.BY_NAME[described.name].arguments(), fields, [], {}))
    return found


def feeder(name, arguments, fields, data):
    cls = getattr(tavrel, name)
    if fields == ("close",):
        return lambda: tavrel.feed(cls(*arguments), data["close"])
    columns = {f: data[f] for f in fields}
    return lambda: tavrel.feed(cls(*arguments), **columns)


def talib_caller(functions, parameters, data):
    import talib

    calls = [(getattr(talib, f), [data[c] for c in read]) for f, read in functions]
    return lambda: [f(*read, **parameters) for f, read in calls]


def loop_over_next(name, arguments, fields, data, count):
    obj = getattr(tavrel, name)(*arguments)
    if fields == ("close",):
        items = data["close"][:count].tolist()
        return lambda: [obj.next(x) for x in items]
    if isinstance(obj, tavrel.TrueRange | tavrel.AverageTrueRange):
        items = [tavrel.Bar(0.0, *x, 0) for x in zip(*(data[f][:count].tolist() for f in fields))]
        return lambda: [obj.next(x) for x in items]
    items = list(zip(*(data[f][:count].tolist() for f in fields)))
    return lambda: [obj.next(*x) for x in items]


def interleaved_minimums(runs, rounds):
    """The least time of each callable over `rounds` rounds, each round running all once."""
    best = [float("inf")] * len(runs)
    for _ in range(rounds):
        for k, run in enumerate(runs):
            start = time.perf_counter()
            run()
            best[k] = min(best[k], time.perf_counter() - start)
    return best


def counted(name: str, side: str, elements: int) -> float:
    """Instructions per element of one feed (side "tavrel") or of TA-Lib's functions for the
    class (side "talib"), under callgrind with collection on inside that call only."""
    row = next(r for r in rows() if r[0] == name)
    toggles = (["tavrel::arrays::(anonymous namespace)::feed(*"] if side == "tavrel"
               # TA-Lib's wheels pick a clone per processor (TA_EMA.fma) when they load.
               else [f"TA_{function}{clone}" for function, _ in row[3] for clone in ("", ".*")])
    with tempfile.TemporaryDirectory() as directory:
        out = Path(directory) / "callgrind.out"
        command = ["valgrind", "--tool=callgrind", "--collect-atstart=no", f"--callgrind-out-file={out}",
                   *(f"--toggle-collect={t}" for t in toggles),
                   sys.executable, __file__, "--child", name, side, str(elements)]
        subprocess.run(command, check=True, capture_output=True, env={**os.environ, "OPENBLAS_NUM_THREADS": "1"})
        for line in out.read_text().splitlines():
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1]) / elements
    raise RuntimeError(f"no totals in callgrind's output for {name} ({side})")


def child(name: str, side: str, elements: int) -> None:
    """The process counted(): builds everything first, then makes the one call counted."""
    data = bars(elements)
    row = next(r for r in rows() if r[0] == name)
    run = feeder(*row[:3], data) if side == "tavrel" else talib_caller(row[3], row[4], data)
    run()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elements", type=int, default=1_000_000, help="elements per array run")
    parser.add_argument("--rounds", type=int, default=7, help="interleaved rounds")
    parser.add_argument("--loop", type=int, default=20_000, help="elements of the Python loop over next()")
    parser.add_argument("--instructions", action="store_true", help="also count instructions per element")
    parser.add_argument("--only", nargs="*", help="these classes only")
    parser.add_argument("--child", nargs=3, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        child(options.child[0], options.child[1], int(options.child[2]))
        return 0
    if options.instructions and not shutil.which("valgrind"):
        parser.error("--instructions needs valgrind")

    data = bars(options.elements)
    header = "| Class | TA-Lib | feed ns/element | TA-Lib ns/element | feed ÷ TA-Lib | loop ÷ feed |"
    rule = "|---|---|---:|---:|---:|---:|"
    if options.instructions:
        header += " feed instructions | TA-Lib instructions |"
        rule += "---:|---:|"
    print(f"{options.elements:,} elements (a random walk of bars), {options.rounds} interleaved rounds; "
          f"Python loop over next() on {options.loop:,}\n")
    print(header)
    print(rule)
    for name, arguments, fields, functions, parameters in rows():
        if options.only and name not in options.only:
            continue
        runs = [feeder(name, arguments, fields, data)]
        if functions:
            runs.append(talib_caller(functions, parameters, data))
        best = interleaved_minimums(runs, options.rounds)
        ours = best[0] / options.elements * 1e9
        theirs = best[1] / options.elements * 1e9 if functions else float("nan")
        loop = min(interleaved_minimums([loop_over_next(name, arguments, fields, data, options.loop)], 3))
        loop_ratio = loop / options.loop * 1e9 / ours
        label = f"{name}({', '.join(map(repr, arguments))})"
        names = ", ".join(f for f, _ in functions) or "—"
        line = f"| {label} | {names} | {ours:.2f} | {theirs:.2f} | {ours / theirs:.2f} | {loop_ratio:.0f} |"
        if options.instructions:
            mine = counted(name, "tavrel", 100_000)
            peer = counted(name, "talib", 100_000) if functions else float("nan")
            line += f" {mine:.1f} | {peer:.1f} |"
        print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
