"""Differential tests: every class against the plain-Python reference model.

Random streams (prices, tiny and huge magnitudes, repeated values, signed
zeros, NaN, infinities, values whose square overflows) are fed to an extension
object and to its model side by side, with `reset()` and the queries
interleaved; every result must agree to the bit.
"""

import math

import pytest
from hypothesis import given
from hypothesis import strategies as st

import _tavrel
import reference_model as model
from arguments import HasIndex
from budget import across_classes
from classes import BAR, CORE_MODULE, PERIOD, STREAMING
from exact import assert_same_float, bits

INF = math.inf
NAN = math.nan

# --- value streams -----------------------------------------------------------

SPECIALS = [
    0.0, -0.0, NAN, INF, -INF,
    1e200, -1e200,                       # the square overflows
    1.3407807929942596e154,              # sqrt(DBL_MAX): the square just overflows
    5e-324, -5e-324, 2.2250738585072014e-308,
    1.7976931348623157e308, -1.7976931348623157e308,
]

PRICES = st.one_of(
    st.integers(1, 10**7).map(lambda cents: cents / 100),
    st.floats(min_value=0.5, max_value=5000.0),
)
TINY = st.floats(min_value=-1e-290, max_value=1e-290)
HUGE = st.floats(min_value=1e150, max_value=1.7976931348623157e308).flatmap(
    lambda v: st.sampled_from([v, -v])
)
ANY_FINITE = st.floats(allow_nan=False, allow_infinity=False)
ANYTHING = st.floats()
# Few distinct values: ties, signed zeros and NaN in the tracked slot.
TIES = st.sampled_from([0.0, -0.0, 0.1, -0.1, 1.0, 2.0, NAN, INF, -INF])
REGIMES = [PRICES, PRICES, TINY, HUGE, ANY_FINITE, ANYTHING, TIES]


@st.composite
def value_source(draw):
    """A per-example generator of values: one regime, optional repeats and specials."""
    regime = draw(st.sampled_from(REGIMES))
    pool = draw(st.lists(regime, min_size=1, max_size=3)) if draw(st.booleans()) else None
    special_odds = draw(st.sampled_from([0, 0, 12, 40]))  # 1 in n values special; 0: none

    def one(draw_value):
        if special_odds and draw_value(st.integers(0, special_odds - 1)) == 0:
            return draw_value(st.sampled_from(SPECIALS))
        if pool is not None and draw_value(st.booleans()):
            return draw_value(st.sampled_from(pool))
        return draw_value(regime)

    return one


# --- operations ----------------------------------------------------------------


@st.composite
def operations(draw, make_input, queries, period):
    """A list of calls: mostly `next`, some bursts long enough to wrap a large window,
    a few `reset()` and queries."""
    source = draw(value_source())
    reset_odds = draw(st.sampled_from([20, 20, 5]))
    ops = []
    for _ in range(draw(st.integers(0, 60))):
        kind = draw(st.integers(0, 19))
        if draw(st.integers(0, reset_odds - 1)) == 0:
            ops.append(("reset",))
        elif kind <= 3 and queries:
            ops.append(("query", draw(st.sampled_from(queries))))
        elif kind <= 5:
            # A short pattern (often one value) repeated up to past the end of the window.
            pattern = [make_input(draw, source) for _ in range(draw(st.sampled_from([1, 1, 2, 3])))]
            reach = draw(st.integers(1, min(period, 1200) + 3))
            ops.append(("burst", pattern, reach))
        else:
            ops.append(("next", make_input(draw, source)))
    return ops


def float_input(draw, source):
    x = source(draw)
    return x, x


SIGNED_ZERO = st.sampled_from([0.0, -0.0])


def bar_input(draw, source):
    if draw(st.integers(0, 7)) == 0:
        # Signed zeros everywhere decide which operand of fmax is returned.
        high, low, close = draw(SIGNED_ZERO), draw(SIGNED_ZERO), draw(SIGNED_ZERO)
    else:
        high = source(draw)
        # Often a low or close tied to the high (also with the other sign of zero).
        low = draw(st.sampled_from([high, -high])) if draw(st.booleans()) else source(draw)
        close = draw(st.sampled_from([high, low])) if draw(st.booleans()) else source(draw)
    open_ = source(draw)
    volume = draw(st.integers(0, 2**64 - 1))
    return _tavrel.Bar(open_, high, low, close, volume), model.Bar(open_, high, low, close, volume)


def same_result(actual, expected, where):
    if isinstance(expected, tuple):
        assert type(actual) is tuple and len(actual) == len(expected), where
        for a, e in zip(actual, expected):
            assert_same_float(a, e)
    elif expected in model.SIGNAL_VALUES:
        assert type(actual) is _tavrel.Signal, where
        assert actual == getattr(_tavrel.Signal, expected), f"{where}: {actual!r} != {expected}"
        assert int(actual) == model.SIGNAL_VALUES[expected], where
    elif isinstance(expected, int):
        assert type(actual) is int and actual == expected, f"{where}: {actual!r} != {expected!r}"
    else:
        try:
            assert_same_float(actual, expected)
        except AssertionError as failure:
            raise AssertionError(f"{where}: {failure}") from None


def replay(real, reference, ops):
    for step, op in enumerate(ops):
        if op[0] == "reset":
            assert real.reset() is None
            reference.reset()
        elif op[0] == "query":
            name = op[1]
            same_result(getattr(real, name)(), getattr(reference, name)(), f"op {step} {name}()")
        elif op[0] == "next":
            real_input, model_input = op[1]
            same_result(real.next(real_input), reference.next(model_input), f"op {step} next")
        else:
            _, pattern, reach = op
            for i in range(reach):
                real_input, model_input = pattern[i % len(pattern)]
                same_result(real.next(real_input), reference.next(model_input), f"op {step} burst {i}")


# --- constructor arguments -----------------------------------------------------

WINDOW_PERIODS = st.one_of(st.integers(1, 64), st.integers(1, 64), st.sampled_from([100, 257, 1000]))
# No buffer behind these: also periods whose conversion to double rounds.
EMA_PERIODS = st.one_of(
    st.integers(1, 64), st.integers(1, 64),
    st.sampled_from([1000, 2**32, 2**53 + 1, 2**53 + 2, 2**54 + 1, 2**63, 2**64 - 2, 2**64 - 1]),
)


def increasing(periods, count):
    return st.lists(periods, min_size=count, max_size=count, unique=True).map(lambda p: tuple(sorted(p)))


RF = st.one_of(st.floats(-0.05, 0.05), st.sampled_from([0.0, -0.0, NAN, INF, -INF, 1e300]), st.floats())


def arguments(row):
    """Constructor arguments for a class of the table: periods that fit in memory where
    they size windows, periods of any size where they only set a smoothing factor."""
    periods = WINDOW_PERIODS if row.windowed else EMA_PERIODS
    if row.increasing_periods:
        return increasing(periods, len(row.parameters))
    return st.tuples(*(periods if p.kind == PERIOD else RF for p in row.parameters))


# The classes with a reference model: _tavrel's.
FED = {row.name: row for row in STREAMING if row.module == CORE_MODULE}


def burst_reach(args):
    windows = [a for a in args if isinstance(a, int)]
    return max(windows, default=1)


@across_classes
@given(name=st.sampled_from(list(FED)), data=st.data())
def test_stream_matches_model(name, data):
    row = FED[name]
    make_input = bar_input if row.input == BAR else float_input
    queries = list(row.queries)
    args = data.draw(arguments(row), label="arguments")
    ops = data.draw(operations(make_input, queries, burst_reach(args)), label="operations")
    real = getattr(_tavrel, name)(*args)
    reference = getattr(model, name)(*args)
    replay(real, reference, ops)


@given(
    prices=st.lists(st.one_of(st.floats(), st.integers(-(2**80), 2**80)), min_size=4, max_size=4),
    volume=st.integers(0, 2**64 - 1),
)
def test_bar_matches_model(prices, volume):
    bar = _tavrel.Bar(*prices, volume)
    reference = model.Bar(*prices, volume)
    for name in ("open", "high", "low", "close"):
        assert_same_float(getattr(bar, name)(), getattr(reference, name)())
    assert type(bar.volume()) is int and bar.volume() == volume


SIGNAL_OTHERS = st.one_of(
    st.integers(-3, 4),
    st.integers(-(2**70), 2**70),
    st.sampled_from([2**63 - 1, 2**63, -(2**63), -(2**63) - 1, True, False]),
    st.integers(-2, 4).map(HasIndex),
    st.sampled_from([0.0, 1.0, 2.0, "BUY", None, b"\x00"]),
)


@given(
    prices=st.lists(st.integers(1, 5).map(float), min_size=1, max_size=12),
    others=st.lists(st.one_of(SIGNAL_OTHERS, st.sampled_from(["BUY", "SELL", "HOLD"]).map(lambda m: ("member", m)))),
)
def test_signal_matches_model(prices, others):
    """Strategy results and class attributes compare, print and convert as the model says."""
    strategy = _tavrel.SimpleMovingAverageCrossover(1, 2)
    reference = model.SimpleMovingAverageCrossover(1, 2)
    signals = [(strategy.next(p), reference.next(p)) for p in prices]
    signals += [(getattr(_tavrel.Signal, m), m) for m in model.SIGNAL_VALUES]
    for signal, member in signals:
        assert repr(signal) == str(signal) == model.Signal.repr(member)
        assert int(signal) == model.Signal.int(member)
        for other in others:
            if isinstance(other, tuple):
                other_member = other[1]
                other = getattr(_tavrel.Signal, other_member)
                expected = model.Signal.equals(member, other, other_member)
            else:
                expected = model.Signal.equals(member, other)
            if expected is NotImplemented:
                expected = False  # no answer from either side: identity decides
            assert (signal == other) is expected, (signal, other)
            assert (other == signal) is expected, (other, signal)
            assert (signal != other) is (not expected), (signal, other)


# --- the model against the published worked examples ---------------------------
# A divergence found by the property tests is only as good as the model, so the
# model itself is held to the documented numbers.

WORKED_EXAMPLES = [
    ("SimpleMovingAverage", (2,), [0.1, 0.2, 0.3, 0.4, 0.5], [0.1, 0.15000000000000002, 0.25, 0.35, 0.44999999999999996]),
    ("SimpleMovingAverage", (2,), [1e16, 1.0, 1.0, 1.0], [1e16, 5e15, 0.0, 0.0]),
    ("ExponentialMovingAverage", (9,), [1.0, 2.0], [1.0, 1.2000000000000002]),
    ("ExponentialMovingAverage", (2,), [0.1, 0.7], [0.1, 0.49999999999999994]),
    ("StandardDeviation", (3,), [1.0, 2.0, 3.0, 4.0], [0.0, 0.5, 0.8164965809277263, 0.8164965809277257]),
    ("StandardDeviation", (3,), [0.1, 0.1, 0.1], [0.0, 0.0, NAN]),
    ("StandardDeviation", (1,), [0.1, 0.7, 0.3], [0.0, 0.0, 5.268356063861754e-09]),
    ("Minimum", (3,), [5.0, 7.0, 4.0, 6.0, 8.0, 9.0, 10.0], [5.0, 5.0, 4.0, 4.0, 4.0, 6.0, 8.0]),
    ("Minimum", (3,), [NAN, 1.0, 2.0, 3.0, 4.0], [NAN, NAN, NAN, 1.0, 2.0]),
    ("Maximum", (3,), [5.0, 7.0, 4.0, 6.0, 8.0, 3.0, 2.0], [5.0, 7.0, 7.0, 7.0, 8.0, 8.0, 8.0]),
    ("RelativeStrengthIndex", (3,), [10.0, 11.0, 10.0, 12.0], [100.0, 100.0, 91.66666666666667, 75.0]),
    ("RelativeStrengthIndex", (3,), [1.0, NAN, 2.0, 3.0, 4.0, 5.0, 6.0], [100.0, NAN, NAN, NAN, NAN, 100.0, 100.0]),
    ("RateOfChange", (2,), [0.0, 1.0, 2.0, 3.0], [NAN, INF, INF, 2.0]),
    ("RateOfChange", (2,), [-2.0, 1.0, 4.0], [-0.0, -1.5, -3.0]),
    ("SharpeRatio", (3, 0.0), [0.01, 0.02, 0.03, 0.04], [0.0, 2.999999999999999, 2.4494897427831783, 3.674234614174769]),
    ("SharpeRatio", (2, 0.5), [1.0, 1.0], [0.0, INF]),
    ("SharpeRatio", (3, 0.01), [0.01, 0.01, 0.01], [0.0, NAN, NAN]),
    ("MovingAverageConvergenceDivergence", (3, 2, 3), [1.0, 2.0, 4.0, 8.0], [
        (0.0, 0.0, 0.0),
        (0.16666666666666652, 0.08333333333333326, 0.08333333333333326),
        (0.4722222222222223, 0.2777777777777778, 0.19444444444444453),
        (1.0324074074074074, 0.6550925925925926, 0.3773148148148149)]),
    ("SimpleMovingAverageCrossover", (2, 3), [1.0, 2.0, 3.0, 2.0, 1.0, 1.0, 1.0],
     ["HOLD", "HOLD", "BUY", "BUY", "SELL", "SELL", "HOLD"]),
    ("ExponentialMovingAverageCrossover", (2, 4), [10.0, 10.0, 12.0, 11.0, 9.0], ["HOLD", "HOLD", "BUY", "BUY", "SELL"]),
    ("TrueRange", (), [(10.0, 8.0, 9.0), (12.0, 11.0, 11.5), (11.0, 10.0, 10.5), (NAN, 8.0, 9.0)], [2.0, 3.0, 1.5, 2.5]),
    ("AverageTrueRange", (9,), [(2.0, 1.0, 1.5), (3.5, 1.5, 2.5)], [1.0, 1.2000000000000002]),
]


@pytest.mark.parametrize("name, args, inputs, expected", WORKED_EXAMPLES)
def test_model_reproduces_worked_examples(name, args, inputs, expected):
    reference = getattr(model, name)(*args)
    for x, want in zip(inputs, expected):
        if isinstance(x, tuple):
            x = model.Bar(0.0, *x, 0)
        got = reference.next(x)
        if isinstance(want, tuple):
            assert [bits(v) for v in got] == [bits(v) for v in want]
        elif isinstance(want, str):
            assert got == want
        else:
            assert bits(got) == bits(want)
