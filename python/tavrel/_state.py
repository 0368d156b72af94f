"""Saving and restoring objects: ``snapshot``, ``restore`` and the pickle reducers.

A snapshot is the bytes of an object's exact state in the documented, versioned
format of docs/guide.md ("Saving and restoring state"), made and read in native
code. Importing tavrel registers a ``copyreg`` reducer for each class of
``_tavrel`` and ``tavrel._core``, so ``pickle``, ``copy`` and ``multiprocessing`` take them:

- an indicator or strategy pickles as ``tavrel._core.restore(snapshot)``;
- a ``Bar`` as ``tavrel._state.bar(open, high, low, close, volume)``;
- a ``Signal`` as ``tavrel._state.signal(value)``, which gives the member.

Pickles name those three functions, so they keep their names and meaning.
"""

import copyreg

import _tavrel
from tavrel import _core

# For the type checker only, as in tavrel._feed: importing tavrel loads no typing.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from collections.abc import Callable

snapshot = _core.snapshot
restore = _core.restore


def bar(open: float, high: float, low: float, close: float, volume: int) -> _tavrel.Bar:
    """The Bar of these five fields: what a pickled Bar is rebuilt with."""
    return _tavrel.Bar(open, high, low, close, volume)


def signal(value: int) -> _tavrel.Signal:
    """The Signal member of this value: what a pickled Signal is rebuilt with."""
    members = (_tavrel.Signal.BUY, _tavrel.Signal.SELL, _tavrel.Signal.HOLD)
    # A negative index would pick a member from the end instead of refusing.
    if value not in range(len(members)):
        raise ValueError(f"{value!r} is not the value of a Signal")
    return members[value]


def _reduce_bar(b: _tavrel.Bar) -> "tuple[Callable[..., _tavrel.Bar], tuple[float, float, float, float, int]]":
    return bar, (b.open(), b.high(), b.low(), b.close(), b.volume())


def _reduce_signal(s: _tavrel.Signal) -> "tuple[Callable[..., _tavrel.Signal], tuple[int]]":
    return signal, (int(s),)


for _module in (_tavrel, _core):
    for _name in _module.__all__:
        _class = getattr(_module, _name)
        if _class is _tavrel.Bar:
            copyreg.pickle(_class, _reduce_bar)
        elif _class is _tavrel.Signal:
            copyreg.pickle(_class, _reduce_signal)
        else:
            copyreg.pickle(_class, _core.reduce)
