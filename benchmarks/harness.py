"""Shared pieces of the benchmark suite: building the modules under test, the
price series, the interleaved timer and the memory probes.

Imported by run.py (any interpreter) and by peers.py (inside the peers'
own virtual environment), so it uses the standard library only.
"""

from __future__ import annotations

import csv
import ctypes
import gc
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import sysconfig
import time
import tracemalloc
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable

REPO = Path(__file__).resolve().parent.parent
BENCH_DIR = REPO / "benchmarks"
# The shared price data lives beside the checkout, never inside it.
DEFAULT_DATA = REPO.parent / "shared" / "data" / "spy_daily.csv"

# The extension's own flags (CMakeLists.txt): C++20, -O2, no contraction into
# fused multiply-adds, no value-changing optimisations, hidden visibility.
CXX_FLAGS = ["-std=c++20", "-O2", "-ffp-contract=off", "-fno-fast-math", "-Wall", "-Wextra",
             "-fvisibility=hidden", "-fvisibility-inlines-hidden", "-fPIC", "-shared"]


def build_root() -> Path:
    """Per-interpreter build directory, under the ignored build/ tree."""
    return REPO / "build" / "benchmarks" / sys.implementation.cache_tag


# ---------------------------------------------------------------------------
# Building

def compiler() -> str:
    return os.environ.get("CXX") or shutil.which("g++") or shutil.which("c++") or "c++"


def build_floor(out_dir: Path | None = None, *, quiet: bool = True) -> Path:
    """Compiles benchmarks/floor.cpp into `_tavrel_floor` for this interpreter;
    returns the directory that holds it. Rebuilt only when the source is newer."""
    out_dir = out_dir or build_root() / "floor"
    out_dir.mkdir(parents=True, exist_ok=True)
    source = BENCH_DIR / "floor.cpp"
    target = out_dir / ("_tavrel_floor" + sysconfig.get_config_var("EXT_SUFFIX"))
    if target.exists() and target.stat().st_mtime >= source.stat().st_mtime:
        return out_dir
    command = [compiler(), *CXX_FLAGS, "-I", sysconfig.get_paths()["include"], str(source),
               "-o", str(target)]
    subprocess.run(command, check=True, capture_output=quiet)
    return out_dir


def tavrel_importable() -> bool:
    try:
        import _tavrel  # noqa: F401
    except ImportError:
        return False
    return True


def build_tavrel(out_dir: Path | None = None, *, quiet: bool = True) -> Path:
    """Configures and builds the extension with CMake for this interpreter;
    returns the directory that holds `_tavrel`."""
    out_dir = out_dir or build_root() / "tavrel"
    configure = ["cmake", "-S", str(REPO), "-B", str(out_dir),
                 f"-DPython_EXECUTABLE={sys.executable}", "-DCMAKE_BUILD_TYPE=Release"]
    if not (out_dir / "CMakeCache.txt").exists() and shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True, capture_output=quiet)
    subprocess.run(["cmake", "--build", str(out_dir), "--parallel", "2"], check=True,
                   capture_output=quiet)
    return out_dir


def compiler_version() -> str:
    try:
        out = subprocess.run([compiler(), "--version"], capture_output=True, text=True).stdout
        return out.splitlines()[0].strip()
    except (OSError, IndexError):
        return "unknown"


def cpu_model() -> str:
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def system_info() -> dict[str, str]:
    return {
        "cpu": cpu_model(),
        "cores": str(os.cpu_count()),
        "compiler": compiler_version(),
        "python": f"{platform.python_implementation()} {platform.python_version()}",
        "platform": platform.platform(),
    }


# ---------------------------------------------------------------------------
# Price series

@dataclass
class Series:
    source: str
    closes: list[float]
    # (open, high, low, close, volume) per bar; volume an int.
    bars: list[tuple[float, float, float, float, int]]
    walk: list[float]


def random_walk(n: int, seed: int, start: float = 100.0) -> list[float]:
    rng = random.Random(seed)
    x, out = start, []
    for _ in range(n):
        x += rng.gauss(0.0, 1.0)
        out.append(x)
    return out


def load_series(path: Path | None, *, walk_length: int = 100_000, seed: int = 20240601) -> Series:
    """Daily bars from `path` (columns open, high, low, close, volume); a
    generated random walk with derived bars if the file is missing."""
    walk = random_walk(walk_length, seed)
    if path is not None and path.is_file():
        bars = []
        with path.open(newline="") as handle:
            for row in csv.DictReader(handle):
                bars.append((float(row["open"]), float(row["high"]), float(row["low"]),
                             float(row["close"]), int(float(row["volume"]))))
        if bars:
            return Series(f"{len(bars):,} daily bars of `{path.name}`", [b[3] for b in bars], bars,
                          walk)
    rng = random.Random(seed + 1)
    bars, previous = [], walk[0]
    for close in walk[:20_000]:
        high = max(previous, close) + abs(rng.gauss(0.0, 0.5))
        low = min(previous, close) - abs(rng.gauss(0.0, 0.5))
        bars.append((previous, high, low, close, rng.randrange(1_000_000, 10_000_000)))
        previous = close
    reason = f"{path.name} not found" if path is not None else "no data file given"
    return Series(f"random walk (seed {seed}; {reason})", [b[3] for b in bars], bars, walk)


def tile(values: list, n: int) -> list:
    """`values` repeated to length `n`."""
    if not values:
        raise ValueError("empty series")
    reps = -(-n // len(values))
    return (values * reps)[:n]


# ---------------------------------------------------------------------------
# Interleaved timing

def loop_function(body: str, target: str = "x", name: str = "") -> Callable[[Any, list], None]:
    """A new function `loop(o, data)` that runs `body` once per item of
    `data` bound to `target`. Each call compiles a new code object, so that
    every case has its own inline caches: sharing one loop between receivers
    of different types would keep the interpreter re-specialising it."""
    source = f"def loop(o, data):\n    for {target} in data:\n        {body}\n"
    namespace: dict[str, Any] = {}
    exec(compile(source, f"<loop {name or body}>", "exec"), namespace)
    return namespace["loop"]


@dataclass
class Case:
    """One timed operation: `make()` builds the receiver `o` afresh for every
    measurement (outside the timed region), then `body` runs once per item
    of `data`. The cost of an empty loop over the same data is subtracted."""
    name: str
    make: Callable[[], Any]
    body: str
    data: list
    target: str = "x"
    group: str = ""
    info: dict = field(default_factory=dict)

    def __post_init__(self) -> None:
        self.loop = loop_function(self.body, self.target, self.name)
        self.empty = loop_function("pass", self.target, self.name)


def best_of(repeats: int, run: Callable[[], object]) -> float:
    """The shortest of `repeats` runs of `run`, in seconds: for whole runs long enough that
    the timer's resolution does not matter."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def _time_once(case: Case) -> float:
    """Net nanoseconds per operation of one measurement."""
    o = case.make()
    start = time.perf_counter_ns()
    case.empty(o, case.data)
    middle = time.perf_counter_ns()
    case.loop(o, case.data)
    end = time.perf_counter_ns()
    del o
    return ((end - middle) - (middle - start)) / len(case.data)


def run_interleaved(cases: list[Case], repeats: int, partner: dict[str, Case] | None = None, *,
                    progress: Callable[[str], None] | None = None
                    ) -> tuple[dict[str, list[float]], dict[str, list[float]]]:
    """Measures every case once per round, `repeats` rounds, the order of the
    cases rotating from round to round. A case with a partner (its floor) is
    measured right next to it, alternately before and after, and the ratio of
    the two adjacent measurements is kept: on a shared machine that pairing
    cancels most of the load that comes and goes. Returns the net times per
    case and the ratios per paired case. One untimed round first warms up the
    interpreter's specialisations."""
    partner = partner or {}
    samples: dict[str, list[float]] = {c.name: [] for c in cases}
    for p in partner.values():
        samples.setdefault(p.name, [])
    ratios: dict[str, list[float]] = {name: [] for name in partner}
    was_enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    try:
        for c in cases:
            _time_once(c)
        for r in range(repeats):
            shift = r % len(cases) if cases else 0
            for c in cases[shift:] + cases[:shift]:
                p = partner.get(c.name)
                if p is None:
                    samples[c.name].append(_time_once(c))
                    continue
                if r % 2:
                    t_case, t_floor = _time_once(c), _time_once(p)
                else:
                    t_floor, t_case = _time_once(p), _time_once(c)
                samples[c.name].append(t_case)
                samples[p.name].append(t_floor)
                if t_floor > 0:
                    ratios[c.name].append(t_case / t_floor)
            if progress:
                progress(f"round {r + 1}/{repeats}")
    finally:
        if was_enabled:
            gc.enable()
    return samples, ratios


def median(values: list[float]) -> float:
    return statistics.median(values) if values else float("nan")


# ---------------------------------------------------------------------------
# Memory probes

class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def _load_mallinfo2() -> Callable[[], int] | None:
    try:
        libc = ctypes.CDLL(None)
        function = libc.mallinfo2
    except (OSError, AttributeError):
        return None
    function.restype = _MallInfo2
    function.argtypes = []

    def in_use() -> int:
        info = function()
        return int(info.uordblks + info.hblkhd)

    return in_use


# Bytes currently handed out by the C allocator (glibc's mallinfo2: small
# blocks plus mmap'd blocks). Python's own small objects live in pymalloc
# arenas, which are mapped directly and not counted here. None where
# mallinfo2 is not available.
malloc_in_use = _load_mallinfo2()


def stream_growth(make, body: str, data: list, warm: int = 1_000, target: str = "x") -> dict:
    """Memory growth of one object over the updates of `data` that follow a
    warm-up of `warm` updates. Two fresh objects: the first is watched
    through the C allocator (mallinfo2) and the resident set, the second
    through tracemalloc, which keeps its own tables in the C heap."""
    loop = loop_function(body, target)
    o = make()
    loop(o, data[:warm])
    gc.collect()
    c_before = malloc_in_use() if malloc_in_use else 0
    rss_before = rss_bytes()
    loop(o, data[warm:])
    gc.collect()
    c_after = malloc_in_use() if malloc_in_use else 0
    rss_after = rss_bytes()
    del o
    o = make()
    loop(o, data[:warm])
    gc.collect()
    tracemalloc.start()
    py_before = tracemalloc.get_traced_memory()[0]
    loop(o, data[warm:])
    gc.collect()
    py_after = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    del o
    return {"python": py_after - py_before,
            "c": (c_after - c_before) if malloc_in_use else None,
            "rss": rss_after - rss_before, "updates": len(data) - warm}


def rss_bytes() -> int:
    """Resident set size of this process."""
    try:
        for line in Path("/proc/self/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    import resource
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def parse_size(text: str) -> int:
    match = re.fullmatch(r"\s*(\d+)\s*([kKmM]?)\s*", text)
    if not match:
        raise ValueError(text)
    return int(match.group(1)) * {"": 1, "k": 1000, "m": 1_000_000}[match.group(2).lower()]
