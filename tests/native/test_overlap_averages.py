"""TRIMA, KAMA, T3, TRIX and MACDFIX: what their definitions say beyond TA-Lib's values."""

import math

import numpy as np
import pytest

import exact_averages
import tavrel
from exact import assert_same_floats

nan = math.nan
inf = math.inf


def levels(count, seed):
    """A walk near 1e9, then one near 1, then one near 1e-6, each over `count` inputs: running
    sums that kept the rounding of the values gone would show it at each fall."""
    rng = np.random.default_rng(seed)
    return np.concatenate([scale * (1.0 + 0.01 * np.cumsum(rng.standard_normal(count))) for scale in (1e9, 1.0, 1e-6)])


@pytest.mark.parametrize("period", [2, 7, 30, 31])
@pytest.mark.parametrize(
    "name, exact",
    [("TriangularMovingAverage", exact_averages.triangular), ("KaufmanAdaptiveMovingAverage", exact_averages.kaufman)],
)
def test_sums_keep_nothing_of_values_gone(name, exact, period):
    # Falls that land between two rebuilds of the window (count not a multiple of the period).
    prices = levels(1000 + period // 2, period)
    assert_same_floats(tavrel.feed(getattr(tavrel, name)(period), prices).tolist(), exact(prices, period).tolist())


@pytest.mark.parametrize(
    "name, arguments, values, results",
    [
        # Weights 1, 2, 2, 1 over 6.
        pytest.param("TriangularMovingAverage", (4,), [1, 2, 3, 4, 5], [nan, nan, nan, 2.5, 3.5], id="trima-even"),
        # A non-finite value decides the result while it is in the window, and only then.
        pytest.param("TriangularMovingAverage", (3,), [1, 2, 3, 4, inf, 5, 6, 7, 8],
                     [nan, nan, 2.0, 3.0, inf, inf, inf, 6.0, 7.0], id="trima-infinity-leaves"),
        pytest.param("TriangularMovingAverage", (3,), [1, 2, 3, -inf, inf, 5, 6, 7],
                     [nan, nan, 2.0, -inf, nan, nan, inf, 6.0], id="trima-both-infinities"),
        pytest.param("TriangularMovingAverage", (3,), [nan, 1, 2, 3, nan, 4, 5, 6, 7],
                     [nan, nan, nan, 2.0, nan, nan, nan, 5.0, 6.0], id="trima-nan-leaves"),
        # Seeded with the period-th input; a move of the whole volatility is the fastest
        # smoothing, (2/3)**2.
        pytest.param("KaufmanAdaptiveMovingAverage", (3,), [1, 2, 3, 4], [nan, nan, nan, 3.444444444444444],
                     id="kama-seed"),
        pytest.param("KaufmanAdaptiveMovingAverage", (1,), [1.5, nan, -inf, 2.0], [1.5, nan, -inf, 2.0],
                     id="kama-period-1"),
        pytest.param("KaufmanAdaptiveMovingAverage", (3,), [1, 2, 3, 4, nan, 5, 6, 7, 8],
                     [nan, nan, nan, 3.444444444444444, nan, nan, nan, nan, nan], id="kama-nan-stays"),
        pytest.param("KaufmanAdaptiveMovingAverage", (3,), [1, 2, 3, 4, inf, 5, 6],
                     [nan, nan, nan, 3.444444444444444, inf, nan, nan], id="kama-infinity-then-nan"),
        pytest.param("TillsonMovingAverage", (1, 0.7), [0.1, 1e300, -3.0], [0.1, 1e300, -3.0], id="t3-period-1"),
        # From a last average of 0 the rate of change is 0.
        pytest.param("TripleExponentialRateOfChange", (1,), [0.0, 5.0, 10.0, -0.0, 1.0],
                     [nan, 0.0, 100.0, -100.0, 0.0], id="trix-from-zero"),
    ],
)
def test_definition_cases(name, arguments, values, results):
    indicator = getattr(tavrel, name)(*arguments)
    assert_same_floats([indicator.next(float(value)) for value in values], results)


@pytest.mark.parametrize(
    "name, arguments, values, results",
    [
        # An infinity gives NaN or an infinity at once, NaN after.
        pytest.param("TillsonMovingAverage", (2, 0.7), [1, 2, 3, 4, 5, 6, 7, inf, 8],
                     [nan, nan, nan, nan, nan, nan, 6.55, nan, nan], id="t3-infinity"),
        pytest.param("TripleExponentialRateOfChange", (2,), [1, 2, 3, 4, 5, inf, 6],
                     [nan, nan, nan, nan, 40.0, inf, nan], id="trix-infinity"),
    ],
)
def test_chained_averages_after_an_infinity(name, arguments, values, results):
    indicator = getattr(tavrel, name)(*arguments)
    # Rounded to 10 digits: the chain's rounding is not what the cases are about.
    assert_same_floats([round(indicator.next(float(value)), 10) for value in values], results)


def test_kama_takes_the_fastest_smoothing_where_nothing_moved():
    # TA-Lib's efficiency is 1 where the volatility is 0: the average still closes in on a
    # flat price by 4/9 of the distance each input.
    kama = tavrel.KaufmanAdaptiveMovingAverage(2)
    results = [kama.next(x) for x in [5.0, 5.0, 8.0, 8.0, 8.0, 8.0]]
    for before, after in zip(results[3:], results[4:]):
        assert after == before + (2.0 / 3.0) ** 2 * (8.0 - before)
