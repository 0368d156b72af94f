"""How long `tavrel compute --by` takes on files of many interleaved symbols, and how much memory.

Writes CSVs of rows date by date, every symbol each date (once, under the
ignored build/ tree): 2,000 symbols x 50 dates, 1,000 symbols x 10,000 dates
(10^7 rows) and 200,000 symbols of one row each. For each it runs, in child
processes, each writing its CSV to a temporary file:

- by: ``tavrel compute FILE --by symbol`` (the tool of this checkout, or of
  --before REVISION, its Python package taken from git and run over the
  extension built here);
- plain: the tool without --by on the same rows, the symbol column left out
  (one series of all the rows: the cost of reading, computing and writing);
- compute: ``tavrel.compute`` on the same rows as a pandas frame, read by
  pandas, by="symbol", timed from the frame to the results.

For each it reports wall seconds and the child's peak resident memory
(ru_maxrss), and for the one-row symbols the memory above the plain run per symbol.

    python3 benchmarks/by_symbol.py                         # all three files
    python3 benchmarks/by_symbol.py --files 2000x50         # one of them
    python3 benchmarks/by_symbol.py --before 83104e4 --rows 1000000  # before, a prefix of the long file

Needs the extension importable (installed, or on PYTHONPATH), pandas and git.
"""

from __future__ import annotations

import argparse
import datetime
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cli import environment, package_at  # noqa: E402

REPO = Path(__file__).resolve().parent.parent
WORK = REPO / "build" / "benchmarks" / "by_symbol"
REQUESTS = ["-i", "sma:20", "-i", "rsi:14", "-i", "macd:12,26,9"]
SHAPES = {"2000x50": (2000, 50), "1000x10000": (1000, 10000), "200000x1": (200000, 1)}

COMPUTE_SCRIPT = """
import sys, time
import pandas as pd
import tavrel
frame = pd.read_csv(sys.argv[1], dtype={"symbol": str})
start = time.perf_counter()
tavrel.compute(frame, ["sma:20", "rsi:14", "macd:12,26,9"], by="symbol")
print(time.perf_counter() - start)
"""


def interleaved(symbols: int, dates: int) -> Path:
    """A CSV of `dates` dates, a row per symbol on each (a seeded random walk per symbol), written once."""
    path = WORK / f"interleaved-{symbols}x{dates}.csv"
    if path.exists():
        return path
    WORK.mkdir(parents=True, exist_ok=True)
    generator = random.Random(1)
    names = [f"S{number:06d}" for number in range(symbols)]
    close = [100.0] * symbols
    day = datetime.date(1980, 1, 1)
    partial = path.with_suffix(".partial")
    with open(partial, "w") as handle:
        handle.write("date,symbol,open,high,low,close,volume\n")
        for _ in range(dates):
            text = day.isoformat()
            lines = []
            for k, name in enumerate(names):
                previous = close[k]
                now = close[k] = max(1.0, round(previous * (1.0 + generator.gauss(0.0, 0.01)), 2))
                high, low = round(max(previous, now) * 1.003, 2), round(min(previous, now) * 0.997, 2)
                lines.append(f"{text},{name},{previous},{high},{low},{now},{generator.randrange(10**5, 10**7)}\n")
            handle.write("".join(lines))
            day += datetime.timedelta(days=1)
    partial.rename(path)
    return path


def prefix(path: Path, rows: int) -> Path:
    """The header and first `rows` rows of `path`, written once."""
    cut = path.with_name(f"{path.stem}-first{rows}.csv")
    if not cut.exists():
        with open(path) as source, open(cut, "w") as out:
            for _ in range(rows + 1):
                out.write(source.readline())
    return cut


def without_symbols(path: Path) -> Path:
    """The same rows without the symbol column, written once."""
    plain = path.with_name(f"{path.stem}-plain.csv")
    if not plain.exists():
        with open(path) as source, open(plain, "w") as out:
            for line in source:
                date, _, rest = line.split(",", 2)
                out.write(f"{date},{rest}")
    return plain


def measure(command: list[str], env: dict[str, str]) -> tuple[float, float, str]:
    """Wall seconds, peak resident MiB and standard output of one run of `command`."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
    output = child.stdout.read() if child.stdout else ""
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(command)} failed")
    return elapsed, usage.ru_maxrss / 1024, output


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", nargs="*", choices=list(SHAPES), default=list(SHAPES))
    parser.add_argument("--before", help="run the tool of this git revision for the --by runs")
    parser.add_argument("--rows", type=int, help="only the first ROWS rows of each file")
    parser.add_argument("--skip-compute", action="store_true", help="leave out tavrel.compute")
    args = parser.parse_args()
    here = environment(REPO / "python")
    env = environment(package_at(args.before)) if args.before else here
    tool = [sys.executable, "-m", "tavrel", "compute"]
    print(f"{'file':<26}{'run':<9}{'seconds':>9}{'peak MiB':>10}")
    for name in args.files:
        path = interleaved(*SHAPES[name])
        if args.rows:
            path = prefix(path, args.rows)
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "out.csv")
            by = measure([*tool, str(path), "--by", "symbol", *REQUESTS, "--out", out], env)
            plain = measure([*tool, str(without_symbols(path)), "--unordered", *REQUESTS, "--out", out], here)
        figures = [("by", by[:2]), ("plain", plain[:2])]
        if not args.skip_compute:
            seconds, peak, printed = measure([sys.executable, "-c", COMPUTE_SCRIPT, str(path)], here)
            figures.append(("compute", (float(printed), peak)))
        label = name + (f" first {args.rows:,}" if args.rows else "")
        for run, (seconds, peak) in figures:
            print(f"{label:<26}{run:<9}{seconds:>9.2f}{peak:>10.0f}")
        symbols = SHAPES[name][0]
        if SHAPES[name][1] == 1:
            extra = (by[1] - plain[1]) * 2**20 / symbols
            print(f"{label:<26}memory above the plain run: {extra:,.0f} bytes per symbol")


if __name__ == "__main__":
    main()
