"""How long `tavrel compute` takes on a long CSV, and how much memory, against pandas and polars.

Writes a CSV of 1,000,000 daily bars (a seeded random walk with prices in
cents; once, under the ignored build/ tree), then runs these on it in child
processes, each writing its CSV to a file in a temporary directory:

- before: the tool as it was at a git revision (--before), its Python package
  taken from git and run over the extension built here (a revision whose
  package needs functions the extension lacks cannot be measured so);
- after: the tool of this checkout;
- pandas, pandas-pyarrow, polars: the equivalent script (read_csv, rolling
  mean 20, RSI by rolling means, exponential MACD, write the CSV) on pandas'
  C parser, on pandas' pyarrow parser, and on polars, run by this interpreter.

All compute sma:20, the plain-mean RSI 14 and the first-seeded MACD 12,26,9
(rsi:14 and macd:12,26,9 at revisions before the short names meant TA-Lib's
definitions; --before-names says so). The runs are interleaved, --repeat
rounds of them, and each reports its best wall time and the child's peak
resident memory (ru_maxrss) of that run. Before and after must write the same
bytes below the header.

Then the tool of this checkout runs once more under cProfile, and its time is
split into phases by the cumulative times of the functions that do them:
reading and parsing (read_chunks, which reads the blocks too), computing
(Engine.step) and formatting and writing (the CSV writer). cProfile slows
Python code more than native code, so the shares are a guide, not a measure.

    python3 benchmarks/cli.py                       # 1,000,000 rows, best of 3
    python3 benchmarks/cli.py --rows 200000 --repeat 5
    python3 benchmarks/cli.py --before REVISION [--before-names]

Needs the extension importable (installed, or on PYTHONPATH), git, and pandas,
pyarrow and polars in this interpreter.
"""

from __future__ import annotations

import argparse
import csv
import datetime
import io
import os
import pstats
import random
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
WORK = REPO / "build" / "benchmarks" / "cli"
REQUESTS = ["-i", "sma:20", "-i", "rsi-mean:14", "-i", "macd-first:12,26,9"]
# The same classes under the names revisions before the TA-Lib names gave them.
REQUESTS_BEFORE_NAMES = ["-i", "sma:20", "-i", "rsi:14", "-i", "macd:12,26,9"]

# The same columns from pandas. RSI here averages the last 14 gains and losses
# (not Wilder's smoothing), its first change taken from 0; MACD's averages are
# exponential with alpha 2/(period+1), seeded with the first price.
PANDAS_SCRIPT = textwrap.dedent(
    """
    import sys
    import pandas as pd

    bars = pd.read_csv(sys.argv[1], engine=sys.argv[3])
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

POLARS_SCRIPT = textwrap.dedent(
    """
    import sys
    import polars as pl

    bars = pl.read_csv(sys.argv[1])
    close = pl.col("close")
    change = close.diff().fill_null(close)
    gains = change.clip(lower_bound=0).rolling_sum(14)
    losses = (-change).clip(lower_bound=0).rolling_sum(14)
    macd = close.ewm_mean(span=12, adjust=False) - close.ewm_mean(span=26, adjust=False)
    out = bars.select(
        "date",
        close.rolling_mean(20).alias("sma_20"),
        (100 * gains / (gains + losses)).alias("rsi_mean_14"),
        macd.alias("macd_first_26_12_9"),
    ).with_columns(pl.col("macd_first_26_12_9").ewm_mean(span=9, adjust=False).alias("macd_first_26_12_9_signal"))
    out = out.with_columns(
        (pl.col("macd_first_26_12_9") - pl.col("macd_first_26_12_9_signal")).alias("macd_first_26_12_9_histogram")
    )
    out.write_csv(sys.argv[2])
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


# The functions whose cumulative times are the phases, by (file name ending, function name).
PHASES = {
    "read and parse": ("cli/_csvio.py", "read_chunks"),
    "compute": ("cli/_engine.py", "step"),
    "format and write": ("cli/_files.py", "write_csv"),
}

PROFILED = textwrap.dedent(
    """
    import cProfile, sys
    from tavrel.cli import main
    sys.argv = ["tavrel", *sys.argv[2:]]
    profile = cProfile.Profile()
    try:
        profile.runcall(main)
    except SystemExit:
        pass
    profile.dump_stats(PROFILE)
    """
)


def phases(command: list[str], env: dict[str, str], profile: str) -> dict[str, float]:
    """The shares of the run of the tool's ``command`` (its arguments) that each phase took, under cProfile."""
    script = PROFILED.replace("PROFILE", repr(profile))
    subprocess.run([sys.executable, "-c", script, "tavrel", *command], env=env, check=True)
    stats = pstats.Stats(profile).stats  # type: ignore[attr-defined]
    total = max(cumulative for (_, _, _, cumulative, _) in stats.values())
    shares = {}
    for phase, (ending, function) in PHASES.items():
        times = [value[3] for (file, _, name), value in stats.items() if file.endswith(ending) and name == function]
        shares[phase] = max(times, default=0.0) / total
    shares["other (start, imports, commit)"] = 1.0 - sum(shares.values())
    return shares


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--before", help="git revision of the tool to compare with")
    parser.add_argument(
        "--before-names", action="store_true", help="the revision names RSI and MACD rsi:14, macd:12,26,9"
    )
    parser.add_argument("--repeat", type=int, default=3, help="rounds of runs, the best of each reported")
    args = parser.parse_args()
    source = str(series(args.rows))
    after = environment(REPO / "python")
    results: dict[str, tuple[float, float]] = {}
    with tempfile.TemporaryDirectory() as directory:
        names = ["after", "pandas", "pandas-pyarrow", "polars"] + (["before"] if args.before else [])
        outputs = {name: os.path.join(directory, f"{name}.csv") for name in names}
        runs: dict[str, tuple[list[str], dict[str, str] | None]] = {
            "after": ([sys.executable, "-m", "tavrel", "compute", source, *REQUESTS, "--out", outputs["after"]], after),
            "pandas": ([sys.executable, "-c", PANDAS_SCRIPT, source, outputs["pandas"], "c"], None),
            "pandas-pyarrow": (
                [sys.executable, "-c", PANDAS_SCRIPT, source, outputs["pandas-pyarrow"], "pyarrow"],
                None,
            ),
            "polars": ([sys.executable, "-c", POLARS_SCRIPT, source, outputs["polars"]], None),
        }
        if args.before:
            requests = REQUESTS_BEFORE_NAMES if args.before_names else REQUESTS
            command = [sys.executable, "-m", "tavrel", "compute", source, *requests, "--out", outputs["before"]]
            runs = {"before": (command, environment(package_at(args.before))), **runs}
        for _ in range(args.repeat):
            for name, (command, env) in runs.items():
                measured = measure(command, env)
                if name not in results or measured[0] < results[name][0]:
                    results[name] = measured
        same = not args.before or values_of(outputs["before"]) == values_of(outputs["after"])
        if not same:
            raise SystemExit("before and after wrote different output")
        profiled = ["compute", source, *REQUESTS, "--out", outputs["after"]]
        shares = phases(profiled, after, os.path.join(directory, "profile"))
    polars_time = results["polars"][0]
    pandas_memory = results["pandas"][1]
    told = f"; before is {args.before}, outputs identical" if args.before else ""
    print(f"{args.rows:,} rows, {' '.join(REQUESTS)}, best of {args.repeat}{told}")
    print()
    print("| run | wall time (s) | × polars | peak memory (MiB) | × pandas |")
    print("|---|---:|---:|---:|---:|")
    for name, (seconds, mebibytes) in results.items():
        ratios = f"{seconds / polars_time:.2f} | {mebibytes:.0f} | {mebibytes / pandas_memory:.2f}"
        print(f"| {name} | {seconds:.2f} | {ratios} |")
    print()
    print("The tool's time by phase, under cProfile:")
    print()
    print("| phase | share |")
    print("|---|---:|")
    for phase, share in shares.items():
        print(f"| {phase} | {share:.0%} |")


if __name__ == "__main__":
    main()
