"""Volumes on the command line: whole or fractional, each read as float() reads it, in CSV and Parquet alike."""

import csv
import decimal
import io
import math

import _tavrel
import pytest
from exact import assert_same_floats, bits

from tavrel import _requests, sample

HEADER = "date,open,high,low,close,volume\n"
# What a request of the volume reads back: the volume itself, and the volume classes with the
# Bar classes, which never see it.
REQUESTS = ["obv", "ad", "mfi:3", "vwap", "stoch:3,2,2", "tr", "atr:3", "max:1@volume"]


def options(requests):
    return [argument for text in requests for argument in ("-i", text)]


def columns(text, names=None):
    """The CSV output's columns (all but the date, or those of `names`) as lists of floats, by name."""
    header, *rows = csv.reader(io.StringIO(text))
    wanted = names or [name for name in header if name != "date"]
    return {name: [float(row[i]) for row in rows] for i, name in enumerate(header) if name in wanted}


def write_parquet(path, table_columns, volume_type=None):
    pa = pytest.importorskip("pyarrow")
    pq = pytest.importorskip("pyarrow.parquet")
    types = {"date": pa.string(), "volume": volume_type or pa.float64()}
    pq.write_table(pa.table({name: pa.array(values, types.get(name, pa.float64())) for name, values in table_columns.items()}), path)
    return path


def stepped(rows, text):
    """Each column of the request over `rows` (open, high, low, close, volume floats), stepped with next()."""
    request = _requests.parse(text)
    target = request.build()
    fields = request.reads(target)
    results = []
    for open_, high, low, close, volume in rows:
        bar = {"open": open_, "high": high, "low": low, "close": close, "volume": volume}
        if isinstance(target, (_tavrel.TrueRange, _tavrel.AverageTrueRange)):
            value = target.next(_tavrel.Bar(open_, high, low, close, 0))
        else:
            value = target.next(*(bar[name] for name in fields))
        results.append(value if isinstance(value, tuple) else (value,))
    return dict(zip(request.columns, map(list, zip(*results))))


# ------------------------------------------------------------------ cells

# A volume cell and what it reads as: a float, or the fault the row is refused for.
VOLUME_CELLS = [
    ("fraction", "0.125", 0.125),
    ("exponent form", "2.5e-3", 2.5e-3),
    ("capital exponent", "1E+2", 100.0),
    ("whole, written as a float", "4006500.0", 4006500.0),
    ("blanks around it", " 7.5\t", 7.5),
    ("hard to round", "0.1000000000000000055511151231257827", float("0.1000000000000000055511151231257827")),
    ("whole, beyond 2**53", "9007199254740993", float(9007199254740993)),
    ("whole, beyond 2**64", "18446744073709551617", float(2**64 + 1)),
    ("huge", "1.7976931348623157e308", 1.7976931348623157e308),
    ("smallest subnormal", "5e-324", 5e-324),
    ("negative zero", "-0", 0.0),
    ("negative zero, fractional", "-0.0e5", 0.0),
    ("negative, too small for a double", "-1e-400", 0.0),
    ("negative", "-0.5", "is negative; a volume cannot be"),
    ("negative whole", "-3", "is negative; a volume cannot be"),
    ("nan", "nan", "is not a finite number; a volume must be one"),
    ("infinity", "-inf", "is not a finite number; a volume must be one"),
    ("too large for a double", "1e999", "is not a finite number; a volume must be one"),
    ("empty", "", "empty field, expected a number"),
    ("digit separator", "1_000.5", "is not a number"),
]


def row_text(cell):
    return f"2024-01-03,1,2,0.5,1.5,{cell}\n"


@pytest.mark.parametrize(("cell", "outcome"), [c[1:] for c in VOLUME_CELLS], ids=[c[0] for c in VOLUME_CELLS])
@pytest.mark.parametrize("layout", ["alone", "among whole rows"])
def test_a_csv_volume_cell_is_read_as_float_reads_it_or_refused(run_main, tmp_path, cell, outcome, layout):
    # Among plain rows the block parser sees the cell first; alone it is read row by row.
    before = [f"2024-01-0{day},1,2,0.5,1.5,{day}\n" for day in (1, 2)] if layout != "alone" else []
    path = tmp_path / "bars.csv"
    path.write_text(HEADER + "".join(before) + row_text(cell))
    status, out, err = run_main("compute", path, *options(["max:1@volume", "obv"]), "--warmup", "keep")
    if isinstance(outcome, float):
        assert (status, err) == (0, "")
        read = columns(out)
        assert bits(read["max_1_volume"][-1]) == bits(outcome)
        if not before:
            assert bits(read["obv"][0]) == bits(outcome)
        return
    shown = cell.strip(" \t")
    expected = outcome if not shown else f"'{shown}' {outcome}"
    assert status == 2
    assert err == f"tavrel: error: {path}, row {len(before) + 2}, column 'volume': {expected}\n"


@pytest.mark.parametrize(
    ("cell", "outcome"),
    [c[1:] for c in VOLUME_CELLS if c[0] != "digit separator"],
    ids=[c[0] for c in VOLUME_CELLS if c[0] != "digit separator"],
)
def test_a_parquet_volume_is_the_double_it_holds_or_refused(run_main, tmp_path, cell, outcome):
    value = float(cell) if cell else None
    path = write_parquet(
        tmp_path / "bars.parquet",
        {"date": ["2024-01-02", "2024-01-03"], **{n: [1.0, 1.0] for n in ("open", "high", "low", "close")}, "volume": [2.0, value]},
    )
    status, out, err = run_main("compute", path, "-i", "max:1@volume", "--warmup", "keep")
    if isinstance(outcome, float):
        assert (status, err) == (0, "")
        assert bits(columns(out)["max_1_volume"][-1]) == bits(outcome)
        return
    expected = outcome if value is None else f"{value!r} {outcome}"
    assert status == 2
    assert err == f"tavrel: error: {path}, row 2, column 'volume': {expected}\n"


@pytest.mark.parametrize(
    ("type_name", "volumes"),
    [
        ("int64", [0, 7, 2**53 + 1, 2**53 + 3, 2**63 - 1]),
        ("uint64", [2**64 - 1, 2**63 + 1025]),
        # Decimals whose double Arrow's own cast misses by one unit in the last place.
        ("decimal128(20, 3)", ["7217.284", "957996381587.690", "790902.352", "0.001"]),
    ],
)
def test_parquet_integer_and_decimal_volumes_are_read_to_the_nearest_double(run_main, tmp_path, type_name, volumes):
    pa = pytest.importorskip("pyarrow")
    kind = pa.decimal128(20, 3) if type_name.startswith("decimal") else getattr(pa, type_name)()
    cells = [decimal.Decimal(v) for v in volumes] if type_name.startswith("decimal") else volumes
    count = len(volumes)
    path = write_parquet(
        tmp_path / "bars.parquet",
        {"date": [f"2024-01-0{day + 1}" for day in range(count)], **{n: [1.0] * count for n in ("open", "high", "low", "close")}, "volume": cells},
        volume_type=kind,
    )
    status, out, err = run_main("compute", path, "-i", "max:1@volume", "--warmup", "keep")
    assert (status, err) == (0, "")
    assert_same_floats(columns(out)["max_1_volume"], [float(v) for v in volumes])


# ------------------------------------------------------------------ results


def fractional_bars(count=40):
    """Bars with fractional volumes of every size, some whole, one zero."""
    rows = []
    for number in range(count):
        close = 100.0 + (number * 37 % 11) / 4
        volume = [0.125, 2.5e-3, 1234.5678, 3.0, 0.0, 1e20 / 3][number % 6] * (1 + number)
        rows.append((close - 0.5, close + 1.25, close - 1.5, close, volume))
    return rows


def test_volume_results_from_csv_and_parquet_are_next_fed_the_same_floats(run_main, tmp_path):
    rows = fractional_bars()
    dates = [f"2024-{1 + n // 28:02d}-{1 + n % 28:02d}" for n in range(len(rows))]
    # repr writes each float as the shortest text float() reads back as it.
    lines = [f"{date},{','.join(map(repr, row))}\n" for date, row in zip(dates, rows)]
    (tmp_path / "bars.csv").write_text(HEADER + "".join(lines))
    names = ("open", "high", "low", "close", "volume")
    write_parquet(tmp_path / "bars.parquet", {"date": dates, **dict(zip(names, map(list, zip(*rows))))})
    expected = {name: values for text in REQUESTS for name, values in stepped(rows, text).items()}
    outputs = []
    for name in ("bars.csv", "bars.parquet"):
        status, out, err = run_main("compute", tmp_path / name, *options(REQUESTS), "--warmup", "keep")
        assert (status, err) == (0, "")
        outputs.append(out)
        read = columns(out)
        assert list(read) == list(expected)
        for column, values in expected.items():
            assert_same_floats(read[column], values)
    assert outputs[0] == outputs[1]
    status, out, _ = run_main("signals", tmp_path / "bars.csv", "-s", "sma-crossover:2,5", *options(["obv", "vwap"]), "--warmup", "keep")
    assert status == 0
    read = columns(out, ["obv", "vwap"])
    assert_same_floats(read["obv"], expected["obv"])
    assert_same_floats(read["vwap"], expected["vwap"])


def test_the_sample_series_reads_back_from_csv_and_parquet_to_the_bit(run_main, tmp_path):
    pytest.importorskip("pyarrow")
    bars = list(sample.bars(60, seed=4))
    assert all(isinstance(bar.volume, int) for bar in bars)
    rows = [(bar.open, bar.high, bar.low, bar.close, float(bar.volume)) for bar in bars]
    expected = {name: values for text in REQUESTS for name, values in stepped(rows, text).items()}
    outputs = []
    for name in ("s.csv", "s.parquet"):
        assert run_main("sample", "--bars", 60, "--seed", 4, "--out", tmp_path / name)[0] == 0
        status, out, err = run_main("compute", tmp_path / name, *options(REQUESTS), "--warmup", "keep")
        assert (status, err) == (0, "")
        outputs.append(out)
    assert outputs[0] == outputs[1]
    read = columns(outputs[0])
    for column, values in expected.items():
        assert_same_floats(read[column], values)
    assert not any(math.isnan(v) for v in read["vwap"])
