"""VolumeWeightedAveragePrice against TA-Lib 0.8's VWAP: bit for bit over one session from the
first bar that brings volume, and the two rules where they part (as its description says)."""

import math

import numpy as np
import pytest

import tavrel
from exact import assert_same_floats

talib = pytest.importorskip("talib")
import test_talib_agreement as agreement  # noqa: E402 - its series, after TA-Lib is known

nan = math.nan
inf = math.inf


def ours(high, low, close, volume):
    return tavrel.feed(tavrel.VolumeWeightedAveragePrice(), high=high, low=low, close=close, volume=volume)


@pytest.mark.parametrize("series", agreement.SERIES)
def test_agrees_with_talib_from_the_first_volume(series):
    bars = agreement.from_first_number("VolumeWeightedAveragePrice", agreement.series_bars(series))
    fields = [np.asarray(bars[f]) for f in ("high", "low", "close", "volume")]
    theirs, got = talib.VWAP(*fields), ours(*fields)
    # Every bar of these series is finite from the first number on, and no volume is negative:
    # from the first bar with volume the two are the same sums in the same order.
    traded = np.flatnonzero(np.nan_to_num(fields[3]) > 0.0)[0]
    assert np.isnan(got[:traded]).all()
    assert got[traded:].tobytes() == theirs[traded:].tobytes()


@pytest.mark.parametrize(
    "volume, close, talib_results, our_results",
    [
        # No volume yet: TA-Lib gives 0.0, and later repeats its last value while the session's
        # volume is back at 0; ours divides, 0 / 0 or the weighted sum over 0.
        pytest.param([0.0, 0.0, 2.0, 1.0], [1.0, 2.0, 3.0, 4.0], [0.0, 0.0, 3.0, 10.0 / 3.0],
                     [nan, nan, 3.0, 10.0 / 3.0], id="no-volume-yet"),
        pytest.param([1.0, -1.0, 1.0], [1.0, 2.0, 3.0], [1.0, 1.0, 2.0], [1.0, -inf, 2.0],
                     id="volume-back-to-zero"),
        # A bar whose volume or typical price is not finite: TA-Lib leaves it out and repeats its
        # last value; ours takes it into the session, which it then stays in until reset.
        pytest.param([1.0, nan, 1.0], [1.0, 2.0, 3.0], [1.0, 1.0, 2.0], [1.0, nan, nan], id="nan-volume"),
        pytest.param([1.0, 1.0, 1.0], [1.0, inf, 3.0], [1.0, 1.0, 2.0], [1.0, inf, inf], id="infinite-close"),
    ],
)
def test_where_talib_parts(volume, close, talib_results, our_results):
    close = np.array(close)
    volume = np.array(volume)
    assert_same_floats(list(talib.VWAP(close, close, close, volume)), talib_results)
    assert_same_floats(list(ours(close, close, close, volume)), our_results)
