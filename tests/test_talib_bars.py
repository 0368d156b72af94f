"""The bar classes against TA-Lib's array functions, used as an oracle when `ta-lib` is
installed: the SPY series in ../shared/data (when present) and seeded random walks.

From TA-Lib's first number on, each result agrees within a relative 1e-10 (an absolute
1e-12 near zero), and the classes whose evaluation order is TA-Lib's agree bit for bit."""

import csv
import math
import pathlib

import pytest

import tavrel

np = pytest.importorskip("numpy")
talib = pytest.importorskip("talib")

SHARED = pathlib.Path(__file__).resolve().parents[1].parent / "shared" / "data" / "spy_daily.csv"

# Class, arguments, the TA-Lib call giving its results in the class's order, and
# whether the two agree bit for bit.
ORACLE = [
    ("WilderAverageTrueRange", (14,), lambda b: (talib.ATR(b["high"], b["low"], b["close"], 14),), False),
    ("WilderAverageTrueRange", (2,), lambda b: (talib.ATR(b["high"], b["low"], b["close"], 2),), True),
    (
        "StochasticOscillator",
        (14, 3, 3),
        lambda b: talib.STOCH(b["high"], b["low"], b["close"], 14, 3, 0, 3, 0),
        True,
    ),
    ("StochasticOscillator", (5, 1, 4), lambda b: talib.STOCH(b["high"], b["low"], b["close"], 5, 1, 0, 4, 0), True),
    ("CommodityChannelIndex", (14,), lambda b: (talib.CCI(b["high"], b["low"], b["close"], 14),), True),
    ("CommodityChannelIndex", (2,), lambda b: (talib.CCI(b["high"], b["low"], b["close"], 2),), True),
    (
        "AverageDirectionalIndex",
        (14,),
        lambda b: tuple(f(b["high"], b["low"], b["close"], 14) for f in (talib.ADX, talib.PLUS_DI, talib.MINUS_DI)),
        False,
    ),
    ("ParabolicSar", (0.02, 0.2), lambda b: (talib.SAR(b["high"], b["low"], 0.02, 0.2),), True),
    ("ParabolicSar", (0.01, 0.1), lambda b: (talib.SAR(b["high"], b["low"], 0.01, 0.1),), True),
    ("Aroon", (14,), lambda b: talib.AROON(b["high"], b["low"], 14)[::-1], True),
    ("OnBalanceVolume", (), lambda b: (talib.OBV(b["close"], b["volume"]),), True),
    ("AccumulationDistribution", (), lambda b: (talib.AD(b["high"], b["low"], b["close"], b["volume"]),), True),
    ("MoneyFlowIndex", (14,), lambda b: (talib.MFI(b["high"], b["low"], b["close"], b["volume"], 14),), True),
    ("MoneyFlowIndex", (2,), lambda b: (talib.MFI(b["high"], b["low"], b["close"], b["volume"], 2),), True),
    ("DonchianChannels", (20,), lambda b: (talib.MAX(b["high"], 20), None, talib.MIN(b["low"], 20)), True),
]


def walk(count, seed, drift=0.0):
    """Seeded bars of a geometric random walk, with fractional volumes."""
    rng = np.random.default_rng(seed)
    close = 100.0 * np.exp(np.cumsum(rng.normal(drift, 0.01, count)))
    opening = close * np.exp(rng.normal(0.0, 0.005, count))
    high = np.maximum(opening, close) * np.exp(np.abs(rng.normal(0.0, 0.005, count)))
    low = np.minimum(opening, close) * np.exp(-np.abs(rng.normal(0.0, 0.005, count)))
    volume = np.abs(rng.normal(1000.0, 300.0, count)) + rng.random(count)
    return {"high": high, "low": low, "close": close, "volume": volume}


def spy():
    if not SHARED.exists():
        pytest.skip("the shared SPY series is not there")
    with SHARED.open(newline="") as file:
        rows = list(csv.DictReader(file))
    return {name: np.array([float(row[name]) for row in rows]) for name in ("high", "low", "close", "volume")}


SERIES = {"spy": spy, "walk-1": lambda: walk(100_000, 1), "walk-2": lambda: walk(100_000, 2, drift=-0.0002)}


@pytest.mark.parametrize("series", SERIES)
@pytest.mark.parametrize(
    "name, arguments, oracle, identical",
    [pytest.param(*row, id=f"{row[0]}{row[1]}") for row in ORACLE],
)
def test_agrees_with_talib(series, name, arguments, oracle, identical):
    bars = SERIES[series]()
    indicator = getattr(tavrel, name)(*arguments)
    ours = tavrel.feed(indicator, **bars)
    ours = ours if isinstance(ours, tuple) else (ours,)
    theirs = oracle(bars)
    assert len(ours) == len(theirs)
    # The first result starts where TA-Lib's does.
    assert int(np.flatnonzero(~np.isnan(theirs[0]))[0]) == indicator.lookback()
    for mine, expected in zip(ours, theirs):
        if expected is None:
            continue
        # Every result is NaN through the lookback and a number from there on;
        # TA-Lib's first number is no later (ADX's directional indicators
        # come earlier there).
        first = indicator.lookback()
        assert int(np.flatnonzero(~np.isnan(expected))[0]) <= first
        assert np.isnan(mine[:first]).all()
        mine, expected = mine[first:], expected[first:]
        if identical:
            assert mine.tobytes() == expected.tobytes()
        else:
            difference = np.abs(mine - expected)
            assert ((difference <= 1e-10 * np.abs(expected)) | (difference <= 1e-12)).all()
