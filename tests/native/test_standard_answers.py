"""The standard family's answers where an input or a parameter leaves room for a choice: TA-Lib's
answer, on fixtures small enough to read (the long series are in test_talib_agreement.py), and a
ValueError naming the parameter where a parameter has no meaning.

Each fixture gives the fields the class reads, one list per field in its order (`next`'s
arguments bar by bar), and the results as TA-Lib gives them for the same arrays."""

import math

import pytest

import tavrel
from classes import BY_NAME, FLOAT, STANDARD_MODULE
from exact import assert_same_floats

nan = math.nan
inf = math.inf


def results(name, arguments, fields):
    indicator = getattr(tavrel, name)(*arguments)
    return [indicator.next(*bar) for bar in zip(*fields)]


FLAT_CENTS = [
    # high, low, close, volume: a rise, then a window of bars without money flow.
    [100.01, 100.02, 100.02, 100.02, 100.02],
    [100.01, 100.01, 100.02, 100.02, 100.02],
    [100.01, 100.02, 100.02, 100.02, 100.02],
    [168.0, 338.0, 311.0, 468.0, 925.0],
]
TIES = [1.0, 3.0, 3.0, 2.0, 3.0, 1.0, 1.0, 0.0, 0.0, 5.0]
RISE_THEN_NO_VOLUME = [[100.0, 100.01, 100.02, 100.01, 100.01, 100.01]] * 3 + [[328.0, 854.0, 818.0, 0.0, 0.0, 755.0]]


@pytest.mark.parametrize(
    "name, arguments, fields, expected",
    [
        # The running sums keep the rounding of the flows that left; a window without flow is
        # still 0.0, and the sums start afresh from it.
        pytest.param("MoneyFlowIndex", (2,), FLAT_CENTS, [nan, nan, 100.0, 100.0, 0.0], id="mfi-flat-window"),
        pytest.param("MoneyFlowIndex", (2,), RISE_THEN_NO_VOLUME, [nan, nan, 100.0, 100.0, 0.0, 0.0],
                     id="mfi-window-without-volume"),
        # No movement: neither side is stronger. Only gains: 100; only losses: 0.
        pytest.param("WilderRelativeStrengthIndex", (2,), [[5.0, 5.0, 5.0, 5.0, 5.01]], [nan, nan, 50.0, 50.0, 100.0],
                     id="rsi-without-movement"),
        pytest.param("WilderRelativeStrengthIndex", (2,), [[5.0, 6.0, 7.0, 7.0]], [nan, nan, 100.0, 100.0],
                     id="rsi-only-gains"),
        pytest.param("WilderRelativeStrengthIndex", (2,), [[7.0, 6.0, 5.0, 5.0]], [nan, nan, 0.0, 0.0],
                     id="rsi-only-losses"),
        # An acceleration above the maximum is lowered to it, first factor and step alike.
        pytest.param("ParabolicSar", (0.3, 0.2), [[10.0, 11.0, 12.0, 13.0], [9.0, 10.0, 11.0, 12.0]],
                     [nan, 9.0, 9.4, 9.92], id="sar-acceleration-above-maximum"),
        # A close outside the window's range is held at -100 or 0 (+0.0; -0.0 at the highest high).
        pytest.param("WilliamsPercentRange", (2,), [[10.0] * 4, [9.0] * 4, [5.0, 8.99, 12.0, 10.0]],
                     [nan, -100.0, 0.0, -0.0], id="willr-close-outside-the-range"),
        # The directional indicators start at bar `period`, the adx at 2 * period - 1.
        pytest.param("AverageDirectionalIndex", (2,), [[10.0, 12.0, 11.0, 13.0], [8.0, 11.0, 10.0, 10.5],
                                                       [9.0, 11.5, 10.5, 12.5]],
                     [(nan, nan, nan), (nan, nan, nan), (nan, 33.33333333333333, 33.33333333333333), (33.33333333333333, 62.5, 12.5)],
                     id="adx-directional-indicators-first"),
        # Of equal extremes the newest is the one; an index counts the NaNs before the first
        # number, as TA-Lib counts over the array; infinities are ordered as numbers.
        pytest.param("RollingMaximumIndex", (3,), [TIES], [nan, nan, 2.0, 2.0, 4.0, 4.0, 4.0, 6.0, 6.0, 9.0],
                     id="maxindex-ties-newest"),
        pytest.param("RollingExtremeIndices", (3,), [TIES],
                     [(nan, nan), (nan, nan), (0.0, 2.0), (3.0, 2.0), (3.0, 4.0), (5.0, 4.0), (6.0, 4.0),
                      (7.0, 6.0), (8.0, 6.0), (8.0, 9.0)], id="minmaxindex-ties-newest"),
        pytest.param("RollingMinimumIndex", (3,), [[nan, nan, 1.0, 3.0, 0.5, 2.0]], [nan, nan, nan, nan, 4.0, 4.0],
                     id="minindex-counts-leading-nans"),
        pytest.param("RollingExtremes", (2,), [[1.0, inf, -inf, 2.0, 3.0]],
                     [(nan, nan), (1.0, inf), (-inf, inf), (-inf, 2.0), (2.0, 3.0)], id="minmax-infinities"),
        # Against an earlier input of zero (either sign) a rate of change is +0.0, whatever the
        # input; against a NaN it is NaN.
        *(
            pytest.param(name, (1,), [[0.0, 1.0, -0.0, -1.0, nan, 3.0]], expected, id=f"{name}-against-zero")
            for name, expected in [
                ("RateOfChangePercent", [nan, 0.0, -100.0, 0.0, nan, nan]),
                ("RateOfChangeFraction", [nan, 0.0, -1.0, 0.0, nan, nan]),
                ("RateOfChangeRatio", [nan, 0.0, -0.0, 0.0, nan, nan]),
                ("RateOfChangeRatioPercent", [nan, 0.0, -0.0, 0.0, nan, nan]),
            ]
        ),
        # A bar whose high is not above its low balances at 0, even with a NaN open; a range of
        # inf - inf is NaN.
        pytest.param("BalanceOfPower", (), [[1.0, 1.0, 3.0, nan, 1.0], [2.0, 1.0, 1.0, 1.0, inf],
                                            [0.0, 1.0, 2.0, 1.0, inf], [1.5, 3.0, 1.0, 1.0, 2.0]],
                     [0.25, 0.0, 0.0, 0.0, nan], id="bop-without-range"),
        # The first bar only sets the close; a NaN close loses the next bar's gap terms.
        pytest.param("StandardTrueRange", (), [[2.0, 4.0, 4.0, 5.0], [1.0, 3.0, 3.0, nan], [2.0, nan, 2.5, 4.0]],
                     [nan, 2.0, 1.0, nan], id="trange-from-the-second-bar"),
        # A zero close (either sign) gives 0; the warm-up stays NaN.
        pytest.param("NormalizedAverageTrueRange", (2,), [[2.0, 4.0, 4.0, 5.0, 3.0], [1.0, 3.0, 3.0, 4.0, 2.0],
                                                          [0.0, 3.5, 0.0, -0.0, 2.5]],
                     [nan, nan, 0.0, 0.0, 135.0], id="natr-zero-close"),
        # No movement, a NaN and an infinite change all give 0, the last two until reset.
        pytest.param("ChandeMomentumOscillator", (2,), [[5.0, 5.0, 5.0, 5.0, 5.01]], [nan, nan, 0.0, 0.0, 100.0],
                     id="cmo-without-movement"),
        pytest.param("ChandeMomentumOscillator", (2,), [[1.0, 2.0, 3.0, nan, 3.0, 4.0]],
                     [nan, nan, 100.0, 0.0, 0.0, 0.0], id="cmo-after-a-nan"),
        pytest.param("ChandeMomentumOscillator", (2,), [[1.0, 2.0, 3.0, inf, 3.0, 4.0]],
                     [nan, nan, 100.0, 0.0, 0.0, 0.0], id="cmo-after-an-infinity"),
        # Of equal highs the newest counts.
        pytest.param("AroonOscillator", (2,), [[1.0, 2.0, 2.0, 2.0, 1.0], [0.0, 0.0, 1.0, 0.5, 0.5]],
                     [nan, nan, 50.0, 100.0, -50.0], id="aroonosc-equal-highs"),
        # The return from a previous 0 is 0; a series whose returns do not vary has no beta, and one
        # that does not vary no correlation: 0.
        pytest.param("Beta", (3,), [[1.0, 0.0, 2.0, 4.0], [2.0, 4.0, 2.0, 3.0]], [nan, nan, nan, -0.25],
                     id="beta-return-from-zero"),
        pytest.param("Beta", (3,), [[4.0] * 5, [2.0, 4.0, 2.0, 3.0, 6.0]], [nan, nan, nan, 0.0, 0.0],
                     id="beta-of-a-level-series"),
        pytest.param("Correlation", (3,), [[1.0, 0.0, 2.0, 4.0], [3.0] * 4], [nan, nan, 0.0, 0.0],
                     id="correl-with-a-level-series"),
        # A window without volume has no money flow: 0.
        pytest.param("ChaikinMoneyFlow", (2,), [[2.0, 2.0, 3.0, 3.0], [1.0, 1.0, 2.0, 3.0], [1.5, 2.0, 2.5, 3.0],
                                                [0.0] * 3 + [5.0]], [nan, 0.0, 0.0, 0.0], id="cmf-without-volume"),
        # A bar without range or without volume moves with no ease.
        pytest.param("EaseOfMovement", (1, 1.0), [[1.0, 2.0, 2.0, 4.0, 5.0, 5.0, 6.0], [0.0, 1.0, 2.0, 2.0, 4.0, 5.0, 5.0],
                                                  [0.0, 1.0, 2.0, 0.0, 3.0, 2.0, 1.0]],
                     [nan, 1.0, 0.0, 0.0, 0.5, 0.0, 0.5], id="emv-without-range-or-volume"),
        # A change from a close of 0, to or from an infinity, leaves a volume index as it is; the
        # price volume trend skips only the change from 0.
        pytest.param("PositiveVolumeIndex", (), [[1.0, 2.0, 0.0, 3.0, 4.0], [1.0, 2.0, 1.0, 3.0, 4.0]],
                     [1000.0, 2000.0, 2000.0, 2000.0, 2000.0 * 4.0 / 3.0], id="pvi-from-a-zero-close"),
        pytest.param("PositiveVolumeIndex", (), [[1.0, 2.0, 3.0, inf, 4.0, 5.0], [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]],
                     [1000.0, 2000.0, 3000.0, 3000.0, 3000.0, 3750.0], id="pvi-through-an-infinity"),
        pytest.param("NegativeVolumeIndex", (), [[1.0, 2.0, 0.0, 3.0, -1.5], [4.0, 3.0, 4.0, 2.0, 1.0]],
                     [1000.0, 2000.0, 2000.0, 2000.0, -1000.0], id="nvi-from-a-zero-close"),
        pytest.param("PriceVolumeTrend", (), [[1.0, 0.0, 0.0, 2.0, -1.0, 3.0, inf, 1.0],
                                              [1.0, 2.0, 3.0, 1.0, 2.0, 1.0, 1.0, 1.0]],
                     [0.0, -2.0, -2.0, -2.0, -5.0, -9.0, inf, nan], id="pvt-from-a-zero-close"),
        # A middle band of 0 has no width; bands without spread put every input at 0.5.
        pytest.param("BollingerBandWidth", (2,), [[1.0, 1.0, -1.0, 1.0, 3.0]], [nan, 0.0, 0.0, 0.0, 200.0],
                     id="bbw-about-zero"),
        pytest.param("BollingerPercentB", (2,), [[1.0, 1.0, -1.0, 1.0, 3.0]], [nan, 0.5, 0.25, 0.75, 0.75],
                     id="percentb-without-spread"),
        # Bars without range: averages of 0, each ratio 1.
        pytest.param("MassIndex", (2, 2), [[1.0] * 6, [1.0] * 6], [nan, nan, nan, 2.0, 2.0, 2.0],
                     id="massi-without-range"),
        # A NaN candle open does not hide the bar's own high and low.
        pytest.param("HeikinAshi", (), [[1.0, 2.0, 3.0, nan, 5.0], [2.0, 3.0, 4.0, nan, 6.0],
                                        [0.0, 1.0, 2.0, nan, 4.0], [1.0, 2.0, 3.0, nan, 5.0]],
                     [(1.0, 2.0, 0.0, 1.0), (1.0, 3.0, 1.0, 2.0), (1.5, 4.0, 1.5, 3.0), (2.25, nan, nan, nan),
                      (nan, 6.0, 4.0, 5.0)], id="ha-after-a-nan"),
        # A window without volume is 0 / 0.
        pytest.param("VolumeWeightedMovingAverage", (2,), [[1.0, 2.0, 3.0, 4.0, 5.0, 6.0], [1.0, 0.0, 0.0, 0.0, 2.0, 3.0]],
                     [nan, 1.0, nan, nan, 5.0, 5.6], id="vwma-window-without-volume"),
        # A step the dynamic cannot take leaves it where it was.
        *(
            pytest.param("McGinleyDynamic", (2,), [inputs], expected, id=f"mcgd-{label}")
            for label, inputs, expected in [
                ("zero", [1.0, 0.0, 2.0], [nan, 1.0, 1.03125]),
                ("nan", [1.0, nan, 2.0], [nan, 1.0, 1.03125]),
                ("infinity", [1.0, inf, 2.0], [nan, 1.0, 1.03125]),
                ("fourth-power-underflow", [1.0, 1e-80, 2.0], [nan, 1.0, 1.03125]),
                ("overflowing-step", [1e308, -1e308, 1.0], [nan, 1e308, 1e308]),
                ("from-zero", [0.0, 0.0, 1.0], [nan, 0.0, 0.0]),
                ("from-infinity", [inf, 1.0, 2.0], [nan, inf, inf]),
            ]
        ),
        # A period of 1 copies the input, where 2 * x - x or a step would overflow or round.
        *(
            pytest.param(name, (1,), [[1e308, -1e308]], [1e308, -1e308], id=f"{name}-period-1")
            for name in ("HullMovingAverage", "ZeroLagExponentialMovingAverage", "WilderMovingAverage")
        ),
        # The peak of the weights is at floor(offset * (period - 1)): the oldest input here.
        pytest.param("ArnaudLegouxMovingAverage", (2, 6.0, 0.85), [[1.0, 2.0, 4.0]],
                     [nan, 1.010986942630593, 2.021973885261186], id="alma-peak-rounded-down"),
        pytest.param("ArnaudLegouxMovingAverage", (3, 1.0, 0.99), [[1.0, 2.0, 4.0, 8.0]],
                     [nan, nan, 2.3271044207144924, 4.654208841428985], id="alma-peak-in-the-middle"),
    ],
)
def test_talibs_answer(name, arguments, fields, expected):
    assert_same_floats(flat(results(name, arguments, fields)), flat(expected))


# The inputs of a class, bar by bar, from one series of prices: a bar class reads the price
# in every field (a volume of 100 where it reads one).
def bars_of(name, prices):
    row = BY_NAME[name]
    if row.input == FLOAT:
        return [(x,) for x in prices]
    return [tuple(100.0 if field == "volume" else x for field in row.fields) for x in prices]


def flat(results):
    """Results as one list of floats, the members of tuples in order."""
    return [x for r in results for x in (r if isinstance(r, tuple) else (r,))]


STANDARD = [row for row in BY_NAME.values() if row.module == STANDARD_MODULE and row.input is not None]
PRICES = [100.0 + 3.0 * math.sin(0.9 * k) + 0.25 * k for k in range(40)]


@pytest.mark.parametrize("row", STANDARD, ids=str)
@pytest.mark.parametrize("leading", [1, 5])
def test_nans_before_the_first_number_are_warm_up(row, leading):
    # The results after `leading` NaN bars are those of an object that never saw them, bit for
    # bit, and NaN before; a NaN in any one field of a bar is enough. Indices that count every
    # input are those results moved on by the NaNs they counted.
    fresh = row.cls(*row.arguments(period=3) if row.has_period else row.arguments())
    led = row.cls(*row.arguments(period=3) if row.has_period else row.arguments())
    bars = bars_of(row.name, PRICES)
    width = len(bars[0])
    nan_bars = [tuple(nan if i == k % width else x for i, x in enumerate(bars[0])) for k in range(leading)]
    assert all(math.isnan(x) for x in flat(led.next(*bar) for bar in nan_bars))
    expected = flat(fresh.next(*bar) for bar in bars)
    if row.counts_inputs:
        outputs = row.outputs or ("value",)
        counting = outputs if row.counts_inputs is True else row.counts_inputs
        expected = [x + leading if outputs[k % len(outputs)] in counting else x for k, x in enumerate(expected)]
    assert_same_floats(flat(led.next(*bar) for bar in bars), expected)


def test_a_nan_low_on_the_first_bar_of_a_parabolic_sar_is_warm_up():
    # As TA-Lib starts at the first bar whose high and low are numbers.
    assert_same_floats(results("ParabolicSar", (0.02, 0.2), [[10.0, 10.0, 12.0], [nan, 8.0, 11.0]]), [nan, nan, 8.0])


@pytest.mark.parametrize(
    "name, arguments, message",
    [
        *(
            pytest.param("ParabolicSar", arguments, f"{parameter} must be a finite number >= 0.",
                         id=f"sar-{parameter}-{arguments[parameter == 'maximum']}")
            for parameter, arguments in [
                ("acceleration", (-0.02, 0.2)), ("acceleration", (nan, 0.2)), ("acceleration", (inf, 0.2)),
                ("maximum", (0.02, -0.2)), ("maximum", (0.02, nan)), ("maximum", (0.02, inf)),
                ("acceleration", (nan, nan)),  # the first parameter is named first
            ]
        ),
        *(
            pytest.param("ExtendedParabolicSar", {parameter: value}, f"{parameter} must be a finite number{rest}.",
                         id=f"sarext-{parameter}-{value}")
            for parameter, rest, values in [
                ("start_value", "", (nan, inf, -inf)),
                ("offset_on_reverse", " >= 0", (-0.1, nan, inf)),
                *((f"acceleration_{rate}", " >= 0", (-0.02, nan, inf))
                  for rate in ("init_long", "long", "max_long", "init_short", "short", "max_short")),
            ]
            for value in values
        ),
        *(
            pytest.param("BollingerBands", (20, deviations), "deviations must be a finite number >= 0.",
                         id=f"bbands-{deviations}")
            for deviations in (nan, inf, -inf, -2.0)
        ),
        *(
            pytest.param("TillsonMovingAverage", (5, vfactor), "vfactor must be a finite number.",
                         id=f"t3-{vfactor}")
            for vfactor in (nan, inf, -inf)
        ),
        *(
            pytest.param("EaseOfMovement", (14, divisor), "volume_divisor must be a finite number > 0.",
                         id=f"emv-{divisor}")
            for divisor in (0.0, -0.0, -1e4, nan, inf, -inf)
        ),
        *(
            pytest.param(name, {parameter: value}, f"{parameter} must be a finite number.",
                         id=f"{name}-{parameter}-{value}")
            for name in ("BollingerBandWidth", "BollingerPercentB")
            for parameter in ("deviations_up", "deviations_down")
            for value in (nan, inf, -inf)
        ),
        *(
            pytest.param("ArnaudLegouxMovingAverage", arguments, message, id=f"alma-{arguments[1]}-{arguments[2]}")
            for arguments, message in [
                *(((9, sigma, 0.85), "sigma must be a number from 0.01 to 3e37.")
                  for sigma in (0.0, 0.00999, -6.0, 3.1e37, nan, inf, -inf)),
                *(((9, 6.0, offset), "offset must be a number from 0 to 1.")
                  for offset in (-0.1, -1e-300, 1.0000001, nan, inf, -inf)),
                ((9, nan, nan), "sigma must be a number from 0.01 to 3e37."),  # the first named first
            ]
        ),
        *(
            pytest.param("ZigZag", (sensitivity, 1), "sensitivity must be a number from 0 to 100.",
                         id=f"zigzag-{sensitivity}")
            for sensitivity in (-1e-300, -5.0, 100.0000001, 1e308, nan, inf, -inf)
        ),
        *(
            pytest.param("RollingPercentile", (30, percentile), "percentile must be a number from 0 to 100.",
                         id=f"percentile-{percentile}")
            for percentile in (-1e-300, -0.0 - 1.0, 100.00000000000001, 1e308, nan, inf, -inf)
        ),
        *(
            pytest.param("KeltnerChannels", (20, 10, multiplier), "multiplier must be a finite number.",
                         id=f"kc-{multiplier}")
            for multiplier in (nan, inf, -inf)
        ),
        *(
            pytest.param(name, (limit,), "limit_move must be a number from 1e-08 to 3e37.", id=f"{name}-{limit}")
            for name in ("WilderSwingIndex", "WilderAccumulativeSwingIndex")
            for limit in (0.0, -0.0, 9.999999999999999e-09, -3.0, 3.0000000000000007e37, nan, inf, -inf)
        ),
        *(
            pytest.param("RogersSatchellVolatility", (10, annualization), "annualization must be a finite number >= 0.",
                         id=f"rogerssatchell-{annualization}")
            for annualization in (-1.0, -1e-300, nan, inf, -inf)
        ),
        *(
            pytest.param("SqueezeMomentum", (20, 2.0, 20, *factors),
                         "the factors must be finite numbers with wide_factor >= normal_factor >= narrow_factor >= 0.",
                         id=f"sqzmom-{factors}")
            for factors in [(1.4, 1.5, 1.0), (2.0, 0.9, 1.0), (2.0, 1.5, -1e-300), (inf, 1.5, 1.0), (inf, inf, inf),
                            (nan, 1.5, 1.0), (2.0, nan, 1.0), (2.0, 1.5, nan), (2.0, 1.5, -inf)]
        ),
        *(
            pytest.param("SqueezeMomentum", (20, deviations), "deviations must be a finite number >= 0.",
                         id=f"sqzmom-deviations-{deviations}")
            for deviations in (-0.5, nan, inf)
        ),
        *(
            pytest.param("MesaAdaptiveMovingAverage", arguments, f"{parameter} must be a number from 0.01 to 0.99.",
                         id=f"mama-{parameter}-{arguments[parameter == 'slow_limit']}")
            for parameter, arguments in [
                ("fast_limit", (0.0, 0.05)), ("fast_limit", (0.995, 0.05)), ("fast_limit", (1.0, 0.05)),
                ("fast_limit", (-0.5, 0.05)), ("fast_limit", (nan, 0.05)), ("fast_limit", (inf, 0.05)),
                ("fast_limit", (1e308, 0.05)), ("slow_limit", (0.5, 0.0099)), ("slow_limit", (0.5, -inf)),
                ("slow_limit", (0.5, nan)), ("slow_limit", (0.5, 2.0)), ("fast_limit", (nan, nan)),
            ]
        ),
        *(
            pytest.param("BandPassFilter", (20, delta), "delta must be a number from 0.05 to 0.5.",
                         id=f"swak_bp-{delta}")
            for delta in (0.0, 0.0499999, -0.1, 0.5000001, 1.0, nan, inf, -inf)
        ),
    ],
)
def test_a_parameter_without_meaning_is_refused(name, arguments, message):
    with pytest.raises(ValueError) as refused:
        if isinstance(arguments, dict):
            getattr(tavrel, name)(**arguments)
        else:
            getattr(tavrel, name)(*arguments)
    assert str(refused.value) == message


@pytest.mark.parametrize(
    "name, arguments",
    [("ParabolicSar", (0.0, 0.0)), ("ParabolicSar", (0.5, 0.0)), ("BollingerBands", (20, 0.0)),
     ("BollingerBands", (20, -0.0)), ("TillsonMovingAverage", (5, 0.0)), ("TillsonMovingAverage", (5, 1.0)),
     ("TillsonMovingAverage", (5, -1.7e308)), ("TillsonMovingAverage", (5, 1.7e308)),
     ("MesaAdaptiveMovingAverage", (0.01, 0.99)), ("MesaAdaptiveMovingAverage", (0.99, 0.01)),
     ("EaseOfMovement", (14, 5e-324)), ("EaseOfMovement", (14, 1.7e308)), ("BollingerBandWidth", (20, -2.0, 1.7e308)),
     ("BollingerPercentB", (20, -0.0, -1.7e308)),
     ("ArnaudLegouxMovingAverage", (9, 0.01, 0.0)), ("ArnaudLegouxMovingAverage", (9, 3e37, 1.0)),
     ("ArnaudLegouxMovingAverage", (9, 6.0, -0.0)), ("KeltnerChannels", (20, 10, -1.7e308)),
     ("KeltnerChannels", (20, 10, 0.0)), ("WilderSwingIndex", (1e-8,)), ("WilderSwingIndex", (3e37,)),
     ("WilderAccumulativeSwingIndex", (1e-8,)), ("WilderAccumulativeSwingIndex", (3e37,))],
)
def test_the_edges_of_the_ranges_are_taken(name, arguments):
    getattr(tavrel, name)(*arguments)


@pytest.mark.parametrize(
    "name, arguments, fields, expected",
    [
        # A non-finite input counts while it is in the window, and no longer: TA-Lib's running
        # sum stays NaN from the first inf - inf on.
        pytest.param("RollingSum", (2,), [[1.0, 2.0, inf, 3.0, 4.0, -inf, inf, 5.0, 6.0, nan, 7.0, 8.0, 9.0]],
                     [nan, 3.0, inf, inf, 7.0, -inf, nan, inf, 11.0, nan, nan, 15.0, 17.0], id="sum-nonfinite"),
        # A NaN in the window is no extreme: TA-Lib's index can point at it.
        pytest.param("RollingMaximumIndex", (2,), [[1.0, nan, 2.0, 3.0, 1.0]], [nan, nan, nan, 3.0, 3.0],
                     id="maxindex-nan-in-window"),
    ],
)
def test_answers_where_talib_keeps_what_left(name, arguments, fields, expected):
    assert_same_floats(flat(results(name, arguments, fields)), flat(expected))


def test_a_sum_is_the_windows_own_soon_after_a_fall_from_1e9():
    # Within 2 * period inputs of the last large one the running sum has been rebuilt from
    # values whose sums are exact; TA-Lib's would carry the rounding of 1e9 + 0.1 for ever.
    period = 4
    small = [0.5, 1.25, 2.0, 0.75, 3.5, 1.5, 0.25, 2.25, 4.0, 0.5, 1.75, 3.0]
    sums = results("RollingSum", (period,), [[1e9 + 0.1 * k for k in range(1, 11)] + small])
    settled = 2 * period - 1
    assert_same_floats(sums[10 + settled :], [math.fsum(small[k - period + 1 : k + 1]) for k in range(settled, len(small))])


@pytest.mark.parametrize("name, parameter", [
    ("MovingAverage", "average_type"), ("AbsolutePriceOscillator", "average_type"),
    ("ExtendedMovingAverageConvergenceDivergence", "slow_type"), ("StochasticRelativeStrengthIndex", "d_type"),
])
@pytest.mark.parametrize("number", [11, 14, 16, 255, 256, -1, 2**64, -(2**200)])
def test_a_type_number_that_names_no_average_is_refused_by_name(name, parameter, number):
    with pytest.raises(ValueError) as refused:
        getattr(tavrel, name)(**{parameter: number})
    assert str(refused.value) == (
        f"{parameter} must be a moving average type number"
        " (0 SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA, 8 T3, 9 HMA, 10 NONE, 12 ZLEMA, 13 RMA,"
        " 15 ALMA).")


@pytest.mark.parametrize("kind", [*range(11), 12, 13, 15])
def test_a_snapshot_keeps_the_average_type_and_goes_on_alike(kind):
    inputs = [100.0 + math.sin(k / 3.0) * 5.0 for k in range(80)]
    average = tavrel.MovingAverage(5, kind)
    for x in inputs[:40]:
        average.next(x)
    restored = tavrel.restore(tavrel.snapshot(average))
    assert repr(restored) == f"MovingAverage(period=5, average_type={kind})"
    assert_same_floats([restored.next(x) for x in inputs[40:]], [average.next(x) for x in inputs[40:]])


def connors_of_periods_one(inputs, rank_period):
    """Connors' RSI of periods 1 and 1, whose RSIs are 100, 0 or 50 as each change rises, falls
    or is 0: the percent rank counted afresh over each window."""
    def rsi(change):
        return 100.0 if change > 0 else 0.0 if change < 0 else 50.0

    results, changes, streak = [nan], [], 0.0
    for previous, x in zip(inputs, inputs[1:]):
        old = streak
        streak = (streak + 1.0 if streak > 0 else 1.0) if x > previous else (
            (streak - 1.0 if streak < 0 else -1.0) if x < previous else 0.0)
        moved = x - previous
        if previous != 0.0:
            change = moved / previous
        else:  # IEEE division by a signed zero, which Python refuses
            change = nan if moved == 0.0 else math.copysign(inf, moved * math.copysign(1.0, previous))
        rank = nan
        if len(changes) >= rank_period:
            rank = sum(1 for c in changes[-rank_period:] if c < change) / rank_period * 100.0
        changes.append(change)
        results.append((rsi(x - previous) + rsi(streak - old) + rank) / 3.0)
    return results


@pytest.mark.parametrize("rank_period", [1, 2, 7, 50])
@pytest.mark.parametrize("seed", range(3))
def test_the_percent_rank_counts_the_window_whatever_it_holds(rank_period, seed):
    # Ties, signed zeros, the infinite and NaN changes of a previous input of 0, and a snapshot
    # restored halfway: the ordered tree counts what a count afresh counts.
    import random

    rng = random.Random(seed)
    inputs = [rng.choice([0.0, -0.0, 1.0, 2.0, 2.0, -1.0, 0.5, 1e300, 3.0]) for _ in range(600)]
    expected = connors_of_periods_one(inputs, rank_period)
    indicator = tavrel.ConnorsRelativeStrengthIndex(1, 1, rank_period)
    got = [indicator.next(x) for x in inputs[:300]]
    indicator = tavrel.restore(tavrel.snapshot(indicator))
    got += [indicator.next(x) for x in inputs[300:]]
    assert_same_floats(got, expected)
@pytest.mark.parametrize("odd", [1, 3, 15])
def test_an_odd_fractal_period_is_the_even_one_above_it(odd):
    # TA-Lib refuses odd periods; each half of the window here then takes (odd + 1) / 2 bars.
    highs = [101.0 + 3.0 * math.sin(0.7 * k) + 0.1 * k for k in range(60)]
    lows = [h - 1.0 - 0.5 * math.cos(1.3 * k) for k, h in enumerate(highs)]
    assert tavrel.FractalAdaptiveMovingAverage(odd).lookback() == odd + 1
    assert_same_floats(results("FractalAdaptiveMovingAverage", (odd,), [highs, lows]),
                       results("FractalAdaptiveMovingAverage", (odd + 1,), [highs, lows]))


@pytest.mark.parametrize("name, seed", [("ButterworthFilter", 7.25), ("GaussianFilter", 7.25),
                                        ("HighPassFilter", 0.0), ("TwoPoleHighPassFilter", 0.0),
                                        ("BandPassFilter", 0.0)])
def test_a_swiss_army_knife_filter_of_a_constant_stays_at_its_seed(name, seed):
    # The inputs before the first are taken as equal to it: a constant never moves a filter
    # seeded so, and the high- and band-pass filters pass none of it.
    assert_same_floats(results(name, (20,), [[7.25] * 50]), [seed] * 50)
