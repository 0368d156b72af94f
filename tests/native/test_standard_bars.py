"""What is particular to the standard family's bar classes: TA-Lib's choices where its
definitions have one, and how a NaN bar leaves a windowed class.

Binding, warm-up length, feed and the TA-Lib agreement: the generic tests over the class table."""

import math
import random

import pytest

from tavrel._core import (
    AccumulationDistribution,
    AverageDirectionalIndex,
    Aroon,
    ChaikinOscillator,
    Beta,
    CommodityChannelIndex,
    Correlation,
    DonchianChannels,
    MoneyFlowIndex,
    OnBalanceVolume,
    ParabolicSar,
    StochasticOscillator,
    UltimateOscillator,
    VolumeWeightedAveragePrice,
)
from exact import assert_same_float, assert_same_floats

nan = math.nan


def flat_bar(typical):
    """A bar whose high, low and close are all `typical`."""
    return typical, typical, typical


def bars(count, seed):
    """A positive random walk of (high, low, close, volume) bars."""
    rng = random.Random(seed)
    close = 100.0
    result = []
    for _ in range(count):
        close *= math.exp(rng.gauss(0.0, 0.01))
        high = close * (1.0 + abs(rng.gauss(0.0, 0.005)))
        low = close * (1.0 - abs(rng.gauss(0.0, 0.005)))
        result.append((high, low, close, 1000.0 + 500.0 * rng.random()))
    return result


STOCH = (lambda: StochasticOscillator(5, 3, 4), ("high", "low", "close"))
MFI = (lambda: MoneyFlowIndex(6), ("high", "low", "close", "volume"))
AROON = (lambda: Aroon(5), ("high", "low"))
DONCHIAN = (lambda: DonchianChannels(5), ("high", "low"))
ULTOSC = (lambda: UltimateOscillator(3, 7, 5), ("high", "low", "close"))
BETA = (lambda: Beta(5), ("high", "low"))
CORREL = (lambda: Correlation(5), ("high", "low"))


def as_tuple(result):
    return result if isinstance(result, tuple) else (result,)


def run(make, names, series):
    indicator = make()
    return indicator, [as_tuple(indicator.next(**{n: bar[n] for n in names})) for bar in series]


def series_with_nan(field, at=30):
    series = [dict(zip(("high", "low", "close", "volume"), bar)) for bar in bars(80, 3)]
    series[at][field] = nan
    return series


@pytest.mark.parametrize(
    "make, names, field",
    [
        # Fields whose NaN keeps the results NaN until an object begun after
        # it would give its first number.
        pytest.param(*STOCH, "high", id="StochasticOscillator-high"),
        pytest.param(*STOCH, "low", id="StochasticOscillator-low"),
        pytest.param(*MFI, "close", id="MoneyFlowIndex-close"),
        pytest.param(*MFI, "high", id="MoneyFlowIndex-high"),
        pytest.param(*AROON, "high", id="Aroon-high"),
        pytest.param(*AROON, "low", id="Aroon-low"),
        pytest.param(*DONCHIAN, "high", id="DonchianChannels-high"),
        pytest.param(*DONCHIAN, "low", id="DonchianChannels-low"),
    ],
)
def test_a_nan_is_forgotten_once_it_has_left_every_window(make, names, field):
    # Once the NaN bar has left every window, its running sums summed afresh,
    # the results are those of an object that began after it, bit for bit.
    series = series_with_nan(field)
    _, ours = run(make, names, series)
    fresh, theirs = run(make, names, series[31:])
    first = fresh.lookback()
    assert any(math.isnan(value) for result in ours[30 : 31 + first] for value in result)
    for mine, expected in zip(ours[31 + first :], theirs[first:]):
        assert_same_floats(mine, expected)


@pytest.mark.parametrize(
    "make, names, field",
    [
        pytest.param(*STOCH, "close", id="StochasticOscillator-close"),
        pytest.param(*MFI, "volume", id="MoneyFlowIndex-volume"),
        pytest.param(*ULTOSC, "high", id="UltimateOscillator-high"),
        pytest.param(*ULTOSC, "low", id="UltimateOscillator-low"),
        pytest.param(*ULTOSC, "close", id="UltimateOscillator-close"),
        *(pytest.param(*make, field, id=f"{name}-{field}") for name, make in (("Beta", BETA), ("Correlation", CORREL))
          for field in ("high", "low")),
    ],
)
def test_a_nan_in_an_average_leaves_with_its_window(make, names, field):
    # A NaN close makes one fast %K NaN (a NaN volume one flow, a NaN price one buying pressure
    # or true range, a NaN of either series of Beta two returns): the results are NaN while it
    # is inside the averages and numbers again after.
    series = series_with_nan(field)
    indicator, ours = run(make, names, series)
    inside = ours[30 : 30 + indicator.lookback() + 1]
    assert any(math.isnan(value) for result in inside for value in result)
    if isinstance(indicator, (Beta, Correlation)):
        # Their window holds the NaN pair (Beta's two returns) to its last result.
        assert all(math.isnan(result[0]) for result in inside)
    after = ours[30 + indicator.lookback() + 1 :]
    assert all(math.isfinite(value) for result in after for value in result)


@pytest.mark.parametrize(
    "ulps, result",
    [
        pytest.param(90, 0.0, id="within-rounding-no-flow"),
        pytest.param(91, 66.66666666666667, id="beyond-rounding-positive-flow"),
    ],
)
def test_money_flow_index_counts_a_change_within_rounding_of_the_price_as_none(ulps, result):
    # 2e-14 of the price: TA-Lib's threshold, found against its outputs.
    up = 1.0 + ulps * math.ulp(1.0)
    mfi = MoneyFlowIndex(2)
    results = [mfi.next(*flat_bar(price), 1.0) for price in (1.0, up, up * 0.5)]
    assert_same_float(results[-1], result)


def test_money_flow_index_is_held_within_0_and_100():
    # A rise to a positive price and a fall to a negative one: the quotient of
    # the flows is 10 / (10 - 3), held at 100.
    mfi = MoneyFlowIndex(2)
    results = [mfi.next(*flat_bar(price), 1.0) for price in (5.0, 10.0, -3.0)]
    assert_same_floats(results, [nan, nan, 100.0])


@pytest.mark.parametrize(
    "second, result",
    [
        pytest.param(1.0 + math.ulp(1.0), 0.0, id="one-ulp-apart-no-deviation"),
        pytest.param(1.0 + 2**-20, 66.66666666666667, id="apart"),
        pytest.param(1.0, 0.0, id="equal"),
    ],
)
def test_commodity_channel_index_counts_a_difference_within_rounding_of_the_mean_as_none(second, result):
    cci = CommodityChannelIndex(2)
    cci.next(*flat_bar(1.0))
    assert_same_float(cci.next(*flat_bar(second)), result)


@pytest.mark.parametrize(
    "second, first_stop",
    [
        pytest.param((12.0, 11.0), 8.0, id="long-from-the-first-low"),
        pytest.param((9.0, 6.0), 10.0, id="short-from-the-first-high"),
        # The low fell as far as the high rose, not further: long, and at once
        # reversed at the extreme 11 (short would reverse at the low 7).
        pytest.param((11.0, 7.0), 11.0, id="tie-long-then-reversed"),
    ],
)
def test_parabolic_sar_takes_its_first_direction_from_the_second_bar(second, first_stop):
    sar = ParabolicSar(0.02, 0.2)
    assert math.isnan(sar.next(10.0, 8.0))
    assert_same_float(sar.next(*second), first_stop)


def test_parabolic_sar_reverses_at_the_extreme():
    sar = ParabolicSar(0.02, 0.2)
    results = [sar.next(high, low) for high, low in [(10.0, 8.0), (12.0, 11.0), (13.0, 12.0), (11.0, 7.0)]]
    # Long from 8; the third bar makes 13 the extreme; the fourth bar's low
    # goes through the stop, which becomes the extreme.
    assert_same_floats(results[:2], [nan, 8.0])
    assert_same_float(results[3], 13.0)


@pytest.mark.parametrize("make", [lambda: Aroon(2)], ids=["Aroon"])
def test_aroon_counts_the_newest_of_equal_extremes(make):
    aroon = make()
    results = [aroon.next(high, low) for high, low in [(5.0, 1.0), (5.0, 1.0), (5.0, 1.0)]]
    assert results[-1] == (100.0, 100.0)


def test_stochastic_oscillator_gives_0_for_a_flat_window():
    stoch = StochasticOscillator(2, 1, 1)
    results = [stoch.next(10.0, 10.0, 10.0) for _ in range(3)]
    assert results[1:] == [(0.0, 0.0), (0.0, 0.0)]


def test_average_directional_index_of_flat_bars_is_zero():
    adx = AverageDirectionalIndex(3)
    results = [adx.next(10.0, 10.0, 10.0) for _ in range(8)]
    # The directional indicators start at bar 3 (the period), the adx at bar 5.
    assert all(math.isnan(value) for result in results[:3] for value in result)
    assert all(math.isnan(result[0]) for result in results[3:5])
    assert [result[1:] for result in results[3:]] == [(0.0, 0.0)] * 5
    assert results[5:] == [(0.0, 0.0, 0.0)] * 3


def test_on_balance_volume_moves_only_on_ordered_changes_of_the_close():
    obv = OnBalanceVolume()
    closes = [10.0, 11.0, 11.0, nan, 9.0, 8.0]
    results = [obv.next(close, 2.5) for close in closes]
    # Equal closes, a NaN close and the close after it (against NaN) change nothing.
    assert_same_floats(results, [2.5, 5.0, 5.0, 5.0, 5.0, 2.5])


def test_accumulation_distribution_skips_bars_without_a_range():
    ad = AccumulationDistribution()
    results = [ad.next(*bar) for bar in [(10.0, 8.0, 9.5, 4.0), (9.0, 9.0, 9.0, 100.0), (9.0, 10.0, 9.5, 100.0)]]
    assert_same_floats(results, [2.0, 2.0, 2.0])


def test_volume_weighted_average_price_takes_fractional_volumes_and_restarts_on_reset():
    vwap = VolumeWeightedAveragePrice()
    first = vwap.next(11.0, 9.0, 10.0, 0.5)
    second = vwap.next(14.0, 11.0, 12.5, 0.25)
    typical = (14.0 + 11.0 + 12.5) / 3.0
    assert_same_float(first, 10.0)
    assert_same_float(second, (10.0 * 0.5 + typical * 0.25) / (0.5 + 0.25))
    vwap.reset()
    assert_same_float(vwap.next(14.0, 11.0, 12.5, 0.25), typical * 0.25 / 0.25)


def test_ultimate_oscillator_sorts_its_periods():
    # The shortest period weighs 4 whatever its place; the object keeps the order given.
    series = bars(60, 5)
    results = {}
    for periods in [(3, 5, 9), (9, 5, 3), (5, 9, 3)]:
        ultosc = UltimateOscillator(*periods)
        assert repr(ultosc) == "UltimateOscillator(short_period={}, medium_period={}, long_period={})".format(*periods)
        results[periods] = [ultosc.next(*bar[:3]) for bar in series]
    assert_same_floats(results[(9, 5, 3)], results[(3, 5, 9)])
    assert_same_floats(results[(5, 9, 3)], results[(3, 5, 9)])


def test_ultimate_oscillator_counts_a_window_without_range_as_0():
    # Flat bars leave every window without a true range; the gap up that
    # follows is pressure as wide as its range, in every window.
    ultosc = UltimateOscillator(1, 2, 4)
    results = [ultosc.next(*flat_bar(price)) for price in (10.0, 10.0, 10.0, 10.0, 10.0, 11.0)]
    assert_same_floats(results, [nan, nan, nan, nan, 0.0, 100.0])


def test_chaikin_oscillator_with_its_periods_swapped_is_negated():
    series = bars(40, 6)
    fast, slow = ChaikinOscillator(3, 10), ChaikinOscillator(10, 3)
    ours = [fast.next(*bar) for bar in series]
    swapped = [slow.next(*bar) for bar in series]
    assert_same_floats(swapped, [-value for value in ours])
