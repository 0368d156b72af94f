"""tavrel.backtest and its accumulator: figures worked by hand, edge cases, and chunks that change nothing."""

import dataclasses
import math

import numpy as np
import pytest
from exact import assert_same_float, bits

import tavrel
from tavrel import Signal
from tavrel._backtest import Backtest, span_bars_per_year

B, S, H = 0, 1, 2

# Every close a binary fraction and every return one of +1/2, -1/4, -1/2, so that with a cost
# of 1/8 (each leg keeps 7/8) every equity below is exact and the figures are exact by construction.
CLOSES = [16.0, 24.0, 18.0, 27.0, 40.5, 20.25, 30.375, 15.1875]
# returns:        +1/2  -1/4  +1/2  +1/2  -1/2   +1/2    -1/2
SIGNALS = [H, B, S, B, S, H, B, H]  # the first bar is warm-up (its HOLD is left blank)
# Buy and hold: 1.5 * .75 * 1.5 * 1.5 * .5 * 1.5 * .5 = 15.1875 / 16 = 0.94921875; peak 2.53125
# after bar 4, so a drawdown of 1 - 0.94921875 / 2.53125 = 0.625; one trade, lost. With the
# cost its entry leg takes 1/8 at the first close: 0.875 * 0.94921875 = 0.83056640625.
HOLD = {0.0: (-0.05078125, 0.625), 0.125: (-0.16943359375, 0.625)}

WORKED = [
    # Long or flat, no cost. Positions 0 1 0 1 0 0 1 1; each bar earns the one before it:
    # bar growth 1, .75, 1, 1.5, 1, 1, .5; equity 1, 1, .75, .75, 1.125, 1.125, 1.125, .5625.
    # Drawdown: 1 - .5625 / 1.125 = .5. Trades: bar 1 to 2 (1 -> .75, lost), bar 3 to 4
    # (.75 -> 1.125, won), bar 6 still open (1.125 -> .5625 at the last close, lost).
    pytest.param(False, 0.0, [1, 1, 0.75, 0.75, 1.125, 1.125, 1.125, 0.5625], -0.4375, 0.5, 3, 1, id="long"),
    # The same with each leg paying 1/8: bar 1's entry leaves .875; bar 2 earns .75 and its exit
    # leg keeps 7/8: .875 * (.75 * .875) = .57421875; bar 3's entry .50244140625; bar 4 earns
    # 1.5 and exits: .50244140625 * 1.3125 = .659454345703125; bar 6 enters (* .875) and bar 7
    # halves it: .2885112762451171875. No peak above the start: the drawdown is the loss. Trades
    # are measured after their exit legs: 1 -> .57421875 lost, .57421875 -> .659454345703125 won,
    # .659454345703125 -> .2885112762451171875 (open) lost.
    pytest.param(
        False, 0.125,
        [1, 0.875, 0.57421875, 0.50244140625, 0.659454345703125, 0.659454345703125, 0.577022552490234375,
         0.2885112762451171875],
        -0.7114887237548828125, 0.7114887237548828125, 3, 1, id="long, cost",
    ),
    # SELL goes short. Positions 0 1 -1 1 -1 -1 1 1: bar growth 1, .75, 1 - .5, 1.5, 1 + .5, 1 - .5,
    # .5; equity 1, 1, .75, .375, .5625, .84375, .421875, .2109375; five trades (each reversal
    # closes one and opens the next): 1 -> .75, .75 -> .375, .375 -> .5625 (won), .5625 -> .421875,
    # .421875 -> .2109375 (open).
    pytest.param(
        True, 0.0, [1, 1, 0.75, 0.375, 0.5625, 0.84375, 0.421875, 0.2109375], -0.7890625, 0.7890625, 5, 1,
        id="short",
    ),
    # Short with the cost: a reversal pays both legs, 7/8 each: equity 1, 7/8, 1029/2048,
    # 50421/262144, 7411887/33554432, 22235661/67108864, 1089547389/8589934592, then the last
    # bar halves it; only the trade of bars 3 to 4 wins (7203/32768 -> 1058841/4194304 after
    # the exit legs).
    pytest.param(
        True, 0.125,
        [1, 7 / 8, 1029 / 2048, 50421 / 262144, 7411887 / 33554432, 22235661 / 67108864, 1089547389 / 8589934592,
         1089547389 / 17179869184],
        1089547389 / 17179869184 - 1, 1 - 1089547389 / 17179869184, 5, 1, id="short, cost",
    ),
]


def bar_returns(equities):
    # Each bar's growth less one, the first bar left out; exact here, as every ratio is.
    return [after / before - 1.0 for before, after in zip(equities, equities[1:])]


def annualised(last, returns, per_year):
    """The annual return and volatility by the defined order: sums bar after bar, then the formulas."""
    total = squares = 0.0
    for value in returns:
        total += value
        squares += value * value
    count = len(returns)
    variance = max(0.0, (squares - total * total / count) / (count - 1))
    return last ** (per_year / count) - 1.0, math.sqrt(variance * per_year)


@pytest.mark.parametrize("short, cost, equities, total, drawdown, trades, wins", WORKED)
def test_a_series_worked_by_hand(short, cost, equities, total, drawdown, trades, wins):
    result = tavrel.backtest(SIGNALS, CLOSES, warmup=1, bars_per_year=4, short=short, cost=cost)
    assert (result.bars, result.bars_per_year) == (8, 4.0)
    strategy = result.strategy
    assert_same_float(strategy.total_return, total)
    assert_same_float(strategy.max_drawdown, drawdown)
    assert (strategy.trades, strategy.winning_trades) == (trades, wins)
    assert_same_float(strategy.win_rate, wins / trades)
    annual_return, volatility = annualised(equities[-1], bar_returns(equities), 4.0)
    assert_same_float(strategy.annual_return, annual_return)
    assert_same_float(strategy.annual_volatility, volatility)
    hold_total, hold_drawdown = HOLD[cost]
    assert_same_float(result.hold.total_return, hold_total)
    assert_same_float(result.hold.max_drawdown, hold_drawdown)
    assert (result.hold.trades, result.hold.winning_trades) == (1, 0)
    # The hold's first bar (its entry) is left out of the volatility: the cost does not change it.
    hold_equities = np.cumprod(CLOSES) / np.cumprod([CLOSES[0], *CLOSES[:-1]])
    assert_same_float(result.hold.annual_volatility, annualised(1.0, bar_returns(list(hold_equities)), 4.0)[1])


def figures(result):
    """A summary as bit patterns, so that NaN matches NaN."""
    return [bits(v) if isinstance(v, float) else v for part in (result.strategy, result.hold)
            for v in dataclasses.astuple(part)] + [result.bars, bits(result.bars_per_year)]


NAN = math.nan
EDGES = [
    # signals, closes, options, (strategy total, drawdown, trades, wins), (annual return, volatility) known
    pytest.param([H, H, H], [10.0, 11.0, 12.0], {}, (0.0, 0.0, 0, 0), (True, True), id="no trades"),
    # One bar: no return to annualise; the BUY is a trade, open, marked to its own close: not won.
    pytest.param([B], [10.0], {}, (0.0, 0.0, 1, 0), (False, False), id="one bar"),
    # Two bars: an annual return, but no volatility from one return.
    pytest.param([B, H], [10.0, 15.0], {}, (0.5, 0.0, 1, 1), (True, False), id="two bars, open trade won"),
    # The BUYs of the two warm-up bars are not taken: long from bar 2's close only.
    pytest.param([B, B, B, H], [10.0, 20.0, 10.0, 12.5], {"warmup": 2}, (0.25, 0.0, 1, 1), (True, True),
                 id="warm-up"),
    # Closes that are not usable (NaN, 0, negative) earn nothing and trade nothing: the SELL at the
    # 0 is not taken, and bar 4 earns 20 / 10 from the last usable close.
    pytest.param([B, H, S, H, H], [10.0, NAN, 0.0, -5.0, 20.0], {}, (1.0, 0.0, 1, 1), (True, True),
                 id="unusable closes"),
    # A short squeezed past its equity: ruined at bar 2, flat and at 0 after it (the BUY is not taken).
    pytest.param([S, H, H, B], [10.0, 10.0, 25.0, 30.0], {"short": True}, (-1.0, 1.0, 1, 0), (True, True),
                 id="ruin"),
    # No usable close at all: nothing is ever traded.
    pytest.param([B, S], [NAN, -1.0], {}, (0.0, 0.0, 0, 0), (True, False), id="no usable close"),
]


@pytest.mark.parametrize("signals, closes, options, expected, annualised_known", EDGES)
def test_edge_cases(signals, closes, options, expected, annualised_known):
    result = tavrel.backtest(signals, closes, bars_per_year=252, **options)
    strategy = result.strategy
    total, drawdown, trades, wins = expected
    assert_same_float(strategy.total_return, total)
    assert_same_float(strategy.max_drawdown, drawdown)
    assert (strategy.trades, strategy.winning_trades) == (trades, wins)
    assert math.isnan(strategy.win_rate) == (trades == 0)
    assert (not math.isnan(strategy.annual_return), not math.isnan(strategy.annual_volatility)) == annualised_known
    # Without bars per year nothing is annualised.
    bare = tavrel.backtest(signals, closes, **options)
    assert math.isnan(bare.strategy.annual_return) and math.isnan(bare.hold.annual_volatility)


def test_figures_beyond_the_doubles_are_infinite_not_errors():
    # A return that overflows, a flat position before it; a gain compounded a million times a year.
    result = tavrel.backtest([H, B, H], [1e-300, 1e10, 1e20], bars_per_year=1e6)
    assert_same_float(result.strategy.total_return, 1e10 - 1)
    assert_same_float(result.strategy.annual_return, math.inf)
    assert_same_float(result.hold.total_return, math.inf)


def test_signals_their_names_and_their_codes_are_one():
    members = {B: Signal.BUY, S: Signal.SELL, H: Signal.HOLD}
    names = {B: "BUY", S: "SELL", H: "HOLD"}
    expected = figures(tavrel.backtest(np.array(SIGNALS, dtype=np.int8), CLOSES, warmup=1, bars_per_year=4))
    for signals in ([members[code] for code in SIGNALS], [names[code] for code in SIGNALS],
                    np.array([names[code] for code in SIGNALS])):
        assert figures(tavrel.backtest(signals, CLOSES, warmup=1, bars_per_year=4)) == expected


def test_a_strategy_column_of_compute_is_backtested_as_its_signals():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"close": CLOSES})
    column = tavrel.compute(frame, ["sma-crossover:1,2"])["sma_crossover_1_2"]
    signals = tavrel.feed(tavrel.SimpleMovingAverageCrossover(1, 2), np.array(CLOSES))
    assert figures(tavrel.backtest(column, frame.close, warmup=1)) == figures(tavrel.backtest(signals, CLOSES, warmup=1))


def reference(signals, closes, warmup, short, cost, per_year):
    """The definition bar by bar in plain Python: (strategy, hold) as Performance fields."""
    keep = 1.0 - cost
    sell = -1.0 if short else 0.0

    def trade(targets):
        position, equity, peak, drawdown, total, squares = 0.0, 1.0, 1.0, 0.0, 0.0, 0.0
        trades = wins = 0
        basis, last, ruined = math.nan, math.nan, False
        for bar, close in enumerate(closes):
            usable = math.isfinite(close) and close > 0.0
            change = (close - last) / last if usable and not math.isnan(last) else 0.0
            last = close if usable else last
            target = targets[bar] if usable and not ruined else None
            new = position if target is None else target
            grown = 1.0 + position * change
            if grown <= 0.0:
                grown, new, ruined = 0.0, 0.0, True
            leaving, taking = new != position and position != 0.0, new != position and new != 0.0
            exit_factor = grown * (keep if leaving else 1.0)
            entry_factor = keep if taking else 1.0
            after_exit = equity * exit_factor
            wins += leaving and after_exit > basis
            if taking:
                trades, basis = trades + 1, after_exit
            equity = after_exit * entry_factor
            peak = max(peak, equity)
            drawdown = max(drawdown, 1.0 - equity / peak)
            if bar:
                value = exit_factor * entry_factor - 1.0
                total, squares = total + value, squares + value * value
            position = new
        wins += position != 0.0 and equity > basis
        count = len(closes) - 1
        variance = max(0.0, (squares - total * total / count) / (count - 1))
        return (equity - 1.0, equity ** (per_year / count) - 1.0, math.sqrt(variance * per_year), drawdown, trades, wins)

    advice = [None if bar < warmup or code == H else 1.0 if code == B else sell for bar, code in enumerate(signals)]
    return trade(advice), trade([1.0] * len(closes))


@pytest.mark.parametrize("short, cost", [(False, 0.0), (True, 0.0), (False, 0.001), (True, 0.01)])
def test_the_arrays_give_what_the_definition_gives_bar_by_bar(short, cost):
    generator = np.random.default_rng(11 + short)
    for _ in range(20):
        count = int(generator.integers(3, 300))
        # Large moves, so that a short position is sometimes ruined, and unusable closes.
        closes = 50.0 * np.cumprod(1.0 + generator.normal(0.0, 0.5, count).clip(-0.9, None))
        closes[generator.random(count) < 0.05] = generator.choice([math.nan, 0.0, -1.0, math.inf])
        signals = generator.choice([B, S, H], count).astype(np.int8)
        warmup = int(generator.integers(0, count))
        result = tavrel.backtest(signals, closes, warmup=warmup, bars_per_year=52, short=short, cost=cost)
        expected = reference(signals.tolist(), closes.tolist(), warmup, short, cost, 52.0)
        assert figures(result)[:12] == [bits(v) if isinstance(v, float) else v for part in expected for v in part]


def test_where_the_chunks_end_changes_no_figure():
    generator = np.random.default_rng(7)
    count = 1200
    closes = 100.0 * np.cumprod(1.0 + generator.normal(0.0, 0.02, count))
    # Gaps as --missing keep feeds them, and prices that are not usable.
    closes[generator.choice(count, 40, replace=False)] = np.nan
    closes[generator.choice(count, 5, replace=False)] = 0.0
    signals = generator.choice([B, S, H], count, p=[0.1, 0.1, 0.8]).astype(np.int8)
    for short, cost in [(False, 0.0), (True, 0.001), (False, 0.01)]:
        whole = Backtest(short, cost)
        whole.add(signals, closes, 25)
        expected = figures(whole.summary(252.0))
        for sizes in ([1] * 60, [7, 1, 1, 300], list(generator.integers(1, 400, 30))):
            run = Backtest(short, cost)
            start, warmup = 0, 25
            while start < count:
                for size in sizes:
                    end = min(count, start + int(size))
                    run.add(signals[start:end], closes[start:end], max(0, min(end - start, warmup - start)))
                    start = end
            assert figures(run.summary(252.0)) == expected, (short, cost, sizes[:4])


@pytest.mark.parametrize(
    "arguments, message",
    [
        (([B, S], [1.0]), "signals and close must be as long as each other, not 2 and 1"),
        (([[B]], [[1.0]]), "signals and close must be one-dimensional"),
        (([3], [1.0]), "signals must be Signal values"),
        ((np.array([0.0]), [1.0]), "signals must be Signal values"),
        ((["buy"], [1.0]), "signals must be Signal values, their names BUY, SELL and HOLD, or their codes 0, 1 and 2"),
        (([None], [1.0]), "signals must be Signal values"),
        (([B], [1.0], {"warmup": 2}), "warmup must be a whole number from 0 to the number of bars (1), not 2"),
        (([B], [1.0], {"warmup": True}), "warmup must be a whole number"),
        (([B], [1.0], {"cost": 0.5}), "a cost is a fraction of the traded value from 0 up to 0.5"),
        (([B], [1.0], {"cost": -0.0001}), "a cost is a fraction"),
        (([B], [1.0], {"cost": NAN}), "a cost is a fraction"),
        (([B], [1.0], {"bars_per_year": 0.0}), "bars_per_year must be a positive number, not 0.0"),
        (([B], [1.0], {"bars_per_year": math.inf}), "bars_per_year must be a positive number"),
    ],
)
def test_refusals(arguments, message):
    *positional, options = arguments if isinstance(arguments[-1], dict) else (*arguments, {})
    with pytest.raises(ValueError) as refusal:
        tavrel.backtest(*positional, **options)
    assert str(refusal.value).startswith(message)


@pytest.mark.parametrize(
    "first, last, bars, expected",
    [
        # 365.2425 days a year: 253 bars over a year of days are 252 a year.
        ("2023-01-01", "2024-01-01", 253, 252 / (365 / 365.2425)),
        ("2024-01-02T09:30", "2024-01-02T16:00", 391, 390 / ((6.5 / 24) / 365.2425)),
        ("2024-01-01", "2024-01-01", 5, None),
        ("2024-01-01", "2025-01-01", 1, None),
        ("20240101", "20250101", 300, None),
        ("2024-01-01", "2025-01-01T00:00+00:00", 300, None),
    ],
)
def test_bars_per_year_from_the_span_of_the_dates(first, last, bars, expected):
    found = span_bars_per_year(first, last, bars)
    if expected is None:
        assert found is None
    else:
        assert_same_float(found, expected)
