"""Behaviour shared by every indicator that keeps a ring window of `period` values."""

import math
import subprocess
import sys
import textwrap

import pytest

import _tavrel
from exact import assert_same_floats
from arguments import CallsBack

nan = math.nan
inf = math.inf

# Each windowed class, with the arguments that follow `period` in its constructor.
WINDOWED = [
    pytest.param("SimpleMovingAverage", (), id="SimpleMovingAverage"),
    pytest.param("StandardDeviation", (), id="StandardDeviation"),
    pytest.param("Minimum", (), id="Minimum"),
    pytest.param("Maximum", (), id="Maximum"),
    pytest.param("RelativeStrengthIndex", (), id="RelativeStrengthIndex"),
    pytest.param("RateOfChange", (), id="RateOfChange"),
    pytest.param("SharpeRatio", (0.0,), id="SharpeRatio"),
]

# A window of 8 * period bytes may not exceed the largest signed size value
# rounded down to a multiple of 8.
LARGEST_PERIOD = (sys.maxsize - 7) // 8
SIZE_MAX = 2 * sys.maxsize + 1


def build(name, extra, period):
    return getattr(_tavrel, name)(period, *extra)


def float_conversion_message(value):
    """The interpreter's own text for a failed float conversion of `value`."""
    try:
        math.copysign(value, 1.0)
    except TypeError as error:
        return str(error)
    raise AssertionError(f"{value!r} converts to float")


@pytest.mark.parametrize("name, extra", WINDOWED)
def test_zero_period_is_refused(name, extra):
    with pytest.raises(ValueError) as excinfo:
        build(name, extra, 0)
    assert str(excinfo.value) == "Period cannot be 0."


@pytest.mark.parametrize("name, extra", WINDOWED)
@pytest.mark.parametrize(
    "period",
    [LARGEST_PERIOD + 1, 2 * (LARGEST_PERIOD + 1), SIZE_MAX],
    ids=["first-refused", "twice-the-limit", "size-max"],
)
def test_unsizable_window_is_an_internal_fault(name, extra, period, internal_fault):
    with pytest.raises(BaseException) as excinfo:
        build(name, extra, period)
    fault = excinfo.value
    # Ordinary `except Exception` handlers must not swallow a fault.
    assert not isinstance(fault, Exception), type(fault).__mro__
    assert type(fault) is internal_fault
    assert fault.args == ("capacity overflow",)


@pytest.mark.skipif(sys.maxsize < 2**63 - 1, reason="needs an address space smaller than the size limit")
@pytest.mark.parametrize("name, extra", WINDOWED)
def test_unallocatable_window_raises_memory_error_without_aborting(name, extra):
    # Within the size limit but far beyond any address space: the allocation
    # itself fails. Run apart so that an abort cannot take the test run down.
    script = textwrap.dedent(
        f"""
        import _tavrel
        for period in ({2**58}, {LARGEST_PERIOD}):
            try:
                _tavrel.{name}(period, *{extra!r})
            except MemoryError:
                print("MemoryError")
        survivor = _tavrel.{name}(2, *{extra!r})
        survivor.next(1.0)
        print(survivor.period())
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError", "MemoryError", "2"]


@pytest.mark.parametrize("name, extra", WINDOWED)
@pytest.mark.parametrize(
    "period, error, message",
    [
        (2.0, TypeError, "argument 'period': 'float' object cannot be interpreted as an integer"),
        ("3", TypeError, "argument 'period': 'str' object cannot be interpreted as an integer"),
        (None, TypeError, "argument 'period': 'NoneType' object cannot be interpreted as an integer"),
        (-1, OverflowError, None),
        (SIZE_MAX + 1, OverflowError, None),
    ],
)
def test_period_conversion_errors(name, extra, period, error, message):
    with pytest.raises(error) as excinfo:
        build(name, extra, period)
    assert type(excinfo.value) is error
    if message is not None:
        assert str(excinfo.value) == message


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("name, extra", WINDOWED)
@pytest.mark.parametrize("period, expected", [(1, 1), (5, 5), (2**20, 2**20), (True, 1), (Index(7), 7)])
def test_period_before_and_after_reset(name, extra, period, expected):
    indicator = build(name, extra, period)
    assert type(indicator.period()) is int
    assert indicator.period() == expected
    for value in (1.0, nan, 3.5):
        indicator.next(value)
    assert indicator.period() == expected
    assert indicator.reset() is None
    assert indicator.period() == expected


# Leaves NaN and infinities behind in every kind of state: windows, running
# sums, the previous observation, the reference of a rate of change.
USED_SERIES = [
    pytest.param([], id="never-fed"),
    pytest.param([3.0, nan, -1e200, 7.5, inf, 0.1, -2.0], id="poisoned"),
    pytest.param([4.0, 8.0, 1.0, 9.0, 2.0], id="finite"),
]
# NaN-free, so that Minimum and Maximum, whose slot positions carry over a
# reset, still show the values of a fresh object.
FRESH_SERIES = [0.1, 0.7, 0.3, 2.0, -5.0, 1e-3, 0.1, 0.1, 250.0, -0.0]


@pytest.mark.parametrize("name, extra", WINDOWED)
@pytest.mark.parametrize("period", [1, 3, 4])
@pytest.mark.parametrize("used", USED_SERIES)
def test_reset_behaves_like_a_fresh_object(name, extra, period, used):
    indicator = build(name, extra, period)
    for value in used:
        indicator.next(value)
    indicator.reset()
    fresh = build(name, extra, period)
    # The fresh object takes its input by keyword, which must be the same call.
    assert_same_floats(
        [indicator.next(value) for value in FRESH_SERIES],
        [fresh.next(input=value) for value in FRESH_SERIES],
    )


class FloatRaises:
    def __float__(self):
        raise ValueError("no float here")


class FloatReturnsText:
    def __float__(self):
        return "1.0"


@pytest.mark.parametrize("name, extra", WINDOWED)
@pytest.mark.parametrize(
    "make_input, error, message",
    [
        pytest.param(lambda indicator: "x", TypeError, "argument 'input': " + float_conversion_message("x"), id="str"),
        pytest.param(
            lambda indicator: None, TypeError, "argument 'input': " + float_conversion_message(None), id="None"
        ),
        pytest.param(lambda indicator: FloatRaises(), ValueError, "no float here", id="float-raises"),
        pytest.param(
            lambda indicator: FloatReturnsText(),
            TypeError,
            "argument 'input': " + float_conversion_message(FloatReturnsText()),
            id="float-returns-str",
        ),
        pytest.param(lambda indicator: CallsBack(indicator.period, value=4.0), RuntimeError, "Already borrowed", id="re-entry"),
    ],
)
def test_failed_next_leaves_the_state_unchanged(name, extra, make_input, error, message):
    indicator = build(name, extra, 3)
    twin = build(name, extra, 3)
    for value in (2.0, 5.0):
        indicator.next(value)
        twin.next(value)
    with pytest.raises(error) as excinfo:
        indicator.next(make_input(indicator))
    assert type(excinfo.value) is error
    assert str(excinfo.value) == message
    # Longer than the window, so a slot or counter moved by the failed call shows.
    rest = [4.0, 1.0, 7.0, 3.0, 6.0, 6.5]
    assert_same_floats([indicator.next(value) for value in rest], [twin.next(value) for value in rest])


@pytest.mark.parametrize("name, extra", WINDOWED)
def test_swallowed_re_entry_lets_next_go_on(name, extra):
    indicator = build(name, extra, 3)
    twin = build(name, extra, 3)
    argument = CallsBack(indicator.reset, swallow=True, value=4.0)
    assert_same_floats([indicator.next(1.0), indicator.next(argument)], [twin.next(1.0), twin.next(4.0)])
    assert str(argument.caught) == "Already borrowed"
