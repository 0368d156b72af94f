"""What every class that keeps ring windows shares: the size limit of a window, and a
window too large for the address space failing as a MemoryError."""

import subprocess
import sys
import textwrap

import pytest

import _tavrel
from classes import CLASSES

# Each windowed class with a single period; the crossover's two windows are
# tested in test_crossovers.py.
WINDOWED = [row for row in CLASSES if row.windowed and len(row.periods) == 1]

# A window of 8 * period bytes may not exceed the largest signed size value
# rounded down to a multiple of 8.
LARGEST_PERIOD = (sys.maxsize - 7) // 8
SIZE_MAX = 2 * sys.maxsize + 1


@pytest.mark.parametrize("row", WINDOWED, ids=str)
@pytest.mark.parametrize(
    "period",
    [LARGEST_PERIOD + 1, 2 * (LARGEST_PERIOD + 1), SIZE_MAX],
    ids=["first-refused", "twice-the-limit", "size-max"],
)
def test_unsizable_window_is_an_internal_fault(row, period, internal_fault):
    with pytest.raises(BaseException) as excinfo:
        row.cls(*row.arguments(period))
    fault = excinfo.value
    # Ordinary `except Exception` handlers must not swallow a fault.
    assert not isinstance(fault, Exception), type(fault).__mro__
    # Each native module makes its own fault class, under the same name.
    assert (type(fault).__module__, type(fault).__qualname__) == (internal_fault.__module__, internal_fault.__qualname__)
    assert fault.args == ("capacity overflow",)


@pytest.mark.skipif(sys.maxsize < 2**63 - 1, reason="needs an address space smaller than the size limit")
@pytest.mark.parametrize("row", WINDOWED, ids=str)
def test_unallocatable_window_raises_memory_error_without_aborting(row):
    # Within the size limit but far beyond any address space: the allocation
    # itself fails. Run apart so that an abort cannot take the test run down.
    script = textwrap.dedent(
        f"""
        from {row.module} import {row.name} as cls
        for arguments in ({row.arguments(2**58)!r}, {row.arguments(LARGEST_PERIOD)!r}):
            try:
                cls(*arguments)
            except MemoryError:
                print("MemoryError")
        survivor = cls(*{row.arguments(2)!r})
        survivor.next(*{[1.0] * len(row.next_parameters)!r})
        print(survivor.period())
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError", "MemoryError", "2"]
