"""How closely the standard family agrees with TA-Lib, per output and per data set: for each
case of the agreement test (tests/native/test_talib_agreement.py, which asserts the bounds; this
prints the figures), the largest difference from TA-Lib's first number on, relative to
TA-Lib's value or, near zero, to 1 % of the inputs' own scale (so a figure of at most 1e-10 is
the test's bound), or `=` where every value is the same bits. Where the test has an exact
reference and TA-Lib strays from it, the figure is followed by `*` (ours is the closer one).

Needs `ta-lib` (an oracle, never a dependency) and numpy beside this checkout's tavrel:

    PYTHONPATH=build/dev:python python benchmarks/agreement.py [--only NAME ...]
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path[:0] = [str(Path(__file__).resolve().parent.parent / "tests" / folder) for folder in ("native", "support")]
import test_talib_agreement as agreement  # noqa: E402


def series() -> dict[str, dict[str, np.ndarray]]:
    if not agreement.SHARED.exists():
        print("(the shared SPY series is not beside the repository: it is left out)")
    return {name: agreement.series_bars(name) for name in agreement.SERIES
            if name != "spy" or agreement.SHARED.exists()}


def figure(name, result, reference, truth, scale) -> str:
    first = int(np.flatnonzero(~np.isnan(reference))[0])
    got, want = result[first:], reference[first:]
    if got.tobytes() == want.tobytes():
        return "="
    difference = np.abs(got - want) / np.maximum(np.abs(want), 0.01 * scale[first:])
    text = f"{float(np.max(difference)):.1e}"
    if truth is not None and (np.abs(got - truth[first:]) < np.abs(want - truth[first:])).any():
        text += "*"
    return text


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", nargs="*", help="these classes only")
    options = parser.parse_args()
    data = series()
    print("| Case | Output | " + " | ".join(data) + " |")
    print("|---|---|" + "---:|" * len(data))
    for name, arguments, oracle, _, exact in agreement.ORACLE:
        if options.only and name not in options.only:
            continue
        cells: dict[int, list[str]] = {}
        for series_name, bars in data.items():
            results, _ = agreement.ours(name, arguments, bars)
            references = oracle(agreement.from_first_number(name, bars))
            truths = exact(bars) if exact is not None else (None,) * len(results)
            scale = agreement.input_scale(series_name, agreement.read_by(name))
            for k, (result, reference, truth) in enumerate(zip(results, references, truths)):
                if reference is not None:
                    cells.setdefault(k, []).append(figure(name, result, reference, truth, scale))
        outputs = agreement.BY_NAME[name].outputs or ("value",)
        for k, row in cells.items():
            print(f"| `{name}{arguments}` | {outputs[k]} | " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
