"""tavrel.compute on many symbols in one process, against pandas with TA-Lib and against polars.

A frame of --symbols x --bars minute bars (benchmarks/many_symbols.py's seeded walks), its rows
shuffled (or, with --layout, date by date or already in (symbol, date) order). Each contender
computes its results per symbol in date order and gives them back in the frame's row order:

- `tavrel.compute` with sma:20, rsi:14 and macd:12,26,9 (TA-Lib's SMA, RSI and MACD);
- pandas: sort by (symbol, date), `groupby("symbol").transform` with talib.SMA, talib.RSI and
  the three outputs of talib.MACD, results put back in row order (when TA-Lib is installed);
- the requests polars can express, a rolling mean and an exponential mean: `tavrel.compute`
  with sma:20 and ema:20 against polars sorting by (symbol, date) and computing
  `rolling_mean(20)` and `ewm_mean(span=20, adjust=False)` over each symbol (when polars is
  installed). These are not bit for bit the same values (polars' EWM starts at the first
  value, TA-Lib's at the first window's mean); the work is the same.

Runs are interleaved and each figure is the best of --repeat. The share of compute's time spent
feeding the indicators is measured by feeding each symbol's sorted close alone.

    PYTHONPATH=build/dev:python python3 benchmarks/compute.py                  # 1,000 x 10,000
    PYTHONPATH=build/dev:python python3 benchmarks/compute.py --bars 1000 --repeat 3
"""

from __future__ import annotations

import argparse
import importlib.util
import os
import sys
import time
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parent))
import many_symbols  # noqa: E402

import tavrel  # noqa: E402
from tavrel import _requests  # noqa: E402

REQUESTS = ["sma:20", "rsi:14", "macd:12,26,9"]
POLARS_REQUESTS = ["sma:20", "ema:20"]


def frame_of(symbols: int, bars: int, layout: str) -> pd.DataFrame:
    frame = many_symbols.bars(symbols, bars, seed=1)
    if layout == "shuffled":
        frame = frame.iloc[np.random.default_rng(2).permutation(len(frame))].reset_index(drop=True)
    elif layout == "ordered":
        frame = frame.sort_values(["symbol", "date"], kind="stable").reset_index(drop=True)
    return frame


def with_talib(frame: pd.DataFrame) -> pd.DataFrame:
    import talib

    ordered = frame.sort_values(["symbol", "date"], kind="stable")
    close = ordered.groupby("symbol", sort=False)["close"]
    results = pd.DataFrame(index=ordered.index)
    results["sma_20"] = close.transform(lambda x: talib.SMA(x.to_numpy(), 20))
    results["rsi_14"] = close.transform(lambda x: talib.RSI(x.to_numpy(), 14))
    for k, name in enumerate(("macd", "signal", "histogram")):
        results[f"macd_{name}"] = close.transform(lambda x, k=k: talib.MACD(x.to_numpy(), 12, 26, 9)[k])
    return frame.join(results)


def with_polars(table: object) -> object:
    """`table`: the frame as a polars DataFrame with its row numbers, made before the clock starts,
    as a polars script holds its data."""
    import polars as pl

    return (
        table.sort(["symbol", "date"])  # type: ignore[attr-defined]
        .with_columns(
            pl.col("close").rolling_mean(20).over("symbol").alias("sma_20"),
            pl.col("close").ewm_mean(span=20, adjust=False).over("symbol").alias("ema_20"),
        )
        .sort("row")
    )


def feeding(frame: pd.DataFrame) -> float:
    """The indicators alone: each symbol's sorted close fed to fresh objects, as compute feeds it."""
    ordered = frame.sort_values(["symbol", "date"], kind="stable")
    close = ordered["close"].to_numpy()
    symbols = ordered["symbol"].to_numpy()
    bounds = (np.flatnonzero(symbols[1:] != symbols[:-1]) + 1).tolist()
    requests = [_requests.parse(text) for text in REQUESTS]
    started = time.perf_counter()
    for start, end in zip([0, *bounds], [*bounds, len(close)]):
        fields = {"close": close[start:end]}
        for request in requests:
            request.start()(fields)
    return time.perf_counter() - started


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--symbols", type=int, default=1000)
    parser.add_argument("--bars", type=int, default=10_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--layout", choices=["shuffled", "dates", "ordered"], default="shuffled")
    args = parser.parse_args()
    frame = frame_of(args.symbols, args.bars, args.layout)
    rows = len(frame)
    contenders: dict[str, Callable[[], object]] = {
        "tavrel.compute: " + ", ".join(REQUESTS): lambda: tavrel.compute(frame, REQUESTS, by="symbol", order="date"),
    }
    if importlib.util.find_spec("talib"):
        contenders["pandas groupby().transform with TA-Lib: the same"] = lambda: with_talib(frame)
    if importlib.util.find_spec("polars"):
        import polars as pl

        table = pl.from_pandas(frame).with_row_index("row")
        contenders["tavrel.compute: " + ", ".join(POLARS_REQUESTS)] = lambda: tavrel.compute(
            frame, POLARS_REQUESTS, by="symbol", order="date")
        contenders["polars: rolling_mean(20), ewm_mean(span=20) over symbol"] = lambda: with_polars(table)
    best = dict.fromkeys(contenders, float("inf"))
    for _ in range(args.repeat):
        for name, run in contenders.items():
            started = time.perf_counter()
            run()
            best[name] = min(best[name], time.perf_counter() - started)
    fed = min(feeding(frame) for _ in range(args.repeat))
    print(f"{args.symbols:,} symbols x {args.bars:,} bars = {rows:,} rows, {args.layout}; best of {args.repeat}, "
          f"interleaved; load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print()
    print("| run | wall time | rows per second |")
    print("|---|---:|---:|")
    for name, seconds in best.items():
        print(f"| {name} | {seconds:.2f} s | {rows / seconds / 1e6:.2f} M |")
    first = next(iter(best))
    print(f"| of which feeding the indicators | {fed:.2f} s ({fed / best[first]:.0%}) | {rows / fed / 1e6:.2f} M |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
