#!/usr/bin/env python3
"""The benchmark suite of _tavrel.

    python3 benchmarks/run.py                # full suite, report in docs/benchmarks.md
    python3 benchmarks/run.py --peers --profile \
        --python python3.10 --python python3.12 ...   # everything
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

# The classes come from the table that the tests read too.
sys.path.insert(0, str(harness.REPO / "tests" / "support"))
import classes  # noqa: E402

# Targets for `next` as ratios to the floor (see the end of the report).
CONSTANT_TIME = 1.2
CROSSOVER = 1.3
RSI_LIMIT = 2.0
MIN_MAX_LIMIT = 1.3
# Classes whose `next` does more than constant work per call, and their targets.
OWN_LIMITS = {"RelativeStrengthIndex": RSI_LIMIT, "Minimum": MIN_MAX_LIMIT, "Maximum": MIN_MAX_LIMIT}
# The rolling extremes are fed a random walk, as the peers' are (the worst cases below
# feed them a steady trend).
OWN_FEEDS = {"Minimum": "walk", "Maximum": "walk"}
# The period of the memory table's large windows.
LARGE_PERIOD = 10_000


class Indicator:
    """How to build, feed and judge one class of the table.

    arguments   constructor arguments of the timed cases: the table's examples
    feed        "price" (closes), "walk" (random walk), "rising", "falling" or "bar"
    limit       the target for `next` as a ratio to the floor, "macd", or None
    """

    def __init__(self, row: classes.NativeClass, feed: str | None = None,
                 limit: float | str | None = None, label: str | None = None) -> None:
        self.row, self.name = row, row.name
        self.arguments = row.arguments()
        self.feed = feed or ("bar" if row.input == classes.BAR else OWN_FEEDS.get(row.name, "price"))
        self.limit = limit
        self.label = label or row.label()
        self.has_period = row.has_period
        self.extra = tuple(query for query in row.queries if query != "period")

    def memory_arguments(self) -> list[tuple]:
        """The examples, and the periods scaled so that the longest is LARGE_PERIOD."""
        periods = [p.example for p in self.row.parameters if p.kind == classes.PERIOD]
        if not periods:
            return [self.arguments]
        longest = max(periods)
        scaled = tuple(max(1, p.example * LARGE_PERIOD // longest) if p.kind == classes.PERIOD
                       else p.example for p in self.row.parameters)
        return [self.arguments, scaled]


def target(row: classes.NativeClass) -> float | str:
    if row.result == classes.TUPLE:
        return "macd"
    if row.result == classes.SIGNAL:
        return CROSSOVER
    return OWN_LIMITS.get(row.name, CONSTANT_TIME)


# The page covers _tavrel's classes; the standard family has benchmarks/standard.py.
INDICATORS = [Indicator(row, limit=target(row)) for row in classes.STREAMING if row.module == classes.CORE_MODULE]

# Informative cases without a target: the worst case of the rolling extremes.
WORST_CASES = [
    Indicator(classes.BY_NAME["Minimum"], feed="rising",
              label=f"{classes.BY_NAME['Minimum'].label()}, rising series (worst case)"),
    Indicator(classes.BY_NAME["Maximum"], feed="falling",
              label=f"{classes.BY_NAME['Maximum'].label()}, falling series (worst case)"),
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
    for name in classes.NAMES:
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
        args = ind.arguments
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


def memory_per_object(tavrel: Any, inputs: Inputs, counts: tuple[int, int]
                      ) -> tuple[list[dict], str]:
    """Bytes per object for each class, at its example arguments (`counts[0]` objects) and
    with its longest period scaled to LARGE_PERIOD (`counts[1]` objects): the object itself
    (sys.getsizeof) plus what its core took from the C allocator (the allocator's in-use
    bytes before and after building the objects, per object), and, as a check, the growth
    of the resident set per object once every window has been filled."""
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
    for ind in INDICATORS:
        cls = getattr(tavrel, ind.name, None)
        if cls is None or (ind.feed == "bar" and inputs.bar is None):
            continue
        for args, count in zip(ind.memory_arguments(), counts):
            longest = max([a for a, p in zip(args, ind.row.parameters) if p.kind == classes.PERIOD],
                          default=1)
            values = feed_values(inputs, ind.feed, max(longest, 30))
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
                "label": ind.row.label(args), "name": ind.name, "large": args != ind.arguments,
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
        args = ind.arguments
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
    # The class table (tests/support/classes.py) reads the descriptions of
    # tavrel._core: each folder of the package goes on the path too.
    paths = [str(link_dir)]
    for i, folder in enumerate(importlib.import_module("tavrel").__path__):
        (link_dir / f"package-{i}").mkdir()
        (link_dir / f"package-{i}" / "tavrel").symlink_to(Path(folder).resolve())
        paths.append(str(link_dir / f"package-{i}"))
    out = harness.build_root() / "peers.json"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(paths))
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
    executable = Path(shutil.which(python) or python).resolve()
    out = harness.REPO / "build" / "benchmarks" / f"other-{executable.parent.parent.name}-{executable.name}.json"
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
    """The report: what the figures are and mean first, how they were measured next, and
    the project's own targets in a short section at the end."""
    info = result["system"]
    lines = [
        "# Benchmarks",
        "",
        "What one call of each `_tavrel` class costs when made from Python, how that compares "
        "with other streaming libraries, and how much memory the objects take. Measured with "
        f"{info['python']} on {info['cpu']} ({info['cores']} logical cores); the figures are "
        "medians over interleaved rounds, so that load which comes and goes affects every case "
        "alike. The page is written by `benchmarks/run.py` (see the end); do not edit it by "
        "hand.",
        "",
    ]
    lines += render_summary(result)
    lines += render_next(result)
    if result.get("peers"):
        lines += render_peers(result["peers"])
    if result.get("others"):
        lines += render_others(result)
    lines += render_operations(result)
    if result.get("memory"):
        lines += render_memory(result)
    lines += render_method(result)
    if result.get("profile"):
        lines += [result["profile"], ""]
    # Hand-written notes, then the sections of the many-symbols and array benchmarks.
    for name in ("notes.md", "many_symbols.md", "arrays.md"):
        notes = harness.BENCH_DIR / name
        if result["mode"] != "quick" and notes.is_file():
            lines += [notes.read_text().rstrip(), ""]
    lines += render_targets(result)
    return "\n".join(lines).rstrip() + "\n"


def main_rows(result: dict) -> list[dict]:
    """The `next` rows of the classes at their example arguments (no worst cases)."""
    return [r for r in result["rows"] if r["group"] == "next" and r["limit"] is not None]


def render_summary(result: dict) -> list[str]:
    floor = result["floors"]["floor.next"]
    main = main_rows(result)
    lines = ["## In short", ""]
    if main:
        cheapest = min(main, key=lambda r: r["ns"])
        dearest = max(main, key=lambda r: r["ns"])
        lines.append(
            f"- **Feeding one value** (`next`) costs {cheapest['ns']:.0f} to {dearest['ns']:.0f} ns "
            f"per call: {label_of(cheapest)} is the cheapest, {label_of(dearest)} the dearest. The "
            f"cheapest call any extension method can offer from Python costs {floor:.1f} ns here "
            "(the *floor*, below): most of each figure is the interpreter's own call, and the "
            "ratio to the floor shows what each class adds to it.")
    peers = result.get("peers")
    if peers:
        for kind in ("compiled", "pure Python"):
            factors = [(row["fastest"][kind]["ns"] / row["tavrel"], row["indicator"])
                       for row in peers["table"] if row["fastest"].get(kind)]
            if factors:
                low, high = min(factors), max(factors)
                lines.append(
                    f"- **Against the fastest {kind} library** measured for each indicator, "
                    f"`_tavrel` is {low[0]:.1f}× ({low[1]}) to {high[0]:.1f}× ({high[1]}) as fast.")
    memory = result.get("memory")
    if memory:
        small = [m for m in memory if not m["large"]]
        lines.append(
            f"- **An object** takes {min(m['object'] for m in small)} to "
            f"{max(m['object'] for m in small)} bytes, plus its windows: 8 bytes per value held "
            "(see the memory table).")
    growth = result.get("growth")
    if growth:
        grown = [g for g in growth if g["python"] or g["c"]]
        updates = growth[0]["updates"]
        lines.append(
            f"- **Streaming allocates nothing**: over {updates:,} updates no object grew."
            if not grown else
            f"- **Streaming** grew {', '.join(g['label'] for g in grown)} over {updates:,} updates "
            "(see below).")
    return lines + [""]


def label_of(row: dict) -> str:
    return f"`{row['name'].rsplit('.', 1)[0]}`"


def render_next(result: dict) -> list[str]:
    floor = result["floors"]["floor.next"]
    lines = [
        "## Cost per update", "",
        "Nanoseconds per call of `o.next(x)` in a Python loop, the loop's own cost subtracted, "
        "and that time as a multiple of the floor's `next` measured beside it in the same "
        f"rounds ({floor:.1f} ns here). Every class is built with typical arguments and fed "
        "daily closes (bars for the true ranges, a random walk for the rolling extremes). The "
        "noise column is half the interquartile range of the per-round ratios.", "",
        "| Class | ns per call | × floor | Noise |", "|---|---:|---:|---:|",
    ]
    for r in result["rows"]:
        if r["group"] == "next":
            lines.append(f"| `{r['name'][:-len('.next')]}` | {fmt_ns(r['ns'])} | "
                         f"{fmt_ratio(r['ratio'])} | {fmt_spread(r['spread'])} |")
    lines += [
        "",
        "Beyond the call itself, most classes do a few dependent floating-point operations "
        "per call. `RelativeStrengthIndex` sums its whole window on every call; "
        "`MovingAverageConvergenceDivergence` returns a new tuple of three floats; the "
        "crossovers return a new `Signal` object; the rolling extremes rescan their window "
        "whenever the extreme leaves it, on every call in the worst-case rows.", "",
    ]
    if result.get("notes"):
        lines += [f"{n}" for n in result["notes"]] + [""]
    return lines


def render_operations(result: dict) -> list[str]:
    other = [r for r in result["rows"] if r["group"] not in ("next", "variant")]
    if not other:
        return []
    lines = ["## Construction, `reset()`, `period()` and accessors", "",
             "Each operation against the floor's operation of the same shape (`floor.new`, "
             "`floor.reset`, `floor.period`, `floor.value`).", "",
             "| Operation | ns per call | Floor | × floor |", "|---|---:|---|---:|"]
    for r in other:
        lines.append(f"| `{r['name']}` | {fmt_ns(r['ns'])} | `{r['floor']}` | "
                     f"{fmt_ratio(r['ratio'])} |")
    return lines + [""]


def render_memory(result: dict) -> list[str]:
    lines = ["## Memory per object", "",
             "Each class at its typical arguments and with its longest period at "
             f"{LARGE_PERIOD:,}: the object itself, what its windows take from the C "
             "allocator, and the growth of the resident set per object once every window is "
             "full.", "",
             "| Object | Object bytes | Buffer bytes | Total bytes | Resident bytes | Objects |",
             "|---|---:|---:|---:|---:|---:|"]
    for m in result["memory"]:
        # Below a page per object the resident set moves with the interpreter's own
        # allocations more than with ours.
        resident = m["resident"] if (m["buffers"] or 0) >= 4096 else None
        lines.append(f"| `{m['label']}` | {m['object']} | {fmt_bytes(m['buffers'])} | "
                     f"{fmt_bytes(m['total'])} | {fmt_bytes(resident)} | {m['count']:,} |")
    lines += ["", f"Method: {result['memory_method']}.", ""]
    if result.get("growth"):
        g0 = result["growth"][0]
        lines += [f"## Memory while streaming ({g0['updates']:,} updates)", "",
                  "One object fed a warm-up of 1,000 updates, then the measured updates. Python: "
                  "`tracemalloc`; C: `mallinfo2()` in-use bytes; RSS: resident set.", "",
                  "| Object | Python bytes | C bytes | RSS bytes |", "|---|---:|---:|---:|"]
        for g in result["growth"]:
            lines.append(f"| `{g['label']}` | {g['python']:,} | {fmt_bytes(g['c'])} | "
                         f"{g['rss']:,} |")
        lines.append("")
    return lines


def render_method(result: dict) -> list[str]:
    info = result["system"]
    lines = [
        "## How it was measured", "",
        "Every figure is the cost of a whole call made from Python, net of the loop that "
        f"drives it, measured interleaved: {result['repeats']} rounds of "
        f"{result['updates']:,} calls per case, the order rotating between rounds, each case "
        "measured right beside its floor. Ratios are the median over rounds of the case's time "
        "divided by its floor's time in the same round. The floor is the minimal extension "
        "type of `benchmarks/floor.cpp` (fast call with keyword names, exact-float read, new "
        "float returned), built with the extension's compiler flags: no extension method "
        "called from Python can cost less.", "",
        f"Mode: {result['mode']}. Prices: {result['data']}. CPU: {info['cpu']}. Compiler: "
        f"{info['compiler']}. Python: {info['python']}. Platform: {info['platform']}.", "",
        "| Floor operation | ns per call | × `floor.next` |", "|---|---:|---:|",
    ]
    variants = {r["name"]: r for r in result["rows"] if r["group"] == "variant"}
    for name, ns in result["floors"].items():
        text = f"`{name}`"
        ratio = "—"
        if name in variants:
            text += f": {variants[name]['text']}"
            ratio = fmt_ratio(variants[name]["ratio"], 3)
        lines.append(f"| {text} | {fmt_ns(ns)} | {ratio} |")
    return lines + [""]


def render_peers(peers: dict) -> list[str]:
    libs = peers["libraries"]
    lines = ["## Against other libraries", "",
             f"Each library fed the same series ({peers['updates']:,} updates per measurement, "
             f"{peers['repeats']} interleaved rounds, medians, loop cost subtracted), in its own "
             "virtual environment together with `_tavrel` and the floor. Times in ns per update; "
             "in brackets the peer's time over `_tavrel`'s, i.e. how many times faster `_tavrel` "
             "is. The libraries do not all compute the same definition of an indicator (for "
             "example, wickra's RSI smooths from call to call, ours sums its window), so a "
             "ratio compares calls, not always equal work.", ""]
    lines += ["| Library | Kind | Version | How it is called |", "|---|---|---|---|"]
    for lib in libs:
        lines.append(f"| {lib['name']} | {lib['kind']} | {lib.get('version') or '—'} | "
                     f"{lib.get('note', '')} |")
    lines.append("")
    names = [lib["name"] for lib in libs]
    lines += ["| Indicator | _tavrel ns | " + " | ".join(names) + " |",
              "|---|---:|" + "---:|" * len(names)]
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
        lines.append(f"| {row['indicator']} | {row['tavrel']:.1f} | " + " | ".join(cells) + " |")
    lines.append("")
    if peers.get("growth"):
        lines += [f"### Memory growth over {peers['growth_updates']:,} updates", "",
                  "One object per library and indicator, after a warm-up of 1,000 updates. "
                  "Python bytes from `tracemalloc`, C bytes from `mallinfo2()` (the two can "
                  "overlap for large Python blocks, which pymalloc takes from malloc). A library "
                  "that keeps every value it was given grows without bound.", "",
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


def other_runs(result: dict) -> tuple[list[dict], list[str]]:
    runs = [result] + result.get("others", [])
    return runs, [r["system"]["python"] for r in runs]


def render_others(result: dict) -> list[str]:
    runs, header = other_runs(result)
    names = [r["name"] for r in result["rows"] if r["group"] == "next"]
    lines = ["## On each interpreter", "",
             "`next` as a multiple of the floor, each interpreter against its own floor: the "
             "interpreters' call paths differ, and so does what the same work costs beside them.",
             "", "| Class | " + " | ".join(header) + " |", "|---|" + "---:|" * len(header)]
    for name in names:
        cells = []
        for run in runs:
            match = next((r for r in run["rows"] if r["name"] == name), None)
            cells.append("—" if match is None else f"{match['ratio']:.3f}×")
        lines.append(f"| `{name[:-len('.next')]}` | " + " | ".join(cells) + " |")
    return lines + [""]


def render_targets(result: dict) -> list[str]:
    """The project's own goals, short, for its developers."""
    runs, header = other_runs(result)
    targeted = [r for r in result["rows"] if r["group"] == "next" and r["limit"] is not None]
    lines = ["## Targets", "",
             f"The project's own goals for `next`: at most {CONSTANT_TIME}× the floor for "
             f"constant-time classes, {CROSSOVER}× for the crossovers (a new `Signal` per call), "
             f"{MIN_MAX_LIMIT}× for the rolling extremes, {RSI_LIMIT}× for "
             f"`RelativeStrengthIndex`, and for MACD {CONSTANT_TIME}× plus what its tuple costs "
             "(`floor.next3` − 1, on each interpreter); against peers, at least 2× as fast as "
             "the fastest compiled and 20× as fast as the fastest pure-Python library. ✓ met, "
             "✗ not met.", "",
             "| Class | Target | " + " | ".join(header) + " |",
             "|---|---:|" + ":---:|" * len(header)]
    for row in targeted:
        cells = []
        for run in runs:
            match = next((r for r in run["rows"] if r["name"] == row["name"]), None)
            if match is None or match["met"] is None:
                cells.append("—")
                continue
            # MACD's target follows each interpreter's own tuple cost.
            own = f" (≤ {match['limit']:.2f}×)" if abs(match["limit"] - row["limit"]) > 1e-9 else ""
            cells.append(f"{match['ratio']:.2f}×{own} {'✓' if match['met'] else '✗'}")
        lines.append(f"| `{row['name'][:-len('.next')]}` | ≤ {row['limit']:.2f}× | "
                     + " | ".join(cells) + " |")
    peers = result.get("peers")
    if peers:
        lines += ["", "| Indicator | vs fastest compiled (≥ 2×) | vs fastest pure Python (≥ 20×) |",
                  "|---|---|---|"]
        for row in peers["table"]:
            verdicts = []
            for kind, need in (("compiled", 2.0), ("pure Python", 20.0)):
                best = row["fastest"].get(kind)
                if best is None:
                    verdicts.append("no peer")
                else:
                    factor = best["ns"] / row["tavrel"]
                    verdicts.append(f"{factor:.1f}× ({best['name']}) {'✓' if factor >= need else '✗'}")
            lines.append(f"| {row['indicator']} | {verdicts[0]} | {verdicts[1]} |")
    lines += ["", "Regenerate the page with `python3 benchmarks/run.py` (add `--peers` for the "
              "other libraries, `--python` per further interpreter, `--profile` for the "
              "callgrind profile; `--quick` for a smoke run of a few seconds)."]
    return lines + [""]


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
        counts = (200, 20) if args.quick else (10_000, 200)
        result["memory"], result["memory_method"] = memory_per_object(
            tavrel, Inputs(series, 20_000, tavrel), counts)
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
