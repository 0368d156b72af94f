"""What the backtest of `tavrel signals` costs, and whether it agrees with pandas.

Three figures, each printed with what it measured:

- per bar: `tavrel.backtest` over --rows bars of a random walk with random
  signals, and the accumulator fed in chunks of 1,024, 4,096 and 65,536 bars
  (the tool's blocks of 256 KiB hold a few thousand rows of daily bars), the
  best of --repeat runs;
- the tool: `tavrel signals` with two strategies on benchmarks/cli.py's
  series of --rows daily bars, at --before (the revision before the backtest)
  and here, wall time and peak resident memory, the best of --repeat runs;
- agreement: long or flat without costs on SPY's daily closes
  (../shared/data/spy_daily.csv, when it is there) against the same backtest
  written with pandas' pct_change, shift and cumprod: the relative difference
  of the total return and the trades.

    python3 benchmarks/backtest.py                          # 2,000,000 rows
    python3 benchmarks/backtest.py --rows 200000 --repeat 5 --before 83104e4

Needs the extension importable (installed, or on PYTHONPATH), git, and pandas
for the agreement.
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cli  # noqa: E402  (benchmarks/cli.py: its series, the package at a revision, measuring a child)

import tavrel  # noqa: E402
from tavrel._backtest import Backtest  # noqa: E402

SPY = cli.REPO.parent.parent / "shared" / "data" / "spy_daily.csv"
STRATEGIES = ["-s", "sma-crossover:10,30", "-s", "ema-crossover:12,26"]


def per_bar(rows: int, repeat: int) -> None:
    generator = np.random.default_rng(1)
    closes = 100.0 * np.cumprod(1.0 + generator.normal(0.0, 0.01, rows))
    signals = generator.choice([0, 1, 2], rows, p=[0.05, 0.05, 0.9]).astype(np.int8)

    def whole() -> None:
        tavrel.backtest(signals, closes, bars_per_year=252, cost=0.001)

    def chunked(size: int) -> None:
        run = Backtest(cost=0.001)
        for start in range(0, rows, size):
            run.add(signals[start : start + size], closes[start : start + size])
        run.summary(252)

    cases = [("whole arrays", whole)] + [
        (f"chunks of {size:,}", lambda size=size: chunked(size)) for size in (1024, 4096, 65536)
    ]
    print(f"per bar, {rows:,} bars (best of {repeat})")
    for name, case in cases:
        best = min(_seconds(case) for _ in range(repeat))
        print(f"  {name:<20}{1e9 * best / rows:8.1f} ns")


def _seconds(case: object) -> float:
    start = time.perf_counter()
    case()  # type: ignore[operator]
    return time.perf_counter() - start


def tool(rows: int, repeat: int, before: str) -> None:
    bars = cli.series(rows)
    here = cli.environment(cli.REPO / "python")
    earlier = cli.environment(cli.package_at(before))
    print(f"tavrel signals, {rows:,} rows, {' '.join(STRATEGIES)} (best of {repeat})")
    with tempfile.TemporaryDirectory() as directory:
        for name, env in ((f"at {before}", earlier), ("here", here)):
            out = str(Path(directory) / f"{name.replace(' ', '-')}.csv")
            command = [sys.executable, "-m", "tavrel", "signals", str(bars), *STRATEGIES, "--out", out]
            runs = [cli.measure(command, env, subprocess.DEVNULL) for _ in range(repeat)]
            print(f"  {name:<20}{min(r[0] for r in runs):8.2f} s {min(r[1] for r in runs):8.1f} MiB")


def agreement() -> None:
    if not SPY.exists():
        print(f"agreement: {SPY} is not there")
        return
    import pandas as pd

    frame = pd.read_csv(SPY)
    close = frame["close"].astype(float)
    signals = tavrel.feed(tavrel.SimpleMovingAverageCrossover(10, 30), close.to_numpy())
    ours = tavrel.backtest(signals, close.to_numpy(), warmup=29)
    # The same, as one would write it with pandas: long after BUY, flat after SELL, from bar 29.
    wanted = pd.Series(np.where(signals == 0, 1.0, np.where(signals == 1, 0.0, np.nan)))
    wanted.iloc[:29] = np.nan
    position = wanted.ffill().fillna(0.0)
    equity = (1.0 + position.shift(1).fillna(0.0) * close.pct_change().fillna(0.0)).cumprod()
    trades = int(((position != 0.0) & (position.shift(1).fillna(0.0) == 0.0)).sum())
    theirs = float(equity.iloc[-1] - 1.0)
    difference = abs(ours.strategy.total_return - theirs) / abs(theirs)
    print(f"agreement on {SPY.name} ({len(close):,} bars), sma-crossover:10,30 long or flat")
    print(f"  total return {ours.strategy.total_return:.12f} here, {theirs:.12f} pandas: relative difference {difference:.1e}")
    print(f"  trades {ours.strategy.trades} here, {trades} pandas")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--before", default="83104e4", help="git revision of the tool to compare with")
    args = parser.parse_args()
    per_bar(args.rows, args.repeat)
    tool(args.rows, args.repeat, args.before)
    agreement()


if __name__ == "__main__":
    main()
