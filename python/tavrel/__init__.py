"""Streaming technical-analysis indicators and crossover strategies, exact to the bit.

The fifteen classes of the native module ``_tavrel`` are the same objects under
both names; the standard family (TA-Lib's definitions, NaN while warming up)
comes from the package's own native module ``tavrel._core`` and reports
``tavrel`` as its module. ``feed`` runs one over a whole series; ``snapshot``
and ``restore`` save and rebuild one, and importing tavrel registers them with
``copyreg``, so ``pickle``, ``copy`` and ``multiprocessing`` take the classes.
The tools around them live in submodules that are imported only when used:
``tavrel.sample`` (the built-in synthetic series), ``tavrel.cli`` (the
``tavrel`` command) and ``tavrel.plot`` (charts, with the ``plot`` extra);
``tavrel.compute`` (data frames of many symbols, pandas or Dask) and
``tavrel.backtest`` (a strategy's signals traded on the closes, as the
``signals`` command does) are loaded on their first use.
"""

# The one place the version is written; the build reads it from here.
__version__ = "0.1.0"


# A build tree's tavrel/ directory, which holds the native tavrel._core, joins
# this package's path when the build tree is on sys.path (the development
# workflow of the README), as pkgutil.extend_path would add it: by hand, since
# importing pkgutil would cost more than the rest of tavrel.
def _add_build_trees(path: "list[str]") -> None:
    import os
    import sys

    for entry in sys.path:
        directory = os.path.join(entry, __name__) if isinstance(entry, str) else None
        if directory is not None and directory not in path and os.path.isdir(directory):
            path.append(directory)


_add_build_trees(__path__)
del _add_build_trees

# The native module's __all__ is the one list of the classes.
from _tavrel import *  # noqa: F403
from _tavrel import __all__ as _classes
from tavrel._core import *  # noqa: F403
from tavrel._core import __all__ as _standard_classes

from tavrel._feed import feed
from tavrel._state import restore, snapshot

__all__ = [*_classes, *_standard_classes, "backtest", "compute", "feed", "restore", "snapshot"]

# compute (pandas and Dask frames, read as requests like the command line's) and
# backtest are loaded on first use, so that importing tavrel stays as light as the extensions.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from tavrel._backtest import backtest
    from tavrel._compute import compute


def __getattr__(name: str) -> object:
    if name == "compute":
        from tavrel._compute import compute

        return compute
    if name == "backtest":
        from tavrel._backtest import backtest

        return backtest
    raise AttributeError(f"module 'tavrel' has no attribute {name!r}")
