"""How long `tavrel compute` takes on a long CSV, and how much memory, against pandas.

Writes a CSV of 2,000,000 daily bars (a seeded random walk with prices in
cents; once, under the ignored build/ tree), then runs three things on it in
child processes, each writing its CSV to a file in a temporary directory:

- before: the tool as it was at a git revision (by default the last one that
  computed row by row), its Python package taken from git and run over the
  extension built here, which that change did not touch;
- after: the tool of this checkout;
- pandas: the equivalent script (read_csv, rolling and ewm, to_csv), run in a
  virtual environment of its own, benchmarks/.venv-cli-pandas, made on first use.

All three compute sma:20, the plain-mean RSI 14 and the first-seeded MACD
12,26,9: rsi-mean:14 and macd-first:12,26,9 now, rsi:14 and macd:12,26,9 at
revisions before the short names meant TA-Lib's definitions. For each run it
reports the wall time and the child's peak resident memory (ru_maxrss), the
best of --repeat runs, and checks that before and after wrote the same values
(the same bytes below the header, whose names differ).

    python3 benchmarks/cli.py                   # 2,000,000 rows
    python3 benchmarks/cli.py --rows 200000     # another length
    python3 benchmarks/cli.py --before REVISION --repeat 3

Needs the extension importable (installed, or on PYTHONPATH) and git.
"""

from __future__ import annotations

import argparse
import csv
import datetime
import io
import os
import random
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import time
import venv
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
WORK = REPO / "build" / "benchmarks" / "cli"
PANDAS_ENV = REPO / "benchmarks" / ".venv-cli-pandas"
# The last revision whose tool parsed, computed and wrote one row at a time.
ROW_BY_ROW = "f808a5c"
REQUESTS = ["-i", "sma:20", "-i", "rsi-mean:14", "-i", "macd-first:12,26,9"]
# The same classes under the names the revision compared with gave them.
REQUESTS_BEFORE = ["-i", "sma:20", "-i", "rsi:14", "-i", "macd:12,26,9"]

# The same columns from pandas. RSI here averages the last 14 gains and losses
# (not Wilder's smoothing), its first change taken from 0; MACD's averages are
# exponential with alpha 2/(period+1), seeded with the first price.
PANDAS_SCRIPT = textwrap.dedent(
    """
    import sys
    import pandas as pd

    bars = pd.read_csv(sys.argv[1])
    close = bars["close"]
    out = pd.DataFrame({"date": bars["date"]})
    out["sma_20"] = close.rolling(20).mean()
    change = close.diff()
    change.iloc[0] = close.iloc[0]
    gains = change.clip(lower=0).rolling(14).sum()
    losses = (-change).clip(lower=0).rolling(14).sum()
    out["rsi_mean_14"] = 100 * gains / (gains + losses)
    macd = close.ewm(span=12, adjust=False).mean() - close.ewm(span=26, adjust=False).mean()
    signal = macd.ewm(span=9, adjust=False).mean()
    out["macd_first_26_12_9"] = macd
    out["macd_first_26_12_9_signal"] = signal
    out["macd_first_26_12_9_histogram"] = macd - signal
    out.to_csv(sys.argv[2], index=False)
    """
)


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
            # Pulled back towards 100, so that prices stay in cents for any length.
            drift = 0.001 * (100.0 - close) / 100.0
            close = max(1.0, round(close * (1.0 + drift + generator.gauss(0.0, 0.01)), 2))
            high = round(max(open_, close) * (1.0 + abs(generator.gauss(0.0, 0.004))), 2)
            low = round(min(open_, close) * (1.0 - abs(generator.gauss(0.0, 0.004))), 2)
            writer.writerow([day.isoformat(), open_, high, low, close, generator.randrange(10**5, 10**7)])
            day += one_day
    partial.rename(path)
    return path


def package_at(revision: str) -> Path:
    """The tavrel package as it was at ``revision``, unpacked once."""
    commit = subprocess.run(
        ["git", "rev-parse", "--verify", f"{revision}^{{commit}}"],
        cwd=REPO,
        capture_output=True,
        text=True,
        check=True,
    ).stdout.strip()
    root = WORK / f"tool-{commit[:12]}"
    if not (root / "python" / "tavrel").exists():
        archive = subprocess.run(["git", "archive", commit, "python/tavrel"], cwd=REPO, capture_output=True, check=True)
        with tarfile.open(fileobj=io.BytesIO(archive.stdout)) as tar:
            tar.extractall(root, filter="data")
    return root / "python"


def environment(package_root: Path) -> dict[str, str]:
    import _tavrel

    paths = [str(package_root), str(Path(_tavrel.__file__).resolve().parent), os.environ.get("PYTHONPATH", "")]
    return {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in paths if p)}


def pandas_python() -> Path:
    """The interpreter of the pandas environment, made on first use."""
    python = PANDAS_ENV / "bin" / "python"
    if not python.exists():
        venv.create(PANDAS_ENV, with_pip=True)
        subprocess.run([python, "-m", "pip", "install", "--quiet", "pandas"], check=True)
    return python


def measure(command: list[str], env: dict[str, str] | None = None, stdout: int | None = None) -> tuple[float, float]:
    """Wall seconds and peak resident MiB of one run of ``command`` (its standard output to ``stdout``)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=stdout)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise SystemExit(f"{' '.join(map(str, command))} failed with exit status {code}")
    # ru_maxrss is in KiB on Linux.
    return elapsed, usage.ru_maxrss / 1024


def values_of(path: str) -> bytes:
    """The bytes of a CSV below its header line."""
    with open(path, "rb") as handle:
        handle.readline()
        return handle.read()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--before", default=ROW_BY_ROW, help="git revision of the tool to compare with")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each, the best reported")
    args = parser.parse_args()
    source = series(args.rows)
    before = environment(package_at(args.before))
    after = environment(REPO / "python")
    python = pandas_python()
    results: dict[str, tuple[float, float]] = {}
    with tempfile.TemporaryDirectory() as directory:
        outputs = {name: os.path.join(directory, f"{name}.csv") for name in ("before", "after", "pandas")}
        runs = {
            "before": ([sys.executable, "-m", "tavrel", "compute", source, *REQUESTS_BEFORE, "--out", outputs["before"]], before),
            "after": ([sys.executable, "-m", "tavrel", "compute", source, *REQUESTS, "--out", outputs["after"]], after),
            "pandas": ([python, "-c", PANDAS_SCRIPT, source, outputs["pandas"]], None),
        }
        for _ in range(args.repeat):
            for name, (command, env) in runs.items():
                measured = measure([str(part) for part in command], env)
                results[name] = min(results.get(name, measured), measured)
        if values_of(outputs["before"]) != values_of(outputs["after"]):
            raise SystemExit("before and after wrote different output")
    pandas_time = results["pandas"][0]
    print(f"{args.rows:,} rows, {' '.join(REQUESTS)}; before is {args.before}; outputs identical")
    print()
    print("| run | wall time (s) | × pandas | peak memory (MiB) |")
    print("|---|---:|---:|---:|")
    for name, (seconds, mebibytes) in results.items():
        print(f"| {name} | {seconds:.2f} | {seconds / pandas_time:.2f} | {mebibytes:.0f} |")


if __name__ == "__main__":
    main()
