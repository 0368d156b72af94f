"""The synthetic sample's bars drawn one uniform at a time from Python's random.Random, in
plain floats: the reference the vectorised generator of tavrel.sample must equal, bar for bar."""

import math
import random

from tavrel.sample import SampleBar, START
from tavrel.sample import _ARCH, _BASE_VOLUME, _CONSTANT, _DRIFT, _GARCH, _LONG_RUN_SIGMA, _LONG_RUN_VARIANCE, _START_PRICE, _weekdays


def _standard_normal(draw):
    # Irwin-Hall: the sum of twelve uniforms less six has mean 0 and variance 1.
    total = 0.0
    for _ in range(12):
        total += next(draw)
    return total - 6.0


def _uniforms(seed):
    generator = random.Random(seed)
    while True:
        yield generator.random()


def bars(count, seed):
    """The bars as one Python loop draws them, uniform by uniform."""
    draw = _uniforms(seed)
    days = _weekdays(START)
    previous_close = _START_PRICE
    variance = _LONG_RUN_VARIANCE
    previous_return = 0.0
    for _ in range(count):
        variance = _CONSTANT + _ARCH * previous_return * previous_return + _GARCH * variance
        sigma = math.sqrt(variance)
        daily_return = _DRIFT + sigma * _standard_normal(draw)
        gap = 0.25 * sigma * _standard_normal(draw)
        open_ = round(previous_close * (1.0 + gap), 2)
        close = round(previous_close * (1.0 + daily_return), 2)
        # Rounding is monotonic and both ends are whole cents already, so the
        # wicks can only widen the bar.
        upper_wick = 0.5 * sigma * abs(_standard_normal(draw))
        lower_wick = 0.5 * sigma * abs(_standard_normal(draw))
        high = round(max(open_, close) * (1.0 + upper_wick), 2)
        low = round(min(open_, close) * (1.0 - lower_wick), 2)
        surprise = abs(daily_return - _DRIFT) / _LONG_RUN_SIGMA
        volume = round(_BASE_VOLUME * (0.6 + 0.8 * next(draw)) * (1.0 + 0.6 * surprise))
        yield SampleBar(next(days), open_, high, low, close, volume)
        previous_return = daily_return
        previous_close = close
