"""Reading bars from CSV text in chunks of rows.

The header names the columns; the date and the bar fields the run reads
(``open``, ``high``, ``low``, ``close``, ``volume``) are found in any position
by tavrel._columns' rule (the exact name, else the one name equal to it in any
case), under their own names, the ones of OTHER_NAMES (``time``, ``price``) or
the one --column gives, as are the number columns a request reads beside them
(``period``, ``@adj_close``), and any other column (an unnamed index column, a
symbol) is ignored. Rows are
numbered as lines of the file, the header being row 1, so that a row number in
an error message is the line an editor shows; a record spread over several
lines by a quoted line break is known by the line where it starts.

The input is read a block at a time and each block becomes a chunk: the dates
and float64 columns of its rows. A block of well-formed rows is parsed whole;
a block with anything unusual (quotes, a bad cell, a missing price) is read
row by row, which gives the same rows and finds and names the fault.
"""

from __future__ import annotations

import csv
import datetime
import math
import re
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence
from dataclasses import dataclass, field
from typing import Any, Literal, NamedTuple, Optional, Union

import numpy as np
from numpy.typing import NDArray

from tavrel import _core
from tavrel._columns import find
from tavrel._feed import BAR_FIELDS
from tavrel._text import BLANKS, counted, moment, parse_number, printable, quoted, unordered_date

FIELDS = BAR_FIELDS
PRICES = ("open", "high", "low", "close")
COLUMNS = ("date", *FIELDS)

Missing = Literal["error", "skip", "keep"]

# The names a column is looked for by when --column names none, the first a file has first:
# a series of times or of one price (a rate, an index) often calls its columns so.
OTHER_NAMES = {"date": ("date", "time", "timestamp", "datetime"), "close": ("close", "price")}


def column_positions(names: Sequence[object], read: Sequence[str], renamed: Mapping[str, str]) -> dict[str, int]:
    """Where each column read is among `names`: the column `renamed` (--column) gives it, else the
    one of its own name or OTHER_NAMES, found by tavrel._columns' rule.
    A column not there is left out; ValueError names one that more than one column answers to."""
    positions = {}
    for name in read:
        for candidate in (renamed[name],) if name in renamed else OTHER_NAMES.get(name, (name,)):
            at = find(names, candidate)
            if at is not None:
                positions[name] = at
                break
    return positions


def kept_positions(names: Sequence[str], taken: Sequence[int | None]) -> dict[str, int]:
    """The columns --keep writes beside the results, by name, and their positions: all but the
    positions `taken` (the date and the symbol, written already)."""
    kept: dict[str, int] = {}
    for position, name in enumerate(names):
        if position not in taken:
            if name in kept:
                raise ValueError(f"--keep writes every column, and more than one is named {quoted(name)}")
            kept[name] = position
    return kept


def missing_columns(absent: Sequence[str], renamed: Mapping[str, str], names: Sequence[str]) -> str:
    """The message for columns read that a file does not have, with the names it does have."""
    shown = ", ".join(f"'{renamed[name]}' (for {name})" if name in renamed else f"'{name}'" for name in absent)
    return (
        f"missing column{'s' if len(absent) > 1 else ''} {shown} (the file has: {printable(', '.join(names))};"
        " --column FIELD=NAME reads a field from a column of another name)"
    )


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
    volume: float


def volume_fault(volume: float) -> str | None:
    """Why a volume read as `volume` is refused (NaN, an infinity, below zero), or None."""
    if not math.isfinite(volume):
        return "is not a finite number; a volume must be one"
    if volume < 0.0:
        return "is negative; a volume cannot be"
    return None


def _volume(text: str) -> float:
    """A volume cell: a plain decimal number, whole or not, read as float() reads it; -0 is 0."""
    volume = parse_number(text)
    fault = volume_fault(volume)
    if fault is not None:
        raise ValueError(f"{quoted(text.strip(BLANKS))} {fault}")
    # A volume is an amount, whose zero has no sign: -0 (or a negative number too small for a double) is 0.
    return volume + 0.0


_ACCEPTED = "--unordered accepts the rows as they are"


def _backwards(text: str, repeats: bool, previous: str) -> str:
    how = "repeats" if repeats else "comes before"
    # A date that goes back (a newest-first file) is mended by sorting; one that repeats is not.
    hint = _ACCEPTED if repeats else f"--sort puts the rows in date order; {_ACCEPTED}"
    return f"the date {quoted(text)} {how} the previous row's {quoted(previous)}; rows must run from oldest to newest ({hint})"


class _DateOrder:
    """Checks that dates run strictly forward, each written like the first."""

    def __init__(self, source: str) -> None:
        self._source = source
        self._first: tuple[str, str] | None = None
        self._last: tuple[object, str] = (None, "")

    def check(self, text: str, row: int, column: str) -> None:
        its_moment = moment(text)
        fault = None
        if its_moment is None:
            fault = unordered_date(text)
        elif self._first is None:
            self._first = (its_moment[0], text)
        elif its_moment[0] != self._first[0]:
            fault = f"the date {quoted(text)} is not written like the first one, {quoted(self._first[1])}"
        elif its_moment[1] <= self._last[0]:  # type: ignore[operator]
            raise InputError(self._source, _backwards(text, its_moment[1] == self._last[0], self._last[1]), row, column)
        if fault is not None:
            raise InputError(self._source, f"{fault} ({_ACCEPTED})", row, column)
        self._last = (its_moment[1], text)  # type: ignore[index]

    @classmethod
    def resumed(cls, source: str, first: str, last: str) -> _DateOrder:
        """A check that has passed the dates `first` and, after it, `last`."""
        order = cls(source)
        order.check(first, 0, "")
        if last != first:
            order.check(last, 0, "")
        return order

    def check_instants(self, kind: str, instants: NDArray[Any], texts: list[str], first_row: int, column: str) -> None:
        """Check a block of times held as numbers (a typed column's instants, in nanoseconds), shown as `texts`."""
        if self._first is None:
            self._first = (kind, texts[0])
        if kind != self._first[0]:
            fault = f"the date {quoted(texts[0])} is not written like the first one, {quoted(self._first[1])}"
            raise InputError(self._source, f"{fault} ({_ACCEPTED})", first_row, column)
        previous = np.array([self._last[0] if self._last[0] is not None else instants[0] - 1], dtype=object)
        steps = np.diff(np.concatenate((previous, instants)))
        backwards = np.flatnonzero(steps <= 0)
        if len(backwards):
            row = int(backwards[0])
            before = texts[row - 1] if row else self._last[1]
            raise InputError(self._source, _backwards(texts[row], steps[row] == 0, before), first_row + row, column)
        self._last = (instants[-1], texts[-1])

    def accepts(self, dates: list[str]) -> bool:
        """Check a block's dates in one go; on any fault change nothing and return False.

        Plain ISO dates are checked as arrays, anything else one by one; a
        fault is then found again, and named, when its block is read row by row.
        """
        state = (self._first, self._last)
        try:
            self.check(dates[0], 0, "")
            assert self._first is not None
            if self._first[0] == "ISO date" and _days_ascending(dates):
                last = dates[-1]
                self._last = (datetime.datetime.fromisoformat(last), last)
                return True
            for text in dates[1:]:
                self.check(text, 0, "")
            return True
        except InputError:
            self._first, self._last = state
            return False


# Rows of a sorted input given to the indicators at a time.
SORTED_CHUNK = 1 << 16


def in_date_order(chunks: Iterable[Chunk], source: str, ordered: bool, tell: Callable[[str], None]) -> Iterator[Chunk]:
    """The rows of `chunks` put in date order (--sort), in chunks of SORTED_CHUNK rows, with what was
    done told through `tell`. The sort is stable: rows of one date keep the file's order, and then
    they are refused as a repeat unless not `ordered`. Every row is held: memory grows with the file."""
    whole = Chunk.joined(list(chunks))
    numbers = whole.rows.tolist() if whole.rows is not None else [None] * len(whole)
    keys: list[object] = []
    first: tuple[str, str] | None = None
    for text, row in zip(whole.dates, numbers):
        its_moment = moment(text)
        if its_moment is None:
            raise InputError(source, f"{unordered_date(text)}, to sort by it", row)
        if first is None:
            first = (its_moment[0], text)
        elif its_moment[0] != first[0]:
            raise InputError(
                source, f"the date {quoted(text)} is not written like the first one, {quoted(first[1])}, to sort by", row
            )
        keys.append(its_moment[1])
    # The keys of one kind of date compare with one another (the kind is checked above).
    order = sorted(range(len(keys)), key=lambda row: keys[row])  # type: ignore[arg-type, return-value]
    moved = sum(position != row for row, position in enumerate(order))
    tell(f"--sort: {counted(len(order), 'row')} put in date order, {counted(moved, 'row')} moved")
    sorted_rows = whole.take(np.array(order, dtype=np.intp))
    dates = _DateOrder(source) if ordered else None
    for start in range(0, len(order), SORTED_CHUNK):
        part = sorted_rows.take(np.arange(start, min(len(order), start + SORTED_CHUNK)))
        if dates is not None and not dates.accepts(part.dates):
            for text, row in zip(part.dates, part.rows.tolist() if part.rows is not None else [None] * len(part)):
                dates.check(text, row, None)  # type: ignore[arg-type]
        yield part


def _price(text: str, missing: Missing) -> float | None:
    """A price cell's value, or None when its row is to be skipped."""
    stripped = text.strip(BLANKS)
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


# ------------------------------------------------------------------ blocks


# How much of a byte stream one read takes: a block of whole lines is parsed,
# computed and written at a time, so memory stays bounded whatever the length.
BLOCK_BYTES = 1 << 18
# A text stand-in for standard input gives no way to tell whether more is
# waiting, so its lines are taken in small groups to keep answering promptly.
TEXT_BLOCK_LINES = 512

# A block: its bytes and their text (from a byte stream), or lines of text (from a text stand-in).
Block = tuple[Optional[bytes], Union[str, list[str]]]


def _decoded(raw: bytes, source: str, lines_before: int) -> Iterator[Block]:
    """``raw`` (whole lines) as a block; a bad byte ends the input at its line, after the lines before it."""
    try:
        yield raw, raw.decode("utf-8")
    except UnicodeDecodeError as error:
        good = raw[: raw.rfind(b"\n", 0, error.start) + 1]
        if good:
            yield good, good.decode("utf-8")
        raise InputError(source, "not UTF-8 text", lines_before + good.count(b"\n") + 1) from None


def byte_blocks(read: Callable[[int], bytes], source: str) -> Iterator[Block]:
    """Blocks of whole lines from ``read`` (a stream's ``read1``), decoded as UTF-8.

    Each read takes what the stream has, up to BLOCK_BYTES: a file gives full
    blocks, a pipe what has arrived, so that a live feed is answered as it comes.
    """
    pieces: list[bytes] = []
    lines = 0
    first = True
    while True:
        data = read(BLOCK_BYTES)
        if data and b"\n" not in data:
            # A line longer than a block: gather it whole.
            pieces.append(data)
            continue
        if not data:
            raw, rest = b"".join(pieces), b""
        else:
            cut = data.rfind(b"\n") + 1
            raw, rest = b"".join([*pieces, data[:cut]]), data[cut:]
        pieces = [rest] if rest else []
        if first and raw.startswith(b"\xef\xbb\xbf"):
            raw = raw[3:]
        first = False
        if raw:
            yield from _decoded(raw, source, lines)
            lines += raw.count(b"\n")
        if not data:
            return


def text_blocks(lines: Iterable[str]) -> Iterator[Block]:
    """Blocks of a text stand-in's lines, TEXT_BLOCK_LINES at a time."""
    group: list[str] = []
    for line in lines:
        group.append(line)
        if len(group) == TEXT_BLOCK_LINES:
            yield None, group
            group = []
    if group:
        yield None, group


def _split_lines(text: str) -> list[str]:
    # Lines end at "\n" only, as a binary file's lines do; csv sees any "\r" itself.
    lines = [line + "\n" for line in text.split("\n")]
    lines[-1] = lines[-1][:-1]
    if not lines[-1]:
        lines.pop()
    return lines


class _Lines:
    """The input's lines, handed to csv one by one or taken a whole block at a time.

    ``count`` is the number of lines used so far, so that the next record
    starts on line ``count + 1``.
    """

    def __init__(self, blocks: Iterator[Block]) -> None:
        self._blocks = blocks
        self._lines: list[str] = []
        self._next = 0
        self._from_bytes = False
        self.count = 0

    def __iter__(self) -> Iterator[str]:
        return self

    def __next__(self) -> str:
        while self._next == len(self._lines):
            self.give_back(next(self._blocks))
        self._next += 1
        self.count += 1
        return self._lines[self._next - 1]

    def peek(self) -> str:
        """The next line, left to be read; "" at the end of the input."""
        while self._next == len(self._lines):
            block = next(self._blocks, None)
            if block is None:
                return ""
            self.give_back(block)
        return self._lines[self._next]

    def within_block(self) -> bool:
        """Whether lines of the current block are left."""
        return self._next < len(self._lines)

    def take_block(self) -> Block | None:
        """The rest of the current block, or else the next one; None at the end of the input."""
        if self.within_block():
            rest = self._lines[self._next :]
            self._lines, self._next = [], 0
            if not self._from_bytes:
                return None, rest
            text = "".join(rest)
            return text.encode("utf-8"), text
        return next(self._blocks, None)

    def give_back(self, block: Block) -> None:
        """Make ``block`` the current one, to be read line by line."""
        raw, body = block
        self._from_bytes = raw is not None
        self._lines = _split_lines(body) if isinstance(body, str) else body
        self._next = 0


# ------------------------------------------------------------------ chunks


@dataclass
class Chunk:
    """Consecutive bars as columns: the date texts and float64 arrays of the numbers.

    ``plain_dates`` says that no date needs quoting when written back as CSV.
    """

    dates: list[str]
    open: NDArray[Any]
    high: NDArray[Any]
    low: NDArray[Any]
    close: NDArray[Any]
    volume: NDArray[Any]
    plain_dates: bool
    # The text of each row's symbol, when the rows are of many symbols (--by).
    symbols: list[str] | None = None
    # Each row's number in its source, as messages name it, where it is known.
    rows: NDArray[Any] | None = None
    # The number columns read beside the bar fields (a period per bar), by name.
    extra: dict[str, NDArray[Any]] = field(default_factory=dict)
    # The input's other columns as text, by their names in the input, to be written beside the results (--keep).
    kept: dict[str, list[str]] = field(default_factory=dict)

    def __len__(self) -> int:
        return len(self.dates)

    @property
    def fields(self) -> dict[str, NDArray[Any]]:
        """The bar fields by name, as a request's feeding function takes them."""
        return {"open": self.open, "high": self.high, "low": self.low, "close": self.close, "volume": self.volume,
                **self.extra}

    def take(self, rows: NDArray[Any]) -> Chunk:
        """The chunk of the rows at the positions `rows`, in that order."""
        index = rows.tolist()
        dates = [self.dates[i] for i in index]
        symbols = [self.symbols[i] for i in index] if self.symbols is not None else None
        arrays = (self.open[rows], self.high[rows], self.low[rows], self.close[rows], self.volume[rows])
        numbers = self.rows[rows] if self.rows is not None else None
        extra = {name: values[rows] for name, values in self.extra.items()}
        kept = {name: [cells[i] for i in index] for name, cells in self.kept.items()}
        return Chunk(dates, *arrays, self.plain_dates, symbols, numbers, extra, kept)

    def row(self, index: int) -> Row:
        return Row(
            self.dates[index],
            float(self.open[index]),
            float(self.high[index]),
            float(self.low[index]),
            float(self.close[index]),
            float(self.volume[index]),
        )

    @classmethod
    def joined(cls, chunks: Sequence[Chunk]) -> Chunk:
        """The rows of `chunks`, one after another, as one chunk (of no rows for none)."""
        if not chunks:
            return cls.numbered([], {}, True)
        first = chunks[0]

        def together(arrays: list[NDArray[Any]]) -> NDArray[Any]:
            return np.concatenate(arrays)

        symbols = [s for c in chunks for s in c.symbols or ()] if first.symbols is not None else None
        rows = together([c.rows for c in chunks]) if all(c.rows is not None for c in chunks) else None  # type: ignore[misc]
        opening, high, low, close, volume = (together([getattr(c, name) for c in chunks]) for name in FIELDS)
        return cls(
            [d for c in chunks for d in c.dates],
            opening, high, low, close, volume,
            all(c.plain_dates for c in chunks),
            symbols,
            rows,
            {name: together([c.extra[name] for c in chunks]) for name in first.extra},
            {name: [cell for c in chunks for cell in c.kept[name]] for name in first.kept},
        )

    @classmethod
    def numbered(
        cls,
        dates: list[str],
        numbers: dict[str, NDArray[Any]],
        plain_dates: bool,
        symbols: list[str] | None = None,
        rows: NDArray[Any] | None = None,
        kept: dict[str, list[str]] | None = None,
    ) -> Chunk:
        """The chunk of the number columns read, by name: a bar field the run does not read is NaN."""
        absent = np.full(len(dates), math.nan)
        opening, high, low, close, volume = (numbers.get(name, absent) for name in FIELDS)
        extra = {name: values for name, values in numbers.items() if name not in FIELDS}
        return cls(dates, opening, high, low, close, volume, plain_dates, symbols, rows, extra, kept or {})

    @classmethod
    def of(cls, rows: Sequence[Row], extra: dict[str, list[float]] | None = None) -> Chunk:
        """The chunk of `rows`, with the values of any `extra` columns by name, a list each."""
        dates = [row.date for row in rows]
        numbers = [np.array(column, dtype=np.float64) for column in list(zip(*rows))[1:5]]
        # float() of each volume (the demo's are whole numbers): correctly rounded, as next() converts it.
        volume = np.array([float(row.volume) for row in rows], dtype=np.float64)
        open_, high, low, close = numbers
        plain = not _QUOTED.search("".join(dates))
        extra_columns = {name: np.array(values, dtype=np.float64) for name, values in (extra or {}).items()}
        return cls(dates, open_, high, low, close, volume, plain, extra=extra_columns)


# Characters that make csv's writer quote a field, on any Python we run on (a
# superset: the writer itself decides for the dates that have any).
_QUOTED = re.compile('[\x00\r\n",]')
_LAST_DAY = np.array([0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31])


def _days_ascending(dates: list[str]) -> bool:
    """Whether ``dates`` are all valid plain ISO dates (2024-01-31) running strictly forward."""
    key = iso_days(dates)
    return key is not None and bool((key[1:] > key[:-1]).all())


def iso_days(dates: list[str]) -> NDArray[Any] | None:
    """Each date as the number YYYYMMDD if all are valid plain ISO dates (2024-01-31), else None."""
    # Dates hold no line break: the breaks fall every 11 characters only if every date is 10 long.
    text = "\n".join(dates) + "\n"
    if len(text) != 11 * len(dates) or not text.isascii():
        return None
    codes = np.frombuffer(text.encode("ascii"), dtype=np.uint8).reshape(-1, 11)
    if not ((codes[:, 10] == ord("\n")) & (codes[:, 4] == ord("-")) & (codes[:, 7] == ord("-"))).all():
        return None
    # Below "0" wraps round to above "9" in unsigned bytes: one comparison finds both.
    digits = codes[:, [0, 1, 2, 3, 5, 6, 8, 9]] - np.uint8(ord("0"))
    if not (digits <= 9).all():
        return None
    digits = digits.astype(np.int64)
    year = digits[:, 0] * 1000 + digits[:, 1] * 100 + digits[:, 2] * 10 + digits[:, 3]
    month = digits[:, 4] * 10 + digits[:, 5]
    day = digits[:, 6] * 10 + digits[:, 7]
    leap = (year % 4 == 0) & ((year % 100 != 0) | (year % 400 == 0))
    last_day = _LAST_DAY[np.clip(month, 0, 12)] + ((month == 2) & leap)
    if not ((year >= 1) & (month >= 1) & (month <= 12) & (day >= 1) & (day <= last_day)).all():
        return None
    key: NDArray[Any] = (year * 100 + month) * 100 + day
    return key


class _BlockParser:
    """Parses a whole block of well-formed rows at once, or declines it.

    A block is taken whole when it has no quotes, no stray carriage returns,
    every line has the header's number of fields and every cell is good (a
    number cell plain, as tavrel._core.parse_block takes it): then the rows
    are exactly those the row-by-row reading gives. Anything else, a bad cell
    included, is declined and read row by row, which finds the fault and
    names it.
    """

    def __init__(
        self,
        width: int,
        positions: dict[str, int],
        dates: _DateOrder | None,
        keep: str | None,
        numbers: Sequence[str],
        delimiter: str,
        kept: dict[str, int],
    ) -> None:
        self._numbers = tuple(numbers)
        self._delimiter = delimiter
        self._width = width
        self._dates = dates
        self._keep = keep
        self._kept = tuple(kept)
        self._number_positions = [positions[name] for name in self._numbers]
        # The date, the symbol (--by) and the kept columns (--keep), as text.
        symbol = [positions[keep]] if keep is not None else []
        self._text_positions = [positions["date"], *symbol, *kept.values()]

    def parse(self, raw: bytes) -> Chunk | None:
        if b'"' in raw or b"\x00" in raw:
            return None
        if b"\r" in raw:
            if raw.count(b"\r") != raw.count(b"\r\n"):
                return None
            raw = raw.replace(b"\r\n", b"\n")
        if not raw.endswith(b"\n"):
            raw += b"\n"
        parsed = _core.parse_block(raw, self._delimiter, self._width, self._number_positions, self._text_positions)
        if parsed is None:
            return None
        arrays, texts = parsed
        dates = list(map(str.strip, texts[0]))
        if "" in dates:
            return None
        symbols = None
        if self._keep is not None:
            symbols = list(map(str.strip, texts[1]))
            if "" in symbols:
                return None
        numbers = {name: np.frombuffer(array, dtype=np.float64) for name, array in zip(self._numbers, arrays)}
        if "volume" in numbers:
            # A negative volume is a fault, found and named row by row; -0 is 0.
            if not (numbers["volume"] >= 0.0).all():
                return None
            numbers["volume"] = numbers["volume"] + 0.0
        if self._dates is not None and not self._dates.accepts(dates):
            return None
        kept = dict(zip(self._kept, texts[len(texts) - len(self._kept) :]))
        return Chunk.numbered(dates, numbers, True, symbols, kept=kept)


DELIMITERS = (",", ";", "\t")


def detect_delimiter(header: str) -> str:
    """The delimiter of a file whose header line is `header`: the one of DELIMITERS it holds most
    of (a comma for a tie), as spreadsheets set to a decimal comma write a semicolon."""
    return max(DELIMITERS, key=header.count)


def _csv_fault(error: csv.Error) -> str:
    text = str(error)
    if text == "unexpected end of data":
        return "a quoted field starts in this row and is never closed"
    return f"not valid CSV: {printable(text)}"


def read_chunks(
    blocks: Iterable[Block],
    source: str,
    missing: Missing = "error",
    ordered: bool = True,
    keep: str | None = None,
    numbers: Sequence[str] = FIELDS,
    renamed: Mapping[str, str] | None = None,
    delimiter: str | None = None,
    kept: bool = False,
) -> Iterator[Chunk]:
    """Yield the bars of CSV text in chunks; raise InputError at the first bad row.

    ``blocks`` come from byte_blocks or text_blocks and are read lazily, so
    that memory stays bounded. The rows before a bad one are yielded first.
    ``missing`` says what an empty or non-finite price does: stop the run
    (``"error"``), drop its row (``"skip"``) or go in as it is, an empty one as
    NaN (``"keep"``). ``ordered`` requires the dates to run strictly forward.
    ``keep`` names one more column (any case) whose stripped text is kept, as
    the chunks' ``symbols``; it may not be empty. ``numbers`` names the number
    columns read: the bar fields the run reads (one not read is NaN in the
    chunks, and its column need not exist) and any other (a period per bar),
    each read as a price is (a volume as a volume), the others into the
    chunks' ``extra``. ``renamed`` gives the column a field or the date is read
    from where it is not of that name (--column), as column_positions takes it.
    ``delimiter`` separates the cells; by default the header line says which
    (see detect_delimiter). ``kept`` keeps the text of every column but the
    date and the symbol, in the chunks' ``kept`` (--keep).
    """
    renamed = renamed or {}
    lines = _Lines(iter(blocks))
    if delimiter is None:
        delimiter = detect_delimiter(lines.peek())
    reader = csv.reader(lines, strict=True, delimiter=delimiter)
    start = 1

    def record() -> list[str] | None:
        """The next record that is not a blank line, or None at the end."""
        nonlocal start
        while True:
            start = lines.count + 1
            fields = next(reader, None)
            if fields != []:
                return fields

    try:
        header = record()
    except csv.Error as error:
        raise InputError(source, _csv_fault(error), start) from None
    if header is None:
        raise InputError(source, "no header row: the input is empty")
    header_row = start
    numbers = tuple(dict.fromkeys(numbers))
    read = ("date", *numbers)
    try:
        positions = column_positions(header, read, renamed)
        at = find(header, keep) if keep is not None else None
    except ValueError as error:
        raise InputError(source, f"{error} in the header", header_row) from None
    wanted: tuple[str, ...] = read
    if keep is not None:
        # The symbol column is known here by its name in lower case.
        keep = keep.strip().lower()
        taken = [name for name, position in positions.items() if position == at or name == keep]
        if taken:
            raise InputError(source, f"the symbol column cannot be the {quoted(taken[0])} column", header_row)
        if at is not None:
            positions[keep] = at
        wanted = (*read, keep)
    absent = [name for name in wanted if name not in positions]
    if absent:
        message = missing_columns(absent, renamed, header)
        other = detect_delimiter(header[0]) if len(header) == 1 else delimiter
        if other != delimiter:
            message += f"; the header is one cell: are its cells separated by {other!r}? (--delimiter sets it)"
        raise InputError(source, message, header_row)
    order = [(name, positions[name], header[positions[name]].strip()) for name in read]
    dates = _DateOrder(source) if ordered else None
    # A non-finite price is never taken whole, so the block parser serves every --missing.
    symbol_at = positions.get(keep) if keep is not None else None
    try:
        kept_at = kept_positions(header, [positions["date"], symbol_at]) if kept else {}
    except ValueError as error:
        raise InputError(source, str(error), header_row) from None
    whole = _BlockParser(len(header), positions, dates, keep, numbers, delimiter, kept_at)

    def parse_row(fields: list[str]) -> tuple[str, list[float]] | None:
        """The row's date and numbers (in the order of ``numbers``), or None when it is skipped."""
        date = ""
        values: list[float | None] = []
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
                elif name == "volume":
                    values.append(_volume(text))
                else:
                    values.append(_price(text, missing))
            except ValueError as error:
                raise InputError(source, str(error), start, shown) from None
        if None in values:
            return None
        if symbol_at is not None:
            symbol = fields[symbol_at].strip() if symbol_at < len(fields) else ""
            if not symbol:
                raise InputError(source, "empty field, expected a symbol", start, header[symbol_at].strip())
            symbols.append(symbol)
        for name, position in kept_at.items():
            kept_cells[name].append(fields[position] if position < len(fields) else "")
        return date, values  # type: ignore[return-value]

    while True:
        block = lines.take_block()
        if block is None:
            return
        raw = block[0]
        if raw is not None:
            chunk = whole.parse(raw)
            if chunk is not None:
                # A block taken whole is lines without a break, a row each: its rows are the lines after those read.
                chunk.rows = lines.count + 1 + np.arange(len(chunk))
                lines.count += len(chunk)
                yield chunk
                continue
        # Row by row to the end of this block (a quoted record may run on into the next).
        lines.give_back(block)
        rows: list[tuple[str, list[float]]] = []
        symbols: list[str] = []
        kept_cells: dict[str, list[str]] = {name: [] for name in kept_at}
        row_numbers: list[int] = []
        failure: InputError | None = None
        try:
            while True:
                fields = record()
                if fields is None:
                    break
                row = parse_row(fields)
                if row is not None:
                    rows.append(row)
                    row_numbers.append(start)
                if not lines.within_block():
                    break
        except csv.Error as error:
            failure = InputError(source, _csv_fault(error), start)
        except InputError as error:
            failure = error
        if rows:
            values = np.array([row for _, row in rows], dtype=np.float64).reshape(len(rows), len(numbers))
            by_name = {name: values[:, i].copy() for i, name in enumerate(numbers)}
            plain = not _QUOTED.search("".join(date for date, _ in rows))
            symbols_read = symbols if symbol_at is not None else None
            numbered = np.array(row_numbers)
            yield Chunk.numbered([date for date, _ in rows], by_name, plain, symbols_read, numbered, kept_cells)
        if failure is not None:
            raise failure
