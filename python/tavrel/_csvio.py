"""Reading bars from CSV text, one row at a time, and the tool's one number parser.

The header names the columns; ``date``, ``open``, ``high``, ``low``, ``close``
and ``volume`` are found whatever their case and position, and any other
column (an unnamed index column, ``Adj Close``, a symbol) is ignored. Rows are
numbered as lines of the file, the header being row 1, so that a row number in
an error message is the line an editor shows; a record spread over several
lines by a quoted line break is known by the line where it starts.
"""

from __future__ import annotations

import csv
import datetime
import math
import re
import sys
from collections.abc import Iterable, Iterator
from typing import Literal, NamedTuple

FIELDS = ("open", "high", "low", "close", "volume")
PRICES = ("open", "high", "low", "close")
COLUMNS = ("date", *FIELDS)
# The largest whole number the classes take, as a period or a volume: the
# platform's unsigned machine word.
LARGEST_WHOLE = sys.maxsize * 2 + 1
# How much of anything read from the input or the command line an error message repeats.
ECHO_LIMIT = 200

Missing = Literal["error", "skip", "keep"]

# Plain decimal numbers in ASCII digits, as people and programs write them:
# no digit separators, no other scripts' digits, no hexadecimal.
_DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_WHOLE = re.compile(r"[+-]?[0-9]+")
_NON_FINITE = re.compile(r"[+-]?(?:nan|inf|infinity)", re.IGNORECASE)
# Space and tab around a cell are not part of it; other white space is.
_BLANKS = " \t"


def printable(text: str, limit: int = ECHO_LIMIT) -> str:
    """``text`` made safe to show in a one-line message: control characters
    escaped as in a Python literal, and at most ``limit`` characters of it."""
    shown = "".join(c if c.isprintable() else repr(c)[1:-1] for c in text[:limit])
    if len(text) > limit:
        shown += f"... ({len(text):,} characters in all)"
    return shown


def quoted(text: str) -> str:
    return f"'{printable(text)}'"


def parse_number(text: str) -> float:
    """A plain decimal number (``12``, ``-0.5``, ``1e-3``) or ``nan``/``inf``; raise ValueError."""
    stripped = text.strip(_BLANKS)
    if _DECIMAL.fullmatch(stripped) or _NON_FINITE.fullmatch(stripped):
        return float(stripped)
    if not stripped:
        raise ValueError("empty field, expected a number")
    raise ValueError(f"{quoted(stripped)} is not a number")


def parse_whole(text: str) -> int:
    """A whole number in plain decimal digits, with an optional sign; raise ValueError."""
    stripped = text.strip(_BLANKS)
    if not _WHOLE.fullmatch(stripped):
        if not stripped:
            raise ValueError("empty field, expected a whole number")
        raise ValueError(f"{quoted(stripped)} is not a whole number")
    if len(stripped) > 40:
        # Past any limit we check, and short of Python's cap on digits it converts.
        return LARGEST_WHOLE + 1 if stripped[0] != "-" else -1
    return int(stripped)


class InputError(Exception):
    """Bad input, located by source, row and column where those are known."""

    def __init__(self, source: str, message: str, row: int | None = None, column: str | None = None):
        where = printable(source, 4096)
        if row is not None:
            where += f", row {row}"
        if column is not None:
            where += f", column {quoted(column)}"
        super().__init__(f"{where}: {message}")


class Row(NamedTuple):
    """One bar as read from a file; ``date`` is the text of the date column."""

    date: str
    open: float
    high: float
    low: float
    close: float
    volume: int


def _volume(text: str) -> int:
    try:
        volume = parse_whole(text)
    except ValueError:
        # Volumes often come out of spreadsheets and data frames as floats,
        # like 4006500.0; a whole-valued float is taken as that whole number.
        number = parse_number(text)
        if not math.isfinite(number) or number != math.floor(number):
            raise ValueError(f"{quoted(text.strip(_BLANKS))} is not a whole number") from None
        volume = int(number)
    if volume < 0:
        raise ValueError(f"{quoted(text.strip(_BLANKS))} is negative; a volume cannot be")
    if volume > LARGEST_WHOLE:
        raise ValueError(f"{quoted(text.strip(_BLANKS))} is too large for a volume (at most {LARGEST_WHOLE})")
    return volume


# ISO 8601 dates and times as Python 3.10's fromisoformat reads them, with a
# trailing Z for UTC besides; anything else is compared only if it is a number.
_ISO_MOMENT = re.compile(
    r"[0-9]{4}-[0-9]{2}-[0-9]{2}"
    r"(?:[T ][0-9]{2}:[0-9]{2}(?::[0-9]{2}(?:\.[0-9]{3}(?:[0-9]{3})?)?)?(Z|[+-][0-9]{2}:[0-9]{2})?)?"
)


def _moment(text: str) -> tuple[str, object] | None:
    """What a date is compared by: its kind and a sort key, or None when it cannot be ordered."""
    match = _ISO_MOMENT.fullmatch(text)
    if match:
        zone = match.group(1)
        try:
            moment = datetime.datetime.fromisoformat(text[:-1] + "+00:00" if zone == "Z" else text)
        except ValueError:
            return None
        return ("ISO date with a time zone" if zone else "ISO date", moment)
    if _DECIMAL.fullmatch(text):
        return ("number", float(text))
    return None


class _DateOrder:
    """Checks that dates run strictly forward, each written like the first."""

    def __init__(self, source: str) -> None:
        self._source = source
        self._first: tuple[str, str] | None = None
        self._last: tuple[object, str] = (None, "")

    def check(self, text: str, row: int, column: str) -> None:
        moment = _moment(text)
        fault = None
        if moment is None:
            fault = (
                f"cannot tell the order of the date {quoted(text)}:"
                " write dates as ISO 8601 (2024-01-31, 2024-01-31T09:30) or as numbers"
            )
        elif self._first is None:
            self._first = (moment[0], text)
        elif moment[0] != self._first[0]:
            fault = f"the date {quoted(text)} is not written like the first one, {quoted(self._first[1])}"
        elif moment[1] <= self._last[0]:  # type: ignore[operator]
            how = "repeats" if moment[1] == self._last[0] else "comes before"
            fault = (
                f"the date {quoted(text)} {how} the previous row's {quoted(self._last[1])};"
                " rows must run from oldest to newest"
            )
        if fault is not None:
            raise InputError(self._source, f"{fault} (--unordered accepts the rows as they are)", row, column)
        self._last = (moment[1], text)  # type: ignore[index]


def _price(text: str, missing: Missing) -> float | None:
    """A price cell's value, or None when its row is to be skipped."""
    stripped = text.strip(_BLANKS)
    if stripped:
        value = parse_number(stripped)
        if math.isfinite(value):
            return value
        fault, kept = f"{quoted(stripped)} is not a finite number", "as it is"
    else:
        value, fault, kept = math.nan, "empty field, expected a number", "as NaN"
    if missing == "keep":
        return value
    if missing == "skip":
        return None
    raise ValueError(f"{fault} (--missing skip drops the row, --missing keep feeds it {kept})")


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


def _csv_fault(error: csv.Error) -> str:
    text = str(error)
    if text == "unexpected end of data":
        return "a quoted field starts in this row and is never closed"
    return f"not valid CSV: {printable(text)}"


def read_bars(
    lines: Iterable[str], source: str, missing: Missing = "error", ordered: bool = True
) -> Iterator[Row]:
    """Yield the bars of CSV text; raise InputError at the first bad row.

    ``lines`` is any iterable of text lines (an open file, standard input);
    they are read lazily, one row at a time. ``missing`` says what an empty or
    non-finite price does: stop the run (``"error"``), drop its row
    (``"skip"``) or go in as it is, an empty one as NaN (``"keep"``).
    ``ordered`` requires the dates to run strictly forward.
    """
    reader = csv.reader(lines, strict=True)
    start = 1

    def records() -> Iterator[list[str]]:
        nonlocal start
        while True:
            start = reader.line_num + 1
            try:
                fields = next(reader)
            except StopIteration:
                return
            if fields:
                yield fields

    try:
        header = next(records(), None)
        if header is None:
            raise InputError(source, "no header row: the input is empty")
        header_row = start
        positions: dict[str, int] = {}
        for position, name in enumerate(header):
            key = name.strip().lower()
            if key in COLUMNS:
                if key in positions:
                    raise InputError(source, f"column '{key}' appears twice in the header", header_row)
                positions[key] = position
        missing_columns = [name for name in COLUMNS if name not in positions]
        if missing_columns:
            names = ", ".join(f"'{name}'" for name in missing_columns)
            plural = "column" if len(missing_columns) == 1 else "columns"
            found = printable(", ".join(header))
            raise InputError(source, f"missing {plural} {names} (the header has: {found})", header_row)
        order = [(name, positions[name], header[positions[name]].strip()) for name in COLUMNS]
        dates = _DateOrder(source) if ordered else None
        for fields in records():
            values: list[object] = []
            for name, position, shown in order:
                if position >= len(fields):
                    raise InputError(source, "the row ends before this column", start, shown)
                text = fields[position]
                try:
                    if name == "date":
                        date = text.strip()
                        if not date:
                            raise ValueError("empty field, expected a date")
                        if dates is not None:
                            dates.check(date, start, shown)
                        values.append(date)
                    elif name == "volume":
                        values.append(_volume(text))
                    else:
                        values.append(_price(text, missing))
                except ValueError as error:
                    raise InputError(source, str(error), start, shown) from None
            if None not in values:
                yield Row(*values)  # type: ignore[arg-type]
    except csv.Error as error:
        raise InputError(source, _csv_fault(error), start) from None
