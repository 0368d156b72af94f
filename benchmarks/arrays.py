"""Whole arrays: tavrel.feed against TA-Lib's array functions and a Python loop over next().

Runs in an environment of its own (benchmarks/.venv-arrays-*), made on first use with this
checkout and the `ta-lib` package, so the peer never enters the test environment.

    python3 benchmarks/arrays.py [--elements N] [--output FILE]

Prints a Markdown table: nanoseconds per element for each, and the ratios.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import threading
import tracemalloc
from pathlib import Path

from harness import best_of

ROOT = Path(__file__).resolve().parent.parent
VENV = ROOT / "benchmarks" / f".venv-arrays-{sys.implementation.cache_tag}"


def ensure_environment() -> None:
    """Re-runs this script inside its own environment, making it first if need be."""
    if Path(sys.prefix).resolve() == VENV.resolve():
        return
    python = VENV / "bin" / "python"
    if not python.exists():
        subprocess.run([sys.executable, "-m", "venv", str(VENV)], check=True)
        subprocess.run([str(python), "-m", "pip", "install", "--quiet", str(ROOT), "ta-lib"], check=True)
    os.execv(str(python), [str(python), *sys.argv])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--elements", type=int, default=1_000_000)
    parser.add_argument("--output", type=Path)
    arguments = parser.parse_args()
    ensure_environment()

    import numpy as np
    import talib

    import tavrel
    from tavrel import feed

    n = arguments.elements
    rng = np.random.default_rng(20240101)
    close = 100.0 + np.cumsum(rng.standard_normal(n))
    spread = np.abs(rng.standard_normal(n))
    high, low = close + spread, close - spread
    bars = {"high": high, "low": low, "close": close}
    loop_n = min(n, 100_000)

    cases = [
        ("SMA(20)", lambda: tavrel.SimpleMovingAverage(20), "float", lambda: talib.SMA(close, 20)),
        ("EMA(20)", lambda: tavrel.ExponentialMovingAverage(20), "float", lambda: talib.EMA(close, 20)),
        ("StdDev(20)", lambda: tavrel.StandardDeviation(20), "float", lambda: talib.STDDEV(close, 20)),
        ("ROC(10)", lambda: tavrel.RateOfChange(10), "float", lambda: talib.ROCP(close, 10)),
        ("MIN(20)", lambda: tavrel.Minimum(20), "float", lambda: talib.MIN(close, 20)),
        ("MAX(20)", lambda: tavrel.Maximum(20), "float", lambda: talib.MAX(close, 20)),
        ("TRANGE", lambda: tavrel.TrueRange(), "bar", lambda: talib.TRANGE(high, low, close)),
        ("ATR(14)", lambda: tavrel.AverageTrueRange(14), "bar", lambda: talib.ATR(high, low, close, 14)),
        ("MACD(26,12,9)", lambda: tavrel.MovingAverageConvergenceDivergence(26, 12, 9), "float",
         lambda: talib.MACD(close, 12, 26, 9)),
        ("RSI(14)", lambda: tavrel.RelativeStrengthIndex(14), "float", lambda: talib.RSI(close, 14)),
        ("Sharpe(20)", lambda: tavrel.SharpeRatio(20, 0.0), "float", None),
        ("SMA crossover(10,30)", lambda: tavrel.SimpleMovingAverageCrossover(10, 30), "float", None),
        ("EMA crossover(12,26)", lambda: tavrel.ExponentialMovingAverageCrossover(12, 26), "float", None),
    ]
    lines = [
        f"Per element over {n:,} float64 elements (a random walk); Python loop over {loop_n:,}.",
        "",
        "| Indicator | feed ns | TA-Lib ns | feed / TA-Lib | Python loop ns | loop / feed |",
        "|---|---:|---:|---:|---:|---:|",
    ]
    for name, make, kind, peer in cases:
        def run_feed():
            return feed(make(), bars) if kind == "bar" else feed(make(), close)

        ours = best_of(5, run_feed) / n * 1e9
        theirs = best_of(5, peer) / n * 1e9 if peer else None
        obj = make()
        items = (
            [tavrel.Bar(0.0, h, l, c, 0) for h, l, c in zip(high[:loop_n], low[:loop_n], close[:loop_n])]
            if kind == "bar"
            else close[:loop_n].tolist()
        )

        def run_loop():
            step = obj.next
            return [step(x) for x in items]

        loop = best_of(3, run_loop) / loop_n * 1e9
        peer_cells = f"{theirs:.2f} | {ours / theirs:.2f}" if theirs else "— | —"
        lines.append(f"| {name} | {ours:.2f} | {peer_cells} | {loop:.1f} | {loop / ours:.0f}× |")

    # Two threads, each feeding its own object; against both in one thread.
    big = 100.0 + np.cumsum(rng.standard_normal(10 * n))
    one_thread = best_of(3, lambda: (feed(tavrel.SimpleMovingAverage(20), big),
                                     feed(tavrel.SimpleMovingAverage(20), big)))

    def two():
        threads = [threading.Thread(target=feed, args=(tavrel.SimpleMovingAverage(20), big)) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    two_threads = best_of(3, two)
    tracemalloc.start()
    feed(tavrel.SimpleMovingAverage(20), close)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    lines += [
        "",
        f"Two threads feeding SMA(20) over {10 * n:,} elements each: {two_threads:.3f} s, "
        f"against {one_thread:.3f} s for both in one thread ({two_threads / one_thread:.2f}×).",
        f"Peak memory traced during one feed of {n:,} elements: {peak / 1e6:.1f} MB "
        f"(the float64 result alone is {n * 8 / 1e6:.1f} MB).",
    ]
    text = "\n".join(lines) + "\n"
    print(text)
    if arguments.output:
        arguments.output.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
