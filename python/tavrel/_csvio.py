"""Reading bars from CSV text, one row at a time.

The header names the columns; ``date``, ``open``, ``high``, ``low``, ``close``
and ``volume`` are found whatever their case and position, and any other
column (an unnamed index column, ``Adj Close``, a symbol) is ignored. Rows are
numbered as lines of the file, the header being row 1, so that a row number in
an error message is the line an editor shows.
"""

from __future__ import annotations

import csv
import math
import sys
from collections.abc import Iterable, Iterator
from typing import NamedTuple

FIELDS = ("open", "high", "low", "close", "volume")
COLUMNS = ("date", *FIELDS)
# The largest volume a Bar can hold: the platform's unsigned machine word.
_MAX_VOLUME = sys.maxsize * 2 + 1


class InputError(Exception):
    """Bad input, located by source, row and column where those are known."""

    def __init__(self, source: str, message: str, row: int | None = None, column: str | None = None):
        where = source
        if row is not None:
            where += f", row {row}"
        if column is not None:
            where += f", column '{column}'"
        super().__init__(f"{where}: {message}")


class Row(NamedTuple):
    """One bar as read from a file; ``date`` is the text of the date column."""

    date: str
    open: float
    high: float
    low: float
    close: float
    volume: int


def _price(text: str) -> float:
    stripped = text.strip()
    if not stripped:
        raise ValueError("empty field, expected a number")
    try:
        return float(stripped)
    except ValueError:
        raise ValueError(f"'{stripped}' is not a number") from None


def _volume(text: str) -> int:
    stripped = text.strip()
    if not stripped:
        raise ValueError("empty field, expected a whole number")
    try:
        volume = int(stripped)
    except ValueError:
        # Volumes often come out of spreadsheets and data frames as floats,
        # like 4006500.0; a whole-valued float is taken as that whole number.
        try:
            number = float(stripped)
        except ValueError:
            raise ValueError(f"'{stripped}' is not a number") from None
        if not math.isfinite(number) or number != math.floor(number):
            raise ValueError(f"'{stripped}' is not a whole number") from None
        volume = int(number)
    if volume < 0:
        raise ValueError(f"'{stripped}' is negative; a volume cannot be")
    if volume > _MAX_VOLUME:
        raise ValueError(f"'{stripped}' is too large for a volume (at most {_MAX_VOLUME})")
    return volume


def decode_lines(raw_lines: Iterable[bytes], source: str) -> Iterator[str]:
    """Decode UTF-8 lines one by one, so that a bad byte is reported with its row."""
    for number, raw in enumerate(raw_lines, 1):
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError:
            raise InputError(source, "not UTF-8 text", number) from None
        if number == 1 and line.startswith("\ufeff"):
            line = line[1:]
        yield line


def read_bars(lines: Iterable[str], source: str) -> Iterator[Row]:
    """Yield the bars of CSV text; raise InputError at the first bad row.

    ``lines`` is any iterable of text lines (an open file, standard input);
    they are read lazily, one row at a time.
    """
    reader = csv.reader(lines)
    try:
        header = next((row for row in reader if row), None)
        if header is None:
            raise InputError(source, "no header row: the input is empty")
        header_row = reader.line_num
        positions: dict[str, int] = {}
        for position, name in enumerate(header):
            key = name.strip().lower()
            if key in COLUMNS:
                if key in positions:
                    raise InputError(source, f"column '{key}' appears twice in the header", header_row)
                positions[key] = position
        missing = [name for name in COLUMNS if name not in positions]
        if missing:
            names = ", ".join(f"'{name}'" for name in missing)
            plural = "column" if len(missing) == 1 else "columns"
            found = ", ".join(header)
            raise InputError(source, f"missing {plural} {names} (the header has: {found})", header_row)
        order = [(name, positions[name], header[positions[name]].strip()) for name in COLUMNS]
        for fields in reader:
            if not fields:
                continue
            values: list[object] = []
            for name, position, shown in order:
                if position >= len(fields):
                    raise InputError(source, "the row ends before this column", reader.line_num, shown)
                text = fields[position]
                try:
                    if name == "date":
                        if not text.strip():
                            raise ValueError("empty field, expected a date")
                        values.append(text.strip())
                    elif name == "volume":
                        values.append(_volume(text))
                    else:
                        values.append(_price(text))
                except ValueError as error:
                    raise InputError(source, str(error), reader.line_num, shown) from None
            yield Row(*values)  # type: ignore[arg-type]
    except csv.Error as error:
        raise InputError(source, f"not valid CSV: {error}", reader.line_num) from None
