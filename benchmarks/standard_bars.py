"""The standard bar classes against TA-Lib 0.8: streaming `next` against TA-Lib's streaming
handles (`talib.stream.X(...).update`), and `tavrel.feed` against TA-Lib's array functions.

Run it with an interpreter that has `ta-lib` and numpy and sees this checkout's tavrel,
for example a test environment made with ``--system-site-packages`` plus ``pip install ta-lib``:

    PYTHONPATH=build/dev:python python benchmarks/standard_bars.py [--elements N]

Prints a Markdown table: nanoseconds per update, per element, and the ratios (TA-Lib's time
over ours for streaming: higher is better for tavrel; ours over TA-Lib's for arrays).
"""

from __future__ import annotations

import argparse
import time

import numpy as np
import talib

import tavrel

# Name and arguments, the fields `next` takes, the TA-Lib array call, the TA-Lib stream.
ROWS = [
    ("WilderAverageTrueRange", (14,), ("high", "low", "close"), lambda *a: talib.ATR(*a, 14), talib.stream.ATR, (14,)),
    ("StochasticOscillator", (14, 3, 3), ("high", "low", "close"), lambda *a: talib.STOCH(*a, 14, 3, 0, 3, 0),
     talib.stream.STOCH, (14, 3, 0, 3, 0)),
    ("CommodityChannelIndex", (14,), ("high", "low", "close"), lambda *a: talib.CCI(*a, 14), talib.stream.CCI, (14,)),
    ("AverageDirectionalIndex", (14,), ("high", "low", "close"),
     lambda *a: (talib.ADX(*a, 14), talib.PLUS_DI(*a, 14), talib.MINUS_DI(*a, 14)), talib.stream.ADX, (14,)),
    ("ParabolicSar", (0.02, 0.2), ("high", "low"), lambda *a: talib.SAR(*a, 0.02, 0.2), talib.stream.SAR, (0.02, 0.2)),
    ("Aroon", (14,), ("high", "low"), lambda *a: talib.AROON(*a, 14), talib.stream.AROON, (14,)),
    ("OnBalanceVolume", (), ("close", "volume"), talib.OBV, talib.stream.OBV, ()),
    ("AccumulationDistribution", (), ("high", "low", "close", "volume"), talib.AD, talib.stream.AD, ()),
    ("MoneyFlowIndex", (14,), ("high", "low", "close", "volume"), lambda *a: talib.MFI(*a, 14), talib.stream.MFI, (14,)),
    ("DonchianChannels", (20,), ("high", "low"), lambda h, l: (talib.MAX(h, 20), talib.MIN(l, 20)), None, ()),
    ("VolumeWeightedAveragePrice", (), ("high", "low", "close", "volume"), None, None, ()),
]


def bars(count: int) -> dict[str, np.ndarray]:
    rng = np.random.default_rng(5)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, count)))
    high = close * np.exp(np.abs(rng.normal(0.0, 0.005, count)))
    low = close * np.exp(-np.abs(rng.normal(0.0, 0.005, count)))
    return {"high": high, "low": low, "close": close, "volume": np.abs(rng.normal(1000.0, 300.0, count))}


def best_of(repeats: int, run) -> float:
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elements", type=int, default=1_000_000, help="elements per array run")
    parser.add_argument("--updates", type=int, default=200_000, help="updates per streaming run")
    options = parser.parse_args()
    data = bars(options.elements)
    lists = {name: column[: options.updates].tolist() for name, column in data.items()}
    print("| Class | next ns | TA-Lib stream ns | stream ÷ next | feed ns/element | TA-Lib ns/element | feed ÷ TA-Lib |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, arguments, fields, array, stream, stream_arguments in ROWS:
        make = lambda: getattr(tavrel, name)(*arguments)  # noqa: E731
        rows = list(zip(*(lists[f] for f in fields)))
        step = make().next
        ours = best_of(3, lambda: [step(*row) for row in rows]) / len(rows) * 1e9
        theirs = float("nan")
        if stream is not None:
            update = stream(*(data[f][:100] for f in fields), *stream_arguments).update
            theirs = best_of(3, lambda: [update(*row) for row in rows]) / len(rows) * 1e9
        columns = {f: data[f] for f in fields}
        fed = best_of(5, lambda: tavrel.feed(make(), **columns)) / options.elements * 1e9
        arrays = float("nan")
        if array is not None:
            arrays = best_of(5, lambda: array(*(data[f] for f in fields))) / options.elements * 1e9
        label = f"{name}({', '.join(map(repr, arguments))})"
        print(f"| {label} | {ours:.0f} | {theirs:.0f} | {theirs / ours:.2f} | {fed:.1f} | {arrays:.1f} | {fed / arrays:.2f} |")


if __name__ == "__main__":
    main()
