"""The command line's arguments: the parser of the commands and their options."""

from __future__ import annotations

import argparse
import math
import textwrap
from collections.abc import Callable
from typing import NoReturn

from tavrel import sample
from tavrel._backtest import cost_fault
from tavrel._text import parse_number, parse_whole, printable
from tavrel.cli._report import describe


class UsageError(Exception):
    """A command line that cannot be run as given."""


class _Parser(argparse.ArgumentParser):
    # argparse prints the whole usage before its message; one line is enough.
    def error(self, message: str) -> NoReturn:
        raise UsageError(f"{printable(message, 400)} (see '{self.prog} --help')")


def _whole(text: str) -> int:
    """argparse type for whole-number options, with the tool's one number syntax."""
    try:
        return parse_whole(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _renaming(text: str) -> tuple[str, str]:
    """argparse type for --column: FIELD=NAME, the field in any case."""
    field, equals, name = text.partition("=")
    if not equals or not field.strip() or not name.strip():
        raise argparse.ArgumentTypeError(f"{printable(text)}: write FIELD=NAME, e.g. close='Adj Close'")
    return field.strip().lower(), name


def _delimiter(text: str) -> str:
    """argparse type for --delimiter: one character, or tab."""
    delimiter = "\t" if text.lower() in ("tab", "\\t") else text
    if len(delimiter) != 1 or delimiter in "\"\r\n" or delimiter.isalnum():
        raise argparse.ArgumentTypeError(f"{printable(text)}: give one character such as ';', or tab")
    return delimiter


def _number_checked(fault: Callable[[float], str | None]) -> Callable[[str], float]:
    """argparse type for an option of one number, in the tool's one number syntax, that ``fault`` checks."""

    def number(text: str) -> float:
        try:
            value = parse_number(text)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None
        refusal = fault(value)
        if refusal is not None:
            raise argparse.ArgumentTypeError(refusal)
        return value

    return number


def _bars_per_year_fault(bars: float) -> str | None:
    if math.isfinite(bars) and bars > 0.0:
        return None
    return f"give a positive number of bars, e.g. 252 for a stock's daily bars, not {bars!r}"


def _version() -> str:
    from importlib import metadata

    try:
        return metadata.version("tavrel")
    except metadata.PackageNotFoundError:
        return "unknown (not installed)"


def build_parser() -> argparse.ArgumentParser:
    """The parser of the command line; each command sets ``command`` to its name."""
    parser = _Parser(
        prog="tavrel",
        description=textwrap.fill(
            "Streaming technical-analysis indicators and crossover signals for CSV files of bars. "
            "Without a command, runs the demo on the built-in synthetic series."
        ),
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=describe(),
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    parser.set_defaults(command="demo", plot=None, bars=sample.DEFAULT_BARS, seed=sample.DEFAULT_SEED)
    commands = parser.add_subparsers(title="commands", metavar="COMMAND", parser_class=_Parser)

    def file_command(name: str, summary: str, backtests: bool) -> None:
        command = commands.add_parser(
            name,
            help=summary,
            description=textwrap.fill(
                summary + " The input is CSV, or Parquet (a .parquet file or folder of them, with tavrel[parquet]),"
                " with a date column (date, time, timestamp or datetime) and the columns the requests read of"
                " open, high, low, close and volume (any case, any order, other columns ignored; a volume is any"
                " number from 0 up, fractional ones too); --column reads a field from a column of another name, and"
                " @NAME makes a request read any column (sma:20@adj_close reads 'Adj Close'). '-' reads CSV from"
                " standard input. --out FILE.parquet writes Parquet."
            ),
            formatter_class=argparse.RawDescriptionHelpFormatter,
            epilog=describe(),
        )
        command.add_argument("file", metavar="FILE", help="CSV or Parquet file of bars, or - for standard input")
        command.add_argument(
            "-i",
            "--indicator",
            action="append",
            default=[],
            metavar="INDICATOR",
            help="an indicator to compute, e.g. sma:20, rsi:14, macd:12,26,9 (repeatable)",
        )
        command.add_argument(
            "-s",
            "--strategy",
            action="append",
            default=[],
            metavar="STRATEGY",
            help="a strategy to run, e.g. sma-crossover:10,30 (repeatable)",
        )
        command.add_argument(
            "-o",
            "--out",
            metavar="FILE.csv",
            help="write the CSV there instead of to standard output (FILE.parquet writes Parquet)",
        )
        command.add_argument("--plot", metavar="CHART.png", help="also draw a chart (needs tavrel[plot])")
        command.add_argument(
            "--column",
            action="append",
            default=[],
            type=_renaming,
            metavar="FIELD=NAME",
            help="read FIELD (date, open, high, low, close, volume) from the column NAME,"
            " e.g. --column close='Adj Close' (repeatable)",
        )
        command.add_argument(
            "--delimiter",
            type=_delimiter,
            metavar="CHARACTER",
            help="what separates a CSV input's cells (by default the comma, semicolon or tab its header has most of;"
            " 'tab' for a tab)",
        )
        command.add_argument(
            "--by",
            metavar="SYMBOL_COLUMN",
            help="the rows are of many symbols, named in this column: each symbol is computed on its own"
            " (its dates running forward), and the output keeps the rows' order with the symbol after the date",
        )
        command.add_argument(
            "--missing",
            choices=("error", "skip", "keep"),
            default="error",
            help="what an empty or non-finite (nan, inf) price does: stop the run with an error (the default),"
            " skip its row, or keep it, fed to the indicators as it is (an empty one as nan)",
        )
        command.add_argument(
            "--keep",
            action="store_true",
            help="write the input's other columns (as their text) beside the results, after the date",
        )
        command.add_argument(
            "--sort",
            action="store_true",
            help="put the rows in date order first (a newest-first file), keeping the order of rows of one date;"
            " the rows are held in memory, and standard error says how many moved",
        )
        command.add_argument(
            "--unordered",
            action="store_true",
            help="accept dates that repeat or go backwards (by default rows must run from oldest to newest)",
        )
        command.add_argument(
            "--warmup",
            choices=("blank", "keep"),
            default="blank",
            help="blank (the default) leaves each column empty until its indicator is warm, as listed below;"
            " keep writes those rows' values too",
        )
        if backtests:
            command.add_argument(
                "--short",
                action="store_true",
                help="in the backtest, a SELL goes short (by default it goes flat: long or flat)",
            )
            command.add_argument(
                "--cost",
                type=_number_checked(cost_fault),
                default=0.0,
                metavar="FRACTION",
                help="in the backtest, what each entry and each exit pays, as a fraction of the traded value"
                " per unit of position changed (0.001 is 10 basis points; default 0)",
            )
            command.add_argument(
                "--bars-per-year",
                type=_number_checked(_bars_per_year_fault),
                metavar="N",
                help="annualise the backtest by N bars a year (by default from the span of the dates;"
                " give it for intraday bars or dates that are not ISO 8601)",
            )
        command.set_defaults(command=name, short=False, cost=0.0, bars_per_year=None)

    file_command("compute", "Compute indicators (and strategies) for every bar and write them as CSV.", False)
    file_command(
        "signals",
        "Write each strategy's signal for every bar as CSV, and summarise them with a backtest beside buying and"
        " holding.",
        True,
    )

    demo = commands.add_parser("demo", help="The demo on the built-in synthetic series (the default command).")
    demo.add_argument("--plot", metavar="CHART.png", help="also draw a chart (needs tavrel[plot])")
    demo.add_argument("--bars", type=_whole, default=sample.DEFAULT_BARS, help="how many bars to generate")
    demo.add_argument("--seed", type=_whole, default=sample.DEFAULT_SEED, help="seed of the generator")
    demo.set_defaults(command="demo")

    sample_command = commands.add_parser(
        "sample",
        help="Write the built-in synthetic series as CSV or Parquet, or a set of many symbols.",
        description=textwrap.fill(
            "Write the built-in synthetic series (generated, not market data; every row says so in its source"
            " column) as CSV, or as Parquet for --out FILE.parquet. --symbols N writes N series, symbol i being"
            " the series of seed SEED+i, date by date; --out NAME.parquet/ (or NAME.csv/), with its trailing /,"
            " writes them as a new folder of files, one per symbol or --files of them."
        ),
    )
    sample_command.add_argument(
        "-o", "--out", metavar="FILE.csv", help="write there instead of to standard output (FILE.parquet, FOLDER/)"
    )
    sample_command.add_argument("--symbols", type=_whole, metavar="N", help="how many symbols (default: one series)")
    sample_command.add_argument("--files", type=_whole, metavar="K", help="how many files a folder holds")
    sample_command.add_argument("--bars", type=_whole, default=sample.DEFAULT_BARS, help="how many bars to generate")
    sample_command.add_argument("--seed", type=_whole, default=sample.DEFAULT_SEED, help="seed of the generator")
    sample_command.set_defaults(command="sample")
    return parser
