#!/usr/bin/env python3
"""The benchmark suite of _tavrel.

    python3 benchmarks/run.py                # full suite, report in docs/benchmarks.md
    python3 benchmarks/run.py --peers --profile \
        --python ~/.pyenv/versions/3.10.13/bin/python3 ...   # everything
    python3 benchmarks/run.py --quick        # seconds; what CI runs

Every measurement is the cost of a whole call from Python, net of the cost
of the loop that drives it, compared with the floor: the same call made on
the minimal extension type of benchmarks/floor.cpp, built here with the
extension's compiler flags. All cases are measured once per round, the
order rotating, and each reported figure is the median over the rounds
(ratios are the median of the per-round ratios).

Nothing here asserts: targets are reported as met or not met.
"""

from __future__ import annotations

import argparse
import gc
import importlib
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path
from typing import Any

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import Case  # noqa: E402

ALL_CLASSES = [
    "Bar", "Signal", "AverageTrueRange", "ExponentialMovingAverage", "Maximum", "Minimum",
    "MovingAverageConvergenceDivergence", "RateOfChange", "RelativeStrengthIndex", "SharpeRatio",
    "SimpleMovingAverage", "StandardDeviation", "TrueRange", "ExponentialMovingAverageCrossover",
    "SimpleMovingAverageCrossover",
]

CONSTANT_TIME = 1.2
CROSSOVER = 1.3
RSI_LIMIT = 2.0
MIN_MAX_LIMIT = 1.3


class Indicator:
    """How to build, feed and judge one class.

    args(p)     constructor arguments for a period p
    memory_args constructor arguments for the memory table's period p
    feed        "price" (closes), "walk" (random walk), "rising" or "bar"
    result      "float", "tuple" (MACD) or "signal" (crossovers)
    limit       the target for `next` as a ratio to the floor, or None
    """

    def __init__(self, name: str, args, feed: str = "price", result: str = "float",
                 limit: float | str | None = CONSTANT_TIME, has_period: bool = True,
                 label: str | None = None, extra: tuple[str, ...] = (), memory_args=None
                 ) -> None:
        self.name, self.args, self.feed, self.result = name, args, feed, result
        self.memory_args = memory_args or args
        self.limit, self.has_period, self.extra = limit, has_period, extra
        self.label = label or f"{name}({', '.join(map(repr, args(14)))})"


INDICATORS = [
    Indicator("SimpleMovingAverage", lambda p: (p,)),
    Indicator("ExponentialMovingAverage", lambda p: (p,)),
    Indicator("StandardDeviation", lambda p: (p,)),
    Indicator("RateOfChange", lambda p: (p,)),
    Indicator("SharpeRatio", lambda p: (p, 0.0)),
    Indicator("TrueRange", lambda p: (), feed="bar", has_period=False),
    Indicator("AverageTrueRange", lambda p: (p,), feed="bar"),
    Indicator("MovingAverageConvergenceDivergence", lambda p: (26, 12, 9), result="tuple",
              limit="macd", has_period=False),
    Indicator("RelativeStrengthIndex", lambda p: (p,), limit=RSI_LIMIT),
    Indicator("Minimum", lambda p: (p,), feed="walk", limit=MIN_MAX_LIMIT,
              extra=("find_min_index",)),
    Indicator("Maximum", lambda p: (p,), feed="walk", limit=MIN_MAX_LIMIT,
              extra=("find_max_index",)),
    Indicator("SimpleMovingAverageCrossover", lambda p: (10, 30), result="signal",
              limit=CROSSOVER, has_period=False, memory_args=lambda p: (p // 2, p)),
    Indicator("ExponentialMovingAverageCrossover", lambda p: (12, 26), result="signal",
              limit=CROSSOVER, has_period=False, memory_args=lambda p: (p // 2, p)),
]

# Informative cases without a target: the worst case of the rolling extremes.
WORST_CASES = [
    Indicator("Minimum", lambda p: (p,), feed="rising", limit=None,
              label="Minimum(14), rising series (worst case)"),
    Indicator("Maximum", lambda p: (p,), feed="falling", limit=None,
              label="Maximum(14), falling series (worst case)"),
]


def log(message: str) -> None:
    print(f"[bench] {message}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------
# Modules under test

def import_modules(module_dir: str | None, *, build: bool, force_build: bool = False
                   ) -> tuple[Any, Any, list[str]]:
    """Imports _tavrel_floor (building it) and _tavrel (from `module_dir`, from
    the path, or built here from this tree); returns both and the directories
    added."""
    added = []
    floor_dir = harness.build_floor()
    sys.path.insert(0, str(floor_dir))
    added.append(str(floor_dir))
    if module_dir:
        sys.path.insert(0, module_dir)
        added.append(module_dir)
    elif force_build or not harness.tavrel_importable():
        if not build:
            raise SystemExit("_tavrel is not importable; pass --module-dir or drop --no-build")
        log("building _tavrel with CMake ...")
        tavrel_dir = harness.build_tavrel()
        sys.path.insert(0, str(tavrel_dir))
        added.append(str(tavrel_dir))
    tavrel = importlib.import_module("_tavrel")
    if not module_dir and tavrel.__file__:
        added.append(str(Path(tavrel.__file__).parent))
    floor = importlib.import_module("_tavrel_floor")
    return tavrel, floor, added


# ---------------------------------------------------------------------------
# The cases

class Inputs:
    def __init__(self, series: harness.Series, n: int, tavrel: Any) -> None:
        self.price = harness.tile(series.closes, n)
        self.walk = harness.tile(series.walk, n)
        self.rising = [float(i) for i in range(n)]
        self.falling = [float(-i) for i in range(n)]
        bar_class = getattr(tavrel, "Bar", None)
        self.bar = None
        if bar_class is not None:
            bars = [bar_class(*b) for b in series.bars]
            self.bar = harness.tile(bars, n)
        self.none = [None] * n

    def of(self, feed: str) -> list | None:
        return getattr(self, feed)


def core_cases(tavrel: Any, floor: Any, inputs: Inputs) -> tuple[list[Case], list[str]]:
    """The floor's cases and every available class's; returns the cases and
    notes on what was skipped."""
    Floor = floor.Floor
    n_none = inputs.none
    cases = [
        Case("floor.next", lambda: Floor(14), "o.next(x)", inputs.price, group="floor"),
        Case("floor.next3", lambda: Floor(14), "o.next3(x)", inputs.price, group="floor"),
        Case("floor.next+borrow", lambda: floor.BorrowedFloor(14), "o.next(x)", inputs.price,
             group="floor"),
        Case("floor.new", lambda: Floor, "o(14)", n_none, target="_", group="floor"),
        Case("floor.reset", lambda: Floor(14), "o.reset()", n_none, target="_", group="floor"),
        Case("floor.period", lambda: Floor(14), "o.period()", n_none, target="_", group="floor"),
        Case("floor.value", lambda: Floor(14), "o.value()", n_none, target="_", group="floor"),
    ]
    notes = []
    for name in ALL_CLASSES:
        if not hasattr(tavrel, name):
            notes.append(f"`{name}` is not in this build of `_tavrel`: skipped.")
    for ind in INDICATORS + WORST_CASES:
        cls = getattr(tavrel, ind.name, None)
        if cls is None:
            continue
        data = inputs.of(ind.feed)
        if data is None:
            notes.append(f"{ind.label}: needs `Bar`, which is not built: skipped.")
            continue
        args = ind.args(14)
        make = (lambda cls=cls, args=args: cls(*args))
        worst = ind in WORST_CASES
        cases.append(Case(f"{ind.label}.next", make, "o.next(x)", data, group="next",
                          info={"indicator": ind}))
        if worst:
            continue
        arg_text = ", ".join(map(repr, args))
        cases.append(Case(f"{ind.label}.new", (lambda cls=cls: cls), f"o({arg_text})", n_none,
                          target="_", group="new", info={"indicator": ind}))
        cases.append(Case(f"{ind.label}.reset", make, "o.reset()", n_none, target="_",
                          group="reset", info={"indicator": ind}))
        if ind.has_period:
            cases.append(Case(f"{ind.label}.period", make, "o.period()", n_none, target="_",
                              group="period", info={"indicator": ind}))
        for method in ind.extra:
            if hasattr(cls, method):
                cases.append(Case(f"{ind.label}.{method}", make, f"o.{method}()", n_none,
                                  target="_", group="extra", info={"indicator": ind}))
    bar = getattr(tavrel, "Bar", None)
    if bar is not None:
        cases.append(Case("Bar.new", lambda: bar, "o(1.0, 2.0, 0.5, 1.5, 100)", n_none,
                          target="_", group="bar"))
        cases.append(Case("Bar.close", lambda: bar(1.0, 2.0, 0.5, 1.5, 100), "o.close()", n_none,
                          target="_", group="bar"))
        cases.append(Case("Bar.volume", lambda: bar(1.0, 2.0, 0.5, 1.5, 100), "o.volume()",
                          n_none, target="_", group="bar"))
    if hasattr(tavrel, "Signal"):
        notes.append("`Signal` has no constructor and no methods: its cost is part of the "
                     "crossovers' `next`, which returns a new `Signal` per call.")
    return cases, notes


# Variants of the floor's `next`, each compared with it: the tuple result that
# the MACD target allows for, and the borrow flag's atomic on its own.
FLOOR_VARIANTS = {
    "floor.next3": "the floor returning a tuple of three new floats",
    "floor.next+borrow": "the floor plus an exclusive borrow (compare-and-swap, release store)",
}

# Which floor each operation is compared with.
FLOOR_OF_GROUP = {"next": "floor.next", "new": "floor.new", "reset": "floor.reset",
                  "period": "floor.period", "extra": "floor.period"}
FLOOR_OF_BAR = {"Bar.new": "floor.new", "Bar.close": "floor.value", "Bar.volume": "floor.period"}


def partners(cases: list[Case]) -> dict[str, Case]:
    by_name = {c.name: c for c in cases}
    out = {}
    for c in cases:
        if c.group == "floor":
            if c.name in FLOOR_VARIANTS:
                out[c.name] = by_name["floor.next"]
            continue
        out[c.name] = by_name[FLOOR_OF_BAR.get(c.name) or FLOOR_OF_GROUP[c.group]]
    return out


def summarise(cases: list[Case], samples: dict[str, list[float]], ratios: dict[str, list[float]]
              ) -> list[dict]:
    """One row per non-floor case: median time, its floor, the median of the
    paired ratios, the target and whether it is met."""
    floor_ns = {c.name: harness.median(samples[c.name]) for c in cases if c.group == "floor"}
    # 1.2 times the floor plus what the tuple adds to it.
    macd_limit = CONSTANT_TIME - 1.0 + harness.median(ratios["floor.next3"])
    rows = []
    for name, text in FLOOR_VARIANTS.items():
        rows.append({"name": name, "group": "variant", "ns": floor_ns[name], "floor": "floor.next",
                     "floor_ns": floor_ns["floor.next"], "ratio": harness.median(ratios[name]),
                     "limit": None, "met": None, "spread": spread(ratios[name]), "text": text})
    for c in cases:
        if c.group == "floor":
            continue
        floor = FLOOR_OF_BAR.get(c.name) or FLOOR_OF_GROUP[c.group]
        ratio = harness.median(ratios[c.name])
        limit = None
        ind = c.info.get("indicator")
        if c.group == "next" and ind is not None and ind.limit is not None:
            limit = macd_limit if ind.limit == "macd" else ind.limit
        rows.append({
            "name": c.name, "group": c.group, "ns": harness.median(samples[c.name]),
            "floor": floor, "floor_ns": floor_ns[floor], "ratio": ratio, "limit": limit,
            "met": None if limit is None else ratio <= limit,
            "spread": spread(ratios[c.name]),
        })
    return rows


def spread(values: list[float]) -> float:
    """Half the interquartile range relative to the median: a noise gauge."""
    if len(values) < 4:
        return float("nan")
    ordered = sorted(values)
    q1, q3 = ordered[len(ordered) // 4], ordered[(3 * len(ordered)) // 4]
    mid = harness.median(values)
    return (q3 - q1) / 2 / mid if mid > 0 else float("nan")


# ---------------------------------------------------------------------------
# Memory

def feed_values(inputs: Inputs, feed: str, count: int) -> list:
    data = inputs.of(feed) or inputs.price
    return harness.tile(data, count)


def memory_per_object(tavrel: Any, inputs: Inputs, periods: list[int], counts: dict[int, int]
                      ) -> tuple[list[dict], str]:
    """Bytes per object for each class and period: the object itself
    (sys.getsizeof) plus what its core took from the C allocator (the
    allocator's in-use bytes before and after building `count` objects, per
    object), and, as a check, the growth of the resident set per object
    once every window has been filled."""
    method = ("object: `sys.getsizeof`; buffers: glibc `mallinfo2()` in-use bytes before and "
              "after building N objects, divided by N (malloc's own block headers included); "
              "resident: growth of the process's RSS per object after feeding every object "
              "`period` observations, so that every page of its window has been written (shown "
              "for windows of a page or more; below that the interpreter's own allocations "
              "drown it)")
    if harness.malloc_in_use is None:
        method = ("mallinfo2 is not available here: buffers are estimated from the resident-set "
                  "growth only")
    rows = []
    seen = set()
    for ind in INDICATORS:
        cls = getattr(tavrel, ind.name, None)
        if cls is None or (ind.feed == "bar" and inputs.bar is None):
            continue
        for p in periods:
            args = ind.memory_args(p)
            key = (ind.name, args)
            if key in seen:
                continue
            seen.add(key)
            count = counts[p] if args != ind.memory_args(min(periods)) or p == min(periods) \
                else counts[min(periods)]
            values = feed_values(inputs, ind.feed, max(p, 30))
            objects: list = [None] * count
            gc.collect()
            malloc_before = harness.malloc_in_use() if harness.malloc_in_use else 0
            rss_before = harness.rss_bytes()
            for i in range(count):
                objects[i] = cls(*args)
            malloc_after = harness.malloc_in_use() if harness.malloc_in_use else 0
            for o in objects:
                for x in values:
                    o.next(x)
            rss_after = harness.rss_bytes()
            size = sys.getsizeof(objects[0])
            buffers = (malloc_after - malloc_before) / count if harness.malloc_in_use else None
            rows.append({
                "label": f"{ind.name}({', '.join(map(repr, args))})",
                "object": size, "buffers": buffers,
                "total": size + buffers if buffers is not None else None,
                "resident": (rss_after - rss_before) / count, "count": count,
            })
            del objects
            gc.collect()
    return rows, method


def tavrel_growth(tavrel: Any, inputs: Inputs, updates: int) -> list[dict]:
    rows = []
    for ind in INDICATORS:
        cls = getattr(tavrel, ind.name, None)
        if cls is None or (ind.feed == "bar" and inputs.bar is None):
            continue
        args = ind.args(14)
        data = feed_values(inputs, ind.feed, updates + 1_000)
        growth = harness.stream_growth(lambda: cls(*args), "o.next(x)", data)
        growth["label"] = ind.label
        rows.append(growth)
    return rows


# ---------------------------------------------------------------------------
# Peers (their own virtual environment)

PEER_PACKAGES = {
    "wickra": "wickra",
    "TA-Lib": "ta-lib>=0.8",
    "talipp": "talipp",
    "streaming-indicators": "streaming-indicators",
    "hexital": "hexital",
    "ta-numba": "ta-numba",
}


def venv_dir() -> Path:
    return harness.BENCH_DIR / f".venv-{sys.implementation.cache_tag}"


def ensure_peer_env(reinstall: bool) -> tuple[Path, dict[str, str]]:
    """Creates the peers' virtual environment (never the test environment) and
    installs each peer on its own; returns its interpreter and, per peer that
    could not be installed, the reason."""
    env = venv_dir()
    python = env / "bin" / "python"
    if not python.exists():
        log(f"creating {env} ...")
        subprocess.run([sys.executable, "-m", "venv", str(env)], check=True)
        subprocess.run([str(python), "-m", "pip", "install", "-q", "--upgrade", "pip"],
                       capture_output=True)
    failures = {}
    for peer, requirement in PEER_PACKAGES.items():
        command = [str(python), "-m", "pip", "install", "-q", requirement]
        if reinstall:
            command.insert(4, "--upgrade")
        log(f"installing {requirement} ...")
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            lines = [l for l in (done.stderr or done.stdout).splitlines() if l.strip()]
            failures[peer] = lines[-1] if lines else f"pip exited with {done.returncode}"
    return python, failures


def run_peers(args: argparse.Namespace, module_files: list[str], data_path: Path) -> dict:
    python, failures = ensure_peer_env(args.reinstall_peers)
    # The peers' interpreter sees the two modules under test and nothing else
    # of this environment: a directory of links to just those files.
    link_dir = harness.build_root() / "peer-path"
    shutil.rmtree(link_dir, ignore_errors=True)
    link_dir.mkdir(parents=True)
    for file in module_files:
        (link_dir / Path(file).name).symlink_to(Path(file).resolve())
    out = harness.build_root() / "peers.json"
    env = dict(os.environ, PYTHONPATH=str(link_dir))
    command = [str(python), str(harness.BENCH_DIR / "peers.py"), "--out", str(out),
               "--updates", str(args.peer_updates), "--repeats", str(args.peer_repeats),
               "--growth-updates", str(args.growth_updates), "--data", str(data_path),
               "--failed", json.dumps(failures)]
    log("timing the peers ...")
    subprocess.run(command, check=True, env=env)
    return json.loads(out.read_text())


# ---------------------------------------------------------------------------
# Other interpreters

def run_other_python(python: str, args: argparse.Namespace) -> dict:
    out = harness.REPO / "build" / "benchmarks" / f"other-{Path(python).resolve().parent.parent.name}.json"
    out.parent.mkdir(parents=True, exist_ok=True)
    command = [python, str(Path(__file__).resolve()), "--emit-json", str(out), "--no-memory",
               "--build",
               "--updates", str(args.updates), "--repeats", str(args.repeats),
               "--data", str(args.data)]
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    log(f"running the core suite under {python} ...")
    subprocess.run(command, check=True, env=env)
    return json.loads(out.read_text())


# ---------------------------------------------------------------------------
# Report

def fmt_ratio(x: float | None, digits: int = 2) -> str:
    return "—" if x is None else f"{x:.{digits}f}×"


def fmt_ns(x: float | None) -> str:
    return "—" if x is None else f"{x:.1f}"


def fmt_spread(x: float) -> str:
    return "—" if x != x else f"{x * 100:.0f}%"


def fmt_bytes(x: float | None) -> str:
    if x is None:
        return "—"
    return f"{x:,.0f}"


def render(result: dict) -> str:
    info, rows = result["system"], result["rows"]
    lines = [
        "# Benchmarks",
        "",
        "Generated by `benchmarks/run.py`; do not edit by hand. Every figure is the cost of a "
        "whole call made from Python, net of the loop that drives it, measured interleaved "
        f"({result['repeats']} rounds of {result['updates']:,} calls per case, the order "
        "rotating between rounds). Ratios are the median over rounds of the case's time divided "
        "by its floor's time in the same round; the floor is the minimal extension type of "
        "`benchmarks/floor.cpp` (fast call with keyword names, exact-float read, new float "
        "returned), built with the extension's compiler flags.",
        "",
        f"Mode: {result['mode']}. Prices: {result['data']}. Module under test: "
        f"`{Path(result['module']).name}`.",
        "",
    ]
    next_rows = [r for r in rows if r["group"] == "next"]
    lines += ["## `next` as a ratio to the floor", "",
              "| Operation | Ratio to floor | Target | Met |", "|---|---:|---:|:---:|"]
    for r in rows:
        if r["group"] == "variant":
            lines.append(f"| `{r['name']}`: {r['text']} | {fmt_ratio(r['ratio'], 3)} | — | — |")
    for r in next_rows:
        met = "—" if r["met"] is None else ("met" if r["met"] else "**not met**")
        target = "—" if r["limit"] is None else f"≤ {r['limit']:.2f}×"
        lines.append(f"| `{r['name']}` | {fmt_ratio(r['ratio'], 3)} | {target} | {met} |")
    lines += ["",
              "The MACD target is 1.2× the floor plus the cost of building its tuple, the latter "
              "measured as the ratio of `floor.next3` (three new floats in a new tuple) minus 1.",
              ""]
    other = [r for r in rows if r["group"] not in ("next", "variant")]
    if other:
        lines += ["## Construction, `reset()`, `period()` and accessors as ratios to their floors",
                  "", "| Operation | Floor | Ratio to floor |", "|---|---|---:|"]
        for r in other:
            lines.append(f"| `{r['name']}` | `{r['floor']}` | {fmt_ratio(r['ratio'])} |")
        lines.append("")
    if result.get("notes"):
        lines += ["Not measured:", ""] + [f"- {n}" for n in result["notes"]] + [""]

    if result.get("peers"):
        lines += render_peers(result["peers"])

    if result.get("others"):
        lines += render_others(result)

    lines += ["## Absolute times", "",
              f"CPU: {info['cpu']} ({info['cores']} logical cores). Compiler: {info['compiler']}. "
              f"Python: {info['python']}. Platform: {info['platform']}.", "",
              "| Operation | ns per call | Floor | Floor ns | Ratio noise (±IQR/2) |",
              "|---|---:|---|---:|---:|"]
    for c, ns in result["floors"].items():
        if c not in FLOOR_VARIANTS:
            lines.append(f"| `{c}` | {fmt_ns(ns)} | — | — | — |")
    for r in rows:
        lines.append(f"| `{r['name']}` | {fmt_ns(r['ns'])} | `{r['floor']}` | "
                     f"{fmt_ns(r['floor_ns'])} | {fmt_spread(r['spread'])} |")
    lines.append("")

    if result.get("memory"):
        lines += ["## Memory per object", "", f"Method: {result['memory_method']}.", "",
                  "| Object | Object bytes | Buffer bytes | Total bytes | Resident bytes | Objects |",
                  "|---|---:|---:|---:|---:|---:|"]
        for m in result["memory"]:
            # Below a page per object the resident set moves with the interpreter's own
            # allocations more than with ours.
            resident = m["resident"] if (m["buffers"] or 0) >= 4096 else None
            lines.append(f"| `{m['label']}` | {m['object']} | {fmt_bytes(m['buffers'])} | "
                         f"{fmt_bytes(m['total'])} | {fmt_bytes(resident)} | {m['count']:,} |")
        lines.append("")
    if result.get("growth"):
        g0 = result["growth"][0]
        lines += [f"## Memory growth over {g0['updates']:,} updates", "",
                  "One object fed a warm-up of 1,000 updates, then the measured updates. Python: "
                  "`tracemalloc`; C: `mallinfo2()` in-use bytes; RSS: resident set.", "",
                  "| Object | Python bytes | C bytes | RSS bytes |", "|---|---:|---:|---:|"]
        for g in result["growth"]:
            lines.append(f"| `{g['label']}` | {g['python']:,} | {fmt_bytes(g['c'])} | "
                         f"{g['rss']:,} |")
        lines.append("")
    if result.get("profile"):
        lines += [result["profile"], ""]
    notes = harness.BENCH_DIR / "notes.md"
    if not result["mode"] == "quick" and notes.is_file():
        lines += [notes.read_text().rstrip(), ""]
    return "\n".join(lines).rstrip() + "\n"


def render_peers(peers: dict) -> list[str]:
    libs = peers["libraries"]
    lines = ["## Peers: cost per update", "",
             f"Each library fed the same series ({peers['updates']:,} updates per measurement, "
             f"{peers['repeats']} interleaved rounds, medians, loop cost subtracted), in its own "
             "virtual environment together with `_tavrel` and the floor. Times in ns per update; "
             "the ratio is the peer's time over `_tavrel`'s (how many times faster `_tavrel` "
             "is). Targets: at least 2× faster than the fastest compiled peer and 20× faster "
             "than the fastest pure-Python peer.", ""]
    lines += ["| Library | Kind | Version | How it is called |", "|---|---|---|---|"]
    for lib in libs:
        lines.append(f"| {lib['name']} | {lib['kind']} | {lib.get('version') or '—'} | "
                     f"{lib.get('note', '')} |")
    lines.append("")
    names = [lib["name"] for lib in libs]
    lines += ["| Indicator | _tavrel ns | " + " | ".join(names) +
              " | vs fastest compiled | vs fastest pure Python |",
              "|---|---:|" + "---:|" * len(names) + "---|---|"]
    for row in peers["table"]:
        cells = []
        for lib in libs:
            cell = row["peers"].get(lib["name"])
            if cell is None:
                cells.append("n/a")
            elif isinstance(cell, str):
                cells.append(cell)
            else:
                cells.append(f"{cell:,.0f} ({cell / row['tavrel']:.1f}×)")
        verdicts = []
        for kind, need in (("compiled", 2.0), ("pure Python", 20.0)):
            best = row["fastest"].get(kind)
            if best is None:
                verdicts.append("no peer")
            else:
                factor = best["ns"] / row["tavrel"]
                state = "met" if factor >= need else "**not met**"
                verdicts.append(f"{factor:.1f}× vs {best['name']}: {state}")
        lines.append(f"| {row['indicator']} | {row['tavrel']:.1f} | " + " | ".join(cells) +
                     f" | {verdicts[0]} | {verdicts[1]} |")
    lines.append("")
    if peers.get("growth"):
        lines += [f"## Peers: memory growth over {peers['growth_updates']:,} updates", "",
                  "One object per library and indicator, after a warm-up of 1,000 updates. "
                  "Python bytes from `tracemalloc`, C bytes from `mallinfo2()` (the two can "
                  "overlap for large Python blocks, which pymalloc takes from malloc).", "",
                  "| Indicator | Library | Python bytes | C bytes | Bytes per update |",
                  "|---|---|---:|---:|---:|"]
        for g in peers["growth"]:
            if isinstance(g.get("error"), str):
                lines.append(f"| {g['indicator']} | {g['library']} | {g['error']} | | |")
                continue
            total = g["python"] + (g["c"] or 0)
            lines.append(f"| {g['indicator']} | {g['library']} | {g['python']:,} | "
                         f"{fmt_bytes(g['c'])} | {total / g['updates']:.1f} |")
        lines.append("")
    return lines


def render_others(result: dict) -> list[str]:
    runs = [result] + result["others"]
    header = [r["system"]["python"] for r in runs]
    names = [r["name"] for r in result["rows"] if r["group"] == "next"]
    lines = ["## `next` ratio to the floor on each interpreter", "",
             "| Operation | " + " | ".join(header) + " | Target |",
             "|---|" + "---:|" * len(header) + "---:|"]
    for name in names:
        cells, limit = [], None
        for run in runs:
            match = next((r for r in run["rows"] if r["name"] == name), None)
            if match is None:
                cells.append("—")
                continue
            limit = limit if limit is not None else match["limit"]
            mark = "" if match["met"] is None else (" ✓" if match["met"] else " ✗")
            # MACD's target depends on each interpreter's own tuple cost.
            own = ""
            if match["limit"] is not None and abs(match["limit"] - limit) > 1e-9 or (
                    run is not runs[0] and "MovingAverageConvergence" in name):
                own = f" (≤ {match['limit']:.2f}×)"
            cells.append(f"{match['ratio']:.3f}×{own}{mark}")
        if "MovingAverageConvergence" in name and limit is not None:
            limit_text = f"≤ {limit:.2f}× on {runs[0]['system']['python']}"
        else:
            limit_text = None
        target = "—" if limit is None else (limit_text or f"≤ {limit:.2f}×")
        lines.append(f"| `{name}` | " + " | ".join(cells) + f" | {target} |")
    lines.append("")
    return lines


# ---------------------------------------------------------------------------

def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true",
                        help="tiny counts, no peers, no profile: a smoke run of a few seconds")
    parser.add_argument("--peers", action="store_true",
                        help="also time the peer libraries (installed into benchmarks/.venv-*)")
    parser.add_argument("--reinstall-peers", action="store_true",
                        help="upgrade the peers in their environment first")
    parser.add_argument("--profile", action="store_true",
                        help="also profile the next path under callgrind")
    parser.add_argument("--python", action="append", default=[], metavar="PATH",
                        help="also run the core suite under this interpreter (repeatable)")
    parser.add_argument("--data", type=Path, default=harness.DEFAULT_DATA,
                        help="CSV of daily bars (open, high, low, close, volume); a random "
                             "walk is generated if it is missing")
    parser.add_argument("--module-dir", help="directory holding the built _tavrel")
    parser.add_argument("--no-build", action="store_true",
                        help="fail instead of building _tavrel when it is not importable")
    parser.add_argument("--build", action="store_true",
                        help="build _tavrel from this tree even if one is importable")
    parser.add_argument("--updates", type=harness.parse_size, default=None,
                        help="calls per measurement (default 50k; quick: 2k)")
    parser.add_argument("--repeats", type=int, default=None,
                        help="interleaved rounds (default 31; quick: 3)")
    parser.add_argument("--peer-updates", type=harness.parse_size, default=20_000)
    parser.add_argument("--peer-repeats", type=int, default=7)
    parser.add_argument("--growth-updates", type=harness.parse_size, default=100_000)
    parser.add_argument("--no-memory", action="store_true", help="skip the memory measurements")
    parser.add_argument("--output", type=Path, default=None,
                        help="report path (default docs/benchmarks.md; quick: under build/)")
    parser.add_argument("--emit-json", type=Path, default=None,
                        help="write the raw results as JSON here instead of a report")
    args = parser.parse_args(argv)

    if args.quick:
        args.updates = args.updates or 2_000
        args.repeats = args.repeats or 3
        args.growth_updates = min(args.growth_updates, 5_000)
    args.updates = args.updates or 50_000
    args.repeats = args.repeats or 31
    output = args.output or (harness.build_root() / "benchmarks-quick.md" if args.quick
                             else harness.REPO / "docs" / "benchmarks.md")

    started = time.perf_counter()
    tavrel, floor, _ = import_modules(args.module_dir, build=not args.no_build,
                                                force_build=args.build)
    series = harness.load_series(args.data)
    inputs = Inputs(series, args.updates, tavrel)

    cases, notes = core_cases(tavrel, floor, inputs)
    log(f"timing {len(cases)} cases, {args.repeats} rounds of {args.updates:,} calls ...")
    # The floors stand alone once per round too, for their own medians.
    samples, ratios = harness.run_interleaved(cases, args.repeats, partners(cases))
    rows = summarise(cases, samples, ratios)
    result: dict[str, Any] = {
        "system": harness.system_info(), "mode": "quick" if args.quick else "full",
        "data": series.source, "updates": args.updates, "repeats": args.repeats,
        "module": tavrel.__file__,
        "rows": rows, "notes": notes,
        "floors": {c.name: harness.median(samples[c.name]) for c in cases if c.group == "floor"},
    }
    if not args.no_memory:
        log("measuring memory ...")
        counts = {14: 200 if args.quick else 10_000, 10_000: 20 if args.quick else 200}
        result["memory"], result["memory_method"] = memory_per_object(
            tavrel, Inputs(series, 20_000, tavrel), [14, 10_000], counts)
        growth_inputs = Inputs(series, args.growth_updates + 1_000, tavrel)
        result["growth"] = tavrel_growth(tavrel, growth_inputs, args.growth_updates)
    if args.emit_json:
        for r in rows:
            r.pop("indicator", None)
        args.emit_json.write_text(json.dumps(result))
        return 0
    if args.peers and not args.quick:
        result["peers"] = run_peers(args, [tavrel.__file__, floor.__file__], args.data)
    if args.python and not args.quick:
        result["others"] = [run_other_python(p, args) for p in args.python]
    if args.profile and not args.quick:
        import callgrind
        log("profiling under callgrind ...")
        result["profile"] = callgrind.report([str(Path(tavrel.__file__).parent),
                                              str(Path(floor.__file__).parent)])

    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text(render(result))
    log(f"wrote {output} in {time.perf_counter() - started:.1f} s")
    width = max(len(r["name"]) for r in rows) if rows else 10
    for r in rows:
        if r["group"] == "next":
            met = "" if r["met"] is None else ("  met" if r["met"] else "  NOT MET")
            print(f"{r['name']:<{width}}  {r['ratio']:5.2f}x  {r['ns']:8.1f} ns{met}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
