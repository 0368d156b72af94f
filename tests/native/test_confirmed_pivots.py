"""Classes whose TA-Lib functions tell a pivot after the bars that confirm it (FRACTAL, ZIGZAG) or
read an earlier bar (DPO): `next` gives an answer once and never changes it, so where TA-Lib's
array result could still change when later bars come, no streamed value can follow it. Wherever
TA-Lib's value is final (the same for every longer prefix of the series), the streamed value is
TA-Lib's, bit for bit."""

import pytest

import tavrel

np = pytest.importorskip("numpy")
talib = pytest.importorskip("talib")


def bars(count, seed, cents):
    """A walk of bars: of whole cents that often stand still (ties of highs and lows), or of
    free floats."""
    rng = np.random.default_rng(seed)
    if cents:
        close = 100.0 + np.cumsum(rng.choice([-3, -1, 0, 0, 1, 3], count)) / 100.0
        return np.round(close + rng.choice([0, 1, 2], count) / 100.0, 2), np.round(
            close - rng.choice([0, 1, 2], count) / 100.0, 2)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.02, count)))
    return close * np.exp(np.abs(rng.normal(0.0, 0.01, count))), close * np.exp(-np.abs(rng.normal(0.0, 0.01, count)))


def as_numbers(values, lookback):
    """TA-Lib's results as floats, NaN in its warm-up (where its integer outputs give 0)."""
    numbers = np.asarray(values, dtype=float)
    numbers[:lookback] = np.nan
    return numbers


# Class, arguments, TA-Lib's results over (high, low) in the class's order, and the lookback.
CASES = [
    *(("WilliamsFractal", a, lambda h, l, a=a: talib.FRACTAL(h, l, *a), sum(a)) for a in [(2, 2), (1, 3), (4, 1)]),
    *(("ZigZag", a, lambda h, l, a=a: talib.ZIGZAG(h, l, *a), a[1]) for a in [(5.0, 1), (1.0, 3), (0.0, 2)]),
    *(("DetrendedPriceOscillator", (p,), lambda h, l, p=p: (talib.DPO(h, p),), max(p - 1, p // 2 + 1))
      for p in (2, 5, 20)),
]


@pytest.mark.parametrize("cents", [False, True], ids=["floats", "cents"])
@pytest.mark.parametrize("name, arguments, oracle, lookback", CASES, ids=[f"{c[0]}{c[1]}" for c in CASES])
def test_streamed_values_are_talib_final_values(name, arguments, oracle, lookback, cents):
    count = 300
    high, low = bars(count, 11, cents)
    full = [as_numbers(values, lookback) for values in oracle(high, low)]
    # Final where no prefix of the series gives another value (NaN matching NaN).
    final = np.ones((len(full), count), dtype=bool)
    for length in range(1, count):
        if length <= lookback:
            continue
        for index, values in enumerate(oracle(high[:length], low[:length])):
            values = as_numbers(values, lookback)
            final[index, :length] &= (values == full[index][:length]) | (np.isnan(values) & np.isnan(full[index][:length]))
    indicator = getattr(tavrel, name)(*arguments)
    if name == "DetrendedPriceOscillator":
        streamed = [(indicator.next(x),) for x in high]
    else:
        streamed = [indicator.next(h, l) for h, l in zip(high, low)]
    for index, values in enumerate(full):
        got = np.array([result[index] for result in streamed])
        where = final[index]
        assert where[lookback:].any()
        assert got[where].tobytes() == values[where].tobytes()
