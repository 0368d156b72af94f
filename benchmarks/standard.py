"""The standard family against TA-Lib 0.8: streaming `next` against TA-Lib's streaming handles
(`talib.stream.X(...).update`), and `tavrel.feed` against TA-Lib's array functions.

Run it with an interpreter that has `ta-lib` and numpy and sees this checkout's tavrel (a
benchmark or test environment: ta-lib is never a dependency of tavrel):

    PYTHONPATH=build/dev:python python benchmarks/standard.py [--elements N] [--updates N]

Prints a Markdown table: nanoseconds per update and per element, best of a few runs, and the
ratios (TA-Lib's time over ours for streaming: higher is better for tavrel; ours over TA-Lib's
for arrays: lower is better).
"""

from __future__ import annotations

import argparse

import numpy as np
import talib
import talib.stream

import tavrel
from harness import best_of

CLOSE = ("close",)
HL = ("high", "low")
HLC = ("high", "low", "close")
HLCV = ("high", "low", "close", "volume")

# Class, arguments, the fields `next` takes, TA-Lib's functions giving the same results (name
# and the fields each reads) and their parameters. The streaming comparison uses the first
# function, when it reads what `next` takes.
ROWS = [
    ("StandardExponentialMovingAverage", (14,), CLOSE, [("EMA", CLOSE)], {"timeperiod": 14}),
    ("StandardMovingAverageConvergenceDivergence", (12, 26, 9), CLOSE, [("MACD", CLOSE)],
     {"fastperiod": 12, "slowperiod": 26, "signalperiod": 9}),
    ("WeightedMovingAverage", (14,), CLOSE, [("WMA", CLOSE)], {"timeperiod": 14}),
    ("DoubleExponentialMovingAverage", (14,), CLOSE, [("DEMA", CLOSE)], {"timeperiod": 14}),
    ("TripleExponentialMovingAverage", (14,), CLOSE, [("TEMA", CLOSE)], {"timeperiod": 14}),
    ("BollingerBands", (20, 2.0), CLOSE, [("BBANDS", CLOSE)],
     {"timeperiod": 20, "nbdevup": 2.0, "nbdevdn": 2.0, "matype": 0}),
    ("WilderRelativeStrengthIndex", (14,), CLOSE, [("RSI", CLOSE)], {"timeperiod": 14}),
    ("RollingStandardDeviation", (20,), CLOSE, [("STDDEV", CLOSE)], {"timeperiod": 20, "nbdev": 1.0}),
    ("WilliamsPercentRange", (14,), HLC, [("WILLR", HLC)], {"timeperiod": 14}),
    ("WilderAverageTrueRange", (14,), HLC, [("ATR", HLC)], {"timeperiod": 14}),
    ("StochasticOscillator", (14, 3, 3), HLC, [("STOCH", HLC)],
     {"fastk_period": 14, "slowk_period": 3, "slowk_matype": 0, "slowd_period": 3, "slowd_matype": 0}),
    ("CommodityChannelIndex", (14,), HLC, [("CCI", HLC)], {"timeperiod": 14}),
    # TA-Lib's stream gives ADX alone; its arrays take three calls for our three results.
    ("AverageDirectionalIndex", (14,), HLC, [("ADX", HLC), ("PLUS_DI", HLC), ("MINUS_DI", HLC)],
     {"timeperiod": 14}),
    ("ParabolicSar", (0.02, 0.2), HL, [("SAR", HL)], {"acceleration": 0.02, "maximum": 0.2}),
    ("Aroon", (14,), HL, [("AROON", HL)], {"timeperiod": 14}),
    ("OnBalanceVolume", (), ("close", "volume"), [("OBV", ("close", "volume"))], {}),
    ("AccumulationDistribution", (), HLCV, [("AD", HLCV)], {}),
    ("MoneyFlowIndex", (14,), HLCV, [("MFI", HLCV)], {"timeperiod": 14}),
    ("DonchianChannels", (20,), HL, [("MAX", ("high",)), ("MIN", ("low",))], {"timeperiod": 20}),
    ("VolumeWeightedAveragePrice", (), HLCV, [], {}),
]


def bars(count: int) -> dict[str, np.ndarray]:
    rng = np.random.default_rng(5)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, count)))
    high = close * np.exp(np.abs(rng.normal(0.0, 0.005, count)))
    low = close * np.exp(-np.abs(rng.normal(0.0, 0.005, count)))
    return {"high": high, "low": low, "close": close, "volume": np.abs(rng.normal(1000.0, 300.0, count))}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elements", type=int, default=1_000_000, help="elements per array run")
    parser.add_argument("--updates", type=int, default=200_000, help="updates per streaming run")
    options = parser.parse_args()
    data = bars(options.elements)
    history = 100  # bars a TA-Lib stream handle is opened on
    rows_of = {f: data[f][history : history + options.updates].tolist() for f in data}
    print(f"{options.elements:,} elements per array run, {options.updates:,} updates per streaming run; "
          "best of 3 (streams) and 5 (arrays)\n")
    print("| Class | TA-Lib | next ns | TA-Lib update ns | TA-Lib ÷ next | feed ns/element | "
          "TA-Lib ns/element | feed ÷ TA-Lib |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for name, arguments, fields, functions, parameters in ROWS:
        cls = getattr(tavrel, name)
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
        fed = best_of(5, lambda: tavrel.feed(cls(*arguments), **columns) if len(fields) > 1
                      else tavrel.feed(cls(*arguments), data["close"])) / options.elements * 1e9
        arrays = float("nan")
        if functions:
            calls = [(getattr(talib, f), [data[c] for c in read]) for f, read in functions]
            arrays = best_of(5, lambda: [f(*read, **parameters) for f, read in calls]) / options.elements * 1e9
        names = ", ".join(f for f, _ in functions) or "—"
        label = f"{name}({', '.join(map(repr, arguments))})"
        print(f"| {label} | {names} | {ours:.0f} | {theirs:.0f} | {theirs / ours:.2f} | {fed:.1f} | "
              f"{arrays:.1f} | {fed / arrays:.2f} |")


if __name__ == "__main__":
    main()
