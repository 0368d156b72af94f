"""The command line reads, computes and writes blocks of rows: where the blocks end changes nothing."""

import csv
import datetime
import io
import math
import sys

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from package_support import BARS_CSV

from tavrel import cli
from tavrel.cli import _csvio, _files
from tavrel.cli._engine import SIGNAL_NAMES

# Every kind of request, on every field the kinds read.
EVERY_REQUEST = [
    *("-i", "sma:3", "-i", "ema:4", "-i", "min:3@low", "-i", "max:5@high", "-i", "std:3", "-i", "rsi:4"),
    *("-i", "roc:2@open", "-i", "sma:2@volume", "-i", "tr", "-i", "atr:3", "-i", "macd:3,6,2"),
    *("-i", "sharpe:4", "-i", "sharpe:5,0.001@high", "-s", "sma-crossover:2,5", "-s", "ema-crossover:3,7@high"),
]


def zigzag_bars(count=400):
    """Bars whose close swings up and down, so that the crossovers cross many times, with gaps."""
    lines = ["Date,Open,High,Low,Close,Volume"]
    for number in range(count):
        close = 100 + 10 * math.sin(number / 5) + (number % 7) * 0.37
        cells = [f"{close - 0.5!r}", f"{close + 1.25!r}", f"{close - 1.5!r}", f"{close!r}"]
        # Gaps, fed as they are under --missing keep: an empty price is NaN.
        if number in (17, 123):
            cells[0] = ""
        if number in (40, 250):
            cells[2] = "-inf"
        if number == 300:
            cells[3] = "nan"
        volume = f"{1000 + number * 37}.0" if number % 3 else str(1000 + number * 37)
        day = datetime.date(2020, 1, 1) + datetime.timedelta(days=number)
        lines.append(f"{day.isoformat()},{','.join(cells)},{volume}")
    return "\n".join(lines) + "\n"


def run(monkeypatch, capsys, text, *arguments, block_bytes=None, row_by_row=False, stdin_text=False):
    """The tool's status, output and errors for ``text`` on standard input."""
    if block_bytes is not None:
        monkeypatch.setattr(_csvio, "BLOCK_BYTES", block_bytes)
    if row_by_row:
        monkeypatch.setattr(_csvio._BlockParser, "parse", lambda self, raw: None)
    if stdin_text:
        # A text-only stand-in for standard input.
        monkeypatch.setattr(sys, "stdin", io.StringIO(text))
    else:
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(text.encode())))
    status = cli.main([*arguments])
    captured = capsys.readouterr()
    monkeypatch.undo()
    return status, captured.out, captured.err


@pytest.mark.parametrize("warmup", ["blank", "keep"])
@pytest.mark.parametrize("command", ["compute", "signals"])
def test_block_boundaries_change_nothing(monkeypatch, capsys, command, warmup):
    text = zigzag_bars()
    arguments = [command, "-", *EVERY_REQUEST, "--missing", "keep", "--warmup", warmup]
    expected = run(monkeypatch, capsys, text, *arguments)
    assert expected[0] == 0 and expected[1].count("\n") > 400
    if command == "signals":
        assert "latest crossings" in expected[2]
    # A byte a block is a row a block: each row fed on its own, as next() would be.
    for block_bytes in (1, 50, 333, 4096):
        assert run(monkeypatch, capsys, text, *arguments, block_bytes=block_bytes) == expected, block_bytes
    assert run(monkeypatch, capsys, text, *arguments, row_by_row=True) == expected
    assert run(monkeypatch, capsys, text, *arguments, stdin_text=True) == expected


def interleaved_bars(gaps):
    """Rows of several symbols date by date: one from the start, one that comes late, one of a single
    row, one that skips dates, one whose name needs quoting; a kept note column, and gaps if asked."""
    lines = ["Date,Ticker,Open,High,Low,Close,Volume,Note"]
    for number in range(120):
        day = datetime.date(2020, 1, 1) + datetime.timedelta(days=number)
        for k, symbol in enumerate(["AAA", "LATE", "ONE", "SKIPS", '"Q,1"']):
            if (symbol == "LATE" and number < 50) or (symbol == "ONE" and number != 70) or (
                symbol == "SKIPS" and number % 3
            ):
                continue
            close = 100 + 10 * math.sin(number / (4 + k)) + k
            cells = [f"{close - 0.5!r}", f"{close + 1.25!r}", f"{close - 1.5!r}", f"{close!r}"]
            if gaps and (number * 7 + k) % 23 == 0:
                cells[(number + k) % 4] = "" if number % 2 else "nan"
            lines.append(f"{day.isoformat()},{symbol},{','.join(cells)},{1000 + number},n{number}")
    return "\n".join(lines) + "\n"


def symbol_files(text):
    """Each symbol's rows of a file of many (its second column the symbol), as a file of its own without that column."""
    header, *rows = [next(csv.reader([line])) for line in text.splitlines()]
    files = {}
    for cells in rows:
        files.setdefault(cells[1], [header[:1] + header[2:]]).append(cells[:1] + cells[2:])
    return {symbol: "".join(",".join(cells) + "\n" for cells in lines) for symbol, lines in files.items()}


def rows_by_symbol(out):
    """The results' lines below the header, by the symbol of their second cell, and each line's symbol in order."""
    grouped, order = {}, []
    for line in out.splitlines()[1:]:
        [cells] = list(csv.reader([line]))
        order.append(cells[1])
        grouped.setdefault(cells[1], []).append(cells[:1] + cells[2:])
    return grouped, order


@pytest.mark.parametrize("block_bytes", [None, 1, 700], ids=["whole", "a row a block", "some rows a block"])
@pytest.mark.parametrize(
    "options",
    [(), ("--warmup", "keep"), ("--missing", "skip"), ("--missing", "keep"), ("--unordered",), ("--keep",)],
    ids=["plain", "warm-up kept", "missing skipped", "missing kept", "unordered", "kept column"],
)
def test_each_symbol_of_a_by_run_is_computed_as_the_series_of_its_own_rows(monkeypatch, capsys, options, block_bytes):
    text = interleaved_bars(gaps="--missing" in options)
    arguments = [*EVERY_REQUEST, *options]
    status, out, err = run(monkeypatch, capsys, text, "compute", "-", "--by", "ticker", *arguments,
                           block_bytes=block_bytes)
    assert (status, err) == (0, ""), err
    grouped, order = rows_by_symbol(out)
    files = symbol_files(text)
    # The rows' order: the input's, less the rows --missing skip drops.
    assert "--missing" in options or order == [next(csv.reader([row]))[1] for row in text.splitlines()[1:]]
    for symbol, own in files.items():
        single = run(monkeypatch, capsys, own, "compute", "-", *arguments)
        assert single[0] == 0
        assert [next(csv.reader([line])) for line in single[1].splitlines()[1:]] == grouped[symbol], symbol


SPELLINGS = [
    # Prices written every way a plain decimal number may be, and some that are hard to round.
    "date,open,high,low,close,volume\n"
    "2024-01-02,+.5,5.,1e1,0.1e2,7\n"
    "2024-01-03, 10\t,-0,-0.0,2.4703282292062328e-324,-0\n"
    "2024-01-04,9007199254740993,0.30000000000000004,1.7976931348623157e308,123456789012345678901234567890,4006500.0\n"
    "2024-02-29,1E-5,1e+2,.25,0.1000000000000000055511151231257827,9007199254740991\n",
    # Volumes too large to be exact as floats.
    "date,open,high,low,close,volume\n2024-01-02,1,2,3,4,9007199254740993\n2024-01-03,1,2,3,4,18446744073709551615\n",
    # Times, with Windows line ends and an extra column.
    "date,open,high,low,close,volume,note\r\n"
    "2024-01-03 09:30,1,2,0.5,1.5,7,a\r\n"
    "2024-01-03T09:31:00.500,1,2,0.5,1.6,7,b\r\n"
    "2024-01-03 09:32,1,2,0.5,1.7,7,c\r\n",
    # Numbers as dates, a quoted cell, blank lines and no line end at the end.
    'date,open,high,low,close,volume\n1700000000,1,2,0.5,"1.5",7\n\n1700000060,1,2,0.5,1.25,7\n1700000120,1,2,0.5,1,7',
    # Dates that need quoting when written back.
    'date,open,high,low,close,volume\n"a,b",1,2,0.5,1.5,7\n"c""d",1,2,0.5,1.25,7\n',
]


@pytest.mark.parametrize("text", SPELLINGS, ids=["numbers", "large volumes", "times", "mixed", "quoted dates"])
def test_whole_blocks_read_as_rows_read_one_by_one(monkeypatch, capsys, text):
    arguments = ["compute", "-", "-i", "max:1", "-i", "min:1@open", "-i", "max:1@volume", "--warmup", "keep"]
    if "a,b" in text:
        arguments.append("--unordered")
    expected = run(monkeypatch, capsys, text, *arguments, row_by_row=True)
    assert expected[0] == 0
    assert run(monkeypatch, capsys, text, *arguments) == expected


# A fault in the middle of a block: the rows before it are written, then the one-line message.
FAULTS = [
    ("2024-01-20,1,2,0.5,1_000,7", "--missing", "error"),
    ("2024-01-20,1,2,0.5,1e999,7", "--missing", "error"),
    ("2024-01-20,1,2,0.5,nan,7", "--missing", "error"),
    ("2024-01-20,1,2,0.5,,7", "--missing", "skip"),
    ("2024-01-20,1,2,0.5,1.5,-0.5", "--missing", "keep"),
    ("2024-01-20,1,2,0.5,1.5,9007199254740993.5", "--missing", "keep"),
    ("2024-01-20,1,2,0.5,1.5,18446744073709551616", "--missing", "keep"),
    ("2024-01-05,1,2,0.5,1.5,7", "--missing", "keep"),
    ("2024-01-19,1,2,0.5,1.5,7", "--missing", "keep"),
    ("2023-02-29,1,2,0.5,1.5,7", "--missing", "keep"),
    ("2024-02-30,1,2,0.5,1.5,7", "--missing", "keep"),
    ("0000-01-01,1,2,0.5,1.5,7", "--missing", "keep"),
    ("2024-01-20 10:00,1,2,0.5,1.5,7", "--missing", "keep"),
    (" ,1,2,0.5,1.5,7", "--missing", "keep"),
    ("2024-01-20,1,2,0.5", "--missing", "keep"),
    ("2024-01-20,1,2,0.5,1.5,7,extra", "--missing", "keep"),
    ('2024-01-20,1,2,0.5,"1.5\n",7', "--missing", "keep"),
    ("2024-01-20,1,2\r,0.5,1.5,7", "--missing", "keep"),
]


@pytest.mark.parametrize(("row", "option", "missing"), FAULTS, ids=[f[0] for f in FAULTS])
def test_a_row_the_block_parser_declines_is_read_as_before(monkeypatch, capsys, row, option, missing):
    good = [f"2024-01-{day:02d},1,2,0.5,{day / 4!r},{day * 10}" for day in range(10, 20)]
    text = "date,open,high,low,close,volume\n" + "\n".join([*good, row, "2024-01-21,1,2,0.5,1.5,7"]) + "\n"
    arguments = ["compute", "-", "-i", "sma:2", option, missing]
    expected = run(monkeypatch, capsys, text, *arguments, row_by_row=True)
    assert run(monkeypatch, capsys, text, *arguments) == expected
    assert run(monkeypatch, capsys, text, *arguments, block_bytes=64) == expected


def test_a_bad_byte_ends_the_input_at_its_row_after_the_rows_before(monkeypatch, capsys, tmp_path):
    path = tmp_path / "bars.csv"
    path.write_bytes(BARS_CSV.encode() + b"12,2021-03-17,1,2,0.5,1.5,7\n13,2021-03-18,1,2,0.5,1\xff,7\n")
    outputs = set()
    for block_bytes in (1, 100, 1 << 20):
        monkeypatch.setattr(_csvio, "BLOCK_BYTES", block_bytes)
        status = cli.main(["compute", str(path), "-i", "sma:2"])
        outputs.add((status, *capsys.readouterr()))
    ((status, out, err),) = outputs
    assert status == 2
    assert err == f"tavrel: error: {path}, row 15: not UTF-8 text\n"
    # The rows before it are written, and then a line that says the result stops short.
    assert out.count("\n") == 15 and out.splitlines()[-2].startswith("2021-03-17,")
    assert out.splitlines()[-1] == f"# tavrel: incomplete, the input stopped at an error: {err[15:-1]}"


def test_dates_of_other_lengths_are_never_read_as_days(monkeypatch, capsys):
    # Run together, "2024-01-1" and "12024-01-20" read like "2024-01-11" and "2024-01-20".
    rows = [f"{date},1,2,0.5,1.5,7" for date in ("2024-01-10", "2024-01-1", "12024-01-20")]
    text = "date,open,high,low,close,volume\n" + "\n".join(rows) + "\n"
    status, out, err = run(monkeypatch, capsys, text, "compute", "-", "-i", "sma:2")
    assert (status, out) == (2, f"date,sma_2\n2024-01-10,\n# tavrel: incomplete, the input stopped at an error: {err[15:]}")
    assert "row 3, column 'date': cannot tell the order of the date '2024-01-1'" in err


# Number cells a file may hold: plain ones, and ones the whole-block reading leaves to the row-by-row one.
NUMBER_CELLS = st.one_of(
    st.floats(allow_nan=False, allow_infinity=False).map(repr),
    st.floats().map(lambda value: f"{value:.17g}"),
    st.text(alphabet="0123456789.eE+- \t_nainf٣\u00a0", max_size=8),
)


@settings(suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.lists(NUMBER_CELLS, min_size=1, max_size=8), st.sampled_from(["error", "skip", "keep"]))
def test_blocks_of_any_number_cells_read_as_row_by_row(monkeypatch, capsys, cells, missing):
    rows = [f"2024-01-{day + 1:02d},1,{cell},0.5,{cell},7" for day, cell in enumerate(cells)]
    text = "date,open,high,low,close,volume\n" + "\n".join(rows) + "\n"
    arguments = ["compute", "-", "-i", "max:1", "-i", "min:1@high", "--warmup", "keep", "--missing", missing]
    expected = run(monkeypatch, capsys, text, *arguments, row_by_row=True)
    assert run(monkeypatch, capsys, text, *arguments) == expected


def result_cell(column, row):
    """A result cell as cell() writes it: blank, a signal's name, or repr of the number."""
    values, blank = column
    if (row < blank) if isinstance(blank, int) else blank[row]:
        return ""
    return SIGNAL_NAMES[values[row]] if values.dtype == np.int8 else repr(float(values[row]))


def rows_written_by_python(chunk, columns):
    """The lines of a chunk as csv's writer writes them, a row at a time."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    for row in range(len(chunk)):
        leading = [chunk.dates[row], *([chunk.symbols[row]] if chunk.symbols is not None else [])]
        kept = [cells[row] for cells in chunk.kept.values()]
        writer.writerow([*leading, *kept, *(result_cell(column, row) for column in columns)])
    return out.getvalue()


def two_symbols():
    lines = ["date,symbol,close,note"]
    for number in range(300):
        symbol = ("AAA", '"B,B"')[number % 2]
        day = datetime.date(2020, 1, 1) + datetime.timedelta(days=number // 2)
        lines.append(f"{day},{symbol},{100 + math.sin(number)!r},n{number}")
    return "\n".join(lines) + "\n"


WRITTEN = [
    ("every request, blank", zigzag_bars(), [*EVERY_REQUEST, "--missing", "keep"]),
    ("every request, --warmup keep", zigzag_bars(), [*EVERY_REQUEST, "--missing", "keep", "--warmup", "keep"]),
    ("--keep", zigzag_bars().replace("Volume\n", "Volume,Note\n", 1).replace("\n2020", ',"x, ""y"""\n2020'),
     ["-i", "sma:3", "-s", "sma-crossover:2,5", "--keep", "--missing", "keep"]),
    ("--by, --keep", two_symbols(), ["-i", "sma:3", "-s", "sma-crossover:2,5", "--by", "symbol", "--keep"]),
    ("quoted dates", SPELLINGS[-1], ["-i", "max:1", "-s", "sma-crossover:1,2", "--unordered"]),
]


@pytest.mark.parametrize(("text", "arguments"), [case[1:] for case in WRITTEN], ids=[case[0] for case in WRITTEN])
def test_results_are_written_as_csv_and_repr_write_them_row_by_row(monkeypatch, capsys, text, arguments):
    for command in ("compute", "signals"):
        written = run(monkeypatch, capsys, text, command, "-", *arguments, block_bytes=700)
        monkeypatch.setattr(_files, "_csv_rows", rows_written_by_python)
        assert run(monkeypatch, capsys, text, command, "-", *arguments, block_bytes=700) == written
        assert written[0] == 0


def strategy_counts(summary):
    """Each strategy's BUY, SELL, HOLD, blank and crossings counts, and its last crossing, from a summary."""
    lines = summary.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("bars at "))
    table = {}
    for line in lines[start + 1 :]:
        if not line.strip():
            break
        name, *counts = line.split(maxsplit=6)
        table[name] = ([int(c) for c in counts[:5]], counts[5])
    return table


@pytest.mark.parametrize("block_bytes", [None, 1, 700], ids=["whole", "a row a block", "some rows a block"])
def test_a_by_summary_sums_each_symbols_advice_and_gives_the_latest_crossing(monkeypatch, capsys, block_bytes):
    text = interleaved_bars(gaps=False)
    strategies = ["-s", "sma-crossover:2,5", "-s", "ema-crossover:3,7@high"]
    status, _, summary = run(monkeypatch, capsys, text, "signals", "-", "--by", "ticker", *strategies,
                             block_bytes=block_bytes)
    assert status == 0
    expected = {}
    for own in symbol_files(text).values():
        single = run(monkeypatch, capsys, own, "signals", "-", *strategies)
        for name, (counts, last) in strategy_counts(single[2]).items():
            total, latest = expected.get(name, ([0] * 5, "none"))
            if last != "none" and (latest == "none" or last > latest):
                latest = last
            expected[name] = ([a + b for a, b in zip(total, counts)], latest)
    assert strategy_counts(summary) == expected


@pytest.mark.parametrize(
    "rows, message",
    [
        (["2024-01-01,A", "2024-01-01,B", "2024-01-02,A", "2024-01-03,B", "2024-01-02,B"],
         "symbol 'B', row 6: the date '2024-01-02' comes before the previous row's '2024-01-03'"),
        (["2024-01-01,A", "2024-01-01,B", "2024-01-02,A", "2024-01-02,A"], "symbol 'A', row 5: the date '2024-01-02' repeats"),
        (["2024-01-01,A", "2024-01-05,B", "2024-01-02,A", "20240106,B"],
         "symbol 'B', row 5: the date '20240106' is not written like the first one, '2024-01-05'"),
        (["2024-01-01,A", "2024-01-01T09:30,B", "2024-01-02,A", "2024-01-01T09:30,B"],
         "symbol 'B', row 5: the date '2024-01-01T09:30' repeats"),
    ],
    ids=["backwards in a later block", "repeated in a later block", "written otherwise later", "times not dates"],
)
@pytest.mark.parametrize("block_bytes", [None, 1, 30], ids=["whole", "a row a block", "some rows a block"])
def test_a_by_run_names_a_symbols_date_fault_by_row_and_symbol_wherever_the_blocks_end(
    monkeypatch, capsys, rows, message, block_bytes
):
    text = "date,ticker,close\n" + "".join(f"{row},1\n" for row in rows)
    status, _, err = run(monkeypatch, capsys, text, "compute", "-", "--by", "ticker", "-i", "sma:2",
                         block_bytes=block_bytes)
    assert status == 2 and f"-, {message}" in err, err
