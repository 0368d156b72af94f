"""Where the instructions of one `next` call go: the floor's and
`SimpleMovingAverage`'s, under valgrind's callgrind.

Each receiver is run twice, with two loop lengths; the difference between the
two runs, divided by the difference in calls, is the cost of one call with
the interpreter's start-up and the module import cancelled out, in total and
per function (self cost).
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SHORT, LONG = 20_000, 60_000

SCRIPT = """
import sys
sys.path[:0] = {dirs!r}
{setup}
prices = [100.0 + (i % 97) * 0.25 - (i % 13) * 0.5 for i in range(1000)]
data = {data}
def loop(o, data):
    for x in data:
        o.next(x)
for _ in range({n} // 1000):
    loop(o, data)
"""

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
import classes  # noqa: E402

# The classes profiled, at the class table's example arguments: the plainest
# indicator, the one that sums its window, one fed bars, one returning a Signal.
PROFILED = ["SimpleMovingAverage", "RelativeStrengthIndex", "TrueRange", "SimpleMovingAverageCrossover"]


def receiver(name: str) -> tuple[str, str]:
    """The set-up of the receiver `o` and the inputs made from `prices`."""
    row = classes.BY_NAME[name]
    setup = f"import _tavrel\no = _tavrel.{row.label()}"
    if row.input == classes.BAR:
        return setup, "[_tavrel.Bar(x, x + 1.0, x - 1.0, x, 100) for x in prices]"
    return setup, "prices"


# name: (set-up of the receiver `o`, the inputs made from `prices`)
RECEIVERS = {
    "floor": ("import _tavrel_floor\no = _tavrel_floor.Floor(14)", "prices"),
    "floor with borrow flag": ("import _tavrel_floor\no = _tavrel_floor.BorrowedFloor(14)",
                               "prices"),
    **{classes.BY_NAME[name].label(): receiver(name) for name in PROFILED},
}
# The receivers whose per-function costs are tabled against the floor.
TABLED = [classes.BY_NAME[name].label() for name in PROFILED]

LINE = re.compile(r"^\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(.+?)\s*$")


def _run(setup: str, data: str, n: int, dirs: list[str], workdir: Path
         ) -> tuple[int, dict[str, int]]:
    """Total instructions and self instructions per function of one run."""
    out = workdir / f"callgrind.{abs(hash((setup, n)))}.out"
    script = SCRIPT.format(dirs=dirs, setup=setup, data=data, n=n)
    # A fixed hash seed, so that both runs probe the interpreter's dicts alike.
    env = dict(os.environ, PYTHONHASHSEED="0")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    sys.executable, "-c", script], check=True, capture_output=True, env=env)
    text = subprocess.run(["callgrind_annotate", "--threshold=100", "--inclusive=no", str(out)],
                          check=True, capture_output=True, text=True).stdout
    total, functions = 0, {}
    for line in text.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        count = int(match.group(1).replace(",", ""))
        name = match.group(2)
        if name.startswith("PROGRAM TOTALS"):
            total = count
        elif ":" in name:
            function = name.split(":", 1)[1].split(" [", 1)[0].strip()
            functions[function] = functions.get(function, 0) + count
    return total, functions


def measure(dirs: list[str]) -> dict[str, dict]:
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        workdir = Path(tmp)
        for name, (setup, data) in RECEIVERS.items():
            short_total, short_functions = _run(setup, data, SHORT, dirs, workdir)
            long_total, long_functions = _run(setup, data, LONG, dirs, workdir)
            calls = LONG - SHORT
            per_function = {}
            for function, count in long_functions.items():
                delta = (count - short_functions.get(function, 0)) / calls
                if delta >= 0.5:
                    per_function[function] = delta
            results[name] = {"total": (long_total - short_total) / calls,
                             "functions": per_function}
    return results


def short_name(function: str, width: int = 160) -> str:
    function = re.sub(r"\s+", " ", function)
    return function if len(function) <= width else function[: width - 1] + "…"


def report(dirs: list[str]) -> str:
    if not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
        return "## Profile of the `next` path\n\nvalgrind is not installed: not profiled."
    results = measure(dirs)
    floor = results["floor"]
    lines = [
        "## Profile of the `next` path (callgrind)",
        "",
        f"Instructions per call of `o.next(x)` inside a Python loop, from the difference "
        f"between runs of {SHORT:,} and {LONG:,} calls (start-up cancelled out). Instruction "
        "counts do not show latency: a locked compare-and-swap or a division counts as one "
        "instruction but costs tens of cycles.",
        "",
        "| Receiver | Instructions per call | Difference from the floor |",
        "|---|---:|---:|",
    ]
    for name, result in results.items():
        lines.append(f"| `{name}` | {result['total']:.0f} | "
                     f"{result['total'] - floor['total']:+.0f} |")
    lines += ["", "Self cost per function and call, against the floor's; functions under half an "
              "instruction per call are left out.", ""]
    for name in TABLED:
        receiver = results[name]
        lines += [f"### `{name}`", "", f"| Function | floor | `{name}` | Difference |",
                  "|---|---:|---:|---:|"]
        names = sorted(set(floor["functions"]) | set(receiver["functions"]),
                       key=lambda f: -max(receiver["functions"].get(f, 0),
                                          floor["functions"].get(f, 0)))
        for function in names:
            a = floor["functions"].get(function, 0.0)
            b = receiver["functions"].get(function, 0.0)
            if abs(b - a) < 0.5 and a < 10:
                continue
            lines.append(f"| `{short_name(function)}` | {a:.1f} | {b:.1f} | {b - a:+.1f} |")
        lines.append("")
    return "\n".join(lines).rstrip()


if __name__ == "__main__":
    print(report([d for d in os.environ.get("PYTHONPATH", "").split(os.pathsep) if d]))
