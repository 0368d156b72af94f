"""The built-in synthetic series: consistent bars, the same ones everywhere."""

import datetime
import hashlib
import statistics

import package_support  # noqa: F401  (puts the package on the path)
import pytest
import sample_reference
from hypothesis import given
from hypothesis import strategies as st

from tavrel import sample


@pytest.fixture(scope="module", params=[sample.DEFAULT_SEED, 2, 12345])
def series(request):
    return list(sample.bars(seed=request.param))


def test_a_few_thousand_bars_by_default(series):
    assert len(series) == sample.DEFAULT_BARS == 3000


def test_every_bar_is_consistent(series):
    for bar in series:
        assert 0 < bar.low <= min(bar.open, bar.close), bar
        assert bar.high >= max(bar.open, bar.close), bar
        assert type(bar.volume) is int and bar.volume > 0, bar
        # Prices are whole cents.
        for price in (bar.open, bar.high, bar.low, bar.close):
            assert round(price, 2) == price, bar


def test_one_bar_per_weekday(series):
    dates = [bar.date for bar in series]
    assert dates[0] == datetime.date(2012, 1, 3)
    assert all(day.weekday() < 5 for day in dates)
    for earlier, later in zip(dates, dates[1:]):
        # The next weekday: one day later, or three across a weekend.
        assert (later - earlier).days == (3 if earlier.weekday() == 4 else 1)


def test_moves_look_like_a_stock(series):
    closes = [bar.close for bar in series]
    returns = [b / a - 1 for a, b in zip(closes, closes[1:])]
    assert 0.005 < statistics.pstdev(returns) < 0.02
    assert max(abs(r) for r in returns) < 0.15
    # Volatility clusters: large moves follow large moves more often than not.
    magnitudes = [abs(r) for r in returns]
    assert statistics.correlation(magnitudes[:-1], magnitudes[1:]) > 0.05
    ranges = [(bar.high - bar.low) / bar.close for bar in series]
    assert 0.005 < statistics.median(ranges) < 0.05


def test_the_same_seed_gives_the_same_bars():
    assert list(sample.bars(500, seed=9)) == list(sample.bars(500, seed=9))
    assert list(sample.bars(500, seed=9)) != list(sample.bars(500, seed=10))
    # A shorter series is the start of a longer one.
    assert list(sample.bars(100)) == list(sample.bars())[:100]


def test_the_default_series_is_pinned_to_the_bit():
    # The generator uses only correctly rounded arithmetic, so this digest is
    # the same on every platform and Python version; a change to the
    # generator changes the demo's numbers and must update it.
    bars = [tuple(bar) for bar in sample.bars()]
    assert bars[0] == (datetime.date(2012, 1, 3), 99.98, 101.42, 99.1, 99.79, 5706094)
    digest = hashlib.sha256(repr(bars).encode()).hexdigest()
    assert digest == "0c1cb9421e3ce6a29d19665d5d778dbd44ca332e83eaed5dd6d7c5948f621c9d"


def test_count():
    assert list(sample.bars(0)) == []
    assert len(list(sample.bars(7))) == 7
    with pytest.raises(ValueError, match="count cannot be negative"):
        list(sample.bars(-1))


def test_labelled_synthetic():
    assert "synthetic" in sample.LABEL and "not market data" in sample.LABEL


def test_the_demo_figures_are_talib_s(run_main):
    # The demo shows what a user compares with a charting platform first: its
    # rsi, macd and atr columns must be TA-Lib's RSI, MACD and ATR on the same bars.
    np = pytest.importorskip("numpy")
    talib = pytest.importorskip("talib")
    status, out, _ = run_main()
    assert status == 0
    lines = out.splitlines()
    header = lines.index(next(line for line in lines if line.startswith("date ")))
    names = lines[header].split()
    shown = [dict(zip(names, line.split())) for line in lines[header + 1 : header + 6]]
    bars = list(sample.bars())
    high, low, close = (np.array([getattr(b, f) for b in bars]) for f in ("high", "low", "close"))
    macd, signal, histogram = talib.MACD(close, 12, 26, 9)
    expected = {
        "sma_50": talib.SMA(close, 50),
        "sma_200": talib.SMA(close, 200),
        "rsi_14": talib.RSI(close, 14),
        "macd": macd,
        "signal": signal,
        "hist": histogram,
        "atr_14": talib.ATR(high, low, close, 14),
    }
    assert set(expected) <= set(names)
    for row, k in zip(shown, range(len(bars) - 5, len(bars))):
        assert row["date"] == bars[k].date.isoformat()
        for name, values in expected.items():
            assert row[name] == f"{values[k]:.2f}", (row["date"], name)


# Counts around the generator's blocks of bars; seeds of one word, of none, of two, negative.
@pytest.mark.parametrize("seed", [1, 0, 2**40 + 7, -3])
def test_the_vectorised_bars_are_those_drawn_one_uniform_at_a_time(seed):
    count = 2 * sample._BLOCK + 3
    expected = list(sample_reference.bars(count, seed))
    assert repr(list(sample.bars(count, seed))) == repr(expected)
    assert repr(list(sample.bars(sample._BLOCK, seed))) == repr(expected[: sample._BLOCK])


@given(st.lists(st.integers(-10**9, 10**9), min_size=1), st.sampled_from([-1, 0, 1]))
def test_whole_cents_are_what_python_rounds_even_next_to_half_a_cent(half_cents, ulps):
    # Doubles a few ulps either side of k + 0.5 cents, where the scaled value's rounding could
    # cross the half.
    np = pytest.importorskip("numpy")
    values = np.array([(2 * k + 1) / 200 for k in half_cents])
    values = np.nextafter(values, np.inf * ulps) if ulps else values
    assert sample._cents(values) == [round(v, 2) for v in values.tolist()]
