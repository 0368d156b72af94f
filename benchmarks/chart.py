"""How long a chart of a long series takes, and how much memory: `tavrel compute --plot`.

Writes a CSV of 2,000,000 daily bars (a seeded random walk; once, under the
ignored build/ tree), then runs the command line on it twice in a child
process: with the indicators of the demo and an EMA crossover written to a
CSV beside it, and the same with `--plot`. For each run it reports the wall time
and the child's peak resident memory; the difference between the two is what
the chart costs.

    python3 benchmarks/chart.py                 # 2,000,000 rows
    python3 benchmarks/chart.py --rows 200000   # another length

Needs matplotlib, and the extension importable (installed, or on PYTHONPATH).
"""

from __future__ import annotations

import argparse
import csv
import datetime
import os
import random
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
WORK = REPO / "build" / "benchmarks" / "chart"
REQUESTS = ["-i", "sma:50", "-i", "sma:200", "-i", "rsi:14", "-i", "macd:12,26,9", "-i", "atr:14"]
REQUESTS += ["-s", "ema-crossover:12,26"]


def series(rows: int) -> Path:
    """A CSV of ``rows`` daily bars, written once per length."""
    path = WORK / f"bars-{rows}.csv"
    if path.exists():
        return path
    WORK.mkdir(parents=True, exist_ok=True)
    generator = random.Random(1)
    day = datetime.date(1900, 1, 1)
    one_day = datetime.timedelta(days=1)
    close = 100.0
    partial = path.with_suffix(".partial")
    with open(partial, "w", newline="") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(["date", "open", "high", "low", "close", "volume"])
        for _ in range(rows):
            open_ = close
            close = max(1.0, round(close * (1.0 + generator.gauss(0.0, 0.01)), 2))
            high = round(max(open_, close) * (1.0 + abs(generator.gauss(0.0, 0.004))), 2)
            low = round(min(open_, close) * (1.0 - abs(generator.gauss(0.0, 0.004))), 2)
            writer.writerow([day.isoformat(), open_, high, low, close, generator.randrange(10**5, 10**7)])
            day += one_day
    partial.rename(path)
    return path


def environment() -> dict[str, str]:
    import _tavrel

    paths = [str(REPO / "python"), str(Path(_tavrel.__file__).resolve().parent), os.environ.get("PYTHONPATH", "")]
    return {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in paths if p)}


def measure(arguments: list[str]) -> tuple[float, float]:
    """Wall seconds and peak resident MiB of one run of the command line."""
    start = time.perf_counter()
    child = subprocess.Popen([sys.executable, "-m", "tavrel", *arguments], env=environment())
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit(f"tavrel {' '.join(arguments)} failed with exit status {child.returncode}")
    # ru_maxrss is in KiB on Linux.
    return elapsed, usage.ru_maxrss / 1024


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=2_000_000)
    rows = parser.parse_args().rows
    path = series(rows)
    chart = WORK / f"chart-{rows}.png"
    # A file of our own, never a device: a tool from before the safe output
    # writing would replace whatever is at --out with a regular file.
    base = ["compute", str(path), *REQUESTS, "--out", str(WORK / f"chart-{rows}.csv")]
    without = measure(base)
    with_chart = measure([*base, "--plot", str(chart)])
    print(f"{rows:,} rows, {' '.join(REQUESTS)}")
    print(f"{'run':<22}{'wall s':>9}{'peak MiB':>10}")
    print(f"{'CSV only':<22}{without[0]:>9.1f}{without[1]:>10.0f}")
    print(f"{'CSV and chart':<22}{with_chart[0]:>9.1f}{with_chart[1]:>10.0f}")
    print(f"{'the chart':<22}{with_chart[0] - without[0]:>9.1f}{with_chart[1] - without[1]:>10.0f}")
    print(f"chart: {chart.relative_to(REPO)}")


if __name__ == "__main__":
    main()
