"""A backtest of a strategy's signals on the closes, beside buying and holding the same bars.

``Backtest`` takes the bars a chunk at a time (numpy over each chunk) and
carries its position, equity, peak and open trade from one chunk to the next,
so where the chunks end changes no figure; ``backtest`` runs it over whole
arrays. The definition, in the order it is computed, with its edge cases, is
written once, in the guide's "Backtests" section (docs/guide.md); the comments
below name its steps. In short: a BUY goes long and a SELL flat (or short) at
its bar's close, a bar earns the position of the close before it, each leg of
a trade pays ``cost`` of the equity, and returns compound.
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

from tavrel._text import moment

# Signal codes, as feed gives a strategy's signals.
BUY, SELL, HOLD = 0, 1, 2

# A strategy's column of tavrel.compute (pandas' categories, polars' Enum) holds the names.
_NAMED = {"BUY": BUY, "SELL": SELL, "HOLD": HOLD}

# The largest cost per leg: a reversal's two legs must leave some equity.
_COST_LIMIT = 0.5


def cost_fault(cost: float) -> str | None:
    """Why ``cost`` is refused as a cost per unit of position changed, or None."""
    if not (math.isfinite(cost) and 0.0 <= cost < _COST_LIMIT):
        return f"a cost is a fraction of the traded value from 0 up to {_COST_LIMIT} (0.001 is 10 basis points), not {cost!r}"
    return None


@dataclass(frozen=True)
class Performance:
    """How one way of trading did over the bars, as the guide's "Backtests" section defines each figure."""

    total_return: float
    annual_return: float
    annual_volatility: float
    max_drawdown: float
    trades: int
    winning_trades: int

    @property
    def win_rate(self) -> float:
        """The share of the trades that won; NaN without trades."""
        return self.winning_trades / self.trades if self.trades else math.nan


@dataclass(frozen=True)
class BacktestSummary:
    """A strategy's backtest and buying and holding the same bars."""

    bars: int
    # NaN when not known (the annualised figures are NaN then).
    bars_per_year: float
    strategy: Performance
    hold: Performance


# Days in a year, on average over the Gregorian calendar's leap years.
_YEAR_DAYS = 365.2425


def span_bars_per_year(first: str, last: str, bars: int) -> float | None:
    """The bars per year of ``bars`` bars dated ``first`` to ``last``: ``(bars - 1) / years``, the years
    being the days between the two ISO 8601 dates or times over 365.2425; None for fewer than two bars,
    dates that are not ISO 8601 ones of one kind, or a last date not after the first."""
    start, end = moment(first), moment(last)
    if bars < 2 or start is None or end is None or start[0] != end[0] or not start[0].startswith("ISO"):
        return None
    days = (end[1] - start[1]).total_seconds() / 86400.0  # type: ignore[operator]
    return (bars - 1) / (days / _YEAR_DAYS) if days > 0.0 else None


def _filled(values: NDArray[Any], given: NDArray[Any], before: float) -> NDArray[Any]:
    """Each place's latest ``values`` where ``given`` is true, up to it; ``before`` until the first."""
    index = np.where(given, np.arange(len(values)), -1)
    np.maximum.accumulate(index, out=index)
    return np.where(index >= 0, values[index], before)


def _running_total(start: float, values: NDArray[Any]) -> float:
    # cumsum adds one value after another, so the total is the same however the bars are chunked.
    return float(np.cumsum(np.concatenate(([start], values)))[-1])


class _Account:
    """One series of target positions traded over the bars' returns, a chunk at a time."""

    def __init__(self, cost: float) -> None:
        self._keep = 1.0 - cost
        self.position = 0.0
        self.equity = 1.0
        self.peak = 1.0
        self.drawdown = 0.0
        self.sums = (0.0, 0.0)
        self.trades = 0
        self.wins = 0
        # The equity the open trade is measured from.
        self.basis = math.nan
        self.ruined = False

    def add(self, targets: NDArray[Any], returns: NDArray[Any], first: int) -> None:
        """Trade ``targets`` (a position, or NaN to keep it) at the closes; leave ``first`` bars out of the sums."""
        if self.ruined:
            targets = np.full(len(targets), math.nan)
        # Step 2: the position at each close; step 3: what each bar earns from the one before.
        held = _filled(targets, ~np.isnan(targets), self.position)
        before = np.concatenate(([self.position], held[:-1]))
        # A flat position earns nothing even from a return that overflowed.
        grown = np.where(before == 0.0, 1.0, 1.0 + before * returns)
        ruin = np.flatnonzero(grown <= 0.0)
        if len(ruin):
            at = int(ruin[0])
            grown[at] = 0.0
            grown[at + 1 :] = 1.0
            held[at:] = 0.0
            before[at + 1 :] = 0.0
            self.ruined = True
        # Step 4: each bar's exit leg, then its entry leg.
        changed = held != before
        exits = changed & (before != 0.0)
        entries = changed & (held != 0.0)
        factors = np.empty(2 * len(held) + 1)
        factors[0] = self.equity
        factors[1::2] = grown * np.where(exits, self._keep, 1.0)
        factors[2::2] = np.where(entries, self._keep, 1.0)
        # One product after another: after each bar's exit leg, then after its entry leg.
        values = np.cumprod(factors)
        after_exit, equity = values[1::2], values[2::2]
        # Steps 6 and 7: the drawdown, and the sums of the bars' returns after the run's first bar.
        peaks = np.maximum.accumulate(np.concatenate(([self.peak], equity)))[1:]
        self.drawdown = max(self.drawdown, float(np.max(1.0 - equity / peaks)))
        bar_returns = (factors[1::2] * factors[2::2] - 1.0)[first:]
        self.sums = (_running_total(self.sums[0], bar_returns), _running_total(self.sums[1], bar_returns * bar_returns))
        # Step 8: each exit closes the trade of the last entry before it, or the one open when the chunk began.
        opened, closed = np.flatnonzero(entries), np.flatnonzero(exits)
        bases = np.concatenate(([self.basis], after_exit[opened]))[np.searchsorted(opened, closed)]
        self.wins += int(np.count_nonzero(after_exit[closed] > bases))
        self.trades += len(opened)
        if len(opened):
            self.basis = float(after_exit[opened[-1]])
        self.position = float(held[-1])
        self.equity = float(equity[-1])
        self.peak = float(peaks[-1])

    def performance(self, returns: int, bars_per_year: float) -> Performance:
        # An open trade is marked to the last close.
        wins = self.wins + (self.position != 0.0 and self.equity > self.basis)
        annual_return = annual_volatility = math.nan
        if returns >= 1 and math.isfinite(bars_per_year):
            try:
                annual_return = self.equity ** (bars_per_year / returns) - 1.0
            except OverflowError:
                # A few bars' gain compounded over many bars a year (minute bars) leaves the doubles.
                annual_return = math.inf
        if returns >= 2 and math.isfinite(bars_per_year):
            total, squares = self.sums
            variance = max(0.0, (squares - total * total / returns) / (returns - 1))
            annual_volatility = math.sqrt(variance * bars_per_year)
        return Performance(self.equity - 1.0, annual_return, annual_volatility, self.drawdown, self.trades, wins)


class Backtest:
    """A strategy's signals traded on the closes, chunk after chunk, beside buying and holding them.

    ``short``: a SELL goes short rather than flat. ``cost``: the fraction of the
    traded value each leg of a change of position pays.
    """

    def __init__(self, short: bool = False, cost: float = 0.0) -> None:
        fault = cost_fault(cost)
        if fault is not None:
            raise ValueError(fault)
        self.short = short
        self.cost = cost
        self.bars = 0
        self._strategy = _Account(cost)
        self._hold = _Account(cost)
        self._close = math.nan

    def add(self, signals: NDArray[Any], close: NDArray[Any], blank: int = 0) -> None:
        """Trade the next bars: their signal codes (``BUY``, ``SELL``, ``HOLD``) and closes; the first
        ``blank`` signals are the strategy's warm-up, which keeps the position."""
        if not len(close):
            return
        # Step 1: usable closes and each bar's return from the last usable close before it.
        usable = np.isfinite(close) & (close > 0.0)
        previous = np.concatenate(([self._close], _filled(close, usable, self._close)[:-1]))
        with np.errstate(invalid="ignore", over="ignore"):
            returns = np.where(usable & ~np.isnan(previous), (close - previous) / previous, 0.0)
        targets = np.where(signals == BUY, 1.0, np.where(signals == SELL, -1.0 if self.short else 0.0, math.nan))
        targets[:blank] = math.nan
        targets[~usable] = math.nan
        first = 1 if self.bars == 0 else 0
        # Beyond the doubles (a return that overflowed) the figures are infinities or NaN, quietly.
        with np.errstate(invalid="ignore", over="ignore"):
            self._strategy.add(targets, returns, first)
            self._hold.add(np.where(usable, 1.0, math.nan), returns, first)
        self._close = float(previous[-1] if not usable[-1] else close[-1])
        self.bars += len(close)

    def summary(self, bars_per_year: float | None = None) -> BacktestSummary:
        """The figures so far; ``bars_per_year`` annualises them (NaN without it)."""
        per_year = math.nan if bars_per_year is None else float(bars_per_year)
        returns = max(0, self.bars - 1)
        return BacktestSummary(
            self.bars,
            per_year,
            self._strategy.performance(returns, per_year),
            self._hold.performance(returns, per_year),
        )


SignalsLike = Union[ArrayLike, Sequence[Any]]


def backtest(
    signals: SignalsLike,
    close: ArrayLike,
    *,
    warmup: int = 0,
    bars_per_year: float | None = None,
    short: bool = False,
    cost: float = 0.0,
) -> BacktestSummary:
    """Backtest a strategy's signals (``Signal`` values, the int8 codes ``feed`` gives, or the names
    ``BUY``, ``SELL`` and ``HOLD`` of a strategy's column of ``compute``) on the closes.

    ``warmup`` leading signals are the strategy's warm-up and keep the position
    flat; ``bars_per_year`` (252 for a stock's daily bars) annualises the return
    and volatility, which are NaN without it; ``short`` makes a SELL go short;
    ``cost`` is the fraction of the traded value each leg of a trade pays.
    The definition is ``tavrel._backtest``'s, the command line's.
    """
    codes = np.asarray(signals)
    prices = np.asarray(close, dtype=np.float64)
    if codes.ndim != 1 or prices.ndim != 1:
        raise ValueError("signals and close must be one-dimensional")
    refusal = "signals must be Signal values, their names BUY, SELL and HOLD, or their codes 0, 1 and 2"
    if codes.dtype == object or codes.dtype.kind == "U":
        try:
            codes = np.array([_NAMED[signal] if isinstance(signal, str) else int(signal) for signal in codes.tolist()],
                             dtype=np.int64)
        except (TypeError, ValueError, KeyError):
            raise ValueError(refusal) from None
    if len(codes) != len(prices):
        raise ValueError(f"signals and close must be as long as each other, not {len(codes)} and {len(prices)}")
    if len(codes) and (codes.dtype.kind not in "iu" or codes.min() < BUY or codes.max() > HOLD):
        raise ValueError(refusal)
    if isinstance(warmup, bool) or not isinstance(warmup, int) or not 0 <= warmup <= len(codes):
        raise ValueError(f"warmup must be a whole number from 0 to the number of bars ({len(codes)}), not {warmup!r}")
    if bars_per_year is not None and not (math.isfinite(bars_per_year) and bars_per_year > 0.0):
        raise ValueError(f"bars_per_year must be a positive number, not {bars_per_year!r}")
    run = Backtest(bool(short), float(cost))
    run.add(codes, prices, warmup)
    return run.summary(bars_per_year)
