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
