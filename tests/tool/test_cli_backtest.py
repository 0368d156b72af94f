"""The backtest in the signals summary: its table and assumptions, --short, --cost, --bars-per-year and --by."""

import math
import statistics

import pytest

import tavrel
from tavrel.cli import _csvio

# sma-crossover:1,2 follows the close: BUY after a rise, SELL after a fall (blank on the first bar).
CLOSES = [16, 24, 36, 18, 27, 40.5]
# returns:    +1/2 +1/2 -1/2 +1/2 +1/2  signals: blank BUY BUY SELL BUY BUY


def write_bars(path, closes, dates=None):
    dates = dates or [f"2024-02-{day + 1:02d}" for day in range(len(closes))]
    lines = [f"{date},{c},{c},{c},{c},1000" for date, c in zip(dates, closes)]
    path.write_text("date,open,high,low,close,volume\n" + "\n".join(lines) + "\n")
    return path


def backtest_lines(err):
    lines = err.splitlines()
    start = next(number for number, line in enumerate(lines) if line.startswith("backtest"))
    end = next(number for number, line in enumerate(lines) if line.startswith("assumed: "))
    return lines[start:end]


# The strategy's row; buy and hold is long from 16 to 40.5 (+153.125%, shown rounded to even),
# falling from 36 to 18 on the way (a drawdown of 50%), one trade, won.
WORKED = [
    # Long at 24 after bar 1, so bar 2 earns +1/2 (1.5), bar 3 -1/2 (.75, flat at its close),
    # bar 4 nothing, long again at 27, bar 5 +1/2: 1.125. Peak 1.5, trough .75. Two trades:
    # 1 -> .75 lost, .75 -> 1.125 still open, won.
    pytest.param([], "+12.50%", "50.00%", "2", "50%", id="long or flat"),
    # Short at bar 3's close: bar 4 earns 1 - 1/2, then long: 1, 1, 1.5, .75, .375, .5625.
    # Three trades: 1 -> .75, .75 -> .375 (the short), .375 -> .5625 (open, won).
    pytest.param(["--short"], "-43.75%", "75.00%", "3", "33%", id="short"),
    # Each leg keeps 7/8: .875 after bar 1, 1.3125 after bar 2, 1.3125 * (.5 * .875) after bar 3,
    # * .875 after bar 4, * 1.5 after bar 5: .753662109375. Peak 1.3125; lowest .50244140625.
    pytest.param(["--cost", "0.125"], "-24.63%", "61.72%", "2", "50%", id="cost"),
]


@pytest.mark.parametrize("options, total, drawdown, trades, won", WORKED)
def test_the_summary_of_a_series_worked_by_hand(run_main, tmp_path, options, total, drawdown, trades, won):
    path = write_bars(tmp_path / "p.csv", CLOSES)
    status, _, err = run_main("signals", path, "-s", "sma-crossover:1,2", "--bars-per-year", "4", *options)
    assert status == 0
    result = tavrel.backtest(
        [2, 0, 0, 1, 0, 0], CLOSES, warmup=1, bars_per_year=4, short="--short" in options,
        cost=0.125 if "--cost" in options else 0.0,
    )
    # The annualised figures are the library's, written to two places.
    strategy, hold = result.strategy, result.hold
    hold_cost = 0.875 if "--cost" in options else 1.0
    assert hold.total_return == 40.5 / 16 * hold_cost - 1
    assert backtest_lines(err) == [
        "backtest                total    a year  volatility  drawdown  trades   won",
        f"sma-crossover:1,2  {total:>10}{100 * strategy.annual_return:>+9.2f}%{100 * strategy.annual_volatility:>11.2f}%"
        f"{drawdown:>10}{trades:>8}{won:>6}",
        f"buy and hold       {100 * hold.total_return:>+9.2f}%{100 * hold.annual_return:>+9.2f}%"
        f"{100 * hold.annual_volatility:>11.2f}%    50.00%       1  100%",
    ]


@pytest.mark.parametrize(
    "options, dates, said",
    [
        ([], None, ["a BUY goes long and a SELL flat (--short: short) at the bar's close", "no costs (--cost)",
                    # Five bars after the first over five days: 365.2425 a year.
                    "365.2 bars a year from the span of the dates (--bars-per-year)",
                    "an open trade counts, marked to the last close"]),
        (["--short", "--cost", "0.001"], None,
         ["a BUY goes long and a SELL short at the bar's close", "flat before the first BUY or SELL",
          "each entry and exit pays 0.001 of the traded value"]),
        (["--bars-per-year", "252"], None, ["252 bars a year;"]),
        # Dates that are numbers, or that go back (--unordered), give no span of time.
        ([], [str(20240201 + day) for day in range(6)], ["not annualised: the dates give no span of time"]),
        (["--unordered"], [f"2024-02-{7 - day:02d}" for day in range(6)], ["not annualised: the dates give no span"]),
    ],
)
def test_the_assumptions_are_written_under_the_table(run_main, tmp_path, options, dates, said):
    path = write_bars(tmp_path / "p.csv", CLOSES, dates)
    status, _, err = run_main("signals", path, "-s", "sma-crossover:1,2", *options)
    assert status == 0
    assumptions = err.split("\nassumed: ", 1)[1].split("\n\n", 1)[0]
    written = " ".join(line.strip() for line in assumptions.splitlines())
    for text in said:
        assert text in written
    assert written.endswith("See the guide's Backtests.")
    if "no span" in said[0]:
        assert backtest_lines(err)[1].split()[2:4] == ["n/a", "n/a"]


def test_each_symbol_is_backtested_on_its_own(run_main, tmp_path):
    # Three symbols, rows interleaved: the figures are the mean and median of each run alone.
    symbols = {"A": CLOSES, "B": [10, 9, 8, 9, 10, 11], "C": [5, 5, 6, 4, 4, 5]}
    rows = [
        f"2024-02-{day + 1:02d},{name},{c},{c},{c},{c},1000"
        for day in range(6) for name, closes in symbols.items() for c in [closes[day]]
    ]
    (tmp_path / "many.csv").write_text("date,symbol,open,high,low,close,volume\n" + "\n".join(rows) + "\n")
    options = ["-s", "sma-crossover:1,2", "--cost", "0.01", "--bars-per-year", "12"]
    status, _, err = run_main("signals", tmp_path / "many.csv", "--by", "symbol", *options)
    assert status == 0
    lines = backtest_lines(err)
    assert lines[0].startswith("backtest of 3 symbols")
    totals = []
    for name, closes in symbols.items():
        _, _, alone = run_main("signals", write_bars(tmp_path / f"{name}.csv", closes), *options)
        totals.append(float(backtest_lines(alone)[1].split()[1].rstrip("%")))
    mean, median = lines[1].split(), lines[2].split()
    assert (mean[:2], median[0]) == (["sma-crossover:1,2", "mean"], "median")
    # Each symbol's total is written to two places, so its mean is checked to the rounding.
    assert math.isclose(float(mean[2].rstrip("%")), statistics.fmean(totals), abs_tol=0.01)
    assert float(median[1].rstrip("%")) == statistics.median(totals)
    assert lines[3].split()[:4] == ["buy", "and", "hold", "mean"]
    assert "each symbol backtested on its own, then the mean and median over the symbols" in " ".join(err.split())


def test_block_boundaries_change_no_figure(run_main, tmp_path, monkeypatch):
    closes = [100 + 10 * math.sin(day / 3) + (day % 5) for day in range(300)]
    dates = [f"{2000 + day // 12}-{day % 12 + 1:02d}-01" for day in range(300)]
    path = write_bars(tmp_path / "p.csv", closes, dates)
    arguments = ["signals", path, "-s", "sma-crossover:2,5", "-s", "ema-crossover:3,7", "--short", "--cost", "0.002"]
    expected = run_main(*arguments)
    assert "a year" in expected[2] and "12.0 bars a year" in expected[2]
    for block_bytes in (1, 97, 1000):
        monkeypatch.setattr(_csvio, "BLOCK_BYTES", block_bytes)
        assert run_main(*arguments) == expected, block_bytes


@pytest.mark.parametrize(
    "options, message",
    [
        (["--cost", "0.5"], "--cost: a cost is a fraction of the traded value from 0 up to 0.5"),
        (["--cost", "-0.001"], "--cost: a cost is a fraction"),
        (["--cost", "nan"], "--cost: a cost is a fraction"),
        (["--cost", "10bp"], "--cost: '10bp' is not a number"),
        (["--bars-per-year", "0"], "--bars-per-year: give a positive number of bars, e.g. 252"),
        (["--bars-per-year", "inf"], "--bars-per-year: give a positive number of bars"),
    ],
)
def test_backtest_options_are_checked(run_main, tmp_path, options, message):
    path = write_bars(tmp_path / "p.csv", CLOSES)
    status, out, err = run_main("signals", path, "-s", "sma-crossover:1,2", *options)
    assert (status, out) == (2, "")
    assert message in err
