"""TRIMA's, KAMA's and ER's results with every window sum taken exactly (math.fsum), rounded
once: the references for averages whose running sums must not keep the rounding of values
that have left the window. Leading NaNs are warm-up, as in the classes."""

import math

import numpy as np


def _leading(close):
    """Where the first number is, and a result of NaNs to fill from there."""
    return int(np.flatnonzero(~np.isnan(close))[0]), np.full(len(close), np.nan)


def triangular(close, period, at=None):
    """The triangularly weighted sum of each window summed exactly (each input repeated its
    weight times), rounded once, times 1 / (a * b); at the positions `at` only, if given (each
    window's is its own, so the others need not be summed)."""
    start, result = _leading(close)
    weights = [min(k, period - k + 1) for k in range(1, period + 1)]
    scale = 1.0 / (((period + 1) // 2) * (period // 2 + 1))
    for t in range(start + period - 1, len(close)) if at is None else at[at >= start + period - 1]:
        window = close[t - period + 1 : t + 1].tolist()
        result[t] = math.fsum(x for x, w in zip(window, weights) for _ in range(w)) * scale
    return result


def _efficiency(x, t, period):
    """Kaufman's efficiency ratio at x[t], its volatility summed exactly."""
    volatility = math.fsum(abs(x[i] - x[i - 1]) for i in range(t - period + 1, t + 1))
    change = abs(x[t] - x[t - period])
    return 1.0 if volatility <= change else change / volatility


def efficiency(close, period):
    """The efficiency ratio in its definition's steps, each volatility summed exactly."""
    start, result = _leading(close)
    x = close.tolist()
    for t in range(start + period, len(x)):
        result[t] = _efficiency(x, t, period)
    return result


def kaufman(close, period):
    """KAMA in its definition's steps, each volatility summed exactly."""
    start, result = _leading(close)
    if period == 1:
        result[start:] = close[start:]
        return result
    x = close.tolist()
    average = x[start + period - 1]
    for t in range(start + period, len(x)):
        efficiency = _efficiency(x, t, period)
        smoothing = efficiency * (2.0 / 3.0 - 2.0 / 31.0) + 2.0 / 31.0
        smoothing = smoothing * smoothing
        average = average + smoothing * (x[t] - average)
        result[t] = average
    return result
