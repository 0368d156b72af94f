"""The conventions every class shows to Python, exercised through SimpleMovingAverage and Bar:
argument binding, conversions, borrowing, class properties and internal faults."""

import gc
import inspect
import math
import operator
import weakref

import pytest

import _tavrel
from _tavrel import Bar, Signal, SimpleMovingAverage, TrueRange
from exact import assert_same_floats
from isolated import last_error_name
from arguments import CallsBack


def message_of(function, *args):
    """The text of the exception that `function(*args)` raises."""
    try:
        function(*args)
    except Exception as error:  # noqa: BLE001 - any error text will do
        return str(error)
    raise AssertionError(f"{function.__name__}{args!r} did not raise")


def float_message(value):
    """The interpreter's own message for a value that is not a real number."""
    return message_of(math.copysign, value, 1.0)


def index_message(value):
    """The interpreter's own message for a value that is not an integer."""
    return message_of(operator.index, value)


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
# Conversion to the size type


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IntWithOwnIndex(int):
    """An int subclass is converted as an int: its __index__ is not consulted."""

    def __index__(self):
        return 7


class Raises:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error

    def __float__(self):
        raise self.error


class OwnTypeError(TypeError):
    pass


@pytest.mark.parametrize("period, expected", [
    (3, 3),
    (True, 1),
    (Index(4), 4),
    (IntWithOwnIndex(3), 3),
    (10**6, 10**6),
])
def test_period_conversion_accepts_integers(period, expected):
    sma = SimpleMovingAverage(period)
    assert type(sma.period()) is int
    assert sma.period() == expected


@pytest.mark.parametrize("period", ["3", 2.0, 2.5, None, [3], Index(2.0), Index("3")])
def test_period_that_is_no_integer_names_the_argument(period):
    with pytest.raises(TypeError) as raised:
        SimpleMovingAverage(period)
    assert type(raised.value) is TypeError
    assert str(raised.value) == f"argument 'period': {index_message(period)}"


@pytest.mark.parametrize("period", [-1, -(2**70), 2**64, 2**100, Index(-1), Index(2**64)])
def test_period_out_of_range_passes_the_interpreter_overflow_unchanged(period):
    with pytest.raises(OverflowError) as raised:
        SimpleMovingAverage(period)
    assert type(raised.value) is OverflowError
    assert not str(raised.value).startswith("argument")


def test_zero_period_is_checked_after_conversion():
    for period in (0, False, Index(0), IntWithOwnIndex(0)):
        with pytest.raises(ValueError) as raised:
            SimpleMovingAverage(period)
        assert str(raised.value) == "Period cannot be 0."


# ---------------------------------------------------------------------------
# Conversion to double


class Real:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class FloatWithOwnFloat(float):
    """A float subclass is read as a float: its __float__ is not consulted."""

    def __float__(self):
        return 99.0


@pytest.mark.parametrize("value, expected", [
    (3, 3.0),
    (True, 1.0),
    (2**53 + 1, float(2**53 + 1)),
    (Real(2.5), 2.5),
    (Index(7), 7.0),
    (FloatWithOwnFloat(1.25), 1.25),
    (-0.0, 0.0),
])
def test_input_conversion(value, expected):
    sma = SimpleMovingAverage(1)
    assert_same_floats([sma.next(value)], [expected])


@pytest.mark.parametrize("value", ["2.0", None, [1.0], 1j, Real("2.0")])
def test_input_that_is_no_real_number_names_the_argument(value):
    with pytest.raises(TypeError) as raised:
        SimpleMovingAverage(2).next(value)
    assert type(raised.value) is TypeError
    assert str(raised.value) == f"argument 'input': {float_message(value)}"


@pytest.mark.parametrize("error", [
    ValueError("not today"),
    OverflowError("too big"),
    OwnTypeError("a TypeError subclass"),
    ZeroDivisionError("inside __float__"),
])
def test_conversion_errors_other_than_type_error_pass_unchanged(error):
    with pytest.raises(type(error)) as raised:
        SimpleMovingAverage(2).next(Raises(error))
    assert raised.value is error
    with pytest.raises(type(error)) as raised:
        SimpleMovingAverage(Raises(error))
    assert raised.value is error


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
    inner = TypeError("inner text")
    inner.__cause__ = root

    with pytest.raises(TypeError) as raised:
        convert(Raises(inner))
    assert type(raised.value) is TypeError
    assert raised.value is not inner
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


def test_failed_calls_leave_the_core_unchanged():
    inputs = [0.1, 0.7, 1e16, 0.3, -2.5, 0.2, 3.0, 0.1]
    failures = [
        lambda sma: sma.next("0.5"),
        lambda sma: sma.next(Raises(ValueError("no"))),
        lambda sma: sma.next(Raises(TypeError("no"))),
        lambda sma: sma.next(),
        lambda sma: sma.next(1.0, 2.0),
        lambda sma: sma.next(value=1.0),
        lambda sma: sma.next(1.0, input=2.0),
        lambda sma: sma.period(1),
        lambda sma: sma.reset(1),
        lambda sma: sma.next(CallsBack(sma.reset)),
        lambda sma: sma.next(CallsBack(lambda: sma.next(1.0))),
    ]
    clean = SimpleMovingAverage(3)
    expected = [clean.next(x) for x in inputs]

    sma = SimpleMovingAverage(3)
    results = []
    for x in inputs:
        for fail in failures:
            with pytest.raises((TypeError, ValueError, RuntimeError)):
                fail(sma)
        results.append(sma.next(x))
    assert_same_floats(results, expected)
    assert sma.period() == 3


# ---------------------------------------------------------------------------
# Class objects

CLASS_PROPERTIES = [
    pytest.param(SimpleMovingAverage, "(period)", {"period", "next", "reset"}, id="SimpleMovingAverage"),
    pytest.param(Bar, "(open, high, low, close, volume)", {"open", "high", "low", "close", "volume"},
                 id="Bar"),
    pytest.param(Signal, None, {"BUY", "SELL", "HOLD"}, id="Signal"),
]


@pytest.mark.parametrize("cls, signature, public", CLASS_PROPERTIES)
def test_class_object(cls, signature, public):
    assert type(cls) is type
    assert cls.__bases__ == (object,)
    assert cls.__module__ == "builtins"
    assert cls.__text_signature__ == signature
    assert not cls.__doc__
    assert {name for name in dir(cls) if not name.startswith("_")} == public
    assert "__dict__" not in dir(cls)
    assert cls.__weakrefoffset__ == 0


def test_method_signatures():
    for name in ("period", "reset"):
        assert getattr(SimpleMovingAverage, name).__text_signature__ == "($self)"
    assert SimpleMovingAverage.next.__text_signature__ == "($self, input)"
    for name in ("open", "high", "low", "close", "volume"):
        assert getattr(Bar, name).__text_signature__ == "($self)"
    for cls in (SimpleMovingAverage, Bar):
        for name in dir(cls):
            if not name.startswith("_"):
                assert getattr(cls, name).__doc__ is None
    assert str(inspect.signature(SimpleMovingAverage)) == "(period)"
    assert str(inspect.signature(SimpleMovingAverage(2).next)) == "(input)"
    assert str(inspect.signature(Bar)) == "(open, high, low, close, volume)"


@pytest.mark.parametrize("cls", [SimpleMovingAverage, Bar, Signal])
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


INSTANCES = {
    "SimpleMovingAverage": lambda: SimpleMovingAverage(2),
    "Bar": lambda: Bar(1.0, 2.0, 0.5, 1.5, 7),
    "Signal": lambda: Signal.BUY,
}


@pytest.mark.parametrize("make", INSTANCES.values(), ids=INSTANCES.keys())
def test_instances_take_no_attributes_and_no_weak_references(make):
    instance = make()
    with pytest.raises(AttributeError):
        instance.extra = 1
    with pytest.raises(AttributeError):
        instance.__dict__  # noqa: B018
    with pytest.raises(TypeError):
        weakref.ref(instance)
    assert not gc.is_tracked(instance)


@pytest.mark.parametrize("cls", [SimpleMovingAverage, Bar])
def test_class_attributes_can_be_reassigned(cls):
    cls.extra = 1
    try:
        assert cls.extra == 1
    finally:
        del cls.extra
    assert not hasattr(cls, "extra")


@pytest.mark.parametrize("args, kwargs", [((), {}), ((0,), {}), ((), {"value": 1})])
def test_signal_has_no_constructor(args, kwargs):
    with pytest.raises(TypeError) as raised:
        Signal(*args, **kwargs)
    assert str(raised.value) == "No constructor defined for Signal"


def test_constructors_build_the_class_they_are_called_on():
    assert type(SimpleMovingAverage(2)) is SimpleMovingAverage
    assert type(SimpleMovingAverage.__new__(SimpleMovingAverage, 2)) is SimpleMovingAverage
    assert type(Bar(1.0, 2.0, 0.5, 1.5, 7)) is Bar


def test_default_representation_names_the_class_and_address():
    sma = SimpleMovingAverage(2)
    assert repr(sma) == f"<builtins.SimpleMovingAverage object at {id(sma):#x}>"


# ---------------------------------------------------------------------------
# Internal faults


@pytest.mark.parametrize("period", [2**60, 2**61, 2**62, 2**63, 2**64 - 1, Index(2**62)])
def test_window_too_large_to_size_is_an_internal_fault(period):
    with pytest.raises(BaseException) as raised:
        SimpleMovingAverage(period)
    fault = raised.value
    assert not isinstance(fault, Exception)
    assert type(fault).__bases__ == (BaseException,)
    assert fault.args == ("capacity overflow",)
    assert str(fault) == "capacity overflow"


def test_internal_fault_class_is_made_once():
    classes = set()
    for period in (2**61, 2**62, 2**64 - 1):
        try:
            SimpleMovingAverage(period)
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
