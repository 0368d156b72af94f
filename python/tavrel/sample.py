"""A built-in sample series: synthetic daily bars, generated, not market data.

The series is made from a seeded pseudo-random stream with arithmetic that is
exact on every platform: Python's Mersenne Twister draws, additions,
multiplications, divisions, square roots and decimal rounding, all of them
correctly rounded IEEE operations. No ``exp``, ``log`` or trigonometry, whose
last bits vary between math libraries, so a given seed gives the same bars
everywhere.

The model is a random walk of daily returns whose volatility clusters
(GARCH(1, 1)), with overnight gaps, intraday highs and lows around the body of
the bar, and a volume that rises on large moves. Prices are in cents, volumes
are whole numbers of shares, and only weekdays carry a bar.
"""

from __future__ import annotations

import datetime
import math
import random
from collections.abc import Iterator
from typing import NamedTuple

__all__ = ["DEFAULT_BARS", "DEFAULT_SEED", "LABEL", "MAX_BARS", "START", "SampleBar", "bars"]

#: How the series is named wherever it is shown.
LABEL = "synthetic sample series (generated, not market data)"
DEFAULT_BARS = 3000
DEFAULT_SEED = 1
START = datetime.date(2012, 1, 3)


def _weekdays_until_the_last_date(start: datetime.date) -> int:
    days = (datetime.date.max - start).days + 1
    weeks, rest = divmod(days, 7)
    return weeks * 5 + sum(1 for day in range(rest) if (start.weekday() + day) % 7 < 5)


#: The longest series there is: one bar per weekday up to the last date Python knows.
MAX_BARS = _weekdays_until_the_last_date(START)

# Daily return model: drift, long-run volatility and the GARCH(1, 1) weights.
_DRIFT = 0.0003
_ARCH = 0.08
_GARCH = 0.90
_LONG_RUN_SIGMA = 0.011
_LONG_RUN_VARIANCE = _LONG_RUN_SIGMA * _LONG_RUN_SIGMA
_CONSTANT = _LONG_RUN_VARIANCE * (1.0 - _ARCH - _GARCH)
_START_PRICE = 100.0
_BASE_VOLUME = 4_000_000.0


class SampleBar(NamedTuple):
    """One synthetic daily bar. ``high >= max(open, close)`` and ``low <= min(open, close)``."""

    date: datetime.date
    open: float
    high: float
    low: float
    close: float
    volume: int


def _standard_normal(draw: Iterator[float]) -> float:
    # Irwin-Hall: the sum of twelve uniforms less six has mean 0 and variance 1.
    total = 0.0
    for _ in range(12):
        total += next(draw)
    return total - 6.0


def _uniforms(seed: int) -> Iterator[float]:
    generator = random.Random(seed)
    while True:
        yield generator.random()


def _weekdays(start: datetime.date) -> Iterator[datetime.date]:
    day = start
    one_day = datetime.timedelta(days=1)
    while True:
        if day.weekday() < 5:
            yield day
        day += one_day


def bars(count: int = DEFAULT_BARS, seed: int = DEFAULT_SEED) -> Iterator[SampleBar]:
    """Yield ``count`` synthetic daily bars, the same ones for the same ``seed``.

    >>> first = next(bars())
    >>> first.date.isoformat(), first.low <= first.open <= first.high
    ('2012-01-03', True)
    """
    if count < 0:
        raise ValueError("count cannot be negative")
    if count > MAX_BARS:
        raise ValueError(f"count cannot be more than {MAX_BARS}: the dates would run past {datetime.date.max}")
    draw = _uniforms(seed)
    days = _weekdays(START)
    previous_close = _START_PRICE
    variance = _LONG_RUN_VARIANCE
    previous_return = 0.0
    for _ in range(count):
        variance = _CONSTANT + _ARCH * previous_return * previous_return + _GARCH * variance
        sigma = math.sqrt(variance)
        daily_return = _DRIFT + sigma * _standard_normal(draw)
        gap = 0.25 * sigma * _standard_normal(draw)
        open_ = round(previous_close * (1.0 + gap), 2)
        close = round(previous_close * (1.0 + daily_return), 2)
        # Rounding is monotonic and both ends are whole cents already, so the
        # wicks can only widen the bar.
        upper_wick = 0.5 * sigma * abs(_standard_normal(draw))
        lower_wick = 0.5 * sigma * abs(_standard_normal(draw))
        high = round(max(open_, close) * (1.0 + upper_wick), 2)
        low = round(min(open_, close) * (1.0 - lower_wick), 2)
        surprise = abs(daily_return - _DRIFT) / _LONG_RUN_SIGMA
        volume = round(_BASE_VOLUME * (0.6 + 0.8 * next(draw)) * (1.0 + 0.6 * surprise))
        yield SampleBar(next(days), open_, high, low, close, volume)
        previous_return = daily_return
        previous_close = close
