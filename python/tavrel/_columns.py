"""Finding a column by name: one rule for ``feed``, ``compute`` and the command line.

A column asked for by name (``close``, ``high``, the ``by`` column, a
``@FIELD``) is, in this order:

1. the column named exactly so; two columns of that exact name are refused;
2. otherwise the one column whose name, without the blanks around it, is the
   name in any case (``Close``, ``CLOSE``, ``" close"``); two or more such
   columns are refused, naming them, since either could be meant;
3. otherwise, for a name written with underscores, the one column whose name
   is it in any case with blanks for the underscores (``adj_close`` finds
   ``Adj Close``), refused likewise when two answer.

So a table with both ``close`` and ``Close`` gives ``close``, and one with
``Close`` and ``CLOSE`` but no ``close`` is refused. Only names that are
strings are matched. A data frame's columns, a mapping's keys, a CSV
header's cells and a Parquet file's column names are all read by this rule.
"""

TYPE_CHECKING = False
if TYPE_CHECKING:
    from collections.abc import Sequence


def find(names: "Sequence[object]", wanted: str) -> "int | None":
    """The position in `names` of the column called `wanted`, by the rule above; None if there is none.

    Raises ValueError when more than one column answers to `wanted`.
    """
    exact = [position for position, name in enumerate(names) if isinstance(name, str) and name == wanted]
    if len(exact) == 1:
        return exact[0]
    if exact:
        raise ValueError(f"more than one column is named {wanted!r}")
    key = wanted.strip().lower()
    for spelled in (str.lower, _underscored):
        alike = [position for position, name in enumerate(names) if isinstance(name, str) and spelled(name.strip()) == key]
        if len(alike) == 1:
            return alike[0]
        if alike:
            listed = ", ".join(repr(names[position]) for position in alike)
            raise ValueError(f"more than one column could be {wanted!r} ({listed})")
    return None


def _underscored(name: str) -> str:
    return "_".join(name.lower().split())
