"""The tavrel command line: compute, signals, sample, the demo, and its errors."""

import csv
import io
import math
import os
import sys

import _tavrel
import pytest
from exact import assert_same_floats
from package_support import BARS_CSV, REPOSITORY, bars_rows

from tavrel import cli
from tavrel._catalog import INDICATORS, STRATEGIES
from tavrel.cli import _commands, _report


def read_csv(text):
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], rows[1:]


def column(header, rows, name):
    position = header.index(name)
    return [row[position] for row in rows]


def as_floats(cells):
    return [float(cell) for cell in cells]


def simple_returns(values):
    return [(value - previous) / previous for previous, value in zip(values, values[1:])]


ROWS = bars_rows()
DATES = [r[0] for r in ROWS]
OPEN, HIGH, LOW, CLOSE, VOLUME = ([r[i] for r in ROWS] for i in range(1, 6))
BARS = [_tavrel.Bar(*r[1:]) for r in ROWS]


def fed(indicator, inputs):
    return [indicator.next(x) for x in inputs]


# indicator as written, expected columns, expected values per column (computed by
# feeding the classes directly with the inputs it names).
INDICATOR_CASES = [
    ("sma:3", ["sma_3"], lambda: [fed(_tavrel.SimpleMovingAverage(3), CLOSE)]),
    ("EMA-FIRST:4", ["ema_first_4"], lambda: [fed(_tavrel.ExponentialMovingAverage(4), CLOSE)]),
    ("std:3", ["std_3"], lambda: [fed(_tavrel.StandardDeviation(3), CLOSE)]),
    ("min:3@low", ["min_3_low"], lambda: [fed(_tavrel.Minimum(3), LOW)]),
    ("max:5@HIGH", ["max_5_high"], lambda: [fed(_tavrel.Maximum(5), HIGH)]),
    ("rsi-mean:4", ["rsi_mean_4"], lambda: [fed(_tavrel.RelativeStrengthIndex(4), CLOSE)]),
    ("roc:2@open", ["roc_2_open"], lambda: [fed(_tavrel.RateOfChange(2), OPEN)]),
    ("sma:2@volume", ["sma_2_volume"], lambda: [fed(_tavrel.SimpleMovingAverage(2), VOLUME)]),
    ("tr", ["tr"], lambda: [fed(_tavrel.TrueRange(), BARS)]),
    ("atr-ema:3", ["atr_ema_3"], lambda: [fed(_tavrel.AverageTrueRange(3), BARS)]),
    (
        "macd-first:3,6,2",
        ["macd_first_6_3_2", "macd_first_6_3_2_signal", "macd_first_6_3_2_histogram"],
        lambda: [
            list(series)
            for series in zip(
                *fed(_tavrel.MovingAverageConvergenceDivergence(long_period=6, short_period=3, signal_period=2), CLOSE)
            )
        ],
    ),
]


@pytest.mark.parametrize(("written", "columns", "expected"), INDICATOR_CASES, ids=[c[0] for c in INDICATOR_CASES])
def test_compute_writes_each_output_exactly(run_main, bars_csv, written, columns, expected):
    status, out, err = run_main("compute", bars_csv, "--indicator", written, "--warmup", "keep")
    assert (status, err) == (0, "")
    header, rows = read_csv(out)
    assert header == ["date", *columns]
    assert column(header, rows, "date") == DATES
    for name, values in zip(columns, expected()):
        assert_same_floats(as_floats(column(header, rows, name)), values)


@pytest.mark.parametrize(
    ("written", "rf", "name"), [("sharpe:4", 0.0, "sharpe_4"), ("sharpe:4,0.0005", 0.0005, "sharpe_4_0.0005")]
)
def test_sharpe_reads_simple_returns_of_the_close(run_main, bars_csv, written, rf, name):
    status, out, _ = run_main("compute", bars_csv, "-i", written, "--warmup", "keep")
    assert status == 0
    header, rows = read_csv(out)
    cells = column(header, rows, name)
    # The first bar has no return yet: its cell is empty.
    assert cells[0] == ""
    assert_same_floats(as_floats(cells[1:]), fed(_tavrel.SharpeRatio(4, rf), simple_returns(CLOSE)))


@pytest.mark.parametrize(("written", "blank"), [("ultosc:6,3,2", 6), ("adosc:5,2", 4), ("plus-dm:1", 1)])
def test_the_rows_left_blank_are_the_objects_own_warm_up(run_main, bars_csv, written, blank):
    # Periods out of their usual order (sorted by the class, or the larger one
    # first) and a period with its own warm-up: the object's lookback() counts.
    status, out, _ = run_main("compute", bars_csv, "-i", written)
    assert status == 0
    header, rows = read_csv(out)
    cells = column(header, rows, header[1])
    assert cells[:blank] == [""] * blank
    assert "" not in cells[blank:] and "nan" not in cells[blank:]


def test_compute_keeps_the_order_of_the_options(run_main, bars_csv):
    status, out, _ = run_main("compute", bars_csv, "-i", "rsi:3", "-i", "tr", "-s", "ema-crossover:2,4", "-i", "sma:2", "--warmup", "keep")
    assert status == 0
    header, rows = read_csv(out)
    # Indicators first, in the order given, then the strategies.
    assert header == ["date", "rsi_3", "tr", "sma_2", "ema_crossover_2_4"]
    assert_same_floats(as_floats(column(header, rows, "sma_2")), fed(_tavrel.SimpleMovingAverage(2), CLOSE))


def test_non_finite_results_are_written_so_that_they_read_back(run_main, tmp_path):
    # A flat price: RSI has nothing to divide, the rate of change from a zero
    # price is infinite.
    lines = ["date,open,high,low,close,volume"]
    lines += [f"2024-01-0{day},0,0,0,{price},10" for day, price in ((1, "0"), (2, "0"), (3, "1"), (4, "nan"))]
    (tmp_path / "flat.csv").write_text("\n".join(lines) + "\n")
    status, out, _ = run_main(
        "compute", tmp_path / "flat.csv", "-i", "rsi-mean:1", "-i", "roc:1", "--missing", "keep", "--warmup", "keep"
    )
    assert status == 0
    header, rows = read_csv(out)
    assert column(header, rows, "rsi_mean_1") == ["nan", "nan", "100.0", "nan"]
    assert column(header, rows, "roc_1") == ["nan", "nan", "inf", "nan"]


CSV_VARIANTS = {
    "plain": "date,open,high,low,close,volume\n{rows}",
    "shuffled columns, any case, extra columns": "Symbol,VOLUME,Close,low,High,Open,Adj Close,Date\n{shuffled}",
    "byte order mark and CRLF": "\ufeffdate,open,high,low,close,volume\r\n{crlf}",
    "blank lines": "date,open,high,low,close,volume\n\n{rows}\n\n",
}


@pytest.mark.parametrize("variant", CSV_VARIANTS)
def test_the_header_finds_the_columns_by_name(run_main, tmp_path, variant):
    plain = [f"{d},{o!r},{h!r},{lo!r},{c!r},{v}" for d, o, h, lo, c, v in ROWS]
    shuffled = [f"SPY,{v}.0,{c!r},{lo!r},{h!r},{o!r},0,{d}" for d, o, h, lo, c, v in ROWS]
    text = CSV_VARIANTS[variant].format(
        rows="\n".join(plain) + "\n", shuffled="\n".join(shuffled) + "\n", crlf="\r\n".join(plain) + "\r\n"
    )
    path = tmp_path / "bars.csv"
    path.write_bytes(text.encode("utf-8"))
    status, out, err = run_main("compute", path, "-i", "atr-ema:3", "--warmup", "keep")
    assert (status, err) == (0, "")
    header, rows = read_csv(out)
    assert column(header, rows, "date") == DATES
    assert_same_floats(as_floats(column(header, rows, "atr_ema_3")), fed(_tavrel.AverageTrueRange(3), BARS))


def test_standard_input_and_standard_output(run_tavrel):
    result = run_tavrel("compute", "-", "--indicator", "sma:3", "--warmup", "keep", input=BARS_CSV)
    assert (result.returncode, result.stderr) == (0, "")
    header, rows = read_csv(result.stdout)
    assert_same_floats(as_floats(column(header, rows, "sma_3")), fed(_tavrel.SimpleMovingAverage(3), CLOSE))


def test_input_is_read_and_written_a_row_at_a_time(monkeypatch, capsys):
    # Standard input that, before handing out each line, records how many
    # rows have already been written: a streaming run answers row by row.
    written = io.StringIO()
    seen_when_asked = {}

    class LazyInput:
        def __iter__(self):
            yield "date,open,high,low,close,volume\n"
            for number in range(1, 5001):
                seen_when_asked[number] = written.getvalue().count("\n")
                yield f"{number},1,2,0.5,{number},100\n"

    monkeypatch.setattr(sys, "stdin", LazyInput())
    monkeypatch.setattr(sys, "stdout", written)
    assert cli.main(["compute", "-", "-i", "sma:20"]) == 0
    # csv's writer goes through a buffer of its own at most: by the time line
    # 5000 is asked for, nearly all earlier rows are out.
    assert seen_when_asked[5000] >= 4000
    assert written.getvalue().count("\n") == 5001


# ------------------------------------------------------------------- --out


def test_out_file_is_written_only_on_success(run_main, bars_csv, tmp_path):
    out = tmp_path / "result.csv"
    status, stdout, _ = run_main("compute", bars_csv, "-i", "sma:3", "--out", out)
    assert (status, stdout) == (0, "")
    header, rows = read_csv(out.read_text())
    assert header == ["date", "sma_3"] and len(rows) == len(ROWS)


def test_a_failed_run_leaves_the_out_file_as_it_was(run_main, tmp_path):
    # The bad row comes after hundreds of good ones, which a non-atomic
    # writer would already have written.
    good = [f"{n},1,2,0.5,{n},100" for n in range(500)]
    (tmp_path / "bad.csv").write_text("date,open,high,low,close,volume\n" + "\n".join([*good, "500,1,2,0.5,x,1"]))
    out = tmp_path / "result.csv"
    out.write_text("earlier result\n")
    status, _, err = run_main("compute", tmp_path / "bad.csv", "-i", "sma:3", "--out", out)
    assert status == 2
    assert "row 502, column 'close'" in err
    assert out.read_text() == "earlier result\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.csv", "result.csv"]


def test_a_failed_run_creates_no_out_file(run_main, tmp_path):
    (tmp_path / "bad.csv").write_text("date,open,high,low,close\n2020-01-01,1,2,0.5,1\n")
    status, _, _ = run_main("compute", tmp_path / "bad.csv", "-i", "obv", "-o", tmp_path / "out.csv")
    assert status == 2
    assert [p.name for p in tmp_path.iterdir()] == ["bad.csv"]


def test_out_file_gets_the_usual_permissions(run_main, bars_csv, tmp_path):
    out = tmp_path / "result.csv"
    run_main("compute", bars_csv, "-i", "sma:3", "-o", out)
    mask = os.umask(0)
    os.umask(mask)
    assert out.stat().st_mode & 0o777 == 0o666 & ~mask


# ------------------------------------------------------------------ errors


MISSING_VOLUME = "date,open,high,low,close\n2021-03-01,1,2,0.5,1.5\n"
HEADER = "Date,Open,High,Low,Close,Volume\n"
GOOD = "2021-03-01,389.59,390.92,387.32,389.58,105348800\n"

INPUT_ERRORS = [
    (
        "missing column",
        MISSING_VOLUME,
        "bars.csv, row 1: missing column 'volume' (the file has: date, open, high, low, close; --column FIELD=NAME",
    ),
    (
        "missing columns",
        "when,close\n1,2\n",
        "bars.csv, row 1: missing columns 'date', 'open', 'high', 'low', 'volume'",
    ),
    (
        "column twice",
        "date,open,high,low,volume,Close,CLOSE\n",
        "bars.csv, row 1: more than one column could be 'close' ('Close', 'CLOSE') in the header",
    ),
    (
        "non-numeric price",
        HEADER + GOOD + "2021-03-02,385.79,386.83,abc,381.42,1\n",
        "bars.csv, row 3, column 'Low': 'abc' is not a number",
    ),
    (
        "empty price",
        HEADER + "2021-03-01,389.59,,387.32,389.58,1\n",
        "bars.csv, row 2, column 'High': empty field, expected a number",
    ),
    (
        "NaN volume",
        HEADER + GOOD + "2021-03-02,1,2,0.5,1.5,nan\n",
        "bars.csv, row 3, column 'Volume': 'nan' is not a finite number",
    ),
    ("negative volume", HEADER + "2021-03-02,1,2,0.5,1.5,-3\n", "bars.csv, row 2, column 'Volume': '-3' is negative"),
    (
        "volume too large for a double",
        HEADER + "2021-03-02,1,2,0.5,1.5,1e999\n",
        "bars.csv, row 2, column 'Volume': '1e999' is not a finite number",
    ),
    (
        "text volume",
        HEADER + "2021-03-02,1,2,0.5,1.5,many\n",
        "bars.csv, row 2, column 'Volume': 'many' is not a number",
    ),
    (
        "short row",
        HEADER + GOOD + "2021-03-02,1,2,0.5\n",
        "bars.csv, row 3, column 'Close': the row ends before this column",
    ),
    ("empty date", HEADER + ",1,2,0.5,1.5,7\n", "bars.csv, row 2, column 'Date': empty field, expected a date"),
    ("empty file", "", "bars.csv: no header row: the input is empty"),
    ("header only", HEADER, "bars.csv: no bars after the header"),
    ("not UTF-8", None, "bars.csv, row 2: not UTF-8 text"),
]


@pytest.mark.parametrize(("text", "message"), [c[1:] for c in INPUT_ERRORS], ids=[c[0] for c in INPUT_ERRORS])
def test_bad_input_is_one_line_naming_file_row_and_column(run_main, tmp_path, text, message):
    path = tmp_path / "bars.csv"
    if text is None:
        path.write_bytes(HEADER.encode() + b"2021-03-01,1,2,0.5,1.5,\xff\xfe\n")
    else:
        path.write_text(text, encoding="utf-8")
    # Between them the requests read every bar field: a cell is checked only when a request reads it.
    status, out, err = run_main("compute", "bars.csv", "-i", "sma:2", "-i", "avgprice", "-i", "obv", cwd=tmp_path)
    assert status == 2
    assert err.startswith(f"tavrel: error: {message}")
    assert err.count("\n") == 1


PERIOD_RANGE = f"must be a whole number from 1 to {2**64 - 1}"

REQUEST_ERRORS = [
    # Every request of the catalogue, in the help's order (the commonest first).
    (["-i", "foo:3"], f"--indicator foo:3: unknown indicator 'foo' (choose from {', '.join(INDICATORS)})"),
    (["-s", "sma:3"], f"--strategy sma:3: unknown strategy 'sma' (choose from {', '.join(STRATEGIES)})"),
    (["-i", "sharpe"], "--indicator sharpe: sharpe takes 1 parameter, written sharpe:period[,rf]"),
    (["-i", "sma:3,4"], "--indicator sma:3,4: sma takes at most 1 parameter, written sma[:period=30]"),
    (["-i", "macd:12,26,9,1"], "--indicator macd:12,26,9,1: macd takes at most 3 parameters, written"
                               " macd[:fast=12,slow=26,signal=9]"),
    (["-i", "sharpe:20,0,1"], "--indicator sharpe:20,0,1: sharpe takes 1 parameter, written sharpe:period[,rf]"),
    (["-i", "tr:14"], "--indicator tr:14: tr takes no parameters; write just 'tr'"),
    (["-i", "sar:0.02,0.2,1"], "--indicator sar:0.02,0.2,1: sar takes 0 parameters, written sar[:acceleration,maximum]"),
    (["-i", "sma:twenty"], f"--indicator sma:twenty: period {PERIOD_RANGE}, not 'twenty'"),
    (["-i", "sma:2.5"], f"--indicator sma:2.5: period {PERIOD_RANGE}, not '2.5'"),
    (["-i", "sharpe:20,cash"], "--indicator sharpe:20,cash: rf must be a finite decimal number, not 'cash'"),
    (["-i", "sharpe:20,nan"], "--indicator sharpe:20,nan: rf must be a finite decimal number, not 'nan'"),
    (["-i", "sma:3@ "], "--indicator sma:3@ : @ takes the name of a bar field or column, e.g. @high or @adj_close"),
    (["-i", "atr:3@high"], "--indicator atr:3@high: atr reads whole bars, so it takes no @field"),
    (["-i", "sma:3", "-i", "SMA:3"], "--indicator sma:3: asked for twice"),
    # A period's range is said, whatever is out of it.
    (["-i", "sma:0"], f"--indicator sma:0: period {PERIOD_RANGE}, not '0'"),
    (["-i", "macd:0,26,9"], f"--indicator macd:0,26,9: fast {PERIOD_RANGE}, not '0'"),
    (["-i", "rsi:-5"], f"--indicator rsi:-5: period {PERIOD_RANGE}, not '-5'"),
    (["-i", f"std:{2**64}"], f"--indicator std:{2**64}: period {PERIOD_RANGE}, not '{2**64}'"),
    (["-i", "9" * 5000], "--indicator " + "9" * 200 + "... (5,000 characters in all): unknown indicator"),
    (
        ["-i", f"sma:{2**62}"],
        f"--indicator sma:{2**62}: not enough memory for a window of {2**62:,} values (capacity overflow)",
    ),
    # MACD is written fast, slow, signal; the class's order, slow first, is refused.
    (
        ["-i", "macd:26,12,9"],
        "--indicator macd:26,12,9: the fast period (26) must be less than the slow period (12):"
        " MACD is written macd:FAST,SLOW,SIGNAL, e.g. macd:12,26,9",
    ),
    (["-i", "macd:12,12,9"], "--indicator macd:12,12,9: the fast period (12) must be less than the slow period (12)"),
    (["-s", "sma-crossover:30,10"], "--strategy sma-crossover:30,10: Short period must be less than long period."),
    (["-s", "ema-crossover:0,5"], f"--strategy ema-crossover:0,5: short {PERIOD_RANGE}, not '0'"),
]


def test_the_catalogue_lists_the_commonest_requests_first():
    # A class's request that the help's order does not name comes after these.
    commonest = ("sma, ema, rsi, atr, macd, min, max, std, roc, tr, sharpe, ema-first, rsi-mean, atr-ema, macd-first,"
                 " wma, dema, tema, bbands, rstddev, willr, stoch, cci, adx, sar, aroon, obv, ad, mfi, vwap, donchian")
    assert ", ".join(INDICATORS).startswith(commonest)
    assert list(STRATEGIES)[:2] == ["sma-crossover", "ema-crossover"]


@pytest.mark.parametrize(("options", "message"), REQUEST_ERRORS, ids=[" ".join(c[0]) for c in REQUEST_ERRORS])
def test_bad_requests_are_refused_before_reading(run_main, tmp_path, options, message):
    # The input does not exist: a bad request is reported first.
    status, out, err = run_main("compute", tmp_path / "absent.csv", *options, "--out", tmp_path / "out.csv")
    assert (status, out) == (2, "")
    assert err.startswith(f"tavrel: error: {message}") and err.count("\n") == 1
    assert list(tmp_path.iterdir()) == []


USAGE_ERRORS = [
    (["compute", "{csv}"], "give at least one --indicator or --strategy"),
    (["signals", "{csv}", "-i", "sma:3"], "give at least one --strategy"),
    (["compute", "{csv}", "--bogus"], "unrecognized arguments: --bogus"),
    (["compute"], "the following arguments are required: FILE"),
    (["frobnicate"], "invalid choice: 'frobnicate'"),
    (["compute", "{dir}/absent.csv", "-i", "sma:3"], "absent.csv: cannot read it: No such file or directory"),
    (["compute", "{dir}", "-i", "sma:3"], "cannot read it: Is a directory"),
    (
        ["compute", "{csv}", "-i", "sma:3", "-o", "{dir}/no/such/dir/out.csv"],
        "out.csv: cannot write there: No such file or directory",
    ),
    (["sample", "--bars", "-3"], "--bars takes a whole number from 0 to 2083969"),
]


@pytest.mark.parametrize(("argv", "message"), USAGE_ERRORS, ids=[" ".join(c[0]) for c in USAGE_ERRORS])
def test_usage_errors_are_one_line_with_status_2(run_main, bars_csv, argv, message):
    status, _, err = run_main(*(a.format(csv=bars_csv, dir=bars_csv.parent) for a in argv))
    assert status == 2
    assert err.startswith("tavrel: error: ") and message in err
    assert err.count("\n") == 1


def test_errors_never_show_a_traceback(run_tavrel, tmp_path):
    (tmp_path / "bad.csv").write_text(HEADER + GOOD + "2021-03-02,1,2,0.5,x,7\n")
    result = run_tavrel("signals", "bad.csv", "-s", "sma-crossover:2,3", cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr == "tavrel: error: bad.csv, row 3, column 'Close': 'x' is not a number\n"


# ----------------------------------------------------------------- signals


def write_closes(path, closes):
    lines = [f"2024-02-{day + 1:02d},{c},{c},{c},{c},1000" for day, c in enumerate(closes)]
    path.write_text("date,open,high,low,close,volume\n" + "\n".join(lines) + "\n")


def test_signals_per_bar_and_summary(run_main, tmp_path):
    # Short average of 1, long of 2: the relation of the last two closes.
    write_closes(tmp_path / "p.csv", [1, 2, 3, 3, 2, 1, 1, 2, 3])
    status, out, err = run_main("signals", tmp_path / "p.csv", "--strategy", "sma-crossover:1,2")
    assert status == 0
    header, rows = read_csv(out)
    assert header == ["date", "sma_crossover_1_2"]
    # The long average of 2 is warm from the second bar: the first is blank.
    assert column(header, rows, "sma_crossover_1_2") == [
        "",
        "BUY",
        "BUY",
        "HOLD",
        "SELL",
        "SELL",
        "HOLD",
        "BUY",
        "BUY",
    ]
    # The summary goes to standard error, beside the CSV on standard output.
    lines = err.splitlines()
    assert lines[0] == f"{tmp_path / 'p.csv'}: 9 bars from 2024-02-01 to 2024-02-09"
    counts = lines[2].split()
    # BUY, SELL, HOLD, blank, then two crossings: to SELL on the 5th, back to BUY on the 8th.
    assert counts[:6] == ["sma-crossover:1,2", "4", "2", "2", "1", "2"]
    assert " ".join(counts[6:]) == "2024-02-08 to BUY at 2.00"
    assert "2024-02-05  sma-crossover:1,2  SELL  at 2.00" in err


def test_signals_match_the_strategies(run_main, bars_csv):
    status, out, _ = run_main(
        "signals", bars_csv, "-s", "ema-crossover:2,5", "-s", "sma-crossover:3,4@open", "--warmup", "keep"
    )
    assert status == 0
    header, rows = read_csv(out)
    # Signals are unhashable: look them up by comparison.
    names = [(_tavrel.Signal.BUY, "BUY"), (_tavrel.Signal.SELL, "SELL"), (_tavrel.Signal.HOLD, "HOLD")]

    def expected(strategy, prices):
        signals = [strategy.next(p) for p in prices]
        return [next(name for member, name in names if signal == member) for signal in signals]

    assert column(header, rows, "ema_crossover_2_5") == expected(_tavrel.ExponentialMovingAverageCrossover(2, 5), CLOSE)
    assert column(header, rows, "sma_crossover_3_4_open") == expected(_tavrel.SimpleMovingAverageCrossover(3, 4), OPEN)


def test_signals_summary_goes_to_standard_output_with_out(run_main, bars_csv, tmp_path):
    status, out, err = run_main("signals", bars_csv, "-s", "sma-crossover:2,3", "-o", tmp_path / "s.csv")
    assert (status, err) == (0, "")
    assert out.startswith(f"{bars_csv}: 12 bars from 2021-03-01 to 2021-03-16\n")
    assert "sma-crossover:2,3" in out


# ------------------------------------------------------- the demo and sample


def test_demo_runs_on_the_synthetic_series_without_arguments(run_tavrel):
    result = run_tavrel()
    assert (result.returncode, result.stderr) == (0, "")
    lines = result.stdout.splitlines()
    assert "synthetic" in lines[0] and "not market data" in lines[0]
    assert lines[1] == "3,000 daily bars from 2012-01-03 to 2023-07-03, seed 1"
    table = lines[lines.index(next(line for line in lines if line.startswith("date "))) :]
    assert [row.split()[0] for row in table[1:6]] == [
        "2023-06-27",
        "2023-06-28",
        "2023-06-29",
        "2023-06-30",
        "2023-07-03",
    ]
    for strategy in _commands.DEMO_STRATEGIES:
        row = next(line for line in lines if line.startswith(strategy + " "))
        buy, sell, hold, blank = map(int, row.split()[1:5])
        assert buy + sell + hold + blank == 3000
        assert blank == int(strategy.split(",")[1]) - 1
    assert "latest crossings" in lines
    # The same series, the same numbers: the demo is reproducible.
    assert run_tavrel("demo").stdout == result.stdout


def test_sample_writes_the_synthetic_series_as_csv(run_main, tmp_path):
    from tavrel import sample

    status, _, _ = run_main("sample", "--bars", "40", "--seed", "3", "--out", tmp_path / "s.csv")
    assert status == 0
    header, rows = read_csv((tmp_path / "s.csv").read_text())
    assert header == ["date", "open", "high", "low", "close", "volume", "source"]
    assert {row[6] for row in rows} == {"synthetic"}
    expected = list(sample.bars(40, seed=3))
    assert [row[0] for row in rows] == [bar.date.isoformat() for bar in expected]
    assert_same_floats([float(row[4]) for row in rows], [bar.close for bar in expected])
    assert [int(row[5]) for row in rows] == [bar.volume for bar in expected]


def test_sample_output_feeds_compute(run_tavrel, tmp_path):
    from tavrel import sample

    made = run_tavrel("sample", "--bars", "300")
    result = run_tavrel("compute", "-", "-i", "rsi-mean:14", "--warmup", "keep", input=made.stdout)
    assert result.returncode == 0
    header, rows = read_csv(result.stdout)
    closes = [bar.close for bar in sample.bars(300)]
    assert_same_floats(as_floats(column(header, rows, "rsi_mean_14")), fed(_tavrel.RelativeStrengthIndex(14), closes))


# ------------------------------------------------------------------- charts


def is_png(path):
    return path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_plot_draws_a_png_beside_the_csv(run_main, bars_csv, tmp_path):
    pytest.importorskip("matplotlib")
    chart = tmp_path / "chart.png"
    status, out, err = run_main(
        "signals",
        bars_csv,
        "-s",
        "sma-crossover:2,4",
        "-i",
        "rsi:3",
        "-i",
        "macd:3,5,2",
        "-i",
        "tr",
        "-i",
        "sharpe:3",
        "-i",
        "min:3@low",
        "-o",
        tmp_path / "out.csv",
        "--plot",
        chart,
    )
    assert (status, err) == (0, "")
    assert is_png(chart)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["chart.png", "out.csv", "prices.csv"]


def test_demo_plot(run_main, tmp_path):
    pytest.importorskip("matplotlib")
    status, out, _ = run_main("demo", "--bars", "400", "--plot", tmp_path / "demo.png")
    assert status == 0
    assert is_png(tmp_path / "demo.png")
    assert out.splitlines()[-1] == f"chart written to {tmp_path / 'demo.png'}"


def test_plot_without_matplotlib_says_how_to_get_it(run_main, bars_csv, tmp_path, monkeypatch):
    # A None entry in sys.modules makes the import fail, as if not installed.
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    status, out, err = run_main(
        "compute", bars_csv, "-i", "sma:3", "-o", tmp_path / "o.csv", "--plot", tmp_path / "c.png"
    )
    assert (status, out) == (1, "")
    assert err == 'tavrel: error: charts need matplotlib: pip install "tavrel[plot]"\n'
    assert sorted(p.name for p in tmp_path.iterdir()) == ["prices.csv"]


def test_plot_refuses_an_unknown_image_format_before_reading(run_main, tmp_path):
    pytest.importorskip("matplotlib")
    status, _, err = run_main("compute", tmp_path / "absent.csv", "-i", "sma:3", "--plot", tmp_path / "chart.xyz")
    assert status == 2
    assert "cannot tell the chart format from" in err and err.count("\n") == 1


# ----------------------------------------------------------------- progress


class FakeTerminal(io.StringIO):
    def isatty(self):
        return True


class FakeClock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


def test_progress_appears_on_a_terminal_only_after_a_second():
    terminal, clock = FakeTerminal(), FakeClock()
    progress = _report.Progress(terminal, total=1000, clock=clock)
    clock.now += 0.9
    progress.update(5000, 100)
    assert terminal.getvalue() == ""
    clock.now += 0.2
    progress.update(9000, 250)
    assert terminal.getvalue() == "\rtavrel: 9,000 rows (25%), 1 s"
    # Redrawn at most five times a second.
    clock.now += 0.1
    progress.update(9500, 260)
    assert terminal.getvalue().count("\r") == 1
    progress.close()
    assert terminal.getvalue().endswith("\r" + " " * len("tavrel: 9,000 rows (25%), 1 s") + "\r")


def test_progress_stays_silent_off_a_terminal():
    stream, clock = io.StringIO(), FakeClock()
    progress = _report.Progress(stream, clock=clock)
    clock.now += 60
    progress.update(10**6)
    progress.close()
    assert stream.getvalue() == ""


# ----------------------------------------------------- a real price history


SPY = REPOSITORY.parent / "shared" / "data" / "spy_daily.csv"


@pytest.mark.skipif(not SPY.exists(), reason="the shared SPY history is not beside the repository")
def test_a_real_price_history(run_main):
    status, out, err = run_main("compute", SPY, "-i", "atr-ema:14", "-i", "sma:50", "--warmup", "keep")
    assert (status, err) == (0, "")
    header, rows = read_csv(out)
    with open(SPY, newline="") as handle:
        source = list(csv.DictReader(handle))
    assert len(rows) == len(source)
    bars = [
        _tavrel.Bar(float(r["open"]), float(r["high"]), float(r["low"]), float(r["close"]), int(float(r["volume"])))
        for r in source
    ]
    assert_same_floats(as_floats(column(header, rows, "atr_ema_14")), fed(_tavrel.AverageTrueRange(14), bars))
    closes = [float(r["close"]) for r in source]
    assert_same_floats(as_floats(column(header, rows, "sma_50")), fed(_tavrel.SimpleMovingAverage(50), closes))
    assert all(math.isfinite(float(cell)) for cell in column(header, rows, "atr_ema_14"))


def test_help_lists_every_indicator_and_strategy(run_main):
    from tavrel import _catalog

    status, out, _ = run_main("compute", "--help")
    assert status == 0
    for name in [*_catalog.INDICATORS, *_catalog.STRATEGIES]:
        assert f"\n  {name}" in out
