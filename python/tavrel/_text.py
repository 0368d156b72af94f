"""Text the library and the command line read alike: numbers, dates, and text repeated in messages.

One number syntax serves the requests (``sma:20``, ``sar:0.02,0.2``), the
command line's options and its input files; one notion of a date's order
serves ``compute``'s time columns and the command line's date column.
"""

from __future__ import annotations

import datetime
import re
import sys

# The largest whole number the classes take as a period: the platform's
# unsigned machine word.
LARGEST_WHOLE = sys.maxsize * 2 + 1
# How much of anything read from the input or the command line an error message repeats.
ECHO_LIMIT = 200

# Plain decimal numbers in ASCII digits, as people and programs write them:
# no digit separators, no other scripts' digits, no hexadecimal.
DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_WHOLE = re.compile(r"[+-]?[0-9]+")
_NON_FINITE = re.compile(r"[+-]?(?:nan|inf|infinity)", re.IGNORECASE)
# Space and tab around a cell are not part of it; other white space is.
BLANKS = " \t"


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
    stripped = text.strip(BLANKS)
    if DECIMAL.fullmatch(stripped) or _NON_FINITE.fullmatch(stripped):
        return float(stripped)
    if not stripped:
        raise ValueError("empty field, expected a number")
    raise ValueError(f"{quoted(stripped)} is not a number")


def parse_whole(text: str) -> int:
    """A whole number in plain decimal digits, with an optional sign; raise ValueError."""
    stripped = text.strip(BLANKS)
    if not _WHOLE.fullmatch(stripped):
        if not stripped:
            raise ValueError("empty field, expected a whole number")
        raise ValueError(f"{quoted(stripped)} is not a whole number")
    if len(stripped) > 40:
        # Past any limit we check, and short of Python's cap on digits it converts.
        return LARGEST_WHOLE + 1 if stripped[0] != "-" else -1
    return int(stripped)


# ISO 8601 dates and times as Python 3.10's fromisoformat reads them, with a
# trailing Z for UTC besides; anything else is compared only if it is a number.
_ISO_MOMENT = re.compile(
    r"[0-9]{4}-[0-9]{2}-[0-9]{2}"
    r"(?:[T ][0-9]{2}:[0-9]{2}(?::[0-9]{2}(?:\.[0-9]{3}(?:[0-9]{3})?)?)?(Z|[+-][0-9]{2}:[0-9]{2})?)?"
)


def moment(text: str) -> tuple[str, object] | None:
    """What a date is compared by: its kind and a sort key, or None when it cannot be ordered."""
    match = _ISO_MOMENT.fullmatch(text)
    if match:
        zone = match.group(1)
        try:
            instant = datetime.datetime.fromisoformat(text[:-1] + "+00:00" if zone == "Z" else text)
        except ValueError:
            return None
        return ("ISO date with a time zone" if zone else "ISO date", instant)
    if DECIMAL.fullmatch(text):
        return ("number", float(text))
    return None


def unordered_date(text: str) -> str:
    """Why a date that ``moment`` cannot order is refused."""
    return (
        f"cannot tell the order of the date {quoted(text)}:"
        " write dates as ISO 8601 (2024-01-31, 2024-01-31T09:30) or as numbers"
    )


def counted(count: int, noun: str) -> str:
    """A count and its noun, agreeing in number: ``1 row``, ``2 rows``, ``1,024 bars``."""
    return f"{count:,} {noun}{'' if count == 1 else 's'}"
