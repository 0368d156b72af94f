"""The tool finds its CSV header's and Parquet file's columns by the library's one rule."""

import csv
import io

import pytest
from column_cases import HIGH_CASE_IDS, HIGH_CASES, high_value


def bars_of(names):
    """The columns of a file of one bar, with the candidates for high (position i holding its value)."""
    columns = {"date": ["2024-01-02"], "open": [1.0]}
    columns.update({f"\0{i}": [high_value(i)] for i in range(len(names))})
    columns.update({"low": [0.0], "close": [1.0], "volume": [5]})
    header = [names[int(name[1:])] if name.startswith("\0") else name for name in columns]
    return header, [list(row) for row in zip(*columns.values())]


def write(tmp_path, file_format, header, rows):
    if file_format == "csv":
        path = tmp_path / "bars.csv"
        with open(path, "w", newline="") as stream:
            csv.writer(stream).writerows([header, *rows])
    else:
        pa = pytest.importorskip("pyarrow")
        pq = pytest.importorskip("pyarrow.parquet")
        path = tmp_path / "bars.parquet"
        pq.write_table(pa.table(list(map(list, zip(*rows))), names=header), path)
    return path


@pytest.mark.parametrize("file_format", ["csv", "parquet"])
@pytest.mark.parametrize("names, found", HIGH_CASES, ids=HIGH_CASE_IDS)
def test_the_tool_finds_a_column_as_the_library_does(run_main, tmp_path, file_format, names, found):
    header, rows = bars_of(names)
    path = write(tmp_path, file_format, header, rows)
    status, out, err = run_main("compute", path, "-i", "max:1@high")
    if isinstance(found, int):
        assert (status, err) == (0, "")
        table = list(csv.reader(io.StringIO(out)))
        assert table[0] == ["date", "max_1_high"] and float(table[1][1]) == high_value(found)
    else:
        assert status == 2 and err.count("\n") == 1
        if file_format == "parquet" and len(set(names)) < len(names):
            # pyarrow refuses a file with a name twice before its columns are looked for.
            assert "duplicate field names" in err
        else:
            assert (found if found is not None else "missing column 'high'") in err


@pytest.mark.parametrize("file_format", ["csv", "parquet"])
@pytest.mark.parametrize("by", ["close", "CLOSE"])
def test_the_symbol_column_is_never_a_bar_column(run_main, tmp_path, file_format, by):
    header, rows = bars_of(["high"])
    path = write(tmp_path, file_format, header, rows)
    status, _, err = run_main("compute", path, "--by", by, "-i", "sma:1")
    assert (status, err) == (2, f"tavrel: error: {path}{', row 1' * (file_format == 'csv')}: the symbol column cannot be the 'close' column\n")


@pytest.mark.parametrize("file_format", ["csv", "parquet"])
def test_a_column_read_beside_the_bar_fields_is_found_by_the_rule_or_named_as_missing(run_main, tmp_path,
                                                                                     file_format):
    import tavrel

    closes, periods = [10.0, 11.0, 13.0, 12.0, 15.0, 14.0], [2.0, 3.9, 1.0, 1e300, -4.0, 2.5]
    header = ["date", "open", "high", "low", "close", "volume"]
    rows = [[f"2024-01-0{day + 1}", c, c, c, c, 5] for day, c in enumerate(closes)]
    path = write(tmp_path, file_format, header, rows)
    status, out, err = run_main("compute", path, "-i", "mavp:2,3")
    assert status == 2
    assert err.startswith("tavrel: error: ") and "missing column 'period'" in err
    path = write(tmp_path, file_format, [*header, "Period"], [[*row, p] for row, p in zip(rows, periods)])
    status, out, err = run_main("compute", path, "-i", "mavp:2,3", "--warmup", "keep")
    assert (status, err) == (0, "")
    written = [float(row[1]) if row[1] else float("nan") for row in list(csv.reader(io.StringIO(out)))[1:]]
    expected = tavrel.feed(tavrel.VariablePeriodMovingAverage(2, 3), close=closes, period=periods)
    assert [x.hex() for x in written] == [float(x).hex() for x in expected]
