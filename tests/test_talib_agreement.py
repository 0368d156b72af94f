"""The standard family agrees with TA-Lib, the peer whose definitions it follows.

TA-Lib (the `ta-lib` package) is an oracle here, never a dependency: the test is skipped
where it is not installed. From TA-Lib's first number on, each result is within a relative
1e-10 of TA-Lib's (an absolute 1e-12 near zero), on the SPY daily series of the shared data
and on seeded random walks of 10**5 bars, and the warm-up before it is NaN. TA-Lib's
standard deviation sums squares and loses digits to cancellation; where it strays further
than that, ours must be the closer one to a two-pass reference.
"""

import csv
from pathlib import Path

import numpy as np
import pytest

import tavrel

talib = pytest.importorskip("talib")

SPY = Path(__file__).resolve().parents[1] / ".." / "shared" / "data" / "spy_daily.csv"


def spy():
    if not SPY.exists():
        pytest.skip("the shared SPY series is not beside the repository")
    with SPY.open(newline="") as file:
        rows = list(csv.DictReader(file))
    return {field: np.array([float(row[field]) for row in rows]) for field in ("high", "low", "close")}


def walk(seed):
    """10**5 bars of a geometric random walk, the high and low around the close."""
    rng = np.random.default_rng(seed)
    close = 100.0 * np.exp(np.cumsum(0.01 * rng.standard_normal(100_000)))
    return {
        "high": close * (1.0 + 0.005 * rng.random(close.size)),
        "low": close * (1.0 - 0.005 * rng.random(close.size)),
        "close": close,
    }


SERIES = {"spy": spy, "walk-1": lambda: walk(1), "walk-2": lambda: walk(2)}


def two_pass_deviation(close, period):
    windows = np.lib.stride_tricks.sliding_window_view(close, period)
    mean = windows.mean(axis=1, keepdims=True)
    return np.concatenate((np.full(period - 1, np.nan), np.sqrt(((windows - mean) ** 2).mean(axis=1))))


# (class, its arguments from the period, TA-Lib's function over the bars, exact reference or None)
CASES = {
    "WeightedMovingAverage": (lambda p: (p,), lambda b, p: talib.WMA(b["close"], p), None),
    "DoubleExponentialMovingAverage": (lambda p: (p,), lambda b, p: talib.DEMA(b["close"], p), None),
    "TripleExponentialMovingAverage": (lambda p: (p,), lambda b, p: talib.TEMA(b["close"], p), None),
    "WilderRelativeStrengthIndex": (lambda p: (p,), lambda b, p: talib.RSI(b["close"], p), None),
    "RollingStandardDeviation": (lambda p: (p,), lambda b, p: talib.STDDEV(b["close"], p, 1.0),
                                 lambda b, p: two_pass_deviation(b["close"], p)),
    "BollingerBands": (lambda p: (p, 2.0), lambda b, p: talib.BBANDS(b["close"], p, 2.0, 2.0, 0), None),
    "WilliamsPercentRange": (lambda p: (p,), lambda b, p: talib.WILLR(b["high"], b["low"], b["close"], p), None),
}


def ours(name, arguments, bars):
    row_class = getattr(tavrel, name)
    indicator = row_class(*arguments)
    inputs, _, _ = __import__("_tavrel_native").shape(indicator)
    result = tavrel.feed(indicator, **{f: bars[f] for f in inputs}) if inputs else tavrel.feed(indicator, bars["close"])
    return result if isinstance(result, tuple) else (result,)


@pytest.mark.parametrize("series", SERIES)
@pytest.mark.parametrize("period", [2, 14, 30])
@pytest.mark.parametrize("name", CASES)
def test_agrees_with_talib(name, period, series):
    arguments, theirs, exact = CASES[name]
    bars = SERIES[series]()
    expected = theirs(bars, period)
    expected = expected if isinstance(expected, tuple) else (expected,)
    results = ours(name, arguments(period), bars)
    lookback = getattr(tavrel, name)(*arguments(period)).lookback()
    for result, reference in zip(results, expected):
        assert np.isnan(reference[:lookback]).all() and not np.isnan(reference[lookback:]).any()
        assert np.isnan(result[:lookback]).all()
        got, want = result[lookback:], reference[lookback:]
        difference = np.abs(got - want)
        close_enough = (difference <= 1e-10 * np.abs(want)) | (difference <= 1e-12)
        if exact is not None:
            truth = exact(bars, period)[lookback:]
            close_enough |= np.abs(got - truth) <= np.abs(want - truth)
        assert close_enough.all(), f"{np.count_nonzero(~close_enough)} results differ, first at {np.argmin(close_enough)}"
