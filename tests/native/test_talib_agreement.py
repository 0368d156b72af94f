"""The standard family agrees with TA-Lib, the peer whose definitions it follows.

TA-Lib (the `ta-lib` package) is an oracle here, never a dependency: the test is skipped
where it is not installed. On the SPY daily series of the shared data (when it is beside the
repository), on seeded random walks (10**5 bars in CI's full run, fewer by default), on
cents-rounded ticks, and on a chain (bars whose fields are other indicators' results, warm-up NaNs first, as TA-Lib starts at the first number), every
result is NaN until TA-Lib's own first number for it, and from there on within a relative
1e-10 of TA-Lib's (near zero, 1e-12 of the inputs' own scale or of the result's own recent
magnitude); the classes whose evaluation order is
TA-Lib's agree bit for bit. `lookback()` is where the last result starts, counted from the
first bar whose fields are all numbers. TA-Lib's standard deviation, variance, beta and
correlation sum squares and lose digits to cancellation; where they stray further than that,
ours must be the closer one to a reference: a two-pass one, or exact integer arithmetic.
"""

import csv
import functools
import decimal
import inspect
import math
import pathlib
from fractions import Fraction

import pytest

import exact_averages
import tavrel
from budget import scaled
from classes import BY_NAME, FLOAT, average_lookback
from hilbert_reference import hilbert

np = pytest.importorskip("numpy")
talib = pytest.importorskip("talib")

SHARED = pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "data" / "spy_daily.csv"


def spy():
    if not SHARED.exists():
        pytest.skip("the shared SPY series is not beside the repository")
    with SHARED.open(newline="") as file:
        rows = list(csv.DictReader(file))
    return {name: np.array([float(row[name]) for row in rows]) for name in ("open", "high", "low", "close", "volume")}


def walk(count, seed, drift=0.0):
    """Seeded bars of a geometric random walk, with fractional volumes."""
    rng = np.random.default_rng(seed)
    close = 100.0 * np.exp(np.cumsum(rng.normal(drift, 0.01, count)))
    opening = close * np.exp(rng.normal(0.0, 0.005, count))
    high = np.maximum(opening, close) * np.exp(np.abs(rng.normal(0.0, 0.005, count)))
    low = np.minimum(opening, close) * np.exp(-np.abs(rng.normal(0.0, 0.005, count)))
    volume = np.abs(rng.normal(1000.0, 300.0, count)) + rng.random(count)
    return {"open": opening, "high": high, "low": low, "close": close, "volume": volume}


WALK = scaled(quick=20_000, ci=100_000, long=1_000_000)


def opening_at_previous_close(high, low, close):
    """Each bar opening where the one before closed, within its own range (bars of a single
    tick open at their close)."""
    return np.clip(np.concatenate((close[:1], close[:-1])), low, high)


def ticks(count, seed):
    """A walk of whole cents that often stands still, bars often a single tick (high = low =
    close), and stretches without volume: windows without movement or money flow."""
    rng = np.random.default_rng(seed)
    close = 100.0 + np.cumsum(rng.choice([-1, 0, 0, 0, 1], count)) / 100.0
    spread = rng.choice([0, 0, 1, 2], count) / 100.0
    high = np.round(close + spread, 2)
    low = np.round(close - rng.choice([0, 0, 1], count) / 100.0, 2)
    volume = np.where(rng.random(count) < 0.3, 0.0, rng.integers(1, 1000, count).astype(float))
    return {"open": opening_at_previous_close(high, low, close), "high": high, "low": low, "close": close,
            "volume": volume}


def awkward(count, seed):
    """What a live feed brings besides: a walk of spreads that crosses zero (negative prices),
    stretches scaled near 1e-6 and near 1e9, a gap of x10 up and back down, flat stretches
    rounded to cents, bars that are a single tick and bars without volume."""
    rng = np.random.default_rng(seed)
    close = np.cumsum(rng.normal(0.0, 0.5, count))
    scale = np.ones(count)
    scale[count // 5 : 2 * count // 5] = 1e-6
    scale[2 * count // 5 : 3 * count // 5] = 1e9
    scale[3 * count // 4 :] = 10.0
    scale[3 * count // 4 + count // 10 :] = 1.0
    flat = rng.random(count) < 0.2
    close = np.where(flat, np.round(close, 2), close) * scale
    spread = np.abs(rng.normal(0.0, 0.3, count)) * scale
    tick = rng.random(count) < 0.1
    high = np.where(tick, close, close + spread)
    low = np.where(tick, close, close - spread * rng.random(count))
    volume = np.where(rng.random(count) < 0.2, 0.0, rng.integers(1, 1000, count).astype(float))
    return {"open": opening_at_previous_close(high, low, close), "high": high, "low": low, "close": close,
            "volume": volume}


def chained():
    """Bars of a walk whose fields are TA-Lib's indicators of it, each led by its own warm-up
    NaNs: the close is the RSI, so a class of one input makes the chain RSI -> it; the low
    has a NaN first bar; the period per bar is the walk's dominant cycle period."""
    bars = walk(20_000, 3)
    return {
        "open": talib.SMA(bars["open"], 3),
        "high": talib.SMA(bars["high"], 4),
        "low": talib.SMA(bars["low"], 2),
        "close": talib.RSI(bars["close"], 14),
        "volume": talib.SMA(bars["volume"], 6),
        "period": talib.HT_DCPERIOD(bars["close"]),
    }


def periods(count, seed):
    """A period per bar, for a moving average of variable period: stretches of whole numbers,
    of fractions, and of values beyond any range of periods (negative, zero, huge, infinite,
    NaN), in turn."""
    rng = np.random.default_rng(seed)
    whole = rng.integers(0, 45, count).astype(float)
    fractional = rng.uniform(0.0, 45.0, count)
    beyond = rng.choice([-7.0, -0.0, 0.0, 0.5, 1.0, 1.999, 2.0, 4.5, 5.0, 13.99, 14.0, 29.999, 30.0, 30.5,
                         40.0, 41.0, 1e300, math.inf, -math.inf, math.nan], count)
    return np.choose((np.arange(count) // 500) % 3, [whole, fractional, beyond])


SERIES = {
    "spy": spy,
    "walk-1": lambda: walk(WALK, 1),
    "walk-2": lambda: walk(WALK, 2, drift=-0.0002),
    "ticks": lambda: ticks(20_000, 4),
    "chained": chained,
    "awkward": lambda: awkward(20_000, 5),
}
BAR_FIELDS = ("open", "high", "low", "close", "volume")


@functools.cache
def series_bars(series):
    """The bars of a series, with a period per bar where the series has none of its own; made
    once per process and read-only, since every row of the table reads them."""
    bars = SERIES[series]()
    bars.setdefault("period", periods(len(bars["close"]), seed=len(series)))
    for values in bars.values():
        values.setflags(write=False)
    return bars


def two_pass_deviation(close, period):
    windows = np.lib.stride_tricks.sliding_window_view(close, period)
    mean = windows.mean(axis=1, keepdims=True)
    return np.concatenate((np.full(period - 1, np.nan), np.sqrt(((windows - mean) ** 2).mean(axis=1))))


def two_pass_bands(close, period, deviations):
    windows = np.lib.stride_tricks.sliding_window_view(close, period)
    mean = np.concatenate((np.full(period - 1, np.nan), windows.mean(axis=1)))
    width = deviations * two_pass_deviation(close, period)
    return mean + width, mean, mean - width


def exact_ultimate(bars, periods):
    """The ultimate oscillator with each window's sums rounded once (math.fsum), from the
    first bar whose high, low and close are all numbers."""
    high, low, close = hlc(bars)
    start = int(np.flatnonzero(~(np.isnan(high) | np.isnan(low) | np.isnan(close)))[0])
    previous = close[start:-1]
    high, low, close = high[start + 1 :], low[start + 1 :], close[start + 1 :]
    pressure = close - np.where(previous < low, previous, low)
    ranges = np.maximum.reduce([high - low, np.abs(high - previous), np.abs(low - previous)])
    shortest, middle, longest = sorted(periods)
    result = np.full(len(bars["close"]), np.nan)
    for at in range(longest - 1, len(close)):
        averages = []
        for period in (shortest, middle, longest):
            total = math.fsum(ranges[at - period + 1 : at + 1])
            averages.append(0.0 if total == 0.0 else math.fsum(pressure[at - period + 1 : at + 1]) / total)
        result[start + 1 + at] = 100.0 * ((4.0 * averages[0] + 2.0 * averages[1] + averages[2]) / 7.0)
    return (result,)


# Exact arithmetic on doubles: each finite double is an integer times 2**-UNIT, so sums and
# products of them kept as Python integers are exact, and the window's sums can run without
# drift; only the result is rounded, once.
UNIT = 1074


def scaled_integers(values):
    """Each value as the integer value * 2**UNIT; None for NaN or an infinity."""
    def integer(value):
        if not math.isfinite(value):
            return None
        numerator, denominator = value.as_integer_ratio()
        return numerator * ((1 << UNIT) // denominator)
    return [integer(float(v)) for v in values]


def exact_window_sums(columns, period, products):
    """For each window of `period` rows of the scaled-integer columns: the sums of each column and
    of the named products (pairs of column indexes), exact; None where it holds a non-finite value."""
    count = len(columns[0])
    terms = [lambda t, c=c: columns[c][t] for c in range(len(columns))]
    terms += [lambda t, a=a, b=b: columns[a][t] * columns[b][t] for a, b in products]
    sums, missing, out = [0] * len(terms), 0, []
    for t in range(count):
        entering = [columns[c][t] is None for c in range(len(columns))]
        missing += any(entering)
        if not any(entering):
            sums = [s + term(t) for s, term in zip(sums, terms)]
        if t >= period:
            if any(columns[c][t - period] is None for c in range(len(columns))):
                missing -= 1
            else:
                sums = [s - term(t - period) for s, term in zip(sums, terms)]
        out.append(list(sums) if t >= period - 1 and missing == 0 else None)
    return out


def exact_variance(close, period):
    """The population variance of each window, rounded once from exact arithmetic."""
    values = scaled_integers(close)
    results = np.full(len(values), np.nan)
    for t, sums in enumerate(exact_window_sums([values], period, [(0, 0)])):
        if sums is not None:
            plain, squares = sums
            results[t] = float(Fraction(period * squares - plain * plain, period * period << 2 * UNIT))
    return results


def exact_slope_and_correlation(x, y, period):
    """Over each window of `period` pairs: the least-squares slope of y on x and the correlation,
    from exact sums, each rounded once (the correlation's square root to 80 bits first); 0 where
    x (or for the correlation either series) has no variance, and NaN where a value is not finite."""
    sums = exact_window_sums([scaled_integers(x), scaled_integers(y)], period, [(0, 0), (1, 1), (0, 1)])
    slopes, correlations = np.full(len(x), np.nan), np.full(len(x), np.nan)
    for t, window in enumerate(sums):
        if window is None:
            continue
        sx, sy, sxx, syy, sxy = window
        xx, yy, xy = period * sxx - sx * sx, period * syy - sy * sy, period * sxy - sx * sy
        slopes[t] = float(Fraction(xy, xx)) if xx else 0.0
        if xx and yy:
            root = math.isqrt((xy * xy << 160) // (xx * yy))
            correlations[t] = float(Fraction(root if xy >= 0 else -root, 1 << 80))
        else:
            correlations[t] = 0.0
    return slopes, correlations


def simple_returns(values):
    """TA-Lib's BETA's returns, each rounded as computed: (x - previous) / previous, 0 from a 0."""
    previous = values[:-1]
    with np.errstate(divide="ignore", invalid="ignore"):
        returns = np.where(previous != 0.0, (values[1:] - previous) / previous, 0.0)
    return np.concatenate(([np.nan], returns))


def exact_beta(bars, period):
    slopes, _ = exact_slope_and_correlation(simple_returns(bars["high"]), simple_returns(bars["low"]), period)
    return slopes


def exact_correlation(bars, period):
    return exact_slope_and_correlation(bars["high"], bars["low"], period)[1]


def wide_weighted(close, period):
    """The weighted average of each window, summed afresh in extended precision: TA-Lib's running
    weighted sums carry the rounding of large prices into the small ones after them."""
    windows = np.lib.stride_tricks.sliding_window_view(close.astype(np.longdouble), period)
    weights = np.arange(1, period + 1, dtype=np.longdouble)
    means = (windows * weights).sum(axis=1) / weights.sum()
    return np.concatenate((np.full(period - 1, np.nan, dtype=np.longdouble), means))


def wide_weighted_percentage(close, fast, slow):
    """PPO of weighted averages (wide_weighted)."""
    shorter, longer = wide_weighted(close, min(fast, slow)), wide_weighted(close, max(fast, slow))
    with np.errstate(divide="ignore", invalid="ignore"):
        return (np.where(longer == 0, 0, (shorter - longer) / longer * 100).astype(float),)


# The averages of a type number whose TA-Lib sums the exact ones replace, as for their own classes.
EXACT_AVERAGES = {
    5: lambda period: lambda b: (exact_averages.triangular(b["close"], period),),
    6: lambda period: lambda b: (exact_averages.kaufman(b["close"], period),),
    7: lambda period: lambda b: hilbert(b["close"], "mama"),
}


def exact_variable_period(bars, low, high, kind):
    """A moving average of variable period from the exact averages of its type (TRIMA, KAMA,
    MAMA), each period's started where TA-Lib starts it: at the lookback of the highest period
    less its own, from the first bar whose close and period are numbers."""
    close, period = bars["close"], bars["period"]
    first = int(np.flatnonzero(~(np.isnan(close) | np.isnan(period)))[0])
    warm = first + average_lookback(high, kind)
    with np.errstate(invalid="ignore"):
        chosen = np.where(~(period >= low), low, np.where(period >= high, high, np.trunc(period)))
    result = np.full(len(close), np.nan)
    later = np.arange(len(close)) >= warm
    # MAMA has no period: one average serves every period that starts it at the same bar.
    mama = functools.cache(lambda start: hilbert(close[start:], "mama")[0])
    for taken in np.unique(chosen[later]).astype(int):
        start = warm - average_lookback(taken, kind)
        rows = np.flatnonzero(later & (chosen == taken))
        if taken == 1:
            average = close[start:]
        elif kind == 5:
            average = exact_averages.triangular(close[start:], taken, at=rows - start)
        elif kind == 7:
            average = mama(start)
        else:
            average = EXACT_AVERAGES[kind](taken)({"close": close[start:]})[0]
        result[rows] = average[rows - start]
    return (result,)


def hlc(bars):
    return bars["high"], bars["low"], bars["close"]


def indices(found, close, period):
    """TA-Lib's indices as floats, NaN where it writes 0 before its first result."""
    start = int(np.flatnonzero(~np.isnan(close))[0]) + period - 1
    return np.where(np.arange(len(close)) < start, np.nan, found.astype(float))


def exact_volume_weighted(bars, period):
    """Each window's sum(close * volume) / sum(volume), both sums of exact products
    (Fraction) rounded once, from the first bar whose close and volume are numbers."""
    close, volume = bars["close"], bars["volume"]
    result = np.full(len(close), np.nan)
    start = int(np.flatnonzero(~(np.isnan(close) | np.isnan(volume)))[0])
    traded = [Fraction(c) * Fraction(v) for c, v in zip(close[start:], volume[start:])]
    volumes = [Fraction(v) for v in volume[start:]]
    value, weight = sum(traded[: period - 1], Fraction(0)), sum(volumes[: period - 1], Fraction(0))
    for end in range(period - 1, len(traded)):
        value += traded[end]
        weight += volumes[end]
        result[start + end] = float(value / weight) if weight else math.nan
        value -= traded[end - period + 1]
        weight -= volumes[end - period + 1]
    return result


def exact_sums(close, period):
    """Each window's sum correctly rounded (math.fsum), NaN until the first whole window."""
    sums = np.full(len(close), np.nan)
    start = int(np.flatnonzero(~np.isnan(close))[0])
    windows = np.lib.stride_tricks.sliding_window_view(close[start:], period)
    sums[start + period - 1 :] = [math.fsum(window) for window in windows]
    return sums


def band_width(close, upper, middle, lower):
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(middle == 0.0, 0.0, (upper - lower) / middle * 100.0)


def percent_b(close, upper, middle, lower):
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(upper == lower, 0.5, (close - lower) / (upper - lower))


def exact_band_ratio(ratio, period, up, down, kind):
    """A ratio of Bollinger bands whose deviation is each window's own, from its exact variance,
    about a middle average taken exactly where TA-Lib's strays (the window's correctly rounded
    mean, or the exact average of the type) and TA-Lib's elsewhere."""

    def reference(bars):
        close = bars["close"]
        if kind == 0:
            middle = exact_sums(close, period) / period
        elif kind == 2:
            middle = wide_weighted(close, period).astype(float)
        elif kind in EXACT_AVERAGES:
            middle = EXACT_AVERAGES[kind](period)(bars)[0]
        else:
            middle = talib.MA(close, period, kind)
        deviation = np.sqrt(exact_variance(close, period))
        return (ratio(close, middle + up * deviation, middle, middle - down * deviation),)

    return reference


def exact_money_flow(bars, period):
    """Chaikin's money flow with each window's sums of flows and volumes correctly rounded
    (exact_sums), from the first bar whose fields are all numbers."""
    high, low, close = hlc(bars)
    volume = bars["volume"].copy()
    start = int(np.flatnonzero(~np.isnan(high + low + close + volume))[0])
    with np.errstate(divide="ignore", invalid="ignore"):
        ranges = high - low
        flows = np.where(ranges > 0.0, ((close - low) - (high - close)) / ranges * volume, 0.0)
    flows[:start] = volume[:start] = np.nan
    flows, volumes = exact_sums(flows, period), exact_sums(volume, period)
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(volumes == 0.0, 0.0, flows / volumes)
def exact_unsmoothed_chande(close, period):
    """CMOU from each window's gains and losses summed exactly."""
    moves = np.diff(close, prepend=np.nan)
    gains = exact_sums(np.where(moves < 0.0, 0.0, moves), period)
    losses = exact_sums(np.where(moves > 0.0, 0.0, -moves), period)
    total = gains + losses
    with np.errstate(divide="ignore", invalid="ignore"):
        return (np.where(total == 0.0, 0.0, 100.0 * (gains - losses) / total),)


def exact_vortex(bars, period):
    """VI+ and VI- from each window's movements and true ranges summed exactly."""
    high, low, close = hlc(bars)
    previous = lambda values: np.concatenate(([np.nan], values[:-1]))
    ranges = talib.TRANGE(high, low, close)
    up = exact_sums(np.abs(high - previous(low)), period)
    down = exact_sums(np.abs(low - previous(high)), period)
    total = exact_sums(ranges, period)
    with np.errstate(divide="ignore", invalid="ignore"):
        return tuple(np.where(total == 0.0, 0.0, sums / total) for sums in (up, down))


def exact_relative_volume(volume, period):
    """RVOL with the mean of the volumes before each bar from their correctly rounded sum."""
    before = np.concatenate(([np.nan], exact_sums(volume, period)[:-1]))
    with np.errstate(divide="ignore", invalid="ignore"):
        return volume / (before / period)


def exact_kurtosis(close, period):
    """The sample excess kurtosis of each window from its exact power sums, rounded once; NaN
    where the window has no spread."""
    values = scaled_integers(close)
    start = next(i for i, v in enumerate(values) if v is not None)
    sums, result = [0] * 5, np.full(len(values), np.nan)
    for t in range(start, len(values)):
        sums = [s + values[t] ** k for k, s in enumerate(sums)]
        if t - start >= period:
            sums = [s - values[t - period] ** k for k, s in enumerate(sums)]
        if t - start >= period - 1:
            n, s1, s2, s3, s4 = sums
            m2 = n * s2 - s1 * s1
            if m2:
                m4 = n * (n * (n * s4 - 4 * s1 * s3) + 6 * s1 * s1 * s2) - 3 * s1**4
                g2 = Fraction(m4, m2 * m2) - 3
                result[t] = float(Fraction(n - 1, (n - 2) * (n - 3)) * ((n + 1) * g2 + 6))
    return result


def exact_coppock(close, wma_period, first, second):
    """COPPOCK with each window's weighted sum of the summed rates of change taken exactly."""
    rates = talib.ROC(close, first) + talib.ROC(close, second)
    result = np.full(len(close), np.nan)
    weights = range(1, wma_period + 1)
    divisor = wma_period * (wma_period + 1) // 2
    for t in range(wma_period - 1, len(close)):
        window = rates[t - wma_period + 1 : t + 1]
        if np.isfinite(window).all():
            result[t] = float(sum(Fraction(r) * w for r, w in zip(window.tolist(), weights)) / divisor)
    return (result,)


def exact_vidya(close, period, cmo_period):
    """VIDYA with each sum of gains and losses correctly rounded (math.fsum) over the moves
    since the first number, at most the last cmo_period, and each step's fma rounded once."""
    start = int(np.flatnonzero(~np.isnan(close))[0])
    values = close[start:].tolist()
    alpha = 2.0 / (period + 1.0)
    result = np.full(len(close), np.nan)
    average, moves = values[0], []
    for at in range(1, len(values)):
        moves.append(values[at] - values[at - 1])
        window = moves[-cmo_period:]
        gains = math.fsum(m for m in window if m > 0.0)
        losses = math.fsum(-m for m in window if m < 0.0)
        total = gains + losses
        scale = 0.0 if total == 0.0 else abs(100.0 * (gains - losses) / total) / 100.0
        average = float(Fraction(alpha * scale) * Fraction(values[at] - average) + Fraction(average))
        if at >= cmo_period:
            result[start + at] = average
    return (result,)


def decimal_ema(values, period, context):
    """TA-Lib's EMA in decimal arithmetic of a list that may start with None, None where it has
    no value."""
    first = next(i for i, v in enumerate(values) if v is not None)
    out = [None] * len(values)
    if first + period > len(values):
        return out
    alpha = context.divide(2, period + 1)
    value = context.divide(sum(values[first : first + period]), period)
    out[first + period - 1] = value
    for t in range(first + period, len(values)):
        value = context.add(context.multiply(values[t] - value, alpha), value)
        out[t] = value
    return out


def exact_schaff(close, fast, slow, cycle):
    """STC in 60-digit decimal arithmetic, rounded once: the MACD line's stochastic magnifies
    the rounding of the two averages it cancels where the line barely moves."""
    context = decimal.Context(prec=60)
    fast, slow = min(fast, slow), max(fast, slow)
    start = int(np.flatnonzero(~np.isnan(close))[0])
    values = [context.create_decimal(float(v)) for v in close[start:]]
    later = decimal_ema([None] * (slow - fast) + values[slow - fast :], fast, context)
    macd = [None if f is None or s is None else f - s for f, s in zip(later, decimal_ema(values, slow, context))]

    def smoothed_stochastic(line):
        out, k, value = [None] * len(line), decimal.Decimal(0), None
        first = next(i for i, v in enumerate(line) if v is not None)
        for t in range(first + cycle - 1, len(line)):
            window = line[t - cycle + 1 : t + 1]
            lowest, width = min(window), max(window) - min(window)
            if width > 0:
                k = context.multiply(context.divide(line[t] - lowest, width), 100)
            value = k if value is None else value + (k - value) / 2
            out[t] = value
        return out

    result = np.full(len(close), np.nan)
    for t, value in enumerate(smoothed_stochastic(smoothed_stochastic(macd))):
        if value is not None:
            result[start + t] = float(value)
    return (result,)


def exact_know_sure_thing(close, periods, kind=0, signal_kind=0):
    """KST of simple (0) or exponential (1) averages in 60-digit decimal arithmetic from TA-Lib's
    rates of change, each result rounded once: across a gap the rates of change reach 1e17, whose
    rounding TA-Lib's running sums keep long after they have gone."""
    context = decimal.Context(prec=60)
    *rocs, signal = periods[:4], periods[4:8], periods[8]
    start = int(np.flatnonzero(~np.isnan(close))[0])

    def lookback(period, k):
        return period - 1

    def average(values, period, k, first):
        """values from index `first` on, averaged; None before the first result."""
        out = [None] * len(values)
        if k == 1:
            taken = decimal_ema([None] * first + values[first:], period, context)
            return taken
        total = decimal.Decimal(0)
        for t in range(first, len(values)):
            total += values[t]
            if t - first >= period:
                total -= values[t - period]
            if t - first >= period - 1:
                out[t] = context.divide(total, period)
        return out

    line = max(r + lookback(m, kind) for r, m in zip(*rocs))
    smoothed = []
    for r, m in zip(*rocs):
        rates = [decimal.Decimal(float(v)) if np.isfinite(v) else None for v in talib.ROC(close[start:], r)]
        smoothed.append(average(rates, m, kind, line - lookback(m, kind)))
    kst = [None if any(s[t] is None for s in smoothed) else
           ((smoothed[0][t] + 2 * smoothed[1][t]) + 3 * smoothed[2][t]) + 4 * smoothed[3][t]
           for t in range(len(close) - start)]
    signals = average(kst, signal, signal_kind, line)
    results = (np.full(len(close), np.nan), np.full(len(close), np.nan))
    for t in range(line + lookback(signal, signal_kind), len(kst)):
        results[0][start + t] = float(kst[t])
        results[1][start + t] = float(signals[t])
    return results


def exact_wave_trend(bars, channel, average, signal):
    """WAVETREND in 60-digit decimal arithmetic from the typical prices as doubles, each
    result rounded once: the typical price's distance from its average cancels the digits
    both carry, so that TA-Lib's rounding of the average shows in the ratio of two small
    differences."""
    context = decimal.Context(prec=60)
    high, low, close = hlc(bars)
    start = int(np.flatnonzero(~(np.isnan(high) | np.isnan(low) | np.isnan(close)))[0])
    typical = [context.create_decimal(float(t)) for t in ((high + low + close) / 3.0)[start:]]

    def ema(values, period):
        return decimal_ema(values, period, context)

    center = ema(typical, channel)
    offset = [None if c is None else context.subtract(t, c) for t, c in zip(typical, center)]
    distance = ema([None if o is None else abs(o) for o in offset], channel)
    index = [None if d is None else (decimal.Decimal(0) if d == 0 else context.divide(o, context.multiply(
        decimal.Decimal("0.015"), d))) for o, d in zip(offset, distance)]
    wave = ema(index, average)
    results = (np.full(len(close), np.nan), np.full(len(close), np.nan))
    for t in range(len(wave)):
        if wave[t] is not None:
            results[0][start + t] = float(wave[t])
            if t >= signal - 1 and wave[t - signal + 1] is not None:
                results[1][start + t] = float(context.divide(sum(wave[t - signal + 1 : t + 1]), signal))
    return results
def a_single_bar_or_none(arguments):
    """Whether Rogers-Satchell's window is one bar or its annualization 0: no sum to round."""
    period, annualization = arguments
    return period == 1 or annualization == 0.0


def squeeze_levels(bars, *arguments):
    """SQZMOM's momentum, and its squeeze level as numbers, NaN where TA-Lib gives 0 in the warm-up."""
    momentum, squeeze = talib.SQZMOM(*hlc(bars), *arguments)
    bb_period, _, kc_period = arguments[:3]
    return momentum, integers_from(squeeze, bars["close"], max(2 * (kc_period - 1), bb_period - 1))


def exact_squeeze(bars, bb_period, deviations, kc_period, *factors, at=None):
    """SQZMOM's momentum as TA-Lib's, and its squeeze level decided in exact arithmetic: the bands
    of the window's exact mean and variance against channels of the exact mean close and true range
    (each bar's true range as TRANGE rounds it; each window summed exactly, Fraction), the
    comparisons squared where they hold roots. Only at the bars `at` (all by default): each is
    decided from its own windows, and exact sums of every window of a long series take seconds."""
    high, low, close = hlc(bars)
    start = int(np.flatnonzero(~(np.isnan(high) | np.isnan(low) | np.isnan(close)))[0])
    lookback = max(2 * (kc_period - 1), bb_period - 1, kc_period)
    ranges_read = talib.TRANGE(high[start:], low[start:], close[start:])
    levels = np.full(len(close), np.nan)
    deviations, (wide, normal, narrow) = Fraction(deviations), (Fraction(f) for f in factors)
    bars_decided = range(lookback, len(close) - start) if at is None else [b - start for b in at if b - start >= lookback]
    for bar in bars_decided:
        span = max(bb_period, kc_period)
        values = {i: Fraction(float(close[start + i])) for i in range(bar - span + 1, bar + 1)}
        ranges = {i: Fraction(float(ranges_read[i])) for i in range(bar - kc_period + 1, bar + 1)}
        window = [values[i] for i in range(bar - bb_period + 1, bar + 1)]
        mean = sum(window, Fraction(0)) / bb_period
        variance = sum(((x - mean) ** 2 for x in window), Fraction(0)) / bb_period
        middle = sum((values[i] for i in range(bar - kc_period + 1, bar + 1)), Fraction(0)) / kc_period
        width = sum(ranges.values(), Fraction(0)) / kc_period
        offset, spread = abs(middle - mean), deviations * deviations * variance
        level = 0.0
        for number, factor in ((3.0, narrow), (2.0, normal), (1.0, wide)):
            reach = factor * width - offset
            if reach > 0 and spread < reach * reach:
                level = number
                break
        else:
            if spread > (wide * width + offset) ** 2:
                level = -1.0
        levels[start + bar] = level
    return talib.SQZMOM(high, low, close, bb_period, deviations, kc_period, *factors)[0], levels


# Class, arguments, TA-Lib's results over the bars in the class's order (None for one it has
# no function for), whether they agree bit for bit, and exact references in the same order (or
# None).
ORACLE = [
    *(
        row
        for period in (2, 14, 30)
        for row in [
            ("WeightedMovingAverage", (period,), lambda b, p=period: (talib.WMA(b["close"], p),), False, None),
            ("StandardExponentialMovingAverage", (period,), lambda b, p=period: (talib.EMA(b["close"], p),), False,
             None),
            ("DoubleExponentialMovingAverage", (period,), lambda b, p=period: (talib.DEMA(b["close"], p),), False,
             None),
            ("TripleExponentialMovingAverage", (period,), lambda b, p=period: (talib.TEMA(b["close"], p),), False,
             None),
            ("WilderRelativeStrengthIndex", (period,), lambda b, p=period: (talib.RSI(b["close"], p),), False, None),
            ("RollingStandardDeviation", (period,), lambda b, p=period: (talib.STDDEV(b["close"], p, 1.0),), False,
             lambda b, p=period: (two_pass_deviation(b["close"], p),)),
            ("BollingerBands", (period, 2.0), lambda b, p=period: talib.BBANDS(b["close"], p, 2.0, 2.0, 0), False,
             lambda b, p=period: two_pass_bands(b["close"], p, 2.0)),
            ("WilliamsPercentRange", (period,), lambda b, p=period: (talib.WILLR(*hlc(b), p),), True, None),
            ("RollingMidpoint", (period,), lambda b, p=period: (talib.MIDPOINT(b["close"], p),), True, None),
            ("Momentum", (period,), lambda b, p=period: (talib.MOM(b["close"], p),), True, None),
        ]
    ),
    ("StandardMovingAverageConvergenceDivergence", (12, 26, 9), lambda b: talib.MACD(b["close"], 12, 26, 9), False,
     None),
    ("StandardMovingAverageConvergenceDivergence", (2, 3, 1), lambda b: talib.MACD(b["close"], 2, 3, 1), False, None),
    ("StandardMovingAverageConvergenceDivergence", (5, 30, 14), lambda b: talib.MACD(b["close"], 5, 30, 14), False,
     None),
    ("WilderAverageTrueRange", (14,), lambda b: (talib.ATR(*hlc(b), 14),), False, None),
    ("WilderAverageTrueRange", (2,), lambda b: (talib.ATR(*hlc(b), 2),), True, None),
    ("StochasticOscillator", (14, 3, 3), lambda b: talib.STOCH(*hlc(b), 14, 3, 0, 3, 0), True, None),
    ("StochasticOscillator", (5, 1, 4), lambda b: talib.STOCH(*hlc(b), 5, 1, 0, 4, 0), True, None),
    ("CommodityChannelIndex", (14,), lambda b: (talib.CCI(*hlc(b), 14),), True, None),
    ("CommodityChannelIndex", (2,), lambda b: (talib.CCI(*hlc(b), 2),), True, None),
    ("ParabolicSar", (0.02, 0.2), lambda b: (talib.SAR(b["high"], b["low"], 0.02, 0.2),), True, None),
    ("ParabolicSar", (0.01, 0.1), lambda b: (talib.SAR(b["high"], b["low"], 0.01, 0.1),), True, None),
    ("Aroon", (14,), lambda b: talib.AROON(b["high"], b["low"], 14)[::-1], True, None),
    ("OnBalanceVolume", (), lambda b: (talib.OBV(b["close"], b["volume"]),), True, None),
    ("AccumulationDistribution", (), lambda b: (talib.AD(*hlc(b), b["volume"]),), True, None),
    ("MoneyFlowIndex", (14,), lambda b: (talib.MFI(*hlc(b), b["volume"], 14),), True, None),
    ("MoneyFlowIndex", (2,), lambda b: (talib.MFI(*hlc(b), b["volume"], 2),), True, None),
    ("DonchianChannels", (20,), lambda b: (talib.MAX(b["high"], 20), None, talib.MIN(b["low"], 20)), True, None),
    *(("DonchianChannels", (period,), lambda b, p=period: talib.DONCHIAN(b["high"], b["low"], p), True, None)
      for period in (2, 14, 20, 30)),
    ("MedianPrice", (), lambda b: (talib.MEDPRICE(b["high"], b["low"]),), True, None),
    ("TypicalPrice", (), lambda b: (talib.TYPPRICE(*hlc(b)),), True, None),
    ("WeightedClosePrice", (), lambda b: (talib.WCLPRICE(*hlc(b)),), True, None),
    # The rates of change, the bar balance and price, the true range and its normalised
    # average, Chande's momentum oscillator and the Aroon oscillator.
    ("AveragePrice", (), lambda b: (talib.AVGPRICE(b["open"], *hlc(b)),), True, None),
    ("BalanceOfPower", (), lambda b: (talib.BOP(b["open"], *hlc(b)),), True, None),
    ("StandardTrueRange", (), lambda b: (talib.TRANGE(*hlc(b)),), True, None),
    *(
        ("NormalizedAverageTrueRange", (period,), lambda b, p=period: (talib.NATR(*hlc(b), p),), period == 2,
         None)
        for period in (2, 14, 30)
    ),
    *(
        row
        for period in (2, 14, 30)
        for row in [
            ("ChandeMomentumOscillator", (period,), lambda b, p=period: (talib.CMO(b["close"], p),), False, None),
            ("AroonOscillator", (period,), lambda b, p=period: (talib.AROONOSC(b["high"], b["low"], p),), True,
             None),
        ]
    ),
    *(
        (name, (period,), lambda b, f=function, p=period: (f(b["close"], p),), True, None)
        for period in (2, 10, 14, 30)
        for name, function in [
            ("RateOfChangePercent", talib.ROC),
            ("RateOfChangeFraction", talib.ROCP),
            ("RateOfChangeRatio", talib.ROCR),
            ("RateOfChangeRatioPercent", talib.ROCR100),
        ]
    ),
    # The rolling operators. TA-Lib's SUM is a running sum that keeps the rounding of every
    # input since its start: ours is rebuilt from the window, and judged against exact sums.
    *(
        row
        for period in (2, 14, 30)
        for row in [
            ("RollingSum", (period,), lambda b, p=period: (talib.SUM(b["close"], p),), False,
             lambda b, p=period: (exact_sums(b["close"], p),)),
            ("RollingMaximumIndex", (period,),
             lambda b, p=period: (indices(talib.MAXINDEX(b["close"], p), b["close"], p),), True, None),
            ("RollingMinimumIndex", (period,),
             lambda b, p=period: (indices(talib.MININDEX(b["close"], p), b["close"], p),), True, None),
            ("RollingExtremes", (period,), lambda b, p=period: talib.MINMAX(b["close"], p), True, None),
            ("RollingExtremeIndices", (period,),
             lambda b, p=period: tuple(indices(found, b["close"], p) for found in talib.MINMAXINDEX(b["close"], p)),
             True, None),
            ("RollingMidpointPrice", (period,), lambda b, p=period: (talib.MIDPRICE(b["high"], b["low"], p),), True,
             None),
        ]
    ),
    # Ehlers' Hilbert transform. TA-Lib keeps the 4-bar smoother as a running sum, which carries
    # the rounding of large prices on to later small ones, and whose drift makes a flat stretch's
    # detrended price nonzero (MAMA's phase then jumps): where it strays, the transform in
    # extended precision is the judge.
    ("HilbertDominantCyclePeriod", (), lambda b: (talib.HT_DCPERIOD(b["close"]),), False,
     lambda b: hilbert(b["close"], "period")),
    ("HilbertPhasor", (), lambda b: talib.HT_PHASOR(b["close"]), False,
     lambda b: hilbert(b["close"], "in_phase", "quadrature")),
    *(
        ("MesaAdaptiveMovingAverage", (fast, slow), lambda b, f=fast, s=slow: talib.MAMA(b["close"], f, s), False,
         lambda b, f=fast, s=slow: hilbert(b["close"], "mama", "fama", fast=f, slow=s))
        for fast, slow in ((0.5, 0.05), (0.2, 0.01), (0.99, 0.9))
    ),
    ("HilbertDominantCyclePhase", (), lambda b: (talib.HT_DCPHASE(b["close"]),), False,
     lambda b: hilbert(b["close"], "phase", skipped=34)),
    ("HilbertSineWave", (), lambda b: talib.HT_SINE(b["close"]), False,
     lambda b: hilbert(b["close"], "sine", "lead_sine", skipped=34)),
    ("HilbertTrendline", (), lambda b: (talib.HT_TRENDLINE(b["close"]),), False,
     lambda b: hilbert(b["close"], "trendline", skipped=34)),
    ("HilbertTrendMode", (), lambda b: (integers_from(talib.HT_TRENDMODE(b["close"]), b["close"], 63),), False,
     lambda b: hilbert(b["close"], "mode", skipped=34)),
    # The overlap studies' averages. TA-Lib's TRIMA and KAMA carry running sums that keep the
    # rounding of values near 1e9 long after they have gone: exact sums are the reference.
    *(
        row
        for period in (1, 2, 5, 14, 30)
        for row in [
            ("TriangularMovingAverage", (period,), lambda b, p=period: (talib.TRIMA(b["close"], p),), False,
             lambda b, p=period: (exact_averages.triangular(b["close"], p),)),
            ("KaufmanAdaptiveMovingAverage", (period,), lambda b, p=period: (talib.KAMA(b["close"], p),), False,
             lambda b, p=period: (exact_averages.kaufman(b["close"], p),)),
            ("TripleExponentialRateOfChange", (period,), lambda b, p=period: (talib.TRIX(b["close"], p),), False,
             None),
        ]
    ),
    *(
        ("TillsonMovingAverage", (period, vfactor), lambda b, p=period, v=vfactor: (talib.T3(b["close"], p, v),),
         False, None)
        for period, vfactor in [(1, 0.7), (2, 0.7), (5, 0.7), (14, 0.7), (30, 0.7), (5, 0.0), (5, 1.0), (5, 0.3)]
    ),
    *(
        ("FixedMovingAverageConvergenceDivergence", (signal,), lambda b, s=signal: talib.MACDFIX(b["close"], s), False,
         None)
        for signal in (1, 2, 9, 14, 30)
    ),
    # Period 1 smooths nothing: each input comes out as it is.
    ("StandardExponentialMovingAverage", (1,), lambda b: (talib.EMA(b["close"], 1),), True, None),
    ("DoubleExponentialMovingAverage", (1,), lambda b: (talib.DEMA(b["close"], 1),), True, None),
    ("TripleExponentialMovingAverage", (1,), lambda b: (talib.TEMA(b["close"], 1),), True, None),
    # Wilder's directional movement beyond ADX, and the oscillators of high, low and close.
    *(
        row
        for period in (2, 14, 30)
        for row in [
            ("AverageDirectionalIndex", (period,),
             lambda b, p=period: tuple(f(*hlc(b), p) for f in (talib.ADX, talib.PLUS_DI, talib.MINUS_DI)), True, None),
            ("DirectionalMovementIndex", (period,), lambda b, p=period: (talib.DX(*hlc(b), p),), True, None),
            ("AverageDirectionalIndexRating", (period,), lambda b, p=period: (talib.ADXR(*hlc(b), p),), True, None),
        ]
    ),
    *(
        ("FastStochasticOscillator", periods, lambda b, p=periods: talib.STOCHF(*hlc(b), *p, 0), True, None)
        for periods in ((5, 3), (14, 3), (2, 30), (1, 1))
    ),
    *(
        ("ChaikinOscillator", periods, lambda b, p=periods: (talib.ADOSC(*hlc(b), b["volume"], *p),), False, None)
        for periods in ((3, 10), (2, 30), (14, 14), (10, 3))
    ),
    *(
        ("UltimateOscillator", periods, lambda b, p=periods: (talib.ULTOSC(*hlc(b), *p),), False,
         lambda b, p=periods: exact_ultimate(b, p))
        for periods in ((7, 14, 28), (2, 3, 4), (28, 14, 7), (1, 1, 1), (5, 30, 14))
    ),
    *(
        row
        for period in (1, 2, 14, 30)
        for row in [
            ("PlusDirectionalMovement", (period,), lambda b, p=period: (talib.PLUS_DM(b["high"], b["low"], p),), True,
             None),
            ("MinusDirectionalMovement", (period,), lambda b, p=period: (talib.MINUS_DM(b["high"], b["low"], p),), True,
             None),
        ]
    ),
    # The functions of a moving average type, and the extended parabolic SAR.
    *(
        ("MovingAverage", (period, kind), lambda b, p=period, k=kind: (talib.MA(b["close"], p, k),),
         kind == 0 or period == 1, EXACT_AVERAGES[kind](period) if kind in EXACT_AVERAGES and period > 1 else None)
        for kind in range(9)
        for period in (1, 2, 14, 30)
    ),
    # The statistic functions: the regression line through the window, the variance, beta and correlation.
    *(
        (name, (period,), lambda b, p=period, f=function: (f(b["close"], p),), True, None)
        for period in (2, 14, 30, 100)
        for name, function in [
            ("LinearRegression", talib.LINEARREG),
            ("TimeSeriesForecast", talib.TSF),
            ("LinearRegressionSlope", talib.LINEARREG_SLOPE),
            ("LinearRegressionIntercept", talib.LINEARREG_INTERCEPT),
            ("LinearRegressionAngle", talib.LINEARREG_ANGLE),
        ]
    ),
    *(("RollingVariance", (period,), lambda b, p=period: (talib.VAR(b["close"], p, 1.0),), False,
       lambda b, p=period: (exact_variance(b["close"], p),)) for period in (2, 5, 14, 30)),
    *(("Beta", (period,), lambda b, p=period: (talib.BETA(b["high"], b["low"], p),), False,
       lambda b, p=period: (exact_beta(b, p),)) for period in (2, 5, 14, 30)),
    *(("Correlation", (period,), lambda b, p=period: (talib.CORREL(b["high"], b["low"], p),), False,
       lambda b, p=period: (exact_correlation(b, p),)) for period in (2, 5, 14, 30)),
    *(
        (name, (fast, slow, kind), lambda b, f=function, a=(fast, slow, kind): (f(b["close"], *a),), kind == 0,
         (lambda b, p=(fast, slow): wide_weighted_percentage(b["close"], *p)) if (name, kind) == (
             "PercentagePriceOscillator", 2) else None)
        for name, function in (("AbsolutePriceOscillator", talib.APO), ("PercentagePriceOscillator", talib.PPO))
        for kind in range(5)
        for fast, slow in ((12, 26), (2, 3), (30, 14), (5, 5))
    ),
    *(
        ("ExtendedMovingAverageConvergenceDivergence", arguments, lambda b, a=arguments: talib.MACDEXT(b["close"], *a),
         arguments[1::2] == (0, 0, 0), None)
        for arguments in [
            (12, 0, 26, 0, 9, 0), (12, 1, 26, 1, 9, 1), (12, 4, 26, 1, 9, 3), (2, 0, 3, 0, 2, 0),
            (26, 2, 12, 0, 5, 3), (5, 0, 30, 0, 14, 8),
        ]
    ),
    *(
        ("StochasticRelativeStrengthIndex", arguments, lambda b, a=arguments: talib.STOCHRSI(b["close"], *a), False,
         None)
        # Only where the RSI's windows never span a flat stretch: there TA-Lib's RSI repeats one
        # value exactly where ours moves by an ulp, and %K of a range of 0 is 0 but of an ulp 50.
        for arguments in [(2, 5, 3, 4), (14, 1, 3, 0)]
    ),
    # The moving average of a variable period, of every type number.
    *(
        ("VariablePeriodMovingAverage", (low, high, kind),
         lambda b, a=(low, high, kind): (talib.MAVP(b["close"], b["period"], *a),), kind == 0,
         (lambda b, a=(low, high, kind): exact_variable_period(b, *a)) if kind in EXACT_AVERAGES else None)
        for kind in range(9)
        for low, high in ((2, 30), (1, 5), (14, 14), (5, 40))
    ),
    ("VariablePeriodMovingAverage", (), lambda b: (talib.MAVP(b["close"], b["period"]),), True, None),
    ("AbsolutePriceOscillator", (), lambda b: (talib.APO(b["close"]),), False, None),
    ("PercentagePriceOscillator", (), lambda b: (talib.PPO(b["close"]),), False, None),
    *(
        ("ExtendedParabolicSar", rates, lambda b, r=rates: (talib.SAREXT(b["high"], b["low"], *r),), True, None)
        for rates in [
            (0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2),
            (0.0, 0.013, 0.05, 0.01, 0.3, 0.1, 0.03, 0.15),
            (100.0, 0.1, 0.5, 0.5, 0.2, 0.02, 0.4, 0.2),
            (-1e9, 0.0, 0.0, 0.0, 0.0, 0.02, 0.02, 0.02),
        ]
    ),
    # TA-Lib 0.8's volume indicators, Bollinger's band width and %B, the average deviation, the
    # cumulative sum, Heikin-Ashi candles, the mass index and the average day range.
    *(
        row
        for period in (2, 14, 20, 30)
        for row in [
            ("ChaikinMoneyFlow", (period,), lambda b, p=period: (talib.CMF(*hlc(b), b["volume"], p),), False,
             lambda b, p=period: (exact_money_flow(b, p),)),
            ("AverageAbsoluteDeviation", (period,), lambda b, p=period: (talib.AVGDEV(b["close"], p),), period == 2,
             None),
        ]
    ),
    *(
        row
        for period in (1, 2, 13, 14, 30)
        for row in [
            ("ElderForceIndex", (period,), lambda b, p=period: (talib.EFI(b["close"], b["volume"], p),), period == 1,
             None),
            ("AverageDayRange", (period,), lambda b, p=period: (talib.ADR(b["high"], b["low"], p),), True, None),
        ]
    ),
    *(
        ("EaseOfMovement", arguments, lambda b, a=arguments: (talib.EMV(b["high"], b["low"], b["volume"], *a),), True,
         None)
        for arguments in [(14, 10000.0), (1, 1.0), (2, 1e6), (30, 1e8)]
    ),
    ("NegativeVolumeIndex", (), lambda b: (talib.NVI(b["close"], b["volume"]),), True, None),
    ("PositiveVolumeIndex", (), lambda b: (talib.PVI(b["close"], b["volume"]),), True, None),
    ("PriceVolumeTrend", (), lambda b: (talib.PVT(b["close"], b["volume"]),), True, None),
    *(
        ("PercentageVolumeOscillator", arguments, lambda b, a=arguments: (talib.PVO(b["volume"], *a),),
         arguments[2] == 0,
         None)
        for arguments in [(12, 26, 1), (2, 3, 0), (30, 14, 1), (5, 5, 2), (12, 26, 3)]
    ),
    *(
        (name, arguments, lambda b, f=function, a=arguments: (f(b["close"], *a),), False,
         exact_band_ratio(ratio, *arguments))
        for name, function, ratio in (("BollingerBandWidth", talib.BBW, band_width),
                                      ("BollingerPercentB", talib.PERCENTB, percent_b))
        for arguments in [(20, 2.0, 2.0, 0), (2, 2.0, 2.0, 0), (14, 1.5, 2.5, 1), (30, 2.0, 1.0, 2), (5, 0.0, -1.0, 3),
                          *((10, 2.0, 2.0, kind) for kind in range(4, 9))]
    ),
    ("CumulativeSum", (), lambda b: (talib.CUMSUM(b["close"]),), True, None),
    ("HeikinAshi", (), lambda b: talib.HA(b["open"], *hlc(b)), True, None),
    *(
        ("MassIndex", periods, lambda b, p=periods: (talib.MASSI(b["high"], b["low"], *p),), False, None)
        for periods in ((9, 25), (2, 2), (5, 30), (14, 10))
    ),
    *(
        (name, (), lambda b, f=function, n=fields: (f(*(b[field] for field in n)),),
         name in ("EaseOfMovement", "AverageDayRange"), exact)
        for name, function, fields, exact in [
            ("ChaikinMoneyFlow", talib.CMF, ("high", "low", "close", "volume"), lambda b: (exact_money_flow(b, 20),)),
            ("ElderForceIndex", talib.EFI, ("close", "volume"), None),
            ("EaseOfMovement", talib.EMV, ("high", "low", "volume"), None),
            ("PercentageVolumeOscillator", talib.PVO, ("volume",), None),
            ("BollingerBandWidth", talib.BBW, ("close",), exact_band_ratio(band_width, 20, 2.0, 2.0, 0)),
            ("BollingerPercentB", talib.PERCENTB, ("close",), exact_band_ratio(percent_b, 20, 2.0, 2.0, 0)),
            ("AverageAbsoluteDeviation", talib.AVGDEV, ("close",), None),
            ("MassIndex", talib.MASSI, ("high", "low"), None),
            ("AverageDayRange", talib.ADR, ("high", "low"), None),
        ]
    ),
    # The momentum studies of TA-Lib 0.8: Williams' oscillators, Chande's Qstick, the internal bar
    # strength, the efficiency ratio, choppiness, the vertical horizontal filter, the true strength
    # index, Coppock's curve, the vortex, the forecast oscillator and Chande's unsmoothed momentum.
    *(
        ("AwesomeOscillator", periods, lambda b, p=periods: (talib.AO(b["high"], b["low"], *p),), True, None)
        for periods in ((5, 34), (2, 3), (34, 5), (14, 14), (10, 30))
    ),
    *(
        ("AcceleratorOscillator", periods, lambda b, p=periods: (talib.AC(b["high"], b["low"], *p),), True, None)
        for periods in ((5, 34, 5), (2, 3, 2), (34, 5, 5), (10, 30, 14))
    ),
    *(
        ("Qstick", (period,), lambda b, p=period: (talib.QSTICK(b["open"], b["close"], p),), True, None)
        for period in (1, 2, 10, 14, 30)
    ),
    ("InternalBarStrength", (), lambda b: (talib.IBS(*hlc(b)),), True, None),
    # TA-Lib's ER keeps the sum of the moves as a running sum, which keeps the rounding of moves
    # near 1e9 long after they have gone: exact sums are the reference.
    *(
        ("EfficiencyRatio", (period,), lambda b, p=period: (talib.ER(b["close"], p),), False,
         lambda b, p=period: (exact_averages.efficiency(b["close"], p),))
        for period in (2, 10, 14, 30)
    ),
    *(
        ("ChoppinessIndex", (period,), lambda b, p=period: (talib.CHOP(*hlc(b), p),), False, None)
        for period in (2, 14, 30)
    ),
    *(
        ("VerticalHorizontalFilter", (period,), lambda b, p=period: (talib.VHF(b["close"], p),), False, None)
        for period in (2, 14, 28, 30)
    ),
    *(
        ("TrueStrengthIndex", periods, lambda b, p=periods: (talib.TSI(b["close"], *p),), False, None)
        for periods in ((25, 13), (2, 2), (13, 25), (5, 30))
    ),
    # TA-Lib's COPPOCK (its weighted average), VORTEX and CMOU keep running sums, which keep the
    # rounding of values near 1e9 (and of rates of change across the gaps) long after they have
    # gone: exact sums are the reference.
    *(
        ("CoppockCurve", periods, lambda b, p=periods: (talib.COPPOCK(b["close"], *p),), False,
         lambda b, p=periods: exact_coppock(b["close"], *p))
        for periods in ((10, 11, 14), (2, 1, 2), (14, 30, 2), (5, 14, 11))
    ),
    *(
        ("VortexIndicator", (period,), lambda b, p=period: talib.VORTEX(*hlc(b), p), False,
         lambda b, p=period: exact_vortex(b, p))
        for period in (1, 2, 14, 30)
    ),
    *(
        ("ForecastOscillator", (period,), lambda b, p=period: (talib.FOSC(b["close"], p),), True, None)
        for period in (2, 5, 14, 30)
    ),
    *(
        ("UnsmoothedChandeMomentumOscillator", (period,), lambda b, p=period: (talib.CMOU(b["close"], p),), False,
         lambda b, p=period: exact_unsmoothed_chande(b["close"], p))
        for period in (2, 14, 30)
    ),
    # The overlap studies TA-Lib 0.8 added.
    *(("HullMovingAverage", (period,), lambda b, p=period: (talib.HMA(b["close"], p),), period == 1, None)
      for period in (1, 2, 3, 14, 20, 30)),
    *(("ZeroLagExponentialMovingAverage", (period,), lambda b, p=period: (talib.ZLEMA(b["close"], p),), period == 1,
       None)
      for period in (1, 2, 3, 14, 30)),
    # Periods whose windows always hold some volume on these series: TA-Lib's is NaN where one holds none.
    *(("VolumeWeightedMovingAverage", (period,), lambda b, p=period: (talib.VWMA(b["close"], b["volume"], p),), False,
       lambda b, p=period: (exact_volume_weighted(b, p),)) for period in (14, 30, 50)),
    *(("WilderMovingAverage", (period,), lambda b, p=period: (talib.RMA(b["close"], p),), period == 1, None)
      for period in (1, 2, 14, 30)),
    *(("ArnaudLegouxMovingAverage", arguments, lambda b, a=arguments: (talib.ALMA(b["close"], *a),), True, None)
      for arguments in [(9, 6.0, 0.85), (1, 6.0, 0.85), (2, 6.0, 0.85), (14, 3.0, 0.5), (30, 0.01, 1.0), (30, 6.0, 0.0),
                        (50, 20.0, 0.3)]),
    *(("McGinleyDynamic", (period,), lambda b, p=period: (talib.MCGD(b["close"], p),), True, None)
      for period in (2, 5, 14, 30)),
    *(("KeltnerChannels", arguments, lambda b, a=arguments: talib.KC(*hlc(b), *a), False, None)
      for arguments in [(20, 10, 2.0), (5, 20, 1.5), (2, 1, 2.0), (14, 14, 3.0), (30, 2, -1.0)]),
    *(("AccelerationBands", (period,), lambda b, p=period: talib.ACCBANDS(*hlc(b), p), True, None)
      for period in (2, 14, 20, 30)),
    # Wilder's swing indices, Williams' accumulation/distribution, the intraday momentum index, the
    # choppiness index of the true range box, Connors' RSI and the derivative oscillator.
    *(
        row
        for limit in (3.0, 0.5, 1e-8, 1e6)
        for row in [
            ("WilderSwingIndex", (limit,), lambda b, t=limit: (talib.SI(b["open"], *hlc(b), t),), True, None),
            ("WilderAccumulativeSwingIndex", (limit,), lambda b, t=limit: (talib.ASI(b["open"], *hlc(b), t),), True,
             None),
        ]
    ),
    ("WilderSwingIndex", (), lambda b: (talib.SI(b["open"], *hlc(b)),), True, None),
    ("WilderAccumulativeSwingIndex", (), lambda b: (talib.ASI(b["open"], *hlc(b)),), True, None),
    ("WilliamsAccumulationDistribution", (), lambda b: (talib.WAD(*hlc(b)),), True, None),
    *(("IntradayMomentumIndex", (period,), lambda b, p=period: (talib.IMI(b["open"], b["close"], p),), False, None)
      for period in (2, 14, 30)),
    *(("TrueRangeChoppinessIndex", (period,), lambda b, p=period: (talib.CHOPTR(*hlc(b), p),), False, None)
      for period in (2, 14, 30)),
    *(("DerivativeOscillator", periods, lambda b, p=periods: (talib.DOSC(b["close"], *p),), False, None)
      for periods in ((14, 5, 3, 9), (2, 2, 2, 2), (5, 14, 3, 30), (30, 3, 14, 2))),
    ("DerivativeOscillator", (), lambda b: (talib.DOSC(b["close"]),), False, None),
    *(("ConnorsRelativeStrengthIndex", periods, lambda b, p=periods: (talib.CRSI(b["close"], *p),),
       periods == (2, 2, 2), None)
      for periods in ((3, 2, 100), (2, 2, 2), (14, 3, 30), (30, 5, 10), (2, 14, 3))),
    ("ConnorsRelativeStrengthIndex", (), lambda b: (talib.CRSI(b["close"]),), False, None),
    # Detrending, cycles and pivots of TA-Lib 0.8: the detrended price oscillator, Ehlers'
    # centre of gravity and correlation trend, Williams' fractals and the zig zag.
    *(("DetrendedPriceOscillator", (period,), lambda b, p=period: (talib.DPO(b["close"], p),), True, None)
      for period in (2, 3, 14, 20, 30)),
    *(("CenterOfGravityOscillator", (period,), lambda b, p=period: (talib.CG(b["close"], p),), False, None)
      for period in (2, 3, 10, 14, 30)),
    # TA-Lib's CTI keeps running sums of squares, which cancel: exact sums are the reference.
    *(("CorrelationTrendIndicator", (period,), lambda b, p=period: (talib.CTI(b["close"], p),), False,
       lambda b, p=period: (exact_slope_and_correlation(b["close"], np.arange(len(b["close"]), dtype=float), p)[1],))
      for period in (2, 3, 14, 20, 30)),
    *(("WilliamsFractal", bars, lambda b, a=bars: tuple(
        integers_from(found, b["high"], sum(a)) for found in talib.FRACTAL(b["high"], b["low"], *a)), True, None)
      for bars in ((2, 2), (1, 1), (1, 3), (3, 1), (5, 5))),
    *(("ZigZag", arguments, lambda b, a=arguments: (lambda zigzag, trend, pivot: (
        zigzag, integers_from(trend, b["high"], a[1]), integers_from(pivot, b["high"], a[1])))(
        *talib.ZIGZAG(b["high"], b["low"], *a)), True, None)
      for arguments in [(5.0, 1), (0.0, 1), (1.0, 3), (0.5, 2), (10.0, 5), (100.0, 1)]),
    # The trend and stop studies of TA-Lib 0.8: SuperTrend, Chande and Kroll's stops, Ichimoku's lines, the KDJ
    # stochastic and the premier stochastic oscillator.
    *(("SuperTrend", arguments, lambda b, a=arguments: super_trend(b, *a), arguments[0] == 2, None)
      for arguments in [(10, 3.0), (2, 3.0), (14, 1.5), (30, 0.0), (7, 0.5)]),
    *(("ChandeKrollStop", arguments, lambda b, a=arguments: talib.CKSP(*hlc(b), *a), arguments[0] == 2, None)
      for arguments in [(10, 1.0, 9), (2, 1.0, 1), (14, 2.0, 14), (30, 0.0, 2), (5, 3.0, 30)]),
    *(("IchimokuKinkoHyo", periods, lambda b, p=periods: talib.ICHIMOKU(b["high"], b["low"], *p), True, None)
      for periods in [(9, 26, 52), (2, 2, 2), (2, 3, 4), (30, 14, 2), (14, 30, 20), (5, 2, 3)]),
    *(("PremierStochasticOscillator", periods, lambda b, p=periods: (talib.PSO(*hlc(b), *p),), periods[1] == 1, None)
      for periods in [(8, 5), (1, 1), (2, 2), (14, 3), (5, 14), (30, 30)]),
    *(("KdjStochasticOscillator", arguments, lambda b, a=arguments: talib.KDJ(*hlc(b), *a), arguments[2::2] == (0, 0),
       None)
      for arguments in [(9, 3, 13, 3, 13), (5, 3, 0, 3, 0), (14, 1, 13, 1, 13), (2, 2, 13, 2, 13), (9, 3, 1, 3, 13),
                        (30, 5, 2, 4, 8), (14, 14, 13, 30, 13)]),
    # TA-Lib 0.8's types 9 HMA, 10 NONE, 12 ZLEMA, 13 RMA (KDJ's default) and 15 ALMA, wherever a type number is
    # taken: bit for bit where the average's own class is TA-Lib's.
    *(("MovingAverage", (period, kind), lambda b, p=period, k=kind: (talib.MA(b["close"], p, k),),
       period == 1 or kind in (10, 15), None)
      for kind in (9, 10, 12, 13, 15) for period in (1, 2, 14, 30)),
    *(("VariablePeriodMovingAverage", (low, high, kind),
       lambda b, a=(low, high, kind): (talib.MAVP(b["close"], b["period"], *a),), kind in (10, 15), None)
      for kind in (9, 10, 12, 13, 15) for low, high in ((2, 30), (1, 5), (14, 14))),
    ("ExtendedMovingAverageConvergenceDivergence", (12, 13, 26, 13, 9, 13),
     lambda b: talib.MACDEXT(b["close"], 12, 13, 26, 13, 9, 13), False, None),
    *(
        (name, (12, 26, 13), lambda b, f=function: (f(b["close"], 12, 26, 13),), False, None)
        for name, function in (("AbsolutePriceOscillator", talib.APO), ("PercentagePriceOscillator", talib.PPO))
    ),
    # Ehlers' Swiss Army Knife filters, his fractal adaptive average and Chande's VIDYA.
    *((name, (period,), lambda b, f=function, p=period: (f(b["close"], p),), True, None)
      for name, function in [("ButterworthFilter", talib.SWAK_BUTTER), ("GaussianFilter", talib.SWAK_GAUSS),
                             ("TwoPoleHighPassFilter", talib.SWAK_2PHP)]
      for period in (2, 5, 6, 14, 20, 30, 100)),
    *(("HighPassFilter", (period,), lambda b, p=period: (talib.SWAK_HP(b["close"], p),), True, None)
      for period in (5, 6, 14, 20, 30, 100)),
    *(("BandPassFilter", arguments, lambda b, a=arguments: (talib.SWAK_BP(b["close"], *a),), True, None)
      for arguments in [(20, 0.1), (5, 0.1), (14, 0.05), (30, 0.5), (100, 0.25)]),
    *(("FractalAdaptiveMovingAverage", (period,), lambda b, p=period: (talib.FRAMA(b["high"], b["low"], p),), True,
       None)
      for period in (2, 4, 14, 16, 30, 100)),
    # TA-Lib's VIDYA keeps its sums of gains and losses as running sums, which keep the rounding
    # of moves near 1e9 long after they have gone: exact sums are the reference.
    *(("VariableIndexDynamicAverage", periods, lambda b, p=periods: (talib.VIDYA(b["close"], *p),), False,
       lambda b, p=periods: exact_vidya(b["close"], *p))
      for periods in ((12, 9), (2, 2), (5, 30), (30, 14), (3, 3))),
    ("VariableIndexDynamicAverage", (1, 9), lambda b: (talib.VIDYA(b["close"], 1, 9),), True, None),
    # The momentum studies of TA-Lib 0.8: Elder ray, Fisher, KST, SMI, STC, WaveTrend.
    *(("ElderRayIndex", (period,), lambda b, p=period: talib.ERI(*hlc(b), p), period == 1, None)
      for period in (1, 2, 13, 30)),
    # Across a gap the rates of change reach 1e17, whose rounding TA-Lib's running sums keep long
    # after they have gone: exact sums are the reference.
    *(("KnowSureThing", periods, lambda b, p=periods: talib.KST(b["close"], *p), False,
       lambda b, p=periods: exact_know_sure_thing(b["close"], p))
      for periods in ((10, 15, 20, 30, 10, 10, 10, 15, 9), (1, 2, 3, 4, 1, 1, 2, 2, 1), (2, 14, 30, 2, 30, 2, 14, 5, 3))),
    *(("ExtendedKnowSureThing", (*periods, kind, signal_kind), lambda b, p=periods, k=kind, s=signal_kind: talib.KSTEXT(
        b["close"], *p, k, s), False, lambda b, p=periods, k=kind, s=signal_kind: exact_know_sure_thing(b["close"], p, k, s))
      for periods in ((10, 15, 20, 30, 10, 10, 10, 15, 9), (2, 14, 30, 2, 30, 2, 14, 5, 3))
      for kind, signal_kind in ((0, 0), (1, 1), (0, 1), (1, 0))),
    # The MACD line's stochastic magnifies the rounding of the two averages TA-Lib cancels in it;
    # ours follows the offsets' own recursions.
    *(("SchaffTrendCycle", periods, lambda b, p=periods: (talib.STC(b["close"], *p),), False,
       lambda b, p=periods: exact_schaff(b["close"], *p))
      for periods in ((23, 50, 10), (2, 3, 2), (12, 26, 9), (50, 23, 10), (5, 30, 14))),
    *(("FisherTransform", (period,), lambda b, p=period: talib.FISHER(b["high"], b["low"], p), False, None)
      for period in (2, 10, 14, 30)),
    *(("StochasticMomentumIndex", periods, lambda b, p=periods: talib.SMI(*hlc(b), *p), False, None)
      for periods in ((13, 2, 25, 9), (2, 2, 2, 2), (14, 3, 14, 3), (30, 5, 30, 9), (5, 30, 2, 14))),
    # The typical price's distance from its average cancels TA-Lib's rounding of the average
    # into a ratio of small differences; ours follows the distance's own recursion.
    *(("WaveTrendOscillator", periods, lambda b, p=periods: talib.WAVETREND(*hlc(b), *p), False,
       lambda b, p=periods: exact_wave_trend(b, *p))
      for periods in ((10, 21, 4), (2, 1, 1), (2, 2, 2), (14, 14, 14), (30, 5, 9))),
    # The volatility studies of TA-Lib 0.8 (Chaikin's volatility, Rogers-Satchell, Dorsey's relative
    # volatility index), Klinger's volume oscillator and the squeeze momentum.
    *(("ChaikinVolatility", periods, lambda b, p=periods: (talib.CVI(b["high"], b["low"], *p),), False, None)
      for periods in ((10, 10), (2, 1), (14, 2), (30, 14), (5, 30))),
    # A window of one bar, or an annualization of 0, leaves no sum to round: those agree bit for bit.
    *(("RogersSatchellVolatility", arguments,
       lambda b, a=arguments: (talib.ROGERSSATCHELL(b["open"], *hlc(b), *a),), a_single_bar_or_none(arguments),
       None)
      for arguments in [(10, 252.0), (1, 252.0), (2, 1.0), (14, 365.0), (30, 0.0)]),
    *(
        row
        for periods in ((14, 10), (1, 2), (2, 2), (5, 30), (30, 5))
        for row in [
            ("RelativeVolatilityIndex", periods, lambda b, p=periods: (talib.RVI(b["close"], *p),), periods[0] == 1,
             None),
            ("RefinedRelativeVolatilityIndex", periods, lambda b, p=periods: (talib.RVIR(b["high"], b["low"], *p),),
             periods[0] == 1, None),
        ]
    ),
    # Equal fast and slow periods leave an oscillator of 0 and its signal 0, bit for bit.
    *(("KlingerVolumeOscillator", periods, lambda b, p=periods: talib.KVO(*hlc(b), b["volume"], *p),
       periods[0] == periods[1], None)
      for periods in ((34, 55, 13), (2, 3, 2), (55, 34, 13), (5, 5, 30), (14, 30, 2))),
    # TA-Lib 0.8's market facilitation index, relative volume, and rolling order statistics.
    ("MarketFacilitationIndex", (), lambda b: (talib.MARKETFI(b["high"], b["low"], b["volume"]),), True, None),
    # Periods whose windows always hold some volume on these series: TA-Lib's is NaN or infinite
    # where one holds none.
    *(("RelativeVolume", (period,), lambda b, p=period: (talib.RVOL(b["volume"], p),), False,
       lambda b, p=period: (exact_relative_volume(b["volume"], p),)) for period in (14, 20, 30, 50)),
    # Periods whose windows always move on these series (TA-Lib's is NaN on a flat one). TA-Lib's
    # running power sums lose digits where values near 1e9 pass through: exact sums are the judge.
    *(("RollingKurtosis", (period,), lambda b, p=period: (talib.KURTOSIS(b["close"], p),), False,
       lambda b, p=period: (exact_kurtosis(b["close"], p),)) for period in (30, 50, 100)),
    *(("RollingMedian", (period,), lambda b, p=period: (talib.MEDIAN(b["close"], p),), True, None)
      for period in (2, 3, 14, 30, 31)),
    *(("RollingPercentile", arguments, lambda b, a=arguments: (talib.PERCENTILE(b["close"], *a),), True, None)
      for arguments in [(100, 50.0), (2, 50.0), (14, 0.0), (14, 100.0), (25, 28.0), (30, 90.0), (50, 14.0),
                        (7, 33.3)]),
    *(("RollingPercentRank", (period,), lambda b, p=period: (talib.PERCENTRANK(b["close"], p),), True, None)
      for period in (2, 14, 30, 100)),
    # TA-Lib's squeeze compares bands and channels whose sums keep the rounding of the stream (and
    # of values near 1e9 long after they have gone), so on bands that lie on a channel's line its
    # level is the rounding's: exact arithmetic is the reference.
    *(("SqueezeMomentum", arguments, lambda b, a=arguments: squeeze_levels(b, *a), False,
       lambda b, at=None, a=arguments: exact_squeeze(b, *a, at=at))
      for arguments in [(20, 2.0, 20, 2.0, 1.5, 1.0), (2, 2.0, 2, 2.0, 1.5, 1.0), (40, 1.5, 5, 2.5, 1.5, 0.5),
                        (5, 2.0, 30, 2.0, 1.5, 1.0), (14, 0.0, 14, 1.0, 1.0, 0.0), (10, 3.0, 21, 3.0, 2.0, 1.0)]),
]


def super_trend(bars, period, multiplier):
    """TA-Lib's SUPERTREND, its integer trend as numbers, NaN where the stop is (TA-Lib gives 0 there)."""
    stop, trend = talib.SUPERTREND(*hlc(bars), period, multiplier)
    return stop, np.where(np.isnan(stop), np.nan, trend.astype(float))


def integers_from(values, close, lookback):
    """TA-Lib's integer results as numbers, NaN where TA-Lib gives 0 for want of a value."""
    start = int(np.flatnonzero(~np.isnan(close))[0]) + lookback
    return np.where(np.arange(len(values)) < start, np.nan, values.astype(float))


def read_by(name):
    """The fields the class reads."""
    row = BY_NAME[name]
    return ("close",) if row.input == FLOAT else row.fields


def first_number(name, bars):
    """The first bar whose fields the class reads are all numbers, where it starts."""
    return int(np.flatnonzero(np.logical_and.reduce([~np.isnan(bars[f]) for f in read_by(name)]))[0])


@functools.cache
def input_scale(series, fields, memory=1000):
    """What "near zero" is measured against at each bar: the largest magnitude of the fields
    read over the last `memory` bars, at least 1. A result that cancels inputs near 1e9 carries
    their rounding, which an absolute 1e-12 would not allow."""
    bars = series_bars(series)
    # Of the bar fields only: a period per bar is no input's scale.
    magnitude = np.nanmax(np.abs([bars[f] for f in fields if f in BAR_FIELDS]), axis=0, initial=1.0)
    padded = np.concatenate((np.ones(memory - 1), magnitude))
    return np.lib.stride_tricks.sliding_window_view(padded, memory).max(axis=1)


# Classes whose results are differences of values of a known scale, whatever their inputs': the
# derivative oscillator's, of smoothed RSIs (0 to 100), carry the RSIs' rounding near zero.
INTERMEDIATE_SCALE = {"DerivativeOscillator": 100.0}


def recent_magnitude(values, memory=1000):
    """The largest magnitude of a result over its last `memory` values: an oscillator that
    crosses zero (of RSIs, of a ratio scaled to +-100) carries its intermediates' rounding
    there, whatever the inputs' scale."""
    padded = np.concatenate((np.zeros(memory - 1), np.abs(values)))
    return np.lib.stride_tricks.sliding_window_view(padded, memory).max(axis=1)


def ours(name, arguments, bars):
    """The class's results over the bars, through feed, in its order; and its lookback."""
    indicator = getattr(tavrel, name)(*arguments)
    lookback = indicator.lookback()
    if BY_NAME[name].input == FLOAT:
        results = tavrel.feed(indicator, bars["close"])
    else:
        results = tavrel.feed(indicator, **{field: bars[field] for field in read_by(name)})
    return (results if isinstance(results, tuple) else (results,)), lookback


def from_first_number(name, bars):
    """The bars as TA-Lib is given them for the class: a bar is taken whole, so the fields the
    class reads are NaN before its first number (TA-Lib starts a function of several inputs
    there; this matters only where one class stands for functions of one input each)."""
    start = first_number(name, bars)
    return {f: np.where(np.arange(len(v)) < start, np.nan, v) if f in read_by(name) else v for f, v in bars.items()}


@pytest.mark.parametrize("series", SERIES)
@pytest.mark.parametrize(
    "name, arguments, oracle, identical, exact",
    [pytest.param(*row, id=f"{row[0]}{row[1]}") for row in ORACLE],
)
def test_agrees_with_talib(series, name, arguments, oracle, identical, exact):
    bars = series_bars(series)
    results, lookback = ours(name, arguments, bars)
    references = oracle(from_first_number(name, bars))
    assert len(results) == len(references)
    scale = input_scale(series, read_by(name))
    starts = []
    # The exact references are costly: they are computed only where a result strays.
    truths = None
    for index, (result, reference) in enumerate(zip(results, references)):
        if reference is None:
            continue
        # Each result starts where TA-Lib's does.
        first = int(np.flatnonzero(~np.isnan(reference))[0])
        starts.append(first)
        assert not np.isnan(reference[first:]).any()
        assert np.isnan(result[:first]).all()
        got, want = result[first:], reference[first:]
        if identical:
            assert got.tobytes() == want.tobytes()
            continue
        difference = np.abs(got - want)
        near = np.maximum(np.maximum(scale[first:], recent_magnitude(want)), INTERMEDIATE_SCALE.get(name, 0.0))
        close_enough = (difference <= 1e-10 * np.abs(want)) | (difference <= 1e-12 * near)
        if exact is not None and not close_enough.all():
            if "at" in inspect.signature(exact).parameters:
                # A reference that can be asked for just the bars that stray.
                truth = exact(bars, at=(first + np.flatnonzero(~close_enough)).tolist())[index][first:]
            else:
                truths = exact(bars) if truths is None else truths
                truth = truths[index][first:]
            # An exact reference of NaN: a result the mathematics leaves undefined (the phase
            # of a cycle whose sums are exactly 0), which both compute from their rounding.
            close_enough |= (np.abs(got - truth) <= np.abs(want - truth)) | np.isnan(truth)
        assert close_enough.all(), f"{np.count_nonzero(~close_enough)} results differ, first at {np.argmin(close_enough)}"
    # The lookback is the last result's warm-up, counted from the first number.
    assert lookback == max(starts) - first_number(name, bars)
