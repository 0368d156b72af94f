"""The command line with Parquet and many symbols: --by, sample --symbols, folders of files, and their safety."""

import csv
import io
import math
import os
import stat
import sys
import threading

import pytest

pytestmark = pytest.mark.skipif(os.name != "posix", reason="links and FIFOs as POSIX has them")

REQUESTS = ["-i", "sma:3", "-i", "macd:3,5,2", "-s", "sma-crossover:2,4"]


def parquet():
    return pytest.importorskip("pyarrow.parquet")


def leftovers(directory):
    return sorted(p.name for p in directory.iterdir() if p.name.endswith(".tmp"))


def csv_rows(text):
    return list(csv.reader(io.StringIO(text)))


def test_each_symbol_of_a_by_run_is_the_single_series_of_its_seed(run_main, tmp_path):
    # Symbol i of `sample --symbols` is the series of seed SEED+i, so --by must give each one's own results.
    status, _, err = run_main("sample", "--bars", 40, "--symbols", 3, "--seed", 5, "--out", tmp_path / "set.csv")
    assert (status, err) == (0, "")
    status, together, err = run_main("compute", tmp_path / "set.csv", "--by", "SYMBOL", *REQUESTS)
    assert (status, err) == (0, "")
    rows = csv_rows(together)
    assert rows[0] == ["date", "SYMBOL", "sma_3", "macd_3_5_2", "macd_3_5_2_signal", "macd_3_5_2_histogram", "sma_crossover_2_4"]
    for number, symbol in enumerate(["S000", "S001", "S002"]):
        run_main("sample", "--bars", 40, "--seed", 5 + number, "--out", tmp_path / "one.csv")
        _, alone, _ = run_main("compute", tmp_path / "one.csv", *REQUESTS)
        assert [[r[0], *r[2:]] for r in rows[1:] if r[1] == symbol] == csv_rows(alone)[1:]


def test_parquet_in_and_out_holds_what_csv_holds(run_main, tmp_path):
    pq = parquet()
    assert run_main("sample", "--bars", 30, "--symbols", 4, "--out", tmp_path / "set.csv")[0] == 0
    assert run_main("sample", "--bars", 30, "--symbols", 4, "--out", tmp_path / "set.parquet", "--files", 2)[0] == 2
    assert run_main("sample", "--bars", 30, "--symbols", 4, "--out", tmp_path / "set.parquet")[0] == 0
    assert pq.read_table(tmp_path / "set.parquet").column("source").to_pylist() == ["synthetic"] * 120
    _, expected, _ = run_main("compute", tmp_path / "set.csv", "--by", "symbol", *REQUESTS)
    status, _, err = run_main("compute", tmp_path / "set.parquet", "--by", "symbol", *REQUESTS, "--out", tmp_path / "r.parquet")
    assert (status, err) == (0, "")
    table = pq.read_table(tmp_path / "r.parquet")
    rows = csv_rows(expected)
    assert table.column_names == rows[0]
    for name, column in zip(rows[0], zip(*rows[1:])):
        values = table.column(name).to_pylist()
        if name == "date":
            # Dates are time stamps, of the days the CSV spells.
            assert [v.isoformat() for v in values] == [f"{day}T00:00:00" for day in column]
            continue
        # Blank cells are nulls; numbers are the same doubles the CSV spells.
        assert [("" if v is None else v if isinstance(v, str) else repr(v)) for v in values] == list(column), name


def test_a_set_too_large_for_one_file_is_refused_before_anything_is_made(run_main, tmp_path):
    # Written date by date, a file keeps all its series going at once: memory must not follow --symbols.
    for symbols in (10_001, 10**13):
        status, _, err = run_main("sample", "--bars", 2, "--symbols", symbols, "--out", tmp_path / "set.csv")
        least = -(-symbols // 10_000)
        assert status == 2 and f"holds at most 10,000 symbols: write {symbols:,} as a folder of at least {least:,} files" in err
    status, _, err = run_main("sample", "--bars", 2, "--symbols", 10**13, "--files", 10**8, "--out", f"{tmp_path / 'set'}/")
    assert status == 2 and "--files 1000000000" in err
    assert list(tmp_path.iterdir()) == []


def test_a_folder_makes_each_files_symbols_as_it_writes_it(run_main, tmp_path, monkeypatch):
    from tavrel.cli import _commands

    monkeypatch.setattr(_commands, "_SAMPLE_SERIES_AT_ONCE", 2)
    assert run_main("sample", "--bars", 3, "--symbols", 3, "--out", tmp_path / "set.csv")[0] == 2
    assert run_main("sample", "--bars", 3, "--symbols", 5, "--files", 3, "--out", f"{tmp_path / 'set'}/")[0] == 0
    monkeypatch.setattr(_commands, "_SAMPLE_SERIES_AT_ONCE", 5)
    _, whole, _ = run_main("sample", "--bars", 3, "--symbols", 5)
    parts = [csv_rows((tmp_path / "set" / f"part-{n}.csv").read_text()) for n in range(3)]
    # The same rows, symbol i still the series of seed SEED+i, grouped by file.
    assert sorted(row for part in parts for row in part[1:]) == sorted(csv_rows(whole)[1:])


def test_a_folder_of_files_is_read_whole_and_written_new(run_main, tmp_path):
    parquet()
    folder = tmp_path / "set.parquet"
    status, _, err = run_main("sample", "--bars", 20, "--symbols", 5, "--files", 2, "--out", f"{folder}/")
    assert (status, err) == (0, "")
    assert sorted(p.name for p in folder.iterdir()) == ["part-0.parquet", "part-1.parquet"]
    _, from_folder, _ = run_main("compute", folder, "--by", "symbol", "-i", "ema:3")
    run_main("sample", "--bars", 20, "--symbols", 5, "--out", tmp_path / "set.csv")
    _, from_file, _ = run_main("compute", tmp_path / "set.csv", "--by", "symbol", "-i", "ema:3")
    assert sorted(csv_rows(from_folder)[1:]) == sorted(csv_rows(from_file)[1:])
    # An empty folder may be filled; one per symbol by default.
    (tmp_path / "empty.csv").mkdir()
    assert run_main("sample", "--bars", 2, "--symbols", 3, "--out", f"{tmp_path / 'empty.csv'}/")[0] == 0
    assert sorted(p.name for p in (tmp_path / "empty.csv").iterdir()) == ["S000.csv", "S001.csv", "S002.csv"]
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize(
    "case, message",
    [
        ("folder with a file", "is a folder with files in it"),
        ("file", "is not a folder"),
        ("link to a folder with a file", "is a folder with files in it"),
    ],
)
def test_a_folder_that_is_not_new_or_empty_is_refused_and_left_alone(run_main, tmp_path, case, message):
    target = tmp_path / "set.csv"
    if case == "file":
        target.write_text("precious\n")
    else:
        real = tmp_path / "real"
        real.mkdir()
        (real / "keep.csv").write_text("precious\n")
        if case.startswith("link"):
            target.symlink_to(real)
        else:
            real.rename(target)
    before = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*"))
    status, out, err = run_main("sample", "--bars", 2, "--symbols", 2, "--out", f"{target}/")
    assert (status, out) == (2, "") and message in err and err.count("\n") == 1
    assert sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*")) == before


def test_a_failed_folder_run_leaves_nothing_behind(run_main, tmp_path, monkeypatch):
    from tavrel import sample

    real = sample.bars

    def failing(count, seed):
        yield from real(count, seed)
        if seed == 2:
            raise OSError(28, "No space left on device")

    monkeypatch.setattr(sample, "bars", failing)
    status, _, err = run_main("sample", "--bars", 5, "--symbols", 3, "--out", f"{tmp_path / 'set.csv'}/")
    assert status == 1 and "No space left on device" in err
    assert list(tmp_path.iterdir()) == []


def by_run(run_main, tmp_path, text, *more):
    path = tmp_path / "many.csv"
    path.write_text(text)
    return run_main("compute", path, "--by", "ticker", "-i", "sma:2", *more)


@pytest.mark.parametrize(
    "text, message",
    [
        ("date,ticker,open,high,low,close,volume\n2024-01-02,A,1,1,1,1,1\n2024-01-01,A,1,1,1,1,1\n", "symbol 'A', row 3: the date '2024-01-01' comes before"),
        ("date,ticker,open,high,low,close,volume\n2024-01-02,A,1,1,1,1,1\n2024-01-02,A,1,1,1,1,1\n", "symbol 'A', row 3: the date '2024-01-02' repeats"),
        ("date,ticker,open,high,low,close,volume\n2024-01-02,A,1,1,1,1,1\n\n2024-01-03,B,1,1,1,1,1\n\"2024-01-01\",A,1,1,1,1,1\n",
         "symbol 'A', row 5: the date '2024-01-01' comes before"),
        ("date,ticker,open,high,low,close,volume\n2024-01-02,A,1,1,1,1,1\n2024-01-02, ,1,1,1,1,1\n", "row 3, column 'ticker': empty field, expected a symbol"),
        ("date,open,high,low,close,volume\n2024-01-02,1,1,1,1,1\n", "missing column 'ticker'"),
        ("date,Ticker,open,high,low,close,volume,TICKER\n", "more than one column could be 'ticker' ('Ticker', 'TICKER')"),
    ],
    ids=["backwards", "repeated", "read row by row", "empty symbol", "no symbol column", "two symbol columns"],
)
def test_by_checks_each_symbols_dates_and_names_the_fault(run_main, tmp_path, text, message):
    status, out, err = by_run(run_main, tmp_path, text)
    assert status == 2 and message in err and err.count("\n") == 1


def test_by_keeps_the_rows_order_and_each_symbols_warm_up(run_main, tmp_path):
    text = "date,ticker,open,high,low,close,volume\n" + "".join(
        f"2024-01-0{day},{symbol},1,1,1,{price},1\n" for day, symbol, price in [(1, "B", 4), (1, "A", 2), (2, "A", 6), (2, "B", 8), (3, "B", 1)]
    )
    status, out, _ = by_run(run_main, tmp_path, text)
    assert status == 0
    assert csv_rows(out) == [
        ["date", "ticker", "sma_2"],
        ["2024-01-01", "B", ""],
        ["2024-01-01", "A", ""],
        ["2024-01-02", "A", "4.0"],
        ["2024-01-02", "B", "6.0"],
        ["2024-01-03", "B", "4.5"],
    ]
    unordered = text.replace("2024-01-03,B", "2023-12-31,B")
    assert by_run(run_main, tmp_path, unordered)[0] == 2
    assert csv_rows(by_run(run_main, tmp_path, unordered, "--unordered")[1])[-1] == ["2023-12-31", "B", "4.5"]


def test_plot_with_by_is_refused(run_main, tmp_path):
    status, _, err = by_run(run_main, tmp_path, "date,ticker,open,high,low,close,volume\n", "--plot", tmp_path / "c.png")
    assert status == 2 and "--plot draws one series" in err


# ------------------------------------------------------------ safety of Parquet outputs


@pytest.fixture
def bars_parquet(run_main, tmp_path):
    parquet()
    path = tmp_path / "bars.parquet"
    assert run_main("sample", "--bars", 30, "--symbols", 2, "--out", path)[0] == 0
    return path


def test_a_replaced_parquet_file_keeps_its_permissions_and_a_hard_link_sees_it(run_main, bars_parquet, tmp_path):
    out = tmp_path / "result.parquet"
    out.write_text("old\n")
    out.chmod(0o640)
    os.link(out, tmp_path / "other.parquet")
    status, _, err = run_main("compute", bars_parquet, "--by", "symbol", "-i", "sma:3", "--out", out)
    assert (status, err) == (0, "")
    assert stat.S_IMODE(out.stat().st_mode) == 0o640
    assert (tmp_path / "other.parquet").read_bytes() == out.read_bytes() and out.read_bytes()[:4] == b"PAR1"
    assert leftovers(tmp_path) == []


def test_parquet_written_to_a_fifo_goes_straight_down_it(run_main, bars_parquet, tmp_path):
    fifo = tmp_path / "pipe.parquet"
    os.mkfifo(fifo)
    received = []

    def read():
        with open(fifo, "rb") as reader:
            received.append(reader.read())

    reader = threading.Thread(target=read)
    reader.start()
    status, _, err = run_main("compute", bars_parquet, "--by", "symbol", "-i", "sma:3", "--out", fifo)
    reader.join(timeout=60)
    assert (status, err) == (0, "")
    assert parquet().read_table(io.BytesIO(received[0])).num_rows == 60
    assert stat.S_ISFIFO(fifo.lstat().st_mode)


@pytest.mark.parametrize("how", ["same path", "symbolic link"])
def test_a_parquet_input_is_never_its_own_output(run_main, bars_parquet, tmp_path, how):
    out = bars_parquet
    if how == "symbolic link":
        out = tmp_path / "link.parquet"
        out.symlink_to(bars_parquet)
    before = bars_parquet.read_bytes()
    status, _, err = run_main("compute", bars_parquet, "--by", "symbol", "-i", "sma:3", "--out", out)
    assert status == 2 and "is the input file" in err
    assert bars_parquet.read_bytes() == before


def test_a_bad_parquet_value_is_named_by_row_and_column(run_main, tmp_path):
    pq = parquet()
    import pyarrow as pa

    table = pa.table({"Date": ["2024-01-01", "2024-01-02"], "open": [1.0, 1.0], "high": [1.0, 1.0], "low": [1.0, 1.0], "close": [1.0, math.nan], "volume": [1, 1]})
    pq.write_table(table, tmp_path / "bad.parquet")
    status, _, err = run_main("compute", tmp_path / "bad.parquet", "-i", "sma:2")
    assert status == 2 and "bad.parquet, row 2, column 'close': nan, expected a finite price" in err
    status, out, _ = run_main("compute", tmp_path / "bad.parquet", "-i", "sma:2", "--missing", "skip")
    assert (status, out) == (0, "date,sma_2\n2024-01-01,\n")


@pytest.mark.parametrize("command", [["sample", "--out", "x.parquet"], ["compute", "in.parquet", "-i", "sma:2"], ["compute", "in.csv", "-i", "sma:2", "--out", "x.parquet"]])
def test_without_pyarrow_parquet_is_a_one_line_hint_and_no_file(run_main, tmp_path, monkeypatch, command):
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    (tmp_path / "in.csv").write_text("date,open,high,low,close,volume\n2024-01-01,1,1,1,1,1\n")
    before = sorted(p.name for p in tmp_path.iterdir())
    status, _, err = run_main(*command, cwd=tmp_path)
    assert (status, err) == (1, "tavrel: error: reading or writing Parquet needs pyarrow: pip install 'tavrel[parquet]'\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def bars_table(dates, closes, price_type="float64", date_type="string"):
    import pyarrow as pa

    prices = pa.array(closes, getattr(pa, price_type)())
    dates = pa.array(dates, date_type if isinstance(date_type, pa.DataType) else getattr(pa, date_type)())
    return pa.table({"date": dates, "open": prices, "high": prices, "low": prices, "close": prices, "volume": [1] * len(closes)})


def test_each_file_of_a_folder_is_read_with_its_own_types(run_main, tmp_path):
    # Read with the first file's float32, the second file's float64 prices would lose their last bits.
    pq = parquet()
    folder = tmp_path / "bars.parquet"
    folder.mkdir()
    pq.write_table(bars_table(["2024-01-08", "2024-01-09"], [1.5, 0.1], "float32"), folder / "a.parquet")
    pq.write_table(bars_table(["2024-01-10", "2024-01-11"], [0.1, 123456789.123]), folder / "b.parquet")
    status, out, err = run_main("compute", folder, "-i", "max:1")
    assert (status, err) == (0, "")
    assert csv_rows(out)[1:] == [
        ["2024-01-08", "1.5"],
        ["2024-01-09", repr(float(__import__("numpy").float32(0.1)))],
        ["2024-01-10", "0.1"],
        ["2024-01-11", "123456789.123"],
    ]


@pytest.mark.parametrize(
    "unit, zone",
    [("ns", None), ("us", "America/New_York"), ("s", "UTC")],
    ids=["nanoseconds", "new-york", "utc-seconds"],
)
def test_time_stamp_dates_are_ordered_as_the_instants_they_are(run_main, tmp_path, unit, zone):
    import datetime

    pq = parquet()
    import pyarrow as pa

    kind = pa.timestamp(unit, tz=zone)
    times = [datetime.datetime(2024, 1, 8, 9, 30, tzinfo=datetime.timezone.utc) + datetime.timedelta(minutes=m) for m in (0, 1, 2, 1)]
    pq.write_table(bars_table(times[:3], [1.0, 2.0, 3.0], date_type=kind), tmp_path / "good.parquet")
    status, out, err = run_main("compute", tmp_path / "good.parquet", "-i", "max:1")
    assert (status, err) == (0, "") and [row[1] for row in csv_rows(out)[1:]] == ["1.0", "2.0", "3.0"]
    pq.write_table(bars_table(times, [1.0, 2.0, 3.0, 4.0], date_type=kind), tmp_path / "bad.parquet")
    status, _, err = run_main("compute", tmp_path / "bad.parquet", "-i", "max:1")
    assert status == 2 and "bad.parquet, row 4, column 'date': the date '2024-01-08 " in err and "comes before the previous row's" in err


def test_symbols_in_the_signals_summary_show_control_characters_escaped(run_main, tmp_path):
    path = tmp_path / "many.csv"
    closes = [1, 3, 1, 3, 1, 3]
    path.write_text("date,ticker,open,high,low,close,volume\n" + "".join(f"2024-01-0{day + 1},\x1b[31mA\x07,1,1,1,{close},1\n" for day, close in enumerate(closes)))
    status, out, err = run_main("signals", path, "--by", "ticker", "-s", "sma-crossover:1,2", "--out", tmp_path / "s.csv")
    assert (status, err) == (0, "")
    assert "\\x1b[31mA\\x07 sma-crossover:1,2" in out and "\x1b" not in out and "\x07" not in out
