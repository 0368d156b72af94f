"""A built-in sample series: synthetic daily bars, generated, not market data.

The series is made from a seeded pseudo-random stream with arithmetic that is
exact on every platform: Mersenne Twister draws (NumPy's, seeded as Python's
random.Random is, so the stream is Python's), additions,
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
import operator
from collections.abc import Iterator
from typing import Any, NamedTuple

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


# Each bar draws 49 uniforms: twelve for each of four normals (the return, the gap, the upper
# and the lower wick), then one for the volume.
_DRAWS = 49
# Bars drawn at a time: a block of uniforms is 49 * 8 bytes a bar.
_BLOCK = 8192


def _generator(seed: int) -> Any:
    """NumPy's Mersenne Twister seeded as Python's random.Random(seed) is: the same stream of
    uniforms (both take 53 bits from two 32-bit outputs, as the generator's authors do)."""
    import numpy as np

    magnitude = abs(operator.index(seed))
    words = []
    while magnitude:
        words.append(magnitude & 0xFFFFFFFF)
        magnitude >>= 32
    return np.random.RandomState(words or [0])


def _cents(values: Any) -> list[float]:
    """Each value as Python's round(value, 2) gives it: the double nearest the exact value
    rounded half to even at two decimals. From the scaled value where it is more than an ulp
    from a half cent (rounding it to a whole then cannot cross the half: the whole is the exact
    value's), by Python's round elsewhere."""
    import numpy as np

    scaled = values * 100.0
    wholes = np.rint(scaled)
    near_a_half = np.abs(np.abs(scaled - wholes) - 0.5) <= 2.0 * np.spacing(np.abs(scaled))
    unsure = near_a_half | ~(np.abs(scaled) < 2.0**52)
    result: list[float] = (wholes / 100.0).tolist()
    for index in np.flatnonzero(unsure).tolist():
        result[index] = round(float(values[index]), 2)
    return result


def _whole(values: Any) -> list[int]:
    """Each value as Python's round(value) gives it, half to even: the value is the exact one."""
    import numpy as np

    return [int(v) for v in np.rint(values).tolist()]


def _normals(uniforms: Any) -> Any:
    """Irwin-Hall: the sum of twelve uniforms less six has mean 0 and variance 1. Each row's
    twelve are added left to right, from 0.0, as a running total would add them."""
    total = uniforms[:, 0] + 0.0
    for column in range(1, 12):
        total += uniforms[:, column]
    return total - 6.0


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
    import numpy as np

    if count < 0:
        raise ValueError("count cannot be negative")
    if count > MAX_BARS:
        raise ValueError(f"count cannot be more than {MAX_BARS}: the dates would run past {datetime.date.max}")
    generator = _generator(seed)
    days = _weekdays(START)
    previous_close = _START_PRICE
    variance = _LONG_RUN_VARIANCE
    previous_return = 0.0
    for first in range(0, count, _BLOCK):
        uniforms = generator.random_sample((min(_BLOCK, count - first), _DRAWS))
        shocks, gaps, uppers, lowers = (_normals(uniforms[:, 12 * k : 12 * k + 12]) for k in range(4))
        # The volatility recursion, the one part that must run bar by bar.
        sigmas, returns = [], []
        for shock in shocks.tolist():
            variance = _CONSTANT + _ARCH * previous_return * previous_return + _GARCH * variance
            sigma = math.sqrt(variance)
            previous_return = _DRIFT + sigma * shock
            sigmas.append(sigma)
            returns.append(previous_return)
        sigma_array = np.array(sigmas)
        # The closes round bar by bar: each bar's moves start from the close before.
        closes, opens = [], []
        for daily_return, gap in zip(returns, (0.25 * sigma_array * gaps).tolist()):
            opens.append(round(previous_close * (1.0 + gap), 2))
            previous_close = round(previous_close * (1.0 + daily_return), 2)
            closes.append(previous_close)
        open_array, close_array = np.array(opens), np.array(closes)
        # Rounding is monotonic and both ends are whole cents already, so the
        # wicks can only widen the bar.
        highs = _cents(np.maximum(open_array, close_array) * (1.0 + 0.5 * sigma_array * np.abs(uppers)))
        lows = _cents(np.minimum(open_array, close_array) * (1.0 - 0.5 * sigma_array * np.abs(lowers)))
        surprises = np.abs(np.array(returns) - _DRIFT) / _LONG_RUN_SIGMA
        volumes = _whole(_BASE_VOLUME * (0.6 + 0.8 * uniforms[:, 48]) * (1.0 + 0.6 * surprises))
        for row in zip(opens, highs, lows, closes, volumes):
            yield SampleBar(next(days), *row)
