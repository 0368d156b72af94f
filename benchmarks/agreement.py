"""How closely the standard family agrees with TA-Lib: for each class and arguments, the
largest relative and absolute differences from its lookback on, over the SPY daily series
of the shared data and two seeded random walks of 10**5 bars (the relative one is large only
where a walk drifts to prices near zero), and whether every value is the same bits.

The cases are the agreement test's own (tests/native/test_talib_agreement.py), which asserts the
bounds; this prints the figures. Needs `ta-lib` (an oracle, never a dependency) and numpy
beside this checkout's tavrel:

    PYTHONPATH=build/dev:python python benchmarks/agreement.py
"""

from __future__ import annotations

import sys
from pathlib import Path

import numpy as np

sys.path[:0] = [str(Path(__file__).resolve().parent.parent / "tests" / folder) for folder in ("native", "support")]
import test_talib_agreement as agreement  # noqa: E402


def series() -> dict[str, dict[str, np.ndarray]]:
    if not agreement.SHARED.exists():
        print("(the shared SPY series is not beside the repository: random walks only)")
    return {name: make() for name, make in agreement.SERIES.items() if name != "spy" or agreement.SHARED.exists()}


def main() -> None:
    data = series()
    print("| Class | Largest relative difference | Largest absolute difference | Bit-identical |")
    print("|---|---:|---:|---|")
    for name, arguments, theirs, _, _ in agreement.ORACLE:
        worst, absolute, identical = 0.0, 0.0, True
        for columns in data.values():
            results, first = agreement.ours(name, arguments, columns)
            for ours, reference in zip(results, theirs(columns)):
                if reference is None:
                    continue
                ours, reference = ours[first:], reference[first:]
                identical &= ours.tobytes() == reference.tobytes()
                difference = np.abs(ours - reference)
                absolute = max(absolute, float(np.max(difference, initial=0.0)))
                worst = max(worst, float(np.max(difference / np.maximum(np.abs(reference), 1e-300), initial=0.0)))
        print(f"| `{name}{arguments}` | {worst:.1e} | {absolute:.1e} | {'yes' if identical else 'no'} |")


if __name__ == "__main__":
    main()
