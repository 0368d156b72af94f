"""tavrel.compute over many symbols: one process with pandas, and a Dask LocalCluster of one and two workers.

A synthetic set of --symbols x --bars minute bars (a seeded random walk per
symbol, rows date by date as a market data feed gives them), with sma:20,
rsi:14 and macd:12,26,9 (TA-Lib's RSI and MACD: the classes
WilderRelativeStrengthIndex(14) and StandardMovingAverageConvergenceDivergence(12, 26, 9)):

- single process: tavrel.compute on the pandas frame in memory, in rows per
  second, and the share of it spent feeding the indicators (each symbol's
  sorted columns fed to fresh objects, timed alone) against grouping, sorting
  and putting the results back; and the Dask runs' job done by one process
  with pandas: the Parquet folder read, computed, written;
- Dask: the same set as a folder of --files Parquet files in each layout of
  --split (files of whole symbols, files in symbol order whose edges cut a
  symbol, files of every symbol's run of dates), computed into a new folder
  of Parquet files by a LocalCluster of one worker process and of two (one
  thread each), best of --repeat runs, interleaved, with the workers' busy
  time by kind of task; the machine's load average (uptime) is taken before
  and after each run, as other work on the machine slows these;
- memory: the two-worker run again with a worker memory limit below the data
  set's size, and each worker's peak resident memory (ru_maxrss).

Writes benchmarks/many_symbols.md, which benchmarks/run.py appends to
docs/benchmarks.md, and, with --report, that page's section in place.

    python3 benchmarks/many_symbols.py                    # 1,000 x 10,000
    python3 benchmarks/many_symbols.py --symbols 50 --bars 2000 --repeat 1
    python3 benchmarks/many_symbols.py --split symbols dates --before build/many_symbols_before.json

Needs tavrel importable (installed, or PYTHONPATH=build/dev:python) with the
parquet and dask extras.
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pandas as pd

import tavrel
from tavrel import _requests

HERE = Path(__file__).resolve().parent
# MACD with periods 26, 12 and 9, written fast first as the command line writes it.
REQUESTS = ["sma:20", "rsi:14", "macd:12,26,9"]
SECTION = HERE / "many_symbols.md"
REPORT = HERE.parent / "docs" / "benchmarks.md"
HEADING = "## Many symbols: `tavrel.compute`, pandas and Dask"


def load() -> str:
    """The load averages over 1, 5 and 15 minutes, as uptime shows them."""
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def bars(symbols: int, count: int, seed: int) -> pd.DataFrame:
    """Minute bars of `symbols` random walks, date by date, symbol by symbol within a date."""
    generator = np.random.default_rng(seed)
    steps = generator.normal(0.0, 0.001, (count, symbols))
    close = np.round(100.0 * np.exp(np.cumsum(steps, axis=0)), 2)
    spread = np.round(np.abs(generator.normal(0.0, 0.05, (2, count, symbols))), 2)
    names = np.array([f"S{number:04d}" for number in range(symbols)], dtype=object)
    return pd.DataFrame(
        {
            "date": np.repeat(pd.date_range("2024-01-02 09:30", periods=count, freq="min").to_numpy(), symbols),
            "symbol": np.tile(names, count),
            "open": np.concatenate(([100.0] * symbols, close[:-1].ravel())),
            "high": (close + spread[0]).ravel(),
            "low": (close - spread[1]).ravel(),
            "close": close.ravel(),
            "volume": generator.integers(100, 10_000, count * symbols),
        }
    )


def single_process(frame: pd.DataFrame) -> dict:
    started = time.perf_counter()
    result = tavrel.compute(frame, REQUESTS, by="symbol", order="date")
    total = time.perf_counter() - started
    # The feeding alone: each symbol's close, already sorted, fed to fresh objects as compute feeds it.
    ordered = frame.sort_values(["symbol", "date"], kind="stable")
    close = ordered["close"].to_numpy()
    bounds = np.flatnonzero(ordered["symbol"].to_numpy()[1:] != ordered["symbol"].to_numpy()[:-1]) + 1
    requests = [_requests.parse(text) for text in REQUESTS]

    started = time.perf_counter()
    for start, end in zip([0, *bounds.tolist()], [*bounds.tolist(), len(close)]):
        fields = {"close": close[start:end]}
        for request in requests:
            request.start()(fields)
    feeding = time.perf_counter() - started
    del result
    return {"rows": len(frame), "total": total, "feeding": feeding}


def single_parquet(frame: pd.DataFrame, source: Path, work: Path) -> dict:
    """One process, the Dask runs' job: the Parquet folder read with pandas, computed, written as one file."""
    started = time.perf_counter()
    read = pd.read_parquet(source)
    loaded = time.perf_counter()
    result = tavrel.compute(read, REQUESTS, by="symbol", order="date")
    computed = time.perf_counter()
    target = work / "single.parquet"
    result.to_parquet(target, index=False)
    written = time.perf_counter()
    target.unlink()
    return {"read": loaded - started, "compute": computed - loaded, "write": written - computed, "total": written - started}


# How each layout puts the rows in files; "cut" files are whole symbols but for the two at each file's edges.
SPLITS = {
    "symbols": "files of whole symbols",
    "cut": "files in symbol order, each edge cutting a symbol",
    "dates": "files of every symbol's run of dates",
}


def write_folder(frame: pd.DataFrame, folder: Path, files: int, split: str, bars_per_symbol: int) -> None:
    """`files` Parquet files of `frame`, as SPLITS says."""
    folder.mkdir()
    rows = len(frame)
    if split != "dates":
        frame = frame.sort_values(["symbol", "date"], kind="stable")
    # Half a symbol's rows later, each inner edge falls in the middle of a symbol.
    shift = bars_per_symbol // 2 if split == "cut" else 0
    edges = [0, *(number * rows // files + shift for number in range(1, files)), rows]
    for number in range(files):
        part = frame.iloc[edges[number] : edges[number + 1]]
        part.to_parquet(folder / f"part-{number:03d}.parquet", index=False)


CLUSTER_RUN = """
import collections, json, resource, sys, time
import dask, dask.dataframe as dd
from dask.distributed import Client, LocalCluster, get_task_stream
import tavrel

def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

if __name__ == "__main__":
    source, target, workers, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    options = dict(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
    if limit != "auto":
        options["memory_limit"] = limit
    with LocalCluster(**options) as cluster, Client(cluster) as client, get_task_stream() as stream:
        started = time.perf_counter()
        frame = dd.read_parquet(source)
        result = tavrel.compute(frame, REQUESTS, by="symbol", order="date")
        result.to_parquet(target, write_index=False)
        elapsed = time.perf_counter() - started
        peaks = sorted(client.run(peak).values())
    # The workers' busy time by kind of task (a task's name up to its token).
    busy = collections.Counter()
    for task in stream.data:
        key = task["key"] if isinstance(task["key"], str) else task["key"][0]
        busy[key.rsplit("-", 1)[0]] += sum(part["stop"] - part["start"] for part in task["startstops"])
    print(json.dumps({"seconds": elapsed, "peaks": peaks, "partitions": frame.npartitions, "busy": busy}))
""".replace("REQUESTS", repr(REQUESTS))


def cluster_run(source: Path, work: Path, workers: int, limit: str) -> dict:
    target = work / f"out-{workers}-{time.monotonic_ns()}"
    before = load()
    completed = subprocess.run(
        [sys.executable, "-c", CLUSTER_RUN, str(source), str(target), str(workers), limit],
        capture_output=True,
        text=True,
        check=False,
    )
    after = load()
    if completed.returncode != 0:
        raise SystemExit(f"the {workers}-worker run failed:\n{completed.stderr[-4000:]}")
    shutil.rmtree(target, ignore_errors=True)
    run = json.loads(completed.stdout.strip().splitlines()[-1])
    run.update(workers=workers, limit=limit, load_before=before, load_after=after)
    print(f"  {workers} worker(s), limit {limit}: {run['seconds']:.1f} s, load {before} -> {after}", flush=True)
    return run


# Task kinds of Dask's and tavrel's, grouped as the figures name them.
PHASES = {
    "Parquet reading": ("read_parquet", "read_parquet-fused"),
    "Parquet writing (with Dask's index reset)": ("toparquetdata", "reset_index"),
    "tavrel: symbol counts, slimming, computing, joining": ("_counts", "_slim", "_compute_slim", "_compute_whole", "_attach_partition", "lambda"),
    "the shuffles (Dask's)": ("shuffle-transfer", "p2pshuffle", "operation", "shuffle-barrier", "sort_index", "set_partitions_pre", "assign"),
}


def best(runs: list, workers: int) -> dict:
    return min((r for r in runs if r["workers"] == workers), key=lambda r: r["seconds"])


def shuffled_bytes() -> tuple[int, int]:
    """Bytes a row carries in each shuffle: out, its symbol's code (4), time (8), place (8) and the
    close, which every request reads; back, its place and each result."""
    outputs = sum(len(_requests.parse(text).columns) for text in REQUESTS)
    return 4 + 8 + 8 + 8, 8 + 8 * outputs


def render(result: dict, before: dict | None) -> str:
    single = result["single"]
    on_disk = result["single_parquet"]
    rows = single["rows"]
    rest = single["total"] - single["feeding"]
    layouts = result["layouts"]
    out, back = shuffled_bytes()
    lines = [
        HEADING,
        "",
        f"<!-- Written by benchmarks/many_symbols.py; benchmarks/run.py appends it to the report. -->",
        "",
        f"A synthetic set of {result['symbols']:,} symbols × {result['bars']:,} minute bars ({rows:,} rows, "
        f"{result['frame_bytes'] / 1e9:.2f} GB as a pandas frame), with "
        f"{', '.join(f'`{r}`' for r in REQUESTS)}; {result['python']}, {result['machine']}, "
        f"{result['cores']} cores shared with other work (load averages below are `uptime`'s 1, 5 "
        f"and 15 minute figures). Rerun with `python3 benchmarks/many_symbols.py --split {' '.join(layouts)} --report"
        + (" --before BEFORE.json` (BEFORE.json: the same run saved by an earlier version)" if before else "`") + ".",
        "",
        "| one process | wall time | rows per second |",
        "|---|---:|---:|",
        f"| pandas frame in memory: `tavrel.compute` | {single['total']:.2f} s | {rows / single['total'] / 1e6:.2f} M |",
        f"| of which feeding the indicators (native code) | {single['feeding']:.2f} s ({single['feeding'] / single['total']:.0%}) "
        f"| {rows / single['feeding'] / 1e6:.2f} M |",
        f"| of which grouping, sorting, gathering and putting back | {rest:.2f} s ({rest / single['total']:.0%}) | |",
        f"| Parquet folder → Parquet file with pandas: read, compute, write | {on_disk['total']:.2f} s "
        f"({on_disk['read']:.1f} + {on_disk['compute']:.1f} + {on_disk['write']:.1f}) | {rows / on_disk['total'] / 1e6:.2f} M |",
        "",
        f"Dask LocalCluster of one and two worker processes (one thread each), Parquet folder of {result['files']} files "
        "→ Parquet folder, best of the runs listed; against one process doing the same job, Parquet to Parquet"
        + (", and the earlier version's best runs beside" if before else "") + ":",
        "",
        "| files | 1 worker | 2 workers | 2 against 1 | 1 worker against one process |"
        + (" earlier: 1 worker | earlier: 2 workers |" if before else ""),
        "|---|---:|---:|---:|---:|" + ("---:|---:|" if before else ""),
    ]
    for split, layout in layouts.items():
        one, two = best(layout["runs"], 1)["seconds"], best(layout["runs"], 2)["seconds"]
        line = (f"| {SPLITS[split]} (`--split {split}`) | {one:.1f} s | {two:.1f} s | {one / two:.2f}× "
                f"| {one / on_disk['total']:.2f}× |")
        if before:
            earlier = before["layouts"].get(split)
            line += (f" {best(earlier['runs'], 1)['seconds']:.1f} s | {best(earlier['runs'], 2)['seconds']:.1f} s |"
                     if earlier else " | |")
        lines.append(line)
    if before and before.get("note"):
        lines += ["", f"The earlier version's runs: {before['note']}."]
    lines += [
        "",
        "Where one worker's time goes in its best run (seconds of the worker busy with each kind of task):",
        "",
        "| files | " + " | ".join(PHASES) + " |",
        "|---|" + "---:|" * len(PHASES),
    ]
    for split, layout in layouts.items():
        busy = best(layout["runs"], 1)["busy"]
        lines.append(f"| `{split}` | " + " | ".join(f"{sum(busy.get(k, 0.0) for k in kinds):.1f}" for kinds in PHASES.values()) + " |")
    lines += [
        "",
        "The files of whole symbols are computed where they are, with nothing moved; of the cut files only "
        "the symbols at the edges are shuffled; of the files of dates every row is. A shuffled row carries "
        f"{out} bytes out (its symbol's code, time, place and the close) and {back} bytes back (its place and "
        "the results); the other columns never move.",
        "",
        "| run | load before | load after |",
        "|---|---|---|",
    ]
    lines += [f"| `{split}`, {r['workers']} worker(s), {r['seconds']:.1f} s | {r['load_before']} | {r['load_after']} |"
              for split, layout in layouts.items() for r in layout["runs"]]
    lines += [
        "",
        f"**Memory.** The two-worker run again with each worker limited to {result['memory_limit']}, below the data "
        f"set's {result['frame_bytes'] / 1e9:.2f} GB in memory ({result['files']} input partitions of about "
        f"{result['frame_bytes'] / result['files'] / 1e6:.0f} MB each): "
        + "; ".join(f"`{split}` completed in {layout['memory']['seconds']:.1f} s, each worker's peak resident memory "
                    + " and ".join(f"{p / 1e6:.0f} MB" for p in layout["memory"]["peaks"])
                    for split, layout in layouts.items())
        + ". A worker holds the partitions of the tasks it runs and, where there are shuffles, their pieces in "
        "flight, which Dask spills to disk near the limit: the peak follows the partition size and the limit, "
        "not the data set.",
        "",
    ]
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--symbols", type=int, default=1000)
    parser.add_argument("--bars", type=int, default=10_000)
    parser.add_argument("--files", type=int, default=20)
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--split", nargs="+", choices=list(SPLITS), default=["symbols", "cut", "dates"],
                        help="the layouts of the files measured: " + "; ".join(f"{k}: {v}" for k, v in SPLITS.items()))
    parser.add_argument("--memory-limit", default="600MB", help="each worker's limit in the memory run")
    parser.add_argument("--report", action="store_true", help="also put the section into docs/benchmarks.md")
    parser.add_argument("--results", type=Path, help="render these saved results (JSON) instead of measuring")
    parser.add_argument("--before", type=Path, help="saved results (JSON) of an earlier version, shown beside")
    parser.add_argument("--save", type=Path, default=HERE.parent / "build" / "many_symbols.json", help="where the results (JSON) go")
    args = parser.parse_args()
    before = json.loads(args.before.read_text()) if args.before else None
    if args.results is not None:
        return publish(json.loads(args.results.read_text()), before, args.report)

    frame = bars(args.symbols, args.bars, seed=1)
    result: dict = {
        "symbols": args.symbols,
        "bars": args.bars,
        "files": args.files,
        "frame_bytes": int(frame.memory_usage(deep=True).sum()),
        "python": f"CPython {platform.python_version()}",
        "machine": platform.machine(),
        "cores": os.cpu_count(),
        "memory_limit": args.memory_limit,
        "layouts": {},
    }
    print(f"load {load()}; single process ...", flush=True)
    result["single"] = single_process(frame)
    print(f"  {result['single']}", flush=True)
    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        for split in args.split:
            source = work / f"bars-{split}.parquet"
            write_folder(frame, source, args.files, split, args.bars)
        result["single_parquet"] = single_parquet(frame, work / f"bars-{args.split[0]}.parquet", work)
        print(f"  Parquet to Parquet: {result['single_parquet']}", flush=True)
        del frame
        for split in args.split:
            print(f"{split} ...", flush=True)
            source = work / f"bars-{split}.parquet"
            runs = [cluster_run(source, work, workers, "auto") for _ in range(args.repeat) for workers in (1, 2)]
            memory = cluster_run(source, work, 2, args.memory_limit)
            result["layouts"][split] = {"runs": runs, "memory": memory}
    args.save.parent.mkdir(exist_ok=True)
    args.save.write_text(json.dumps(result, indent=1))
    return publish(result, before, args.report)


def publish(result: dict, before: dict | None, report: bool) -> int:
    text = render(result, before)
    SECTION.write_text(text)
    if report:
        page = REPORT.read_text()
        if HEADING in page:
            before, _, after = page.partition(HEADING)
            rest = after.split("\n## ", 1)
            page = before + text.rstrip() + "\n\n" + ("## " + rest[1] if len(rest) > 1 else "")
        else:
            page = page.rstrip() + "\n\n" + text
        REPORT.write_text(page.rstrip() + "\n")
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
