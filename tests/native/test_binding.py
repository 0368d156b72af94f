"""The conventions every class shows to Python, exercised through SimpleMovingAverage and Bar:
argument binding, conversions, borrowing, class properties and internal faults."""

import pytest

import _tavrel
from tavrel import _core
from _tavrel import Bar, Signal, SimpleMovingAverage, TrueRange
from arguments import CallsBack, FloatWithOwnFloat, HasFloat, HasIndex, Raising, float_message
from exact import assert_same_floats
from isolated import last_error_name


def sma_next(*args, **kwargs):
    return SimpleMovingAverage(3).next(*args, **kwargs)


# ---------------------------------------------------------------------------
# Argument binding

BINDING_FAILURES = [
    # Missing parameters: one, two and three or more names, in parameter order.
    pytest.param(SimpleMovingAverage, (), {},
                 "SimpleMovingAverage.__new__() missing 1 required positional argument: 'period'",
                 id="sma-missing-1"),
    pytest.param(sma_next, (), {},
                 "SimpleMovingAverage.next() missing 1 required positional argument: 'input'",
                 id="next-missing-1"),
    pytest.param(Bar, (1.0, 2.0, 0.5), {},
                 "Bar.__new__() missing 2 required positional arguments: 'close' and 'volume'",
                 id="bar-missing-2"),
    pytest.param(Bar, (1.0, 2.0), {},
                 "Bar.__new__() missing 3 required positional arguments: 'low', 'close', and 'volume'",
                 id="bar-missing-3"),
    pytest.param(Bar, (), {},
                 "Bar.__new__() missing 5 required positional arguments: "
                 "'open', 'high', 'low', 'close', and 'volume'",
                 id="bar-missing-5"),
    pytest.param(Bar, (1.0, 2.0, 0.5), {"volume": 7},
                 "Bar.__new__() missing 1 required positional argument: 'close'",
                 id="bar-missing-1-after-keyword"),
    pytest.param(Bar, (), {"close": 1.0, "high": 2.0},
                 "Bar.__new__() missing 3 required positional arguments: 'open', 'low', and 'volume'",
                 id="bar-missing-in-parameter-order"),
    pytest.param(Bar, (1.0,), {"volume": 3, "low": 0.5},
                 "Bar.__new__() missing 2 required positional arguments: 'high' and 'close'",
                 id="bar-missing-2-gaps"),
    # Surplus positional arguments: "arguments" even for one parameter, was/were.
    pytest.param(SimpleMovingAverage, (3, 4), {},
                 "SimpleMovingAverage.__new__() takes 1 positional arguments but 2 were given",
                 id="sma-surplus-2"),
    pytest.param(SimpleMovingAverage, (3, 4, 5), {"size": 1},
                 "SimpleMovingAverage.__new__() takes 1 positional arguments but 3 were given",
                 id="sma-surplus-before-keywords"),
    pytest.param(sma_next, (1.0, 2.0), {},
                 "SimpleMovingAverage.next() takes 1 positional arguments but 2 were given",
                 id="next-surplus-2"),
    pytest.param(Bar, (1.0, 2.0, 0.5, 1.5, 7, 8), {},
                 "Bar.__new__() takes 5 positional arguments but 6 were given",
                 id="bar-surplus-6"),
    pytest.param(TrueRange, (1,), {},
                 "TrueRange.__new__() takes 0 positional arguments but 1 was given",
                 id="true-range-surplus-1-was"),
    pytest.param(TrueRange, (1, 2), {},
                 "TrueRange.__new__() takes 0 positional arguments but 2 were given",
                 id="true-range-surplus-2-were"),
    # A keyword for a parameter that is already filled.
    pytest.param(SimpleMovingAverage, (3,), {"period": 4},
                 "SimpleMovingAverage.__new__() got multiple values for argument 'period'",
                 id="sma-multiple"),
    pytest.param(sma_next, (1.0,), {"input": 2.0},
                 "SimpleMovingAverage.next() got multiple values for argument 'input'",
                 id="next-multiple"),
    pytest.param(Bar, (1.0,), {"open": 2.0},
                 "Bar.__new__() got multiple values for argument 'open'",
                 id="bar-multiple-before-missing"),
    # A keyword that names no parameter; names must match exactly.
    pytest.param(SimpleMovingAverage, (), {"size": 3},
                 "SimpleMovingAverage.__new__() got an unexpected keyword argument 'size'",
                 id="sma-unexpected"),
    pytest.param(SimpleMovingAverage, (), {"Period": 3},
                 "SimpleMovingAverage.__new__() got an unexpected keyword argument 'Period'",
                 id="sma-unexpected-case"),
    pytest.param(sma_next, (), {"value": 1.0},
                 "SimpleMovingAverage.next() got an unexpected keyword argument 'value'",
                 id="next-unexpected"),
    pytest.param(sma_next, (1.0,), {"value": 1.0},
                 "SimpleMovingAverage.next() got an unexpected keyword argument 'value'",
                 id="next-unexpected-after-positional"),
    pytest.param(Bar, (1.0, 2.0, 0.5, 1.5, 7), {"colour": "red"},
                 "Bar.__new__() got an unexpected keyword argument 'colour'",
                 id="bar-unexpected"),
    # Keywords are taken in the order given; the first offence is reported.
    pytest.param(Bar, (1.0,), {"size": 3, "open": 2.0},
                 "Bar.__new__() got an unexpected keyword argument 'size'",
                 id="bar-first-offence-unexpected"),
    pytest.param(Bar, (1.0,), {"open": 2.0, "size": 3},
                 "Bar.__new__() got multiple values for argument 'open'",
                 id="bar-first-offence-multiple"),
]


@pytest.mark.parametrize("function, args, kwargs, message", BINDING_FAILURES)
def test_binding_failures(function, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        function(*args, **kwargs)
    assert type(raised.value) is TypeError
    assert str(raised.value) == message


def test_binding_comes_before_conversion():
    # The unconvertible period is never looked at when binding fails.
    with pytest.raises(TypeError, match=r"multiple values for argument 'period'"):
        SimpleMovingAverage("x", period="y")
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'volume'"):
        Bar("x", 2.0, 0.5, 1.5)


@pytest.mark.parametrize("call", [
    lambda sma: sma.period(1),
    lambda sma: sma.reset(1),
    lambda sma: sma.period(x=1),
])
def test_methods_without_parameters_refuse_arguments(call):
    with pytest.raises(TypeError):
        call(SimpleMovingAverage(2))


def test_keyword_and_positional_binding_agree():
    assert SimpleMovingAverage(period=4).period() == 4
    by_position, by_keyword = SimpleMovingAverage(2), SimpleMovingAverage(2)
    inputs = [0.1, 0.2, 0.3]
    assert_same_floats([by_keyword.next(input=x) for x in inputs],
                       [by_position.next(x) for x in inputs])
    bar = Bar(volume=5, close=4.0, low=3.0, high=2.0, open=1.0)
    assert (bar.open(), bar.high(), bar.low(), bar.close(), bar.volume()) == (1.0, 2.0, 3.0, 4.0, 5)
    bar = Bar(1.0, 2.0, close=4.0, volume=5, low=3.0)
    assert (bar.open(), bar.high(), bar.low(), bar.close(), bar.volume()) == (1.0, 2.0, 3.0, 4.0, 5)


# ---------------------------------------------------------------------------
# Conversion to double
# (periods and their conversion to the size type: test_every_class.py)


class OwnTypeError(TypeError):
    pass


@pytest.mark.parametrize("value, expected", [
    (3, 3.0),
    (True, 1.0),
    (2**53 + 1, float(2**53 + 1)),
    (HasFloat(2.5), 2.5),
    (HasIndex(7), 7.0),
    (FloatWithOwnFloat(1.25), 1.25),
    (-0.0, 0.0),
])
def test_input_conversion(value, expected):
    sma = SimpleMovingAverage(1)
    assert_same_floats([sma.next(value)], [expected])


@pytest.mark.parametrize("value", ["2.0", None, [1.0], 1j, HasFloat("2.0")])
def test_input_that_is_no_real_number_names_the_argument(value):
    with pytest.raises(TypeError) as raised:
        SimpleMovingAverage(2).next(value)
    assert type(raised.value) is TypeError
    assert str(raised.value) == f"argument 'input': {float_message(value)}"


@pytest.mark.parametrize("error, message", [
    (ValueError, "not today"),
    (OverflowError, "too big"),
    (OwnTypeError, "a TypeError subclass"),
    (ZeroDivisionError, "inside __float__"),
])
def test_conversion_errors_other_than_type_error_pass_unchanged(error, message):
    argument = Raising(error, message)
    with pytest.raises(error) as raised:
        SimpleMovingAverage(2).next(argument)
    assert raised.value is argument.raised
    with pytest.raises(error) as raised:
        SimpleMovingAverage(argument)
    assert raised.value is argument.raised


def test_int_too_large_for_a_double_passes_overflow_unchanged():
    with pytest.raises(OverflowError) as raised:
        SimpleMovingAverage(2).next(2**1024)
    assert str(raised.value) == float_message(2**1024)


@pytest.mark.parametrize("convert", [
    lambda value: SimpleMovingAverage(2).next(value),
    lambda value: SimpleMovingAverage(value),
], ids=["input", "period"])
def test_wrapped_type_error_keeps_the_cause(convert):
    root = KeyError("root cause")
    argument = Raising(TypeError, "inner text", cause=root)

    with pytest.raises(TypeError) as raised:
        convert(argument)
    assert type(raised.value) is TypeError
    assert raised.value is not argument.raised
    assert str(raised.value).endswith("': inner text")
    assert raised.value.__cause__ is root


# ---------------------------------------------------------------------------
# Borrowing: a conversion that calls back into the same object


INNER_CALLS = {
    "period": lambda sma: sma.period(),
    "reset": lambda sma: sma.reset(),
    "next": lambda sma: sma.next(1.0),
}


@pytest.mark.parametrize("inner", INNER_CALLS.values(), ids=INNER_CALLS.keys())
def test_re_entry_is_refused_and_leaves_the_core_untouched(inner):
    sma, clean = SimpleMovingAverage(3), SimpleMovingAverage(3)
    prefix = [0.1, 0.2]
    assert_same_floats([sma.next(x) for x in prefix], [clean.next(x) for x in prefix])

    intruder = CallsBack(lambda: inner(sma))
    with pytest.raises(RuntimeError) as raised:
        sma.next(intruder)
    assert str(raised.value) == "Already borrowed"
    assert raised.value is intruder.caught

    assert sma.period() == 3
    rest = [0.3, 0.4, 0.5, 0.6]
    assert_same_floats([sma.next(x) for x in rest], [clean.next(x) for x in rest])


@pytest.mark.parametrize("inner", INNER_CALLS.values(), ids=INNER_CALLS.keys())
def test_swallowed_re_entry_lets_the_outer_call_go_on(inner):
    sma, clean = SimpleMovingAverage(2), SimpleMovingAverage(2)
    intruder = CallsBack(lambda: inner(sma), swallow=True)
    assert_same_floats([sma.next(0.1), sma.next(intruder), sma.next(0.3)],
                       [clean.next(0.1), clean.next(5.0), clean.next(0.3)])
    assert str(intruder.caught) == "Already borrowed"


def test_a_borrow_on_one_object_does_not_block_another():
    other = SimpleMovingAverage(4)
    sma = SimpleMovingAverage(2)
    intruder = CallsBack(lambda: other.next(8.0))
    assert sma.next(intruder) == 5.0
    assert other.next(2.0) == 5.0


# ---------------------------------------------------------------------------
# Class objects (the properties every class shares: test_every_class.py)


@pytest.mark.parametrize("args, kwargs", [((), {}), ((0,), {}), ((), {"value": 1})])
def test_signal_has_no_constructor(args, kwargs):
    with pytest.raises(TypeError) as raised:
        Signal(*args, **kwargs)
    assert str(raised.value) == "No constructor defined for Signal"


# ---------------------------------------------------------------------------
# Internal faults


@pytest.mark.parametrize("period", [2**60, 2**61, 2**62, 2**63, 2**64 - 1, HasIndex(2**62)])
def test_window_too_large_to_size_is_an_internal_fault(period):
    with pytest.raises(BaseException) as raised:
        SimpleMovingAverage(period)
    fault = raised.value
    assert not isinstance(fault, Exception)
    assert type(fault).__bases__ == (BaseException,)
    assert fault.args == ("capacity overflow",)
    assert str(fault) == "capacity overflow"


def test_internal_fault_class_is_made_once():
    """One class in the process: both extensions raise it, whichever raised first."""
    classes = set()
    makers = [SimpleMovingAverage, _core.WeightedMovingAverage, _tavrel.Maximum]
    for period in (2**61, 2**62, 2**64 - 1):
        for make in makers:
            try:
                make(period)
            except BaseException as fault:  # noqa: B036 - the fault derives from BaseException
                classes.add(type(fault))
    assert len(classes) == 1
    fault_class = classes.pop()
    assert fault_class.__doc__
    assert not hasattr(_tavrel, fault_class.__name__)


def test_internal_fault_is_not_caught_by_except_exception():
    with pytest.raises(BaseException) as raised:
        try:
            SimpleMovingAverage(2**62)
        except Exception:  # noqa: BLE001 - what is tested is that this does not catch
            pytest.fail("the internal fault was caught as an Exception")
    assert str(raised.value) == "capacity overflow"


@pytest.mark.parametrize("period", [2**58, 2**60 - 1])
def test_window_that_cannot_be_allocated_raises_memory_error(period):
    # The largest windows that pass the size limit but cannot be obtained:
    # run apart, in case the system hands out the memory after all.
    assert last_error_name(f"_tavrel.SimpleMovingAverage({period})") == "MemoryError"
