"""Shared helpers of the tavrel package tests: paths, a CSV of bars, child processes.

The package under test is always the one in python/, so that these tests check
the sources beside the extension that ``import _tavrel`` finds (a build
directory on PYTHONPATH, or an installed wheel).
"""

import os
import sys
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
PACKAGE_ROOT = REPOSITORY / "python"
if str(PACKAGE_ROOT) not in sys.path:
    sys.path.insert(0, str(PACKAGE_ROOT))

import _tavrel  # noqa: E402

# Real-looking daily bars of a liquid stock, in the layout that pandas writes
# (an unnamed index column first) and with volumes written as floats.
BARS_CSV = """\
,Date,Open,High,Low,Close,Volume
0,2021-03-01,389.59,390.92,387.32,389.58,105348800.0
1,2021-03-02,389.82,390.07,386.00,386.54,79595300.0
2,2021-03-03,385.79,386.83,381.31,381.42,119940200.0
3,2021-03-04,381.22,384.00,371.88,376.70,183433000.0
4,2021-03-05,380.46,384.76,372.64,383.63,152039600.0
5,2021-03-08,384.66,387.68,381.42,381.72,123149200.0
6,2021-03-09,385.85,389.91,385.31,387.17,113633600.0
7,2021-03-10,389.69,391.40,388.17,389.58,109899400.0
8,2021-03-11,392.23,395.65,391.74,393.53,86245000.0
9,2021-03-12,392.07,394.21,391.20,394.06,64653600.0
10,2021-03-15,394.33,396.69,390.97,396.41,73592300.0
11,2021-03-16,397.07,397.83,394.01,395.91,73722500.0
"""


def bars_rows():
    """The bars of BARS_CSV as (date, open, high, low, close, volume)."""
    rows = []
    for line in BARS_CSV.splitlines()[1:]:
        _, date, *prices, volume = line.split(",")
        rows.append((date, *map(float, prices), int(float(volume))))
    return rows


def subprocess_environment():
    """The environment for a child Python that imports this tavrel and this _tavrel."""
    environment = dict(os.environ)
    native = str(Path(_tavrel.__file__).resolve().parent)
    paths = [str(PACKAGE_ROOT), native, environment.get("PYTHONPATH", "")]
    environment["PYTHONPATH"] = os.pathsep.join(p for p in paths if p)
    return environment
