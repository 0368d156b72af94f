"""Ehlers' Hilbert transform classes where their definitions make a choice: where they start (as
TA-Lib starts), the exact zeros of prices that repeat, and what a NaN or an infinity does."""

import math

import numpy as np
import pytest

import tavrel
from exact import assert_same_floats

# Each class, the inputs TA-Lib ignores before its transform starts.
IGNORED = {
    "HilbertDominantCyclePeriod": 9,
    "HilbertPhasor": 9,
    "MesaAdaptiveMovingAverage": 9,
    "HilbertDominantCyclePhase": 34,
    "HilbertSineWave": 34,
    "HilbertTrendline": 34,
    "HilbertTrendMode": 34,
}


def walk(count, seed=7):
    return 100.0 + np.cumsum(np.random.default_rng(seed).normal(0.0, 1.0, count))


def columns(name, inputs):
    results = tavrel.feed(getattr(tavrel, name)(), np.asarray(inputs, dtype=float))
    return results if isinstance(results, tuple) else (results,)


@pytest.mark.parametrize("name", IGNORED)
def test_the_transform_starts_after_the_inputs_talib_ignores(name):
    prices = walk(300)
    ignored = IGNORED[name]
    others = prices.copy()
    others[:ignored] = walk(ignored, seed=8) * 1e3
    assert_same_floats(np.concatenate(columns(name, prices)), np.concatenate(columns(name, others)))
    # The next input is the smoother's first (the trendline and trend mode see it through the
    # cycle's length only, which a large change moves).
    others[ignored] += 100.0
    assert not np.array_equal(np.concatenate(columns(name, prices)), np.concatenate(columns(name, others)),
                              equal_nan=True)


def test_a_flat_stretch_detrends_to_exactly_zero():
    # Prices on a cent grid that stand still: from the 10th flat input on, the smoothed
    # differences of the last ten inputs are 0 and so is the detrender; in_phase is the
    # detrender 3 steps before, and quadrature its transform over 7 steps.
    prices = np.concatenate((np.round(walk(200), 2), np.full(20, 100.37)))
    in_phase, quadrature = columns("HilbertPhasor", prices)
    assert_same_floats(in_phase[200 + 12:], [0.0] * 8)
    assert_same_floats(quadrature[200 + 15:], [0.0] * 5)
    assert in_phase[200 + 11] != 0.0 and quadrature[200 + 14] != 0.0


def test_mamas_phase_holds_where_in_phase_is_zero():
    # Its change is then 0, raised to 1: alpha is the fast limit, and mama closes half the gap.
    prices = np.concatenate((np.round(walk(200), 2), np.full(20, 100.37)))
    mama, _ = columns("MesaAdaptiveMovingAverage", prices)
    for bar in range(200 + 13, 220):
        assert mama[bar] == 0.5 * 100.37 + (1.0 - 0.5) * mama[bar - 1]


# Each class's results: the inputs after a NaN and after an infinity at which each first is NaN.
NAN_AFTER = {
    "HilbertDominantCyclePeriod": ((0, 0),),
    "HilbertPhasor": ((3, 4), (0, 1)),
    "MesaAdaptiveMovingAverage": ((0, 1), (0, 1)),
    "HilbertDominantCyclePhase": ((0, 0),),
    "HilbertSineWave": ((0, 0), (0, 0)),
    "HilbertTrendline": ((0, 0),),
    "HilbertTrendMode": ((0, 0),),
}


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("name", NAN_AFTER)
def test_a_nan_or_an_infinity_stays_for_good(name, bad):
    prices = walk(400)
    prices[200] = bad
    for result, delays in zip(columns(name, prices), NAN_AFTER[name]):
        delay = delays[math.isinf(bad)]
        assert not np.isnan(result[199 + delay])
        assert np.isnan(result[200 + delay:]).all()
        assert not np.isnan(result[200 : 200 + delay]).any()


@pytest.mark.parametrize("name", NAN_AFTER)
def test_reset_after_a_nan_is_a_fresh_start(name):
    indicator = getattr(tavrel, name)()
    for x in (*walk(100), math.nan):
        indicator.next(x)
    indicator.reset()
    fresh = getattr(tavrel, name)()
    prices = walk(100, seed=9)
    assert_same_floats(np.ravel([indicator.next(x) for x in prices]), np.ravel([fresh.next(x) for x in prices]))
