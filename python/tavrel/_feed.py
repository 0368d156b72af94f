"""``feed``: an indicator's own core run over a whole series in native code.

The data is checked here, in full, and brought to float64 columns, or to lists
of the objects that next() would convert, before the core is touched; the
native module converts those lists under the object's borrow, as next()
converts its input, then runs the core into result arrays allocated here.
NumPy is imported on the first call, pandas and polars never: their objects are
recognised by their type's module.
"""

import sys

from tavrel import _core

from tavrel._columns import find

# Importing tavrel loads nothing beyond the two extensions, this module and the
# column finder: typing is for the type checker only (which reads TYPE_CHECKING as true).
TYPE_CHECKING = False
if TYPE_CHECKING:
    from collections.abc import Callable, Mapping, Sequence
    from typing import Any, Protocol, Union, overload

    import _tavrel
    import numpy as np
    import polars as pl
    from numpy.typing import NDArray

    # What feed gives back follows from what the object's next returns.
    class OneResult(Protocol):
        @property
        def next(self) -> "Callable[..., float]": ...

    class SeveralResults(Protocol):
        @property
        def next(self) -> "Callable[..., tuple[float, ...]]": ...

    class Advice(Protocol):
        @property
        def next(self) -> "Callable[..., _tavrel.Signal]": ...

    Series = Union["NDArray[Any]", "Sequence[float]", memoryview]
    Columns = Union[Series, "Mapping[str, Series]"]
    Floats = NDArray[np.float64]
else:

    def overload(function):
        # The typed variants below are for the type checker; the last definition is the function.
        return function


# The fields of a bar. Each class of several inputs reads some of them, and may
# read inputs of its own beside them (a period per bar): _core.shape says which.
# A keyword column of a bar field the class does not read is ignored.
BAR_FIELDS = ("open", "high", "low", "close", "volume")


def _library(obj: object) -> str:
    return type(obj).__module__.partition(".")[0]


def _element(position: int) -> str:
    return f"element {position}"


def _float_column(np: "Any", data: object, name: str, place: "Callable[[int], str]" = _element,
                  convert: bool = True) -> "Any":
    """`data` as a one-dimensional float64 array, each element converted as ``next()`` converts it.

    With ``convert`` false, elements that need converting come back as a list
    instead, for the native run to convert under the object's borrow. A
    missing value (a pandas NA, a polars null, a masked element) is refused
    with the TypeError ``next()`` gives for it, naming its place: reading it as
    NaN would make one gap spoil every later result. `place` names a position.
    """
    if isinstance(data, (str, bytes, bytearray)) or not hasattr(data, "__len__"):
        raise TypeError(f"{name} must be a sequence of numbers, not {type(data).__name__}")
    library = _library(data)
    missing: "Any" = None
    if library == "polars":
        missing = data.is_null().to_numpy()  # type: ignore[attr-defined]
    elif library == "pandas" and not isinstance(getattr(data, "dtype", None), np.dtype):
        # An extension type (Float64, Int64, double[pyarrow], categorical) has missing values of its own;
        # in a NumPy float column NaN is a number, as it is to next().
        missing = data.isna().to_numpy()  # type: ignore[attr-defined]
    elif isinstance(data, np.ma.MaskedArray):
        missing = np.ma.getmaskarray(data)
        data = data.data
    if missing is not None and missing.any():
        position = int(np.flatnonzero(missing)[0])
        raise TypeError(f"{name} has no value at {place(position)}: it is missing, and next() takes only real numbers")
    if library in ("pandas", "polars"):
        data = data.to_numpy()  # type: ignore[attr-defined]
    if isinstance(data, np.ndarray):
        array = data
    else:
        try:  # array.array, memoryview and anything else with the buffer protocol
            array = np.asarray(memoryview(data))  # type: ignore[arg-type]
        except (TypeError, ValueError):
            array = np.asarray(data, dtype=object)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    if array.dtype.kind in "biuf":
        return np.ascontiguousarray(array, dtype=np.float64)
    if array.dtype.kind != "O":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    elements = array.tolist()
    if not convert:
        return elements
    converted = np.empty(len(elements), dtype=np.float64)
    try:
        _core.to_float64(elements, converted)
    except (TypeError, ValueError, OverflowError) as error:
        # Found again element by element (on failure only), to name the one next() refuses.
        single = np.empty(1, dtype=np.float64)
        for position, element in enumerate(elements):
            try:
                _core.to_float64([element], single)
            except type(error) as refusal:
                message = str(refusal).removeprefix("argument 'input': ")
                raise type(error)(f"{name} at {place(position)}: {message}") from None
        raise
    return converted


def _bar_columns(data: object, columns: dict[str, object], wanted: tuple[str, ...]) -> dict[str, object]:
    """The `wanted` columns of `data` (a data frame or a mapping) or of the keywords."""
    if data is not None and columns:
        raise TypeError("give the bars either as one table or as keyword columns, not both")
    if data is None:
        unknown = sorted(set(columns) - set(BAR_FIELDS) - set(wanted))
        if unknown:
            raise TypeError(f"unexpected keyword column {unknown[0]!r}; bars take {_listed(wanted)}")
        names: "list[Any]" = list(columns)
        column_at: "Callable[[int], object]" = lambda position: columns[names[position]]  # noqa: E731
    elif _library(data) == "pandas" and hasattr(data, "columns"):
        frame: "Any" = data
        # By position: a frame may repeat a name, which find then refuses.
        names = list(frame.columns)
        column_at = lambda position: frame.iloc[:, position]  # noqa: E731
    elif _library(data) == "polars" and hasattr(data, "to_series"):
        table: "Any" = data
        names = list(table.columns)
        column_at = lambda position: table.to_series(position)  # noqa: E731
    elif hasattr(data, "keys") and hasattr(data, "__getitem__"):
        mapping: "Any" = data
        names = list(mapping.keys())
        column_at = lambda position: mapping[names[position]]  # noqa: E731
    else:
        raise TypeError(f"bars must be a data frame or a mapping of {_listed(wanted)} columns, not {type(data).__name__}")
    found: dict[str, object] = {}
    for name in wanted:
        position = find(names, name)
        if position is None:
            raise ValueError(f"the bars have no {name!r} column")
        found[name] = column_at(position)
    return found


def _is_table(data: object) -> bool:
    """Whether `data` is columns by name (a data frame or a mapping) rather than one series."""
    if _library(data) in ("pandas", "polars"):
        return hasattr(data, "columns")
    return hasattr(data, "keys") and hasattr(data, "__getitem__")


def _on_main_thread() -> bool:
    """Whether this thread runs the signal handlers, so that a long run stops for them."""
    threading = sys.modules.get("threading")
    # Without the threading module no thread of ours is running, bar one of _thread's own.
    return threading is None or threading.get_ident() == threading.main_thread().ident


def _listed(names: tuple[str, ...]) -> str:
    if len(names) == 1:
        return names[0]
    return ", ".join(names[:-1]) + " and " + names[-1]


@overload
def feed(indicator: "Advice", data: "pl.Series", /) -> "pl.Series": ...
@overload
def feed(indicator: "OneResult", data: "pl.Series | pl.DataFrame", /) -> "pl.Series": ...
@overload
def feed(indicator: "SeveralResults", data: "pl.Series | pl.DataFrame", /) -> "pl.DataFrame": ...
@overload
def feed(indicator: "Advice", data: "Series", /) -> "NDArray[np.int8]": ...
@overload
def feed(indicator: "OneResult", data: "Columns", /) -> "Floats": ...
@overload
def feed(indicator: "SeveralResults", data: "Columns", /) -> "tuple[Floats, ...]": ...
@overload
def feed(indicator: "OneResult", /, **columns: "Series") -> "Floats": ...
@overload
def feed(indicator: "SeveralResults", /, **columns: "Series") -> "tuple[Floats, ...]": ...
# Pandas (typed only with pandas-stubs) and anything else: a pandas Series or DataFrame on the input's index.
@overload
def feed(indicator: object, data: object = None, /, **columns: object) -> "Any": ...
def feed(indicator: object, data: object = None, /, **columns: object) -> "Any":
    """Run `indicator` over a whole series and return its results.

    Exactly what ``[indicator.next(x) for x in data]`` returns, bit for bit (a
    NaN's payload and sign aside), as arrays, leaving `indicator` as those
    calls would. Floats in, float64 out; a class with several results gives a
    tuple of arrays in the order ``next`` gives them (MACD: ``(macd, signal, histogram)``); the crossovers give
    int8 signal values. A class that reads bars takes the fields it reads
    (those ``next`` takes, or high, low and close for a ``Bar``) as columns
    of a data frame or mapping (each the column of exactly that name, else
    the one column of that name in any case: ``High``, ``HIGH``), or as those
    keywords. Pandas input gives pandas output on its index: a Series, or a
    DataFrame with a column per result; polars input gives a polars Series
    or DataFrame alike. Their results are named as the request that builds
    the object names its columns (``sma_20``; ``macd_12_26_9``,
    ``macd_12_26_9_signal``, ``macd_12_26_9_histogram``).

    A failed call changes nothing, including one stopped by Ctrl-C (a long
    run notices it within milliseconds). Elements convert under the object's
    borrow, as ``next()`` converts its input: a conversion that calls back
    into the object raises ``RuntimeError``. Float64 arrays are read in place
    with the interpreter lock released: do not write to them from another
    thread during the call.
    """
    import numpy as np

    if isinstance(indicator, type):
        raise TypeError(f"feed needs an indicator object: pass {indicator.__name__}(...), not the class")
    inputs, outputs, output_format = _core.shape(indicator)
    index = None
    if not inputs:
        if columns:
            raise TypeError(f"{type(indicator).__name__} takes one series, not keyword columns")
        if data is None:
            raise TypeError(f"{type(indicator).__name__} takes a series of numbers")
        if _is_table(data):
            raise TypeError(
                f"{type(indicator).__name__} takes one series, not a table of columns: pass the column itself, e.g. data['close']"
            )
        if _library(data) == "pandas":
            index = getattr(data, "index", None)
        arrays = [_float_column(np, data, "the series", convert=False)]
    else:
        found = _bar_columns(data, columns, inputs)
        if _library(data) == "pandas":
            index = getattr(data, "index", None)
        arrays = [_float_column(np, found[name], f"column {name!r}", convert=False) for name in inputs]
        for name, array in zip(inputs[1:], arrays[1:]):
            if len(array) != len(arrays[0]):
                raise ValueError(
                    f"column {name!r} is of length {len(array):,} but column {inputs[0]!r} of length {len(arrays[0]):,}"
                )
    length = len(arrays[0])
    dtype = np.int8 if output_format == "b" else np.float64
    results: "list[Any]" = [np.empty(length, dtype=dtype) for _ in range(max(len(outputs), 1))]
    _core.feed(indicator, tuple(arrays), tuple(results), _on_main_thread())
    library = "pandas" if index is not None else _library(data)
    if library not in ("pandas", "polars"):
        return tuple(results) if outputs else results[0]
    from tavrel._requests import columns_of

    names = columns_of(indicator) or (outputs or ("" if inputs else getattr(data, "name", None) or "",))
    if library == "pandas":
        pd: "Any" = __import__("pandas")

        if outputs:
            return pd.DataFrame(dict(zip(names, results)), index=index)
        return pd.Series(results[0], index=index, name=names[0] or None)
    pl: "Any" = __import__("polars")

    if outputs:
        return pl.DataFrame(dict(zip(names, results)))
    return pl.Series(names[0], results[0])
