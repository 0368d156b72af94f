"""Ehlers' Hilbert transform indicators in extended precision (numpy's long double, 64 bits of
mantissa on x86-64), each step's smoothed price summed afresh from its four inputs: the exact
references the TA-Lib agreement test holds both TA-Lib and tavrel to where they differ.

The steps are those the classes' definitions give (HilbertDominantCyclePeriod's for the
transform); only the rounding is finer, which is what makes this the reference and not a copy:
TA-Lib's running-sum smoother carries the rounding of earlier inputs into later steps, and where
a result turns on a value that is exactly zero (a flat stretch's detrended price) only arithmetic
that keeps the zero exact agrees with the mathematics. A result the mathematics leaves undefined
(the phase of a cycle whose sums are exactly 0) is NaN.
"""

import functools

import numpy as np

L = np.longdouble
DEGREES = L(180) / (4 * np.arctan(L(1)))
LONGEST = 50
_C = np.arange(LONGEST, dtype=L)
_ANGLES = [8 * np.arctan(L(1)) * _C[:length] / length for length in range(LONGEST + 1)]
SINES = [np.sin(a) for a in _ANGLES]
COSINES = [np.cos(a) for a in _ANGLES]


def _ht(s):
    return L("0.0962") * (s[0] - s[6]) + L("0.5769") * (s[2] - s[4])


@functools.lru_cache(maxsize=16)
def _transform(close_bytes, skipped, cycle, fast, slow):
    close = np.frombuffer(close_bytes)
    n = len(close)
    names = ("period", "in_phase", "quadrature", "mama", "fama", "phase", "sine", "lead_sine", "trendline",
             "mode")
    out = {k: np.full(n, np.nan) for k in names}
    numbers = np.flatnonzero(~np.isnan(close))
    if len(numbers) == 0:
        return out
    first = int(numbers[0])
    x = close.astype(L)
    smooth, det, q1, i1 = ([L(0)] * 7 for _ in range(4))
    smooths = np.zeros(LONGEST, dtype=L)
    prices = np.zeros(LONGEST, dtype=L)
    averages = [L(0)] * 3
    period = sp = i2p = q2p = re = im = L(0)
    mama_phase = mama = fama = L(0)
    fast, slow = L(fast), L(slow)
    phase = sine_before = lead_before = L(0)
    days = 0
    start = first + skipped + 3
    for t in range(start, n):
        s = (4 * x[t] + 3 * x[t - 1] + 2 * x[t - 2] + x[t - 3]) / 10
        scale = L("0.075") * period + L("0.54")
        smooth = [s] + smooth[:6]
        if t - start >= 6:  # the smoothed differences of the inputs, as the classes take them
            d = x[t - 9:t + 1][::-1]
            six = (4 * (d[0] - d[6]) + 3 * (d[1] - d[7]) + 2 * (d[2] - d[8]) + (d[3] - d[9])) / 10
            two = (4 * (d[2] - d[4]) + 3 * (d[3] - d[5]) + 2 * (d[4] - d[6]) + (d[5] - d[7])) / 10
            det = [(L("0.0962") * six + L("0.5769") * two) * scale] + det[:6]
        else:
            det = [_ht(smooth) * scale] + det[:6]
        q1 = [_ht(det) * scale] + q1[:6]
        i1 = [det[3]] + i1[:6]
        i2 = L("0.2") * (i1[0] - _ht(q1) * scale) + L("0.8") * i2p
        q2 = L("0.2") * (q1[0] + _ht(i1) * scale) + L("0.8") * q2p
        re = L("0.2") * (i2 * i2p + q2 * q2p) + L("0.8") * re
        im = L("0.2") * (i2 * q2p - q2 * i2p) + L("0.8") * im
        i2p, q2p = i2, q2
        p = period
        if im != 0 and re != 0:
            p = 360 / (np.arctan(im / re) * DEGREES)
        p = min(p, L("1.5") * period)
        p = max(p, L("0.67") * period)
        p = min(max(p, L(6)), L(50))
        period = L("0.2") * p + L("0.8") * period
        sp = L("0.33") * period + L("0.67") * sp
        for k, v in (("period", sp), ("in_phase", i1[0]), ("quadrature", q1[0])):
            out[k][t] = v
        if not cycle:
            phase_now = np.arctan(q1[0] / i1[0]) * DEGREES if i1[0] != 0 else mama_phase
            change = max(mama_phase - phase_now, L(1))
            mama_phase = phase_now
            alpha = max(fast / change, slow)
            mama = alpha * x[t] + (1 - alpha) * mama
            fama = alpha / 2 * mama + (1 - alpha / 2) * fama
            out["mama"][t] = mama
            out["fama"][t] = fama
            continue
        smooths[1:] = smooths[:-1]
        smooths[0] = s
        prices[1:] = prices[:-1]
        prices[0] = x[t]
        length = int(sp + L("0.5"))
        moved = smooths[:length] - (s if length >= 2 else 0)
        real = np.dot(SINES[length], moved)
        imag = np.dot(COSINES[length], moved)
        # Movements that repeat within the cycle (a flat one, or cents that repeat at a
        # shorter period) make both sums exactly 0, and the phase is then the atan of
        # rounding: the mathematics leaves it undefined, which NaN marks.
        undefined = length >= 2 and abs(real) + abs(imag) <= L("1e-15") * np.sum(np.abs(moved))
        before = phase
        if imag != 0:
            phase = np.arctan(real / imag) * DEGREES
        elif real != 0:
            phase += 90 if real > 0 else -90
        phase += 90 + 360 / sp
        if imag < 0:
            phase += 180
        if phase > 315:
            phase -= 360
        sine = np.sin(phase / DEGREES)
        lead = np.sin((phase + 45) / DEGREES)
        average = np.sum(prices[:length]) / length if length > 0 else L(0)
        trendline = (4 * average + 3 * averages[0] + 2 * averages[1] + averages[2]) / 10
        averages = [average] + averages[:2]
        mode = 1
        if (sine > lead and sine_before <= lead_before) or (sine < lead and sine_before >= lead_before):
            days, mode = 0, 0
        days = min(days + 1, LONGEST)
        if days < sp / 2:
            mode = 0
        if 360 * L("0.67") / sp < phase - before < 360 * L("1.5") / sp:
            mode = 0
        if (abs(s - trendline) >= L("0.015") * abs(trendline)) if trendline != 0 else s != 0:
            mode = 1
        sine_before, lead_before = sine, lead
        for k, v in (("phase", phase), ("sine", sine), ("lead_sine", lead), ("trendline", trendline),
                     ("mode", mode)):
            out[k][t] = np.nan if undefined and k in ("phase", "sine", "lead_sine") else v
    return out


def hilbert(close, *outputs, skipped=9, fast=0.5, slow=0.05):
    """The named results over `close` (as float64 arrays), the transform started after `skipped`
    numbers (9, or 34 for the dominant cycle's phase, sine wave, trendline and trend mode)."""
    close = np.ascontiguousarray(close, dtype=np.float64)
    out = _transform(close.tobytes(), skipped, skipped != 9, fast, slow)
    return tuple(out[k] for k in outputs)
