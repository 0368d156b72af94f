"""The standard family against TA-Lib 0.8: streaming `next` against TA-Lib's streaming handles
(`talib.stream.X(...).update`), and `tavrel.feed` against TA-Lib's array functions.

Run it with an interpreter that has `ta-lib` and numpy and sees this checkout's tavrel (a
benchmark or test environment: ta-lib is never a dependency of tavrel):

    PYTHONPATH=build/dev:python python benchmarks/standard.py [--elements N] [--updates N]
        [--only CLASS ...] [--rounds N]

Prints a Markdown table: nanoseconds per update and per element, best of a few runs, and the
ratios (TA-Lib's time over ours for streaming: higher is better for tavrel; ours over TA-Lib's
for arrays: lower is better).
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import numpy as np
import talib
import talib.stream
from talib import abstract

import tavrel
from harness import best_of
from tavrel._describe import CLASSES, ClassDescription

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
import classes  # noqa: E402


# TA-Lib's names of inputs that are no bar field, as the classes name them.
OWN_INPUTS = {"periods": "period"}


def talib_functions(described: ClassDescription) -> list[tuple[str, tuple[str, ...]]]:
    """TA-Lib's functions giving the class's results (its description names them), each with
    the fields it reads: its own inputs, or for a function of one price the field the class
    reads in its place (DonchianChannels: MAX of the highs, MIN of the lows)."""
    fields = described.fields or ("close",)
    functions = []
    for k, name in enumerate(described.talib.split(", ") if described.talib else ()):
        inputs = abstract.Function(name).input_names
        read = [OWN_INPUTS.get(field, field)
                for value in inputs.values() for field in ([value] if isinstance(value, str) else value)]
        functions.append((name, tuple(read) if len(read) > 1 or len(fields) == 1 else (fields[k],)))
    return functions


def talib_parameters(name: str, row: classes.NativeClass) -> dict[str, object]:
    """The class's arguments, in order, as TA-Lib's parameters besides its moving-average types
    (with them, where the class takes type numbers too); the rest keep TA-Lib's defaults."""
    typed = any(p.kind == classes.TYPE for p in row.parameters)
    names = [p for p in abstract.Function(name).parameters if typed or not p.endswith("matype")]
    return dict(zip(names, row.arguments()))


# Every class of the standard family that is fed, with its example arguments, the fields `next`
# takes, TA-Lib's functions giving the same results and their parameters. The streaming
# comparison uses the first function, when it reads what `next` takes.
ROWS = [
    (
        described.name,
        classes.BY_NAME[described.name].arguments(),
        described.fields or ("close",),
        talib_functions(described),
        talib_parameters(described.talib.split(", ")[0], classes.BY_NAME[described.name])
        if described.talib else {},
    )
    for described in CLASSES
    if described.module == "tavrel._core" and described.input is not None
]


def bars(count: int) -> dict[str, np.ndarray]:
    rng = np.random.default_rng(5)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, count)))
    high = close * np.exp(np.abs(rng.normal(0.0, 0.005, count)))
    low = close * np.exp(-np.abs(rng.normal(0.0, 0.005, count)))
    volume = np.abs(rng.normal(1000.0, 300.0, count))
    # Each bar opens where the one before closed, within its own range.
    opening = np.clip(np.concatenate((close[:1], close[:-1])), low, high)
    # A period per bar for a moving average of variable period, fractional, within and beyond its range.
    period = rng.uniform(0.0, 40.0, count)
    return {"open": opening, "high": high, "low": low, "close": close, "volume": volume, "period": period}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elements", type=int, default=1_000_000, help="elements per array run")
    parser.add_argument("--updates", type=int, default=200_000, help="updates per streaming run")
    parser.add_argument("--only", nargs="+", metavar="CLASS", default=None,
                        help="measure only these classes (names as in tavrel)")
    parser.add_argument("--rounds", type=int, default=1,
                        help="measure the rows this many times, interleaved, and keep each row's best")
    options = parser.parse_args()
    rows = ROWS
    if options.only is not None:
        known = {row[0] for row in ROWS}
        unknown = sorted(set(options.only) - known)
        if unknown:
            parser.error(f"not a measured class: {', '.join(unknown)}")
        rows = [row for row in ROWS if row[0] in options.only]
    data = bars(options.elements)
    # Bars a TA-Lib stream handle is opened on: its warm-up and one more, at least 100.
    history = max(100, *(getattr(tavrel, row[0])(*row[1]).lookback() + 1 for row in rows))
    rows_of = {f: data[f][history : history + options.updates].tolist() for f in data}
    print(f"{options.elements:,} elements per array run, {options.updates:,} updates per streaming run; "
          f"best of 3 (streams) and 5 (arrays), over {options.rounds} interleaved round(s)\n")
    print("| Class | TA-Lib | next ns | TA-Lib update ns | TA-Lib ÷ next | feed ns/element | "
          "TA-Lib ns/element | feed ÷ TA-Lib |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")

    def measure(name, arguments, fields, functions, parameters) -> list[float]:
        cls = getattr(tavrel, name)
        by_fields = classes.BY_NAME[name].input == classes.FIELDS
        updates = list(zip(*(rows_of[f] for f in fields)))

        def stream(step, rows=updates):
            for row in rows:
                step(*row)

        ours = best_of(3, lambda: stream(cls(*arguments).next)) / len(updates) * 1e9
        theirs = float("nan")
        if functions and functions[0][1] == fields:
            function = getattr(talib.stream, functions[0][0])
            opened = [data[f][:history] for f in fields]
            theirs = best_of(3, lambda: stream(function(*opened, **parameters).update)) / len(updates) * 1e9
        columns = {f: data[f] for f in fields}
        fed = best_of(5, lambda: tavrel.feed(cls(*arguments), **columns) if by_fields
                      else tavrel.feed(cls(*arguments), data["close"])) / options.elements * 1e9
        arrays = float("nan")
        if functions:
            calls = [(getattr(talib, f), [data[c] for c in read]) for f, read in functions]
            arrays = best_of(5, lambda: [f(*read, **parameters) for f, read in calls]) / options.elements * 1e9
        return [ours, theirs, fed, arrays]

    # Rounds interleave the rows, so that a spell of load on a shared machine spreads over all of
    # them; each figure is the best of its rounds (NaN where TA-Lib has no such call).
    best: list[list[float]] = [[float("inf")] * 4 for _ in rows]
    for _ in range(options.rounds):
        for k, row in enumerate(rows):
            best[k] = [float(np.fmin(old, new)) for old, new in zip(best[k], measure(*row))]
    for (name, arguments, _, functions, _), (ours, theirs, fed, arrays) in zip(rows, best):
        names = ", ".join(f for f, _ in functions) or "—"
        label = f"{name}({', '.join(map(repr, arguments))})"
        print(f"| {label} | {names} | {ours:.0f} | {theirs:.0f} | {theirs / ours:.2f} | {fed:.1f} | "
              f"{arrays:.1f} | {fed / arrays:.2f} |")


if __name__ == "__main__":
    main()
