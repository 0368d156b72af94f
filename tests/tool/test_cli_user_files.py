"""The files users have: only the columns a run reads are needed, named as the file names them."""

import csv
import io

import pytest
from exact import assert_same_floats

import tavrel

CLOSES = [10.0, 11.5, 11.0, 12.25, 13.0]


def write_table(tmp_path, file_format, header, rows, name="bars"):
    """A file of `rows` under `header`, as CSV or Parquet (cells as given: text in CSV, numbers where they are)."""
    if file_format == "csv":
        path = tmp_path / f"{name}.csv"
        with open(path, "w", newline="") as stream:
            csv.writer(stream).writerows([header, *rows])
        return path
    pa = pytest.importorskip("pyarrow")
    pq = pytest.importorskip("pyarrow.parquet")
    path = tmp_path / f"{name}.parquet"
    pq.write_table(pa.table([list(column) for column in zip(*rows)], names=header), path)
    return path


def output_columns(out):
    header, *rows = list(csv.reader(io.StringIO(out)))
    return {name: [row[i] for row in rows] for i, name in enumerate(header)}


def floats(cells):
    return [float(cell) if cell else float("nan") for cell in cells]


# A file with no volume (FX, an index), or with some columns only: what each request needs.
NEEDED = [
    ("close only, sma", ["date", "close"], ["-i", "sma:2"], None),
    ("no volume, atr", ["date", "high", "low", "close"], ["-i", "atr:2"], None),
    ("no volume, a strategy", ["date", "close"], ["-s", "sma-crossover:1,2"], None),
    ("open only, sma of the open", ["date", "open"], ["-i", "sma:2@open"], None),
    ("no volume, obv", ["date", "open", "high", "low", "close"], ["-i", "obv"], "missing column 'volume'"),
    ("no high, atr", ["date", "low", "close", "volume"], ["-i", "atr:2"], "missing column 'high'"),
    ("no close, a strategy of the open", ["date", "open"], ["-s", "sma-crossover:1,2@open"], "missing column 'close'"),
]


@pytest.mark.parametrize("file_format", ["csv", "parquet"])
@pytest.mark.parametrize(("header", "arguments", "refusal"), [c[1:] for c in NEEDED], ids=[c[0] for c in NEEDED])
def test_only_the_columns_a_run_reads_are_needed(run_main, tmp_path, file_format, header, arguments, refusal):
    rows = [[f"2024-01-0{day + 1}", *([c] * (len(header) - 1))] for day, c in enumerate(CLOSES)]
    path = write_table(tmp_path, file_format, header, rows)
    status, out, err = run_main("compute", path, *arguments, "--warmup", "keep")
    if refusal is not None:
        assert status == 2 and refusal in err and err.count("\n") == 1
        return
    assert (status, err) == (0, "")
    name = [c for c in output_columns(out) if c != "date"][0]
    if arguments[0] == "-i":
        # The values are those of the class fed the columns it reads.
        request = tavrel._requests.parse(arguments[1])
        target = request.build()
        expected = tavrel.feed(target, **{f: CLOSES for f in request.reads(target)}) if request.kind.feed == "bar" \
            else tavrel.feed(target, CLOSES)
        assert_same_floats(floats(output_columns(out)[name]), list(expected))


def test_a_column_no_request_reads_is_not_looked_at(run_main, tmp_path):
    rows = [[f"2024-01-0{day + 1}", c, "n/a"] for day, c in enumerate(CLOSES)]
    path = write_table(tmp_path, "csv", ["date", "close", "volume"], rows)
    status, out, err = run_main("compute", path, "-i", "max:1")
    assert (status, err) == (0, "")
    assert_same_floats(floats(output_columns(out)["max_1"]), CLOSES)


# A file's own names for its columns: the date as time or timestamp, a price column, an adjusted close.
NAMED = [
    ("time as the date", ["time", "close"], [], "sma:2", [1]),
    ("timestamp as the date", ["Timestamp", "Close"], [], "sma:2", [1]),
    ("price as the close", ["date", "Price"], [], "sma:2", [1]),
    ("the close named by --column", ["date", "close", "Adj Close"], ["--column", "close=Adj Close"], "sma:2", [2]),
    ("the date named by --column", ["when", "day", "close"], ["--column", "DATE=when"], "sma:2", [2]),
    ("a request of another column", ["date", "close", "Adj Close"], [], "sma:2@adj_close", [2]),
    ("a request of it as written", ["date", "close", "Adj Close"], [], "sma:2@Adj Close", [2]),
    ("two fields from one column", ["date", "Mid"], ["--column", "high=Mid", "--column", "low=Mid",
                                                     "--column", "close=mid"], "atr:2", [1, 1, 1]),
]


@pytest.mark.parametrize("file_format", ["csv", "parquet"])
@pytest.mark.parametrize(("header", "options", "request_text", "sources"), [c[1:] for c in NAMED],
                         ids=[c[0] for c in NAMED])
def test_columns_are_read_under_the_names_files_give_them(run_main, tmp_path, file_format, header, options,
                                                          request_text, sources):
    # Each column holds its own values, so that reading the wrong one shows.
    rows = [[f"2024-01-0{day + 1}", *(c + 100 * i for i in range(len(header) - 1))] for day, c in enumerate(CLOSES)]
    path = write_table(tmp_path, file_format, header, rows)
    status, out, err = run_main("compute", path, "-i", request_text, *options, "--warmup", "keep")
    assert (status, err) == (0, "")
    columns = output_columns(out)
    assert columns["date"] == [row[0] for row in rows]
    request = tavrel._requests.parse(request_text)
    target = request.build()
    read = [[row[source] for row in rows] for source in sources]
    if request.kind.feed == "bar":
        expected = tavrel.feed(target, **dict(zip(request.reads(target), read)))
    else:
        expected = tavrel.feed(target, read[0])
    assert_same_floats(floats(columns[request.columns[0]]), list(expected))


REFUSED_NAMES = [
    ("an absent column for a field", ["date", "close"], ["--column", "close=Last"], "sma:2",
     "missing column 'Last' (for close)"),
    ("an absent column for a request", ["date", "close"], [], "sma:2@bid", "missing column 'bid'"),
    ("no date of any name", ["day", "close"], [], "sma:2", "missing column 'date' (the file has: day, close;"),
    ("two columns for one name", ["date", "close", "Adj Close", "ADJ CLOSE"], [], "sma:2@adj_close",
     "more than one column could be 'adj_close' ('Adj Close', 'ADJ CLOSE')"),
    ("a field no request reads", ["date", "close"], ["--column", "volume=v"], "sma:2",
     "--column volume: no request reads it (they read close)"),
    ("no name", ["date", "close"], ["--column", "close="], "sma:2", "close=: write FIELD=NAME"),
]


@pytest.mark.parametrize(("header", "options", "request_text", "message"), [c[1:] for c in REFUSED_NAMES],
                         ids=[c[0] for c in REFUSED_NAMES])
def test_a_column_that_cannot_be_found_is_named(run_main, tmp_path, header, options, request_text, message):
    rows = [[f"2024-01-0{day + 1}", *([c] * (len(header) - 1))] for day, c in enumerate(CLOSES)]
    path = write_table(tmp_path, "csv", header, rows)
    status, out, err = run_main("compute", path, "-i", request_text, *options)
    assert status == 2 and message in err and err.count("\n") == 1


def test_compute_reads_another_column_as_the_tool_does():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"close": CLOSES, "Adj Close": [c / 2 for c in CLOSES]})
    result = tavrel.compute(frame, ["sma:2@adj_close"])
    expected = tavrel.feed(tavrel.SimpleMovingAverage(2), [c / 2 for c in CLOSES])
    assert_same_floats(list(result["sma_2_adj_close"]), list(expected))


def delimited(delimiter, header, rows):
    return "".join(delimiter.join(map(str, line)) + "\n" for line in [header, *rows])


DELIMITED = [
    ("comma", ",", []),
    ("semicolon", ";", []),
    ("tab", "\t", []),
    ("semicolon set", ";", ["--delimiter", ";"]),
    ("tab set by name", "\t", ["--delimiter", "tab"]),
    ("pipe set", "|", ["--delimiter", "|"]),
]


@pytest.mark.parametrize("quoted", [False, True], ids=["plain", "quoted"])
@pytest.mark.parametrize(("delimiter", "options"), [c[1:] for c in DELIMITED], ids=[c[0] for c in DELIMITED])
def test_the_delimiter_is_found_from_the_header_or_set(run_main, tmp_path, delimiter, options, quoted):
    # Quoted cells are read row by row, plain ones a block at a time: both ways see the delimiter.
    rows = [[f'"2024-01-0{day + 1}"' if quoted else f"2024-01-0{day + 1}", c, c + 1, c - 1, c, 100]
            for day, c in enumerate(CLOSES)]
    path = tmp_path / "bars.csv"
    path.write_text(delimited(delimiter, ["Date", "Open", "High", "Low", "Close", "Volume"], rows))
    status, out, err = run_main("compute", path, "-i", "sma:2", "-i", "atr:2", *options, "--warmup", "keep")
    assert (status, err) == (0, "")
    columns = output_columns(out)
    assert_same_floats(floats(columns["sma_2"]), list(tavrel.feed(tavrel.SimpleMovingAverage(2), CLOSES)))
    atr = tavrel.feed(tavrel.WilderAverageTrueRange(2), high=[c + 1 for c in CLOSES], low=[c - 1 for c in CLOSES],
                      close=CLOSES)
    assert_same_floats(floats(columns["atr_2"]), list(atr))


WRONG_DELIMITER = [
    ("a decimal comma in a semicolon file", "Date;Close\n2024-01-02;10,5\n", [],
     "row 2, column 'Close': '10,5' is not a number"),
    ("a semicolon file read as comma", "Date;Close\n2024-01-02;10.5\n", ["--delimiter", ","],
     "the header is one cell: are its cells separated by ';'? (--delimiter sets it)"),
    ("no such delimiter", "Date,Close\n2024-01-02,10.5\n", ["--delimiter", "ab"],
     "ab: give one character such as ';', or tab"),
]


@pytest.mark.parametrize(("text", "options", "message"), [c[1:] for c in WRONG_DELIMITER],
                         ids=[c[0] for c in WRONG_DELIMITER])
def test_a_wrong_delimiter_is_said(run_main, tmp_path, text, options, message):
    path = tmp_path / "bars.csv"
    path.write_text(text)
    status, _, err = run_main("compute", path, "-i", "sma:1", *options)
    assert status == 2 and message in err and err.count("\n") == 1


def test_a_parquet_input_takes_no_delimiter(run_main, tmp_path):
    path = write_table(tmp_path, "parquet", ["date", "close"], [["2024-01-02", 1.0]])
    status, _, err = run_main("compute", path, "-i", "sma:1", "--delimiter", ";")
    assert status == 2 and "--delimiter is for CSV input" in err


def compressors():
    import bz2
    import gzip
    import lzma

    found = {".gz": gzip.compress, ".bz2": bz2.compress, ".xz": lzma.compress}
    try:
        import zstandard
    except ImportError:
        pass
    else:
        found[".zst"] = zstandard.ZstdCompressor().compress
    return found


def decompress(extension, data):
    import bz2
    import gzip
    import lzma

    if extension == ".zst":
        import zstandard

        return zstandard.ZstdDecompressor().decompressobj().decompress(data)
    return {".gz": gzip.decompress, ".bz2": bz2.decompress, ".xz": lzma.decompress}[extension](data)


EXTENSIONS = [".gz", ".bz2", ".xz", ".zst"]


def needs(extension):
    if extension not in compressors():
        pytest.skip("the zstandard module is not installed")


@pytest.mark.parametrize("extension", EXTENSIONS)
def test_compressed_files_are_read_and_written_by_their_extension(run_main, bars_csv, tmp_path, extension):
    needs(extension)
    # Many compressed blocks' worth of rows (their dates repeat: --unordered), so that reading runs
    # across many of the decompressor's reads.
    header, *rows = bars_csv.read_text().splitlines(keepends=True)
    text = (header + "".join(rows) * 4000).encode()
    source = tmp_path / "plain.csv"
    source.write_bytes(text)
    packed = tmp_path / f"bars.csv{extension}"
    packed.write_bytes(compressors()[extension](text))
    expected = run_main("compute", source, "-i", "sma:3", "--unordered")
    assert expected[0] == 0
    assert run_main("compute", packed, "-i", "sma:3", "--unordered") == expected
    out = tmp_path / f"out.csv{extension}"
    assert run_main("compute", packed, "-i", "sma:3", "--unordered", "-o", out)[0] == 0
    assert decompress(extension, out.read_bytes()).decode() == expected[1]


BROKEN = [("truncated", lambda data: data[: len(data) // 2]), ("not compressed", lambda data: b"date,close\n1,2\n" * 50)]


@pytest.mark.parametrize("extension", EXTENSIONS)
@pytest.mark.parametrize(("damage"), [c[1] for c in BROKEN], ids=[c[0] for c in BROKEN])
def test_a_broken_compressed_file_is_named_and_leaves_no_output(run_main, bars_csv, tmp_path, extension, damage):
    needs(extension)
    packed = tmp_path / f"bars.csv{extension}"
    packed.write_bytes(damage(compressors()[extension](bars_csv.read_bytes() * 3)))
    out = tmp_path / "out.csv"
    out.write_text("earlier result\n")
    status, _, err = run_main("compute", packed, "-i", "sma:3", "--unordered", "-o", out)
    assert status == 2 and err.startswith(f"tavrel: error: {packed}: cannot read it") and err.count("\n") == 1
    assert out.read_text() == "earlier result\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([packed.name, "out.csv", "prices.csv"])


@pytest.mark.parametrize("where", ["input", "output"])
def test_zstandard_without_its_module_is_a_clear_message(run_main, bars_csv, tmp_path, monkeypatch, where):
    import sys

    monkeypatch.setitem(sys.modules, "zstandard", None)
    packed = tmp_path / "bars.csv.zst"
    packed.write_bytes(b"")
    arguments = [packed] if where == "input" else [bars_csv, "-o", tmp_path / "out.csv.zst"]
    status, out, err = run_main("compute", *arguments, "-i", "sma:3")
    assert (status, out) == (1, "")
    assert err == "tavrel: error: reading or writing .zst files needs the zstandard module: pip install zstandard\n"


SORTS = [
    # (dates as the file has them, with each row's close, the note, the dates in the output)
    ("newest first", ["2024-01-05", "2024-01-04", "2024-01-03", "2024-01-02"], "4 rows put in date order, 4 rows moved"),
    ("one row out of place", ["2024-01-02", "2024-01-04", "2024-01-03", "2024-01-05"],
     "4 rows put in date order, 2 rows moved"),
    ("already in order", ["2024-01-02", "2024-01-03"], "2 rows put in date order, 0 rows moved"),
    ("one row", ["2024-01-02"], "1 row put in date order, 0 rows moved"),
    ("times", ["2024-01-02 10:00", "2024-01-02 09:30"], "2 rows put in date order, 2 rows moved"),
]


@pytest.mark.parametrize("file_format", ["csv", "parquet"])
@pytest.mark.parametrize(("dates", "note"), [c[1:] for c in SORTS], ids=[c[0] for c in SORTS])
def test_sort_puts_the_rows_in_date_order_and_says_so(run_main, tmp_path, file_format, dates, note):
    closes = [float(10 + i) for i in range(len(dates))]
    path = write_table(tmp_path, file_format, ["date", "close"], [[d, c] for d, c in zip(dates, closes)])
    status, out, err = run_main("compute", path, "-i", "sma:2", "--sort", "--warmup", "keep")
    assert (status, err) == (0, f"tavrel: --sort: {note}\n")
    in_order = sorted(zip(dates, closes))
    columns = output_columns(out)
    assert columns["date"] == [d for d, _ in in_order]
    expected = tavrel.feed(tavrel.SimpleMovingAverage(2), [c for _, c in in_order])
    assert_same_floats(floats(columns["sma_2"]), list(expected))


def test_sort_is_stable_and_unordered_keeps_its_meaning(run_main, tmp_path):
    rows = [["2024-01-03", 1.0], ["2024-01-02", 2.0], ["2024-01-03", 3.0], ["2024-01-02", 4.0]]
    path = write_table(tmp_path, "csv", ["date", "close"], rows)
    status, _, err = run_main("compute", path, "-i", "max:1", "--sort")
    # Sorted, the rows of one date still repeat it: refused as any repeat is.
    assert status == 2 and "the date '2024-01-02' repeats the previous row's" in err
    status, out, err = run_main("compute", path, "-i", "max:1", "--sort", "--unordered")
    assert (status, err) == (0, "tavrel: --sort: 4 rows put in date order, 4 rows moved\n")
    assert output_columns(out)["max_1"] == ["2.0", "4.0", "1.0", "3.0"]
    # --unordered alone takes the rows as they come.
    status, out, _ = run_main("compute", path, "-i", "max:1", "--unordered")
    assert output_columns(out)["max_1"] == ["1.0", "2.0", "3.0", "4.0"]


def test_sort_of_many_symbols_orders_each_symbol(run_main, tmp_path):
    rows = [["2024-01-03", "A", 3.0], ["2024-01-03", "B", 30.0], ["2024-01-02", "B", 20.0], ["2024-01-02", "A", 2.0]]
    path = write_table(tmp_path, "csv", ["date", "symbol", "close"], rows)
    status, out, err = run_main("compute", path, "-i", "sma:2", "--by", "symbol", "--sort")
    assert (status, err) == (0, "tavrel: --sort: 4 rows put in date order, 4 rows moved\n")
    table = list(csv.reader(io.StringIO(out)))
    assert table[1:] == [["2024-01-02", "B", ""], ["2024-01-02", "A", ""], ["2024-01-03", "A", "2.5"],
                         ["2024-01-03", "B", "25.0"]]


@pytest.mark.parametrize(("dates", "message"), [
    (["2024-01-03", "03/01/2024"], "row 3: cannot tell the order of the date '03/01/2024'"),
    (["2024-01-03", "1700000000"], "row 3: the date '1700000000' is not written like the first one, '2024-01-03'"),
], ids=["not a date", "mixed"])
def test_dates_that_cannot_be_sorted_are_named(run_main, tmp_path, dates, message):
    path = write_table(tmp_path, "csv", ["date", "close"], [[d, 1.0] for d in dates])
    status, _, err = run_main("compute", path, "-i", "sma:2", "--sort")
    assert status == 2 and message in err and err.count("\n") == 1


@pytest.mark.parametrize("out_format", ["csv", "parquet"])
@pytest.mark.parametrize("file_format", ["csv", "parquet"])
def test_keep_writes_the_input_columns_beside_the_results(run_main, tmp_path, file_format, out_format):
    if out_format == "parquet":
        pq = pytest.importorskip("pyarrow.parquet")
    header = ["Date", "Symbol", "Close", "Note"]
    closes = [10.5, 11.25, 12.125]
    rows = [[f"2024-01-0{day + 1}", "EUR", c, 'a, "quoted" note' if day == 1 else ""] for day, c in enumerate(closes)]
    path = write_table(tmp_path, file_format, header, rows)
    out = tmp_path / f"out.{out_format}"
    status, _, err = run_main("compute", path, "-i", "sma:2", "--keep", "--warmup", "keep", "-o", out)
    assert (status, err) == (0, "")
    if out_format == "csv":
        table = list(csv.reader(io.StringIO(out.read_text())))
    else:
        read = pq.read_table(out).to_pylist()
        table = [list(read[0])] + [[row["date"].date().isoformat(), *list(row.values())[1:]] for row in read]
    assert table[0] == ["date", "Symbol", "Close", "Note", "sma_2"]
    assert [row[:4] for row in table[1:]] == [[r[0], r[1], repr(r[2]), r[3]] for r in rows]
    expected = tavrel.feed(tavrel.SimpleMovingAverage(2), closes)
    assert_same_floats([float(row[4]) for row in table[1:]], list(expected))


def test_keep_refuses_an_input_column_named_as_a_result(run_main, tmp_path):
    path = write_table(tmp_path, "csv", ["date", "close", "sma_2"], [["2024-01-02", 1.0, 5.0]])
    status, out, err = run_main("compute", path, "-i", "sma:2", "--keep")
    assert (status, out) == (2, "")
    assert "--keep: the input has a column 'sma_2', as the results do" in err


# Faults found before any row is read: standard output stays empty.
EARLY_FAULTS = [
    ("missing column", "date,high\n2024-01-02,1\n"),
    ("a column twice", "date,Close,CLOSE\n2024-01-02,1,1\n"),
    ("header only", "date,close\n"),
    ("empty", ""),
]


@pytest.mark.parametrize("text", [c[1] for c in EARLY_FAULTS], ids=[c[0] for c in EARLY_FAULTS])
def test_an_input_refused_before_its_rows_writes_nothing_to_standard_output(run_main, tmp_path, text):
    path = tmp_path / "bars.csv"
    path.write_text(text)
    status, out, err = run_main("compute", path, "-i", "sma:2")
    assert (status, out) == (2, "")
    assert err.startswith("tavrel: error: ") and err.count("\n") == 1


def many_rows(count):
    return "".join(f"{2000 + i // 300}-{1 + i // 25 % 12:02d}-{1 + i % 25:02d},{i}\n" for i in range(count))


# Faults found after rows have gone to standard output: its last line says the result is cut short.
LATE_FAULTS = [
    ("bad cell", "2024-01-02,1\n2024-01-03,x\n", 3, "column 'close': 'x' is not a number", 2),
    ("backwards", "2024-01-03,1\n2024-01-02,2\n", 3, "column 'date': the date '2024-01-02' comes before", 2),
    ("bad cell blocks later", many_rows(3000) * 20 + "2099-01-01,x\n", 60002, "column 'close': 'x' is not a number",
     None),
]


@pytest.mark.parametrize(("rows", "row", "fault", "lines"), [c[1:] for c in LATE_FAULTS], ids=[c[0] for c in LATE_FAULTS])
def test_an_input_refused_after_its_first_rows_marks_standard_output_incomplete(run_main, tmp_path, rows, row, fault,
                                                                               lines):
    path = tmp_path / "bars.csv"
    path.write_text("date,close\n" + rows)
    arguments = ["--unordered"] if lines is None else []
    status, out, err = run_main("compute", path, "-i", "sma:2", *arguments)
    assert status == 2 and err.startswith(f"tavrel: error: {path}, row {row}, {fault}") and err.count("\n") == 1
    written = out.splitlines()
    assert written[0] == "date,sma_2" and (lines is None or len(written) == lines + 1)
    assert written[-1] == f"# tavrel: incomplete, the input stopped at an error: {err[len('tavrel: error: '):-1]}"


def test_an_out_file_is_never_left_incomplete(run_main, tmp_path):
    path = tmp_path / "bars.csv"
    path.write_text("date,close\n2024-01-02,1\n2024-01-03,x\n")
    status, _, _ = run_main("compute", path, "-i", "sma:2", "-o", tmp_path / "out.csv")
    assert status == 2 and sorted(p.name for p in tmp_path.iterdir()) == ["bars.csv"]


PARQUET_DATES = [
    ("dates", ["2024-01-02", "2024-01-03"], "timestamp[us]", ["2024-01-02T00:00:00", "2024-01-03T00:00:00"]),
    ("times", ["2024-01-02 09:30", "2024-01-02 09:31:15.250"], "timestamp[us]",
     ["2024-01-02T09:30:00", "2024-01-02T09:31:15.250000"]),
    ("times with zones", ["2024-01-02T09:30+01:00", "2024-01-02T09:00Z"], "timestamp[us, tz=UTC]",
     ["2024-01-02T08:30:00+00:00", "2024-01-02T09:00:00+00:00"]),
    ("numbers stay text", ["1700000000", "1700000060"], "string", ["1700000000", "1700000060"]),
]


@pytest.mark.parametrize("file_format", ["csv", "parquet"])
@pytest.mark.parametrize(("dates", "kind", "instants"), [c[1:] for c in PARQUET_DATES], ids=[c[0] for c in PARQUET_DATES])
def test_parquet_output_writes_dates_as_time_stamps(run_main, tmp_path, file_format, dates, kind, instants):
    pq = pytest.importorskip("pyarrow.parquet")
    path = write_table(tmp_path, file_format, ["date", "close"], [[d, 1.0] for d in dates])
    out = tmp_path / "out.parquet"
    status, _, err = run_main("compute", path, "-i", "sma:1", "-o", out)
    assert (status, err) == (0, "")
    column = pq.read_table(out).column("date")
    assert str(column.type) == kind
    values = column.to_pylist()
    assert [v.isoformat() if kind != "string" else v for v in values] == instants


def test_parquet_timestamps_read_back_as_the_same_instants(run_main, tmp_path):
    pa = pytest.importorskip("pyarrow")
    pq = pytest.importorskip("pyarrow.parquet")
    import datetime

    stamps = [datetime.datetime(1999, 11, 1), datetime.datetime(1999, 11, 2, 0, 0, 0, 1)]
    path = tmp_path / "bars.parquet"
    pq.write_table(pa.table({"date": pa.array(stamps, pa.timestamp("us")), "close": [1.0, 2.0]}), path)
    out = tmp_path / "out.parquet"
    assert run_main("compute", path, "-i", "sma:1", "-o", out)[0] == 0
    assert pq.read_table(out).column("date").to_pylist() == stamps


@pytest.mark.parametrize(("bars", "said"), [(1, "1 bar"), (2, "2 bars")])
def test_counts_agree_in_number(run_main, tmp_path, bars, said):
    path = write_table(tmp_path, "csv", ["date", "close"], [[f"2024-01-0{day + 1}", 1.0] for day in range(bars)])
    status, out, err = run_main("signals", path, "-s", "sma-crossover:1,2")
    assert status == 0
    assert f"{path}: {said} from 2024-01-01 to 2024-01-0{bars}\n" in err
    status, out, _ = run_main("demo", "--bars", bars)
    assert status == 0 and f"{said.replace('bar', 'daily bar')} from " in out
    assert f"indicators, last {said} (" in out


def test_the_help_counts_a_blank_row_as_one_row(run_main):
    status, out, _ = run_main("compute", "--help")
    assert status == 0 and "[blank: 1 row]" in out and "[blank: 1 rows]" not in out
