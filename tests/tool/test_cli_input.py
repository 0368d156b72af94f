"""What the command line makes of its input: bad data is refused, never hidden, and said plainly."""

import csv
import io
import math

import _tavrel
import pytest
from exact import assert_same_floats, bits
from classes import OWN_FIELDS
from package_support import BARS_CSV, REPOSITORY, bars_rows

from tavrel import _catalog, _requests
from tavrel.cli import _commands, _engine

HEADER = "Date,Open,High,Low,Close,Volume\n"
ROWS = bars_rows()
CLOSE = [r[4] for r in ROWS]


def read_csv(text):
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], rows[1:]


def column(text, name):
    header, rows = read_csv(text)
    return [row[header.index(name)] for row in rows]


def write(tmp_path, text):
    path = tmp_path / "bars.csv"
    path.write_text(text, encoding="utf-8")
    return path


def bars_with(row_text, at=3):
    """BARS_CSV's first rows with ``row_text`` (a date and five cells) as row ``at``."""
    lines = BARS_CSV.splitlines(keepends=True)
    return "".join(lines[: at - 1]) + f"{at - 2},{row_text}\n" + "".join(lines[at:])


# ------------------------------------------------------- missing prices

# Requests that read every bar field between them: a cell is checked only when a request reads it.
EVERY_FIELD = ("-i", "avgprice", "-i", "obv")


MISSING = [
    ("nan", "2021-03-02,389.82,390.07,386.00,nan,79595300", "'Close': 'nan' is not a finite number"),
    ("inf", "2021-03-02,389.82,inf,386.00,386.54,79595300", "'High': 'inf' is not a finite number"),
    ("-Infinity", "2021-03-02,389.82,390.07,-Infinity,386.54,79595300", "'Low': '-Infinity' is not a finite number"),
    ("1e999", "2021-03-02,1e999,390.07,386.00,386.54,79595300", "'Open': '1e999' is not a finite number"),
    ("empty", "2021-03-02,389.82,390.07,386.00, ,79595300", "'Close': empty field, expected a number"),
]


@pytest.mark.parametrize(("row_text", "message"), [c[1:] for c in MISSING], ids=[c[0] for c in MISSING])
def test_a_missing_or_non_finite_price_is_an_error_by_default(run_main, tmp_path, row_text, message):
    path = write(tmp_path, bars_with(row_text))
    status, out, err = run_main("compute", path, "-i", "sma:2", *EVERY_FIELD)
    assert status == 2
    assert err.startswith(f"tavrel: error: {path}, row 3, column {message} (--missing skip drops the row")
    assert err.count("\n") == 1


@pytest.mark.parametrize(("row_text", "message"), [c[1:] for c in MISSING], ids=[c[0] for c in MISSING])
def test_missing_skip_drops_the_row(run_main, tmp_path, row_text, message):
    path = write(tmp_path, bars_with(row_text))
    status, out, err = run_main("compute", path, "-i", "sma:2", *EVERY_FIELD, "--missing", "skip", "--warmup", "keep")
    assert (status, err) == (0, "")
    kept = ROWS[:1] + ROWS[2:]
    assert column(out, "date") == [r[0] for r in kept]
    sma = _tavrel.SimpleMovingAverage(2)
    assert_same_floats([float(c) for c in column(out, "sma_2")], [sma.next(r[4]) for r in kept])


def test_missing_keep_feeds_the_value_as_it_is(run_main, tmp_path):
    path = write(tmp_path, bars_with("2021-03-02,389.82,390.07,386.00,,79595300"))
    status, out, err = run_main("compute", path, "-i", "sma:2", "-i", "max:3", "--missing", "keep", "--warmup", "keep")
    assert (status, err) == (0, "")
    closes = [CLOSE[0], float("nan"), *CLOSE[2:]]
    for name, indicator in (("sma_2", _tavrel.SimpleMovingAverage(2)), ("max_3", _tavrel.Maximum(3))):
        assert_same_floats([float(c) for c in column(out, name)], [indicator.next(x) for x in closes])


# ---------------------------------------------------------- date order


def dated(*dates):
    return HEADER + "".join(f"{date},1,2,0.5,1.5,7\n" for date in dates)


ORDER_FAULTS = [
    ("backwards", ["2024-01-03", "2024-01-04", "2024-01-02", "2024-01-01"], 4, "'2024-01-02' comes before"),
    ("repeated", ["2024-01-03", "2024-01-04", "2024-01-04"], 4, "'2024-01-04' repeats the previous row's"),
    ("times", ["2024-01-03 09:30", "2024-01-03 09:31", "2024-01-03 09:30:30"], 4, "comes before"),
    ("time zones", ["2024-01-03T10:00+01:00", "2024-01-03T08:30Z"], 3, "comes before"),
    ("numbers", ["1700000000", "1700000060", "1699999999.5"], 4, "comes before"),
    ("mixed", ["2024-01-03", "1700000000"], 3, "'1700000000' is not written like the first one, '2024-01-03'"),
    ("no order", ["03/01/2024", "04/01/2024"], 2, "cannot tell the order of the date '03/01/2024'"),
    ("impossible", ["2024-01-03", "2024-02-30"], 3, "cannot tell the order of the date '2024-02-30'"),
]


@pytest.mark.parametrize(("dates", "row", "message"), [c[1:] for c in ORDER_FAULTS], ids=[c[0] for c in ORDER_FAULTS])
def test_dates_must_run_forward_unless_unordered(run_main, tmp_path, dates, row, message):
    path = write(tmp_path, dated(*dates))
    status, _, err = run_main("compute", path, "-i", "sma:2")
    assert status == 2
    assert err.startswith(f"tavrel: error: {path}, row {row}, column 'Date': ") and message in err
    assert err.rstrip().endswith("--unordered accepts the rows as they are)")
    # A date that goes back is mended by sorting the rows; the message says how.
    assert ("--sort puts the rows in date order" in err) == ("comes before" in message)
    status, out, err = run_main("compute", path, "-i", "sma:2", "--unordered")
    assert (status, err) == (0, "")
    assert column(out, "date") == dates


@pytest.mark.parametrize(
    "dates",
    [
        ["2024-01-03", "2024-01-04", "2024-02-01"],
        ["2024-01-03T09:30", "2024-01-03T09:31:00.500", "2024-01-03 09:32"],
        ["2024-01-03T10:00+01:00", "2024-01-03T09:30:01Z"],
        ["20240103", "20240104", "20240105"],
    ],
    ids=["days", "times", "zones", "numbers"],
)
def test_forward_dates_are_accepted(run_main, tmp_path, dates):
    status, out, err = run_main("compute", write(tmp_path, dated(*dates)), "-i", "sma:2")
    assert (status, err) == (0, "")
    assert column(out, "date") == dates


# ------------------------------------------------------------- numbers


NOT_NUMBERS = [
    ("digit separator", "1_000", "Close", "'1_000' is not a number"),
    ("Arabic-Indic digits", "\u0661\u0660\u0660", "Close", "'\u0661\u0660\u0660' is not a number"),
    ("full-width digits", "\uff11\uff12", "Close", "'\uff11\uff12' is not a number"),
    ("hexadecimal", "0x10", "Close", "'0x10' is not a number"),
    ("volume with separator", "1_000", "Volume", "'1_000' is not a number"),
    ("volume in other digits", "\u0661\u0660", "Volume", "'\u0661\u0660' is not a number"),
]


@pytest.mark.parametrize(("cell", "name", "message"), [c[1:] for c in NOT_NUMBERS], ids=[c[0] for c in NOT_NUMBERS])
def test_cells_take_plain_decimal_numbers_only(run_main, tmp_path, cell, name, message):
    cells = {"Close": "1.5", "Volume": "7", name: cell}
    path = write(tmp_path, HEADER + f"2024-01-03,1,2,0.5,{cells['Close']},{cells['Volume']}\n")
    status, _, err = run_main("compute", path, "-i", "sma:2", *EVERY_FIELD)
    assert status == 2
    assert f"row 2, column '{name}': {message}" in err


@pytest.mark.parametrize(
    "arguments",
    [
        ["compute", "{csv}", "-i", "sma:1_0"],
        ["compute", "{csv}", "-i", "sma:\u0661\u0660"],
        ["compute", "{csv}", "-i", "sharpe:5,1_0"],
        ["compute", "{csv}", "-i", "sharpe:5,\u0660.1"],
        ["sample", "--bars", "1_0"],
        ["sample", "--seed", "\u0661"],
        ["demo", "--bars", "0x10"],
    ],
    ids=lambda a: " ".join(a[-2:]),
)
def test_the_command_line_takes_plain_decimal_numbers_only(run_main, bars_csv, arguments):
    status, out, err = run_main(*(a.format(csv=bars_csv) for a in arguments))
    assert (status, out) == (2, "")
    assert err.startswith("tavrel: error: ") and err.count("\n") == 1


def test_plain_numbers_in_every_spelling_read_back_exactly(run_main, tmp_path):
    spellings = ["10", "+10.0", "1e1", "10.", "0.1e2", " 10\t"]
    path = write(tmp_path, HEADER + "".join(f"2024-01-{i + 1:02d},1,2,0.5,{s},7\n" for i, s in enumerate(spellings)))
    status, out, _ = run_main("compute", path, "-i", "max:1", "--warmup", "keep")
    assert status == 0
    assert column(out, "max_1") == ["10.0"] * len(spellings)


# ----------------------------------------------------- what errors echo


def test_a_huge_header_is_echoed_bounded_and_escaped(run_main, tmp_path):
    header = ",".join(f"\x1b[31mcol{i}" for i in range(20000))
    path = write(tmp_path, header + "\n1,2\n")
    status, _, err = run_main("compute", path, "-i", "sma:2")
    assert status == 2
    assert "missing columns 'date', 'close'" in err
    assert "\x1b" not in err and "\\x1b[31mcol0" in err
    assert len(err) < 600 and err.count("\n") == 1


@pytest.mark.parametrize(
    ("cell", "shown"),
    [
        ("x\x1b[2J", "'x\\x1b[2J'"),
        ("a\u202eb", "'a\\u202eb'"),
        ("x" + "9" * 10000, "'x" + "9" * 199 + "... (10,001 characters in all)'"),
    ],
    ids=["terminal escape", "bidirectional override", "long"],
)
def test_a_bad_cell_is_echoed_bounded_and_escaped(run_main, tmp_path, cell, shown):
    path = write(tmp_path, HEADER + f'2024-01-03,1,2,0.5,"{cell}",7\n')
    status, _, err = run_main("compute", path, "-i", "sma:2")
    assert status == 2
    assert f"{shown} is not a number" in err
    assert err[:-1].isprintable()
    assert len(err) < 600


def test_an_unterminated_quote_is_reported_where_its_record_starts(run_main, tmp_path):
    text = HEADER + "2024-01-02,1,2,0.5,1.5,7\n" + '2024-01-03,1,2,"0.5,1.5,7\n' + "2024-01-04,1,2,0.5,1.5,7\n" * 5
    status, _, err = run_main("compute", write(tmp_path, text), "-i", "sma:2")
    assert status == 2
    assert err == f"tavrel: error: {tmp_path / 'bars.csv'}, row 3: a quoted field starts in this row and is never closed\n"


def test_a_record_over_several_lines_is_known_by_its_first_line(run_main, tmp_path):
    text = HEADER + "2024-01-02,1,2,0.5,1.5,7\n" + '"2024-01-03",1,2,"0\n.5",1.5,7\n'
    status, _, err = run_main("compute", write(tmp_path, text), "-i", "sma:2", *EVERY_FIELD)
    assert status == 2
    assert "row 3, column 'Low': '0\\n.5' is not a number" in err


def test_a_window_too_large_for_memory_says_so(run_tavrel, bars_csv):
    # Run apart, in case the system hands out the memory after all.
    result = run_tavrel("compute", bars_csv, "-i", f"sma:{2**58}")
    assert result.returncode == 2
    assert result.stderr == (
        f"tavrel: error: --indicator sma:{2**58}: not enough memory for a window of {2**58:,} values (out of memory)\n"
    )


def test_running_out_of_memory_later_is_a_message_too(run_main, bars_csv, monkeypatch):
    def exhausted(self, row):
        raise MemoryError

    monkeypatch.setattr(_engine.Engine, "step", exhausted)
    status, _, err = run_main("compute", bars_csv, "-i", "sma:2")
    assert (status, err) == (1, "tavrel: error: not enough memory to go on\n")


# --------------------------------------------------------------- warm-up


# Request, blank rows at the start: the number each kind's warm-up gives for these periods.
WARMUPS = [
    ("sma:3", 2),
    ("ema:4", 3),
    ("ema-first:4", 3),
    ("min:3@low", 2),
    ("std:5", 4),
    ("rsi:4", 4),
    ("rsi-mean:4", 4),
    ("roc:2", 2),
    ("tr", 0),
    ("atr:3", 3),
    ("atr-ema:3", 2),
    ("macd:3,5,2", 5),
    ("macd-first:3,5,2", 5),
    ("sharpe:4", 4),
    ("sma-crossover:2,5", 4),
    ("ema-crossover:2,4", 3),
]


@pytest.mark.parametrize(("request_text", "blank"), WARMUPS, ids=[c[0] for c in WARMUPS])
def test_outputs_are_blank_until_warm_unless_kept(run_main, bars_csv, request_text, blank):
    option = "-s" if "crossover" in request_text else "-i"
    status, warm, _ = run_main("compute", bars_csv, option, request_text)
    assert status == 0
    status, kept, _ = run_main("compute", bars_csv, option, request_text, "--warmup", "keep")
    assert status == 0
    header, warm_rows = read_csv(warm)
    _, kept_rows = read_csv(kept)
    for position in range(1, len(header)):
        cells = [row[position] for row in warm_rows]
        assert cells[:blank] == [""] * blank
        assert cells[blank:] == [row[position] for row in kept_rows][blank:]
        assert "" not in cells[blank:]


def test_every_kind_has_its_warmup_in_the_guide():
    guide = (REPOSITORY / "docs" / "guide.md").read_text(encoding="utf-8")
    for kind in [*_catalog.INDICATORS.values(), *_catalog.STRATEGIES.values()]:
        form = kind.name + (":" + ",".join(kind.parameters) if kind.parameters else "")
        # Written with its parameters, or as the help writes it, with their defaults.
        starts = (f"| `{form}`", f"| `{form}[", f"| `{_requests.form(kind)}`")
        row = next((line for line in guide.splitlines() if line.startswith(starts)), None)
        assert row is not None, f"no row of the guide's requests table for {kind.name}"
        assert row.rstrip(" |").endswith(f"| {kind.warmup} |") or f"| {kind.warmup} |" in row, row


# --------------------------------------------------------------- charts


def chart_of(run_main, tmp_path, closes, *requests):
    """The chart the tool draws for ``closes``, built as `compute --plot` builds it."""
    lines = [f"{day},{c},{c},{c},{c},1000" for day, c in enumerate(closes, 1)]
    path = write(tmp_path, "date,open,high,low,close,volume\n" + "\n".join(lines) + "\n")
    return chart_of_file(run_main, tmp_path, path, *requests)


def chart_of_file(run_main, tmp_path, path, *requests, render=True):
    """The chart that `compute --plot` draws for the bars in ``path``, and the CSV it writes;
    without ``render``, the chart is kept but not drawn (an empty image is written)."""
    captured = {}
    from tavrel import plot

    original = plot.draw

    def keep(target, chart, image_format=None):
        captured["chart"] = chart
        if render:
            original(target, chart, image_format)

    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(plot, "draw", keep)
        status, out, err = run_main("compute", path, *requests, "--plot", tmp_path / "chart.png")
    assert (status, err) == (0, "")
    return captured["chart"], out


def test_the_macd_histogram_is_drawn_as_areas_not_one_bar_per_row(run_main, tmp_path):
    pytest.importorskip("matplotlib")
    from tavrel import plot

    closes = [100 + (i % 37) - (i % 11) * 0.5 for i in range(5000)]
    chart, _ = chart_of(run_main, tmp_path, closes, "-i", "macd:12,26,9")
    figure = plot._figure(chart)
    macd_axes = figure.axes[1]
    assert len(macd_axes.patches) == 0
    assert len(macd_axes.collections) <= 2


KINDS = [*_catalog.INDICATORS.values(), *_catalog.STRATEGIES.values()]


def request_of(kind):
    """A request of ``kind`` with small rising periods, so that a fast or short one is below the slow or long."""
    return kind.name + (":" + ",".join(str(2 + i) for i in range(len(kind.parameters))) if kind.parameters else "")


def with_own_columns(tmp_path, path, request):
    """The bars of ``path``, with the columns the request reads beside the bar fields (a period
    per bar), each made from the close as the tests make it."""
    own = request.own_columns()
    if not own:
        return path
    rows = list(csv.reader(io.StringIO(path.read_text())))
    close = [name.lower() for name in rows[0]].index("close")
    made = [[*row, *(repr(OWN_FIELDS[name](float(row[close]))) for name in own)] for row in rows[1:]]
    return write(tmp_path, "\n".join(",".join(row) for row in [[*rows[0], *own], *made]) + "\n")


def drawn(axes, label, kinds):
    """The artists of ``axes`` labelled ``label`` among those of the given matplotlib classes."""
    return [a for a in (*axes.lines, *axes.collections) if isinstance(a, kinds) and a.get_label() == label]


@pytest.mark.parametrize("kind", KINDS, ids=[kind.name for kind in KINDS])
def test_every_request_kind_is_drawn_whole_where_and_as_its_kind_says(run_main, bars_csv, tmp_path, kind):
    pytest.importorskip("matplotlib")
    from matplotlib.collections import PathCollection, PolyCollection
    from matplotlib.lines import Line2D
    from tavrel import plot

    text = request_of(kind)
    request = _requests.parse(text)
    option = "-s" if kind.strategy else "-i"
    # A kind still warming up after the fixture's bars draws nothing: it is given bars enough.
    bars = bars_csv
    if request.warmup >= len(bars_csv.read_text().splitlines()) - 1:
        lines = [f"{day},{c},{c + 1},{c - 1},{c},1000" for day, c in enumerate(100 + (i % 13) * 0.5 for i in range(100))]
        bars = write(tmp_path, "date,open,high,low,close,volume\n" + "\n".join(lines) + "\n")
    # Rendering is the same for every kind, and slow: the next test renders them all at once.
    bars = with_own_columns(tmp_path, bars, request)
    chart, out = chart_of_file(run_main, tmp_path, bars, option, text, "--warmup", "keep", render=False)
    figure = plot._figure(chart)
    if kind.strategy:
        assert [m.label for m in chart.marks] == [text] and not chart.panes
        return
    lines = chart.overlays if kind.pane == "price" else [line for pane in chart.panes for line in pane.lines]
    series = [values for line in lines for values in (line.values, line.lower) if values is not None]
    # Every output it draws is drawn, each from its own column; those after `drawn` (a trend's sign beside its
    # stop) only go to the columns.
    shown = request.columns[: kind.drawn or None]
    assert len(series) == len(shown)
    for name in shown:
        written = [float(cell) if cell else math.nan for cell in column(out, name)]
        assert any(list(map(bits, values)) == list(map(bits, written)) for values in series), name
    if kind.pane == "price":
        assert not chart.panes
        axes = figure.axes[0]
    else:
        (pane,) = chart.panes
        assert pane.title.startswith(kind.pane_title) and kind.pane_title
        assert (pane.levels, pane.limits) == (kind.levels, kind.limits)
        axes = figure.axes[1]
        low, high = axes.get_ylim()
        if kind.limits is not None:
            assert low < kind.limits[0] < kind.limits[1] < high
        flat = {line.get_ydata()[0] for line in axes.lines if len(set(line.get_ydata())) == 1}
        assert set(kind.levels) <= flat
    expected = {
        "dots": [(text, PathCollection)],
        "band": [(text, PolyCollection)],
        "histogram": [(f"{text} histogram", PolyCollection)],
    }.get(kind.style, [(f"{text} {suffix.strip('_').replace('_', ' ')}".rstrip(), Line2D) for suffix in kind.outputs])
    for label, artist in expected:
        assert drawn(axes, label, artist), label


def test_kinds_sharing_a_pane_describe_it_alike():
    # The first request drawn in a pane sets its label, levels and limits.
    panes = {}
    for kind in KINDS:
        if kind.pane != "price":
            panes.setdefault(kind.pane, set()).add((kind.pane_title, kind.levels, kind.limits))
    assert {pane: len(ways) for pane, ways in panes.items()} == dict.fromkeys(panes, 1)


def test_every_drawing_style_renders(run_main, bars_csv, tmp_path):
    pytest.importorskip("matplotlib")
    # One kind of each style, and a strategy's markers: an image of every kind at once takes long.
    first = {}
    for kind in KINDS:
        first.setdefault("markers" if kind.strategy else kind.style, kind)
    requests = [word for kind in first.values() for word in ("-s" if kind.strategy else "-i", request_of(kind))]
    chart, _ = chart_of_file(run_main, tmp_path, bars_csv, *requests)
    assert (tmp_path / "chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert {line.style for line in chart.overlays} | {line.style for p in chart.panes for line in p.lines} >= {
        "dots",
        "band",
        "bars",
        "faint",
        "line",
    }


@pytest.mark.parametrize("command", ["compute", "signals"])
@pytest.mark.parametrize(
    ("where", "error"), [("draw", RuntimeError("no room for the legend")), ("build_chart", KeyError("sma"))]
)
def test_a_chart_that_cannot_be_drawn_still_leaves_the_out_file(
    run_main, bars_csv, tmp_path, monkeypatch, command, where, error
):
    pytest.importorskip("matplotlib")
    from tavrel import plot

    requests = ("-s", "sma-crossover:2,3", "-i", "sma:3")
    status, _, err = run_main(command, bars_csv, *requests, "-o", tmp_path / "expected.csv")
    assert (status, err) == (0, "")

    def fail(*arguments, **keywords):
        raise error

    monkeypatch.setattr(plot if where == "draw" else _commands, where, fail)
    chart = tmp_path / "chart.png"
    status, out, err = run_main(command, bars_csv, *requests, "-o", tmp_path / "out.csv", "--plot", chart)
    assert status == 1
    reason = f"{type(error).__name__}: {error}"
    assert err == f"tavrel: error: {chart}: cannot draw the chart ({reason}); nothing is written there\n"
    assert (tmp_path / "out.csv").read_bytes() == (tmp_path / "expected.csv").read_bytes()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["expected.csv", "out.csv", "prices.csv"]
    if command == "signals":
        assert "sma-crossover:2,3" in out


def test_a_demo_chart_that_cannot_be_drawn_still_shows_the_demo(run_main, tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    from tavrel import plot

    def fail(*arguments, **keywords):
        raise RuntimeError("no room for the legend")

    monkeypatch.setattr(plot, "draw", fail)
    status, out, err = run_main("demo", "--bars", "300", "--plot", tmp_path / "demo.png")
    assert status == 1
    assert "Your own data" in out and "chart written" not in out
    reason = "RuntimeError: no room for the legend"
    assert err == f"tavrel: error: {tmp_path / 'demo.png'}: cannot draw the chart ({reason}); nothing is written there\n"
    assert not list(tmp_path.iterdir())


def test_markers_are_drawn_at_crossings_only(run_main, tmp_path):
    pytest.importorskip("matplotlib")
    closes = [10, 11, 12, 13, 12, 11, 10, 9, 10, 11, 12, 13, 14, 15, 14, 13]
    chart, out = chart_of(run_main, tmp_path, closes, "-s", "ema-crossover:2,3")
    signals = column(out, "ema_crossover_2_3")
    crossings = {"BUY": [], "SELL": []}
    side = None
    for index, signal in enumerate(signals):
        if signal in ("BUY", "SELL"):
            if side is not None and signal != side:
                crossings[signal].append(index)
            side = signal
    assert crossings["BUY"] and crossings["SELL"]
    (marks,) = chart.marks
    assert (marks.buy, marks.sell) == (crossings["BUY"], crossings["SELL"])
    # Far fewer than the bars that carry a BUY or SELL.
    assert len(marks.buy) + len(marks.sell) < sum(s in ("BUY", "SELL") for s in signals) / 2


# ------------------------------------------------------- honest labels


LABELS = [
    ("rsi", ["Wilder's smoothing", "TA-Lib's RSI"]),
    ("atr", ["Wilder's", "TA-Lib's ATR"]),
    ("macd", ["SMA-seeded", "TA-Lib's MACD"]),
    ("rsi-mean", ["not Wilder's"]),
    ("atr-ema", ["alpha 2/(period+1)", "not Wilder's"]),
    ("macd-first", ["seeded with the first price"]),
    ("sharpe", ["per bar", "not annualised"]),
]


@pytest.mark.parametrize(("name", "phrases"), LABELS, ids=[c[0] for c in LABELS])
def test_the_help_and_the_chart_say_what_each_definition_is(run_main, bars_csv, tmp_path, name, phrases):
    status, help_text, _ = run_main("compute", "--help")
    assert status == 0
    lines = help_text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith((f"  {name}:", f"  {name}[:")))
    entry = lines[start]
    for line in lines[start + 1 :]:
        if not line.startswith("   "):
            break
        entry += " " + line.strip()
    for phrase in phrases:
        assert phrase in entry
    pytest.importorskip("matplotlib")
    request = f"{name}:2,3,2" if name.startswith("macd") else f"{name}:3"
    chart, _ = chart_of(run_main, tmp_path, CLOSE, "-i", request)
    (pane,) = chart.panes
    for phrase in phrases:
        assert phrase in pane.note


def test_the_help_documents_the_macd_order(run_main):
    status, help_text, _ = run_main("compute", "--help")
    assert status == 0
    text = " ".join(help_text.split())
    assert "macd[:fast=12,slow=26,signal=9]" in text
    assert "macd:12,26,9 builds StandardMovingAverageConvergenceDivergence(12, 26, 9)" in text
    assert "macd-first[:fast=12,slow=26,signal=9]" in text
    assert "macd-first:12,26,9 builds MovingAverageConvergenceDivergence(26, 12, 9)" in text


@pytest.mark.parametrize(("row", "phrases"), [("RelativeStrengthIndex", ["not Wilder"]), ("AverageTrueRange", ["2 / (period + 1)", "not Wilder"]), ("SharpeRatio", ["per bar", "not annualised"])])
def test_the_readme_table_says_what_each_definition_is(row, phrases):
    readme = (REPOSITORY / "README.md").read_text(encoding="utf-8")
    line = next(line for line in readme.splitlines() if line.startswith(f"| `{row}("))
    for phrase in phrases:
        assert phrase in line


def test_the_license_the_metadata_promises_is_there():
    text = (REPOSITORY / "LICENSE").read_text(encoding="utf-8")
    assert text.startswith("MIT License")
    assert "The tavrel developers" in text
    assert 'license = { text = "MIT" }' in (REPOSITORY / "pyproject.toml").read_text(encoding="utf-8")
