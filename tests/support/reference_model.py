"""Plain-Python reference model of every `_tavrel` class.

Each class follows the stated arithmetic step by step, in the stated order.
Python floats are IEEE doubles and CPython never fuses a multiply and an add,
so the model gives the very bits the extension must give. Python raises on a
float division by zero and on the square root of a negative number where the
extension follows IEEE; `ieee_divide` and `ieee_sqrt` restore IEEE results.

The model mirrors the public interface (same class and method names) so that
a test can drive a model object and an extension object with the same calls.
Arguments are taken already converted (floats and non-negative ints); the
binding rules are modelled in the call-fuzzing tests.
"""

import math

INF = math.inf
NAN = math.nan
SIZE_MAX = 2**64 - 1
# Largest window whose buffer passes the size limit: 8 * period bytes must not
# exceed the largest signed size value rounded down to a multiple of 8.
MAX_WINDOW = ((2**63 - 1) // 8 * 8) // 8


class PeriodZero(ValueError):
    def __init__(self):
        super().__init__("Period cannot be 0.")


class ShortNotLess(ValueError):
    def __init__(self):
        super().__init__("Short period must be less than long period.")


class CapacityOverflow(Exception):
    """Stands for the extension's internal fault "capacity overflow"."""

    def __init__(self):
        super().__init__("capacity overflow")


def ieee_divide(a, b):
    """a / b as IEEE double division, including division by (signed) zero."""
    if b == 0.0:
        if math.isnan(a) or a == 0.0:
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return a / b


def ieee_sqrt(x):
    """IEEE square root: NaN for NaN and negatives, +inf for +inf, -0.0 for -0.0."""
    if math.isnan(x) or x < 0.0:
        return NAN
    if x == INF:
        return INF
    return math.sqrt(x)


def fmax(x, y):
    """The C library's fmax: y if x is NaN or x < y, else x."""
    if math.isnan(x) or x < y:
        return y
    return x


def _check_period(period):
    if period == 0:
        raise PeriodZero()


def _window(period, fill):
    _check_period(period)
    if period > MAX_WINDOW:
        raise CapacityOverflow()
    return [fill] * period


def _advance(index, period):
    return 0 if index + 1 >= period else index + 1


# --- market values ---------------------------------------------------------


class Bar:
    def __init__(self, open, high, low, close, volume):
        self._open = float(open)
        self._high = float(high)
        self._low = float(low)
        self._close = float(close)
        if not 0 <= volume <= SIZE_MAX:
            raise OverflowError("volume out of range")
        self._volume = int(volume)

    def open(self):
        return self._open

    def high(self):
        return self._high

    def low(self):
        return self._low

    def close(self):
        return self._close

    def volume(self):
        return self._volume


SIGNAL_VALUES = {"BUY": 0, "SELL": 1, "HOLD": 2}
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1


class Signal:
    """A member name; equality follows the extension's comparison rules."""

    BUY = "BUY"
    SELL = "SELL"
    HOLD = "HOLD"

    @staticmethod
    def repr(member):
        return "Signal." + member

    @staticmethod
    def int(member):
        return SIGNAL_VALUES[member]

    @staticmethod
    def equals(member, other, other_member=None):
        """Result of `signal == other`.

        `other_member` names the member when `other` is a signal. An integer
        outside the signed 64-bit range, or an object without `__index__`,
        gives no answer from the signal; the interpreter then falls back to
        the other object's reflected comparison and finally to identity.
        """
        if other_member is not None:
            return member == other_member
        try:
            value = other.__index__()
        except Exception:
            return NotImplemented
        if not INT64_MIN <= value <= INT64_MAX:
            return NotImplemented
        return value == SIGNAL_VALUES[member]


def crossover(short_value, long_value):
    d = short_value - long_value
    if d > 0:
        return Signal.BUY
    if d < 0:
        return Signal.SELL
    return Signal.HOLD


# --- indicators ------------------------------------------------------------


class SimpleMovingAverage:
    def __init__(self, period):
        self.buffer = _window(period, 0.0)
        self._period = period
        self.index = 0
        self.count = 0
        self.sum = 0.0

    def next(self, x):
        i = self.index
        self.index = _advance(i, self._period)
        old = self.buffer[i]
        self.buffer[i] = x
        if self.count < self._period:
            self.count += 1
        self.sum = (x - old) + self.sum
        return self.sum / float(self.count)

    def reset(self):
        self.index = 0
        self.count = 0
        self.sum = 0.0
        for i in range(self._period):
            self.buffer[i] = 0.0

    def period(self):
        return self._period


class ExponentialMovingAverage:
    def __init__(self, period):
        _check_period(period)
        # 2 / (period + 1), with period + 1 taken exactly: at the largest period
        # it is 2**64, which the size type cannot hold but a double can.
        self.alpha = 2.0 / float(period + 1)
        self.value = 0.0
        self._period = period
        self.is_first = True

    def next(self, x):
        if self.is_first:
            self.is_first = False
            self.value = x
        else:
            w = 1.0 - self.alpha
            p = self.value * w
            q = x * self.alpha
            self.value = p + q
        return self.value

    def reset(self):
        self.value = 0.0
        self.is_first = True

    def period(self):
        return self._period


class StandardDeviation:
    def __init__(self, period):
        self.buffer = _window(period, 0.0)
        self._period = period
        self.index = 0
        self.count = 0
        self.sum = 0.0
        self.sum_of_squares = 0.0

    def next(self, x):
        old = self.buffer[self.index]
        self.buffer[self.index] = x
        self.index = _advance(self.index, self._period)
        if self.count < self._period:
            self.count += 1
        self.sum = (x - old) + self.sum
        self.sum_of_squares = (x * x - old * old) + self.sum_of_squares
        n = float(self.count)
        mean = self.sum / n
        mean_square = self.sum_of_squares / n
        variance = mean_square - mean * mean
        return ieee_sqrt(variance)

    def reset(self):
        self.sum = 0.0
        self.sum_of_squares = 0.0
        self.index = 0
        self.count = 0
        for i in range(self._period):
            self.buffer[i] = 0.0

    def period(self):
        return self._period


class _RollingExtreme:
    """Minimum and Maximum: `better(a, b)` is the ordered test "a beats b"."""

    FILL = None

    @staticmethod
    def better(a, b):
        raise NotImplementedError

    def __init__(self, period):
        self.buffer = _window(period, self.FILL)
        self._period = period
        self.tracked = 0
        self.index = 0

    def _search(self):
        best = self.FILL
        position = 0
        for i, value in enumerate(self.buffer):
            if self.better(value, best):
                best = value
                position = i
        return position

    def next(self, x):
        slot = self.index
        self.buffer[slot] = x
        if self.better(x, self.buffer[self.tracked]):
            self.tracked = slot
        elif self.tracked == slot:
            self.tracked = self._search()
        self.index = _advance(slot, self._period)
        return self.buffer[self.tracked]

    def reset(self):
        for i in range(self._period):
            self.buffer[i] = self.FILL

    def period(self):
        return self._period


class Minimum(_RollingExtreme):
    FILL = INF

    @staticmethod
    def better(a, b):
        return a < b

    def find_min_index(self):
        return self._search()


class Maximum(_RollingExtreme):
    FILL = -INF

    @staticmethod
    def better(a, b):
        return a > b

    def find_max_index(self):
        return self._search()


class RelativeStrengthIndex:
    def __init__(self, period):
        self.buffer = _window(period, 0.0)
        self._period = period
        self.index = 0
        self.count = 0
        self.previous = 0.0

    def next(self, x):
        change = x - self.previous
        self.previous = x
        self.buffer[self.index] = change
        self.index = _advance(self.index, self._period)
        if self.count < self._period:
            self.count += 1
        gains = 0.0
        losses = 0.0
        for t in self.buffer:
            if t > 0:
                gains = gains + t
            else:
                losses = losses - t
        n = float(self.count)
        average_loss = losses / n
        average_gain = gains / n
        rs = ieee_divide(average_gain, average_loss)
        return 100.0 - ieee_divide(100.0, rs + 1.0)

    def reset(self):
        self.previous = 0.0
        self.index = 0
        self.count = 0
        for i in range(self._period):
            self.buffer[i] = 0.0

    def period(self):
        return self._period


class RateOfChange:
    def __init__(self, period):
        self.buffer = _window(period, 0.0)
        self._period = period
        self.index = 0
        self.seen = 0

    def next(self, x):
        if self.seen > self._period:
            reference = self.buffer[self.index]
        else:
            was = self.seen
            self.seen += 1
            reference = x if was == 0 else self.buffer[0]
        difference = x - reference
        self.buffer[self.index] = x
        self.index = _advance(self.index, self._period)
        return ieee_divide(difference, reference)

    def reset(self):
        self.index = 0
        self.seen = 0
        for i in range(self._period):
            self.buffer[i] = 0.0

    def period(self):
        return self._period


class TrueRange:
    def __init__(self):
        self.previous_close = None

    def step(self, high, low, close):
        if self.previous_close is None:
            result = high - low
        else:
            p = self.previous_close
            a = high - low
            b = abs(high - p)
            d = abs(low - p)
            result = fmax(fmax(a, b), d)
        self.previous_close = close
        return result

    def next(self, bar):
        return self.step(bar.high(), bar.low(), bar.close())

    def reset(self):
        self.previous_close = None


class AverageTrueRange:
    def __init__(self, period):
        self.average = ExponentialMovingAverage(period)
        self.true_range = TrueRange()

    def next(self, bar):
        tr = self.true_range.step(bar.high(), bar.low(), bar.close())
        return self.average.next(tr)

    def reset(self):
        # The previous close is kept on purpose.
        self.average.reset()

    def period(self):
        return self.average.period()


class MovingAverageConvergenceDivergence:
    def __init__(self, long_period, short_period, signal_period):
        self.long_average = ExponentialMovingAverage(long_period)
        self.short_average = ExponentialMovingAverage(short_period)
        self.signal_average = ExponentialMovingAverage(signal_period)

    def next(self, x):
        l = self.long_average.next(x)
        s = self.short_average.next(x)
        m = s - l
        g = self.signal_average.next(m)
        h = m - g
        return (m, g, h)

    def reset(self):
        self.long_average.reset()
        self.short_average.reset()
        self.signal_average.reset()


class SharpeRatio:
    def __init__(self, period, rf):
        self.sma = SimpleMovingAverage(period)
        self.std_dev = StandardDeviation(period)
        self.rf = rf
        self.observations = 0

    def next(self, x):
        mean = self.sma.next(x)
        deviation = self.std_dev.next(x)
        self.observations += 1
        if self.observations > 1:
            return ieee_divide(mean - self.rf, deviation)
        return 0.0

    def reset(self):
        self.sma.reset()
        self.std_dev.reset()
        self.observations = 0

    def period(self):
        return self.sma.period()


# --- strategies ------------------------------------------------------------


class _Crossover:
    """Both strategies: a short and a long average of the class in `average`."""

    average = None

    def __init__(self, short_period, long_period):
        if short_period >= long_period:
            raise ShortNotLess()
        self.short_average = self.average(short_period)
        self.long_average = self.average(long_period)

    def next(self, x):
        s = self.short_average.next(x)
        l = self.long_average.next(x)
        return crossover(s, l)

    def reset(self):
        self.short_average.reset()
        self.long_average.reset()


class SimpleMovingAverageCrossover(_Crossover):
    average = SimpleMovingAverage


class ExponentialMovingAverageCrossover(_Crossover):
    average = ExponentialMovingAverage
