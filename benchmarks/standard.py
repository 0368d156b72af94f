"""The standard family against TA-Lib: streaming next() against TA-Lib's streaming handles
(talib.stream, TA-Lib 0.8), and tavrel.feed against TA-Lib's array functions.

Needs tavrel and the `ta-lib` package importable in one environment (a benchmark or test
venv: ta-lib is never a dependency of tavrel):

    python benchmarks/standard.py [--elements N] [--repeats R]

Prints a Markdown table of nanoseconds per element, best of R runs, and the ratios.
"""

from __future__ import annotations

import argparse
import time

import numpy as np
import talib
import talib.stream

import tavrel

# name, tavrel class and arguments, TA-Lib function name, its parameters, bar fields read
CASES = [
    ("WeightedMovingAverage", (14,), "WMA", {"timeperiod": 14}, ("close",)),
    ("DoubleExponentialMovingAverage", (14,), "DEMA", {"timeperiod": 14}, ("close",)),
    ("TripleExponentialMovingAverage", (14,), "TEMA", {"timeperiod": 14}, ("close",)),
    ("BollingerBands", (20, 2.0), "BBANDS", {"timeperiod": 20, "nbdevup": 2.0, "nbdevdn": 2.0, "matype": 0},
     ("close",)),
    ("WilderRelativeStrengthIndex", (14,), "RSI", {"timeperiod": 14}, ("close",)),
    ("RollingStandardDeviation", (20,), "STDDEV", {"timeperiod": 20, "nbdev": 1.0}, ("close",)),
    ("WilliamsPercentRange", (14,), "WILLR", {"timeperiod": 14}, ("high", "low", "close")),
]


def bars(elements: int) -> dict[str, np.ndarray]:
    rng = np.random.default_rng(0)
    close = 100.0 * np.exp(np.cumsum(0.01 * rng.standard_normal(elements)))
    return {"high": close * 1.004, "low": close * 0.996, "close": close}


def best(run, repeats: int) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter_ns()
        run()
        times.append(time.perf_counter_ns() - start)
    return min(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elements", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    options = parser.parse_args()
    data = bars(options.elements)
    streamed = min(options.elements, 200_000)
    print(f"{options.elements:,} elements for the arrays, {streamed:,} for streaming; ns per element, best of "
          f"{options.repeats}\n")
    print("| class | TA-Lib | next | TA-Lib stream update | ratio | feed | TA-Lib array | ratio |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for name, arguments, function, parameters, fields in CASES:
        cls = getattr(tavrel, name)
        columns = [data[f] for f in fields]
        lookback = cls(*arguments).lookback()
        history = [c[: lookback + 1] for c in columns]
        rest = [c[lookback + 1 : streamed].tolist() for c in columns]

        def ours_stream():
            indicator = cls(*arguments)
            step = indicator.next
            if len(rest) == 1:
                for x in rest[0]:
                    step(x)
            else:
                for row in zip(*rest):
                    step(*row)

        def theirs_stream():
            handle = getattr(talib.stream, function)(*history, **parameters)
            update = handle.update
            if len(rest) == 1:
                for x in rest[0]:
                    update(x)
            else:
                for row in zip(*rest):
                    update(*row)

        def ours_feed():
            indicator = cls(*arguments)
            tavrel.feed(indicator, **dict(zip(fields, columns))) if len(fields) > 1 else tavrel.feed(
                indicator, columns[0])

        def theirs_feed():
            getattr(talib, function)(*columns, **parameters)

        count = len(rest[0])
        next_ns = best(ours_stream, options.repeats) / count
        update_ns = best(theirs_stream, options.repeats) / count
        feed_ns = best(ours_feed, options.repeats) / options.elements
        array_ns = best(theirs_feed, options.repeats) / options.elements
        print(f"| {name} | {function} | {next_ns:.1f} | {update_ns:.1f} | {update_ns / next_ns:.2f}× faster | "
              f"{feed_ns:.2f} | {array_ns:.2f} | {feed_ns / array_ns:.2f}× TA-Lib's time |")


if __name__ == "__main__":
    main()
