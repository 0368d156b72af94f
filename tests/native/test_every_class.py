"""What every class shows to Python, tested once over the class table (classes.py):
class objects, argument binding, periods and their conversion, `reset` and failed calls.

What is particular to one class (worked examples, non-finite inputs, its reset rules)
is in that class's own file.
"""

import gc
import inspect
import math
import weakref

import pytest

import _tavrel
import tavrel
from arguments import (
    CallsBack,
    HasFloat,
    HasIndex,
    IntWithOwnConversions,
    Raising,
    float_message,
    index_message,
)
from classes import BAR, CLASSES, CORE_MODULE, FIELDS, FLOAT, NO_DEFAULT, PERIOD, STREAMING, field_value
from exact import bits

nan = math.nan
inf = math.inf
SIZE_MAX = 2**64 - 1

CONSTRUCTIBLE = [row for row in CLASSES if row.constructible]
WITH_PERIODS = [row for row in CLASSES if row.periods]
PERIOD_PARAMETERS = [
    pytest.param(row, parameter.name, id=f"{row}-{parameter.name}")
    for row in WITH_PERIODS
    for parameter in row.parameters
    if parameter.kind == PERIOD
]


def class_of(row):
    return row.cls


def build(row, period=None):
    return class_of(row)(*row.arguments(period))


def small(row, period=3):
    """An instance with a short window where the class has a single period."""
    return build(row, period if len(row.periods) == 1 else None)


def instance(row):
    if not row.constructible:
        return getattr(class_of(row), row.members[0])
    return build(row)


class Fields(tuple):
    """The bar fields one call of `next` takes, as separate arguments."""


def as_inputs(row, values):
    """`values` as `next` takes them: floats, or bars (or their fields) around each value."""
    if row.input == FIELDS:
        bar = {"open": 0.25, "high": 1.25, "low": -0.75, "close": 0.5, "volume": 1000.0}
        around = [{f: v + x if f != "volume" else x + abs(v) for f, x in bar.items()} for v in values]
        return [Fields(field_value(f, fields) for f in row.fields) for fields in around]
    if row.input != BAR:
        return list(values)
    # The open and the volume take no part in any result.
    return [_tavrel.Bar(nan, v + 1.25, v - 0.75, v + 0.5, 0) for v in values]


def advance(indicator, x):
    """indicator.next on one input of as_inputs."""
    return indicator.next(*x) if isinstance(x, Fields) else indicator.next(x)


def outcome(result):
    """A result in a form that compares to the bit: floats as bit patterns, signals by name."""
    if isinstance(result, tuple):
        return tuple(bits(value) for value in result)
    if isinstance(result, _tavrel.Signal):
        return repr(result)
    return bits(result)


def feed(indicator, inputs):
    return [outcome(advance(indicator, x)) for x in inputs]


# Longer than every example window, with magnitudes that make rounding show.
PRICES = [((i * 7919) % 101) * 0.37 + 0.1 * (i % 3) - 12.5 + (i % 17) * 1e-9 for i in range(40)]


# ---------------------------------------------------------------------------
# Class objects


@pytest.mark.parametrize("row", CLASSES, ids=str)
def test_class_object(row):
    cls = class_of(row)
    assert type(cls) is type
    assert cls.__bases__ == (object,)
    assert cls.__module__ == row.type_module
    assert cls.__text_signature__ == row.text_signature
    # _tavrel's classes document only their signature; the package's own say what they
    # compute (tests/package/test_generated.py checks the text against their descriptions).
    if row.module == CORE_MODULE:
        assert not cls.__doc__
    else:
        assert cls.__doc__.split("\n")[0].endswith(".")
    assert {name for name in dir(cls) if not name.startswith("_")} == row.public_names
    assert "__dict__" not in dir(cls)
    assert cls.__weakrefoffset__ == 0


@pytest.mark.parametrize("row", CLASSES, ids=str)
def test_method_signatures(row):
    cls = class_of(row)
    if row.constructible:
        assert str(inspect.signature(cls)) == row.text_signature
    for name in row.methods:
        method = getattr(cls, name)
        expected = f"($self, {', '.join(row.next_parameters)})" if name == "next" else "($self)"
        assert method.__text_signature__ == expected, name
        assert method.__doc__ is None, name
    if row.input is not None:
        assert str(inspect.signature(instance(row).next)) == f"({', '.join(row.next_parameters)})"


@pytest.mark.parametrize("row", CLASSES, ids=str)
def test_classes_cannot_be_subclassed(row):
    with pytest.raises(TypeError):
        type("Derived", (class_of(row),), {})


@pytest.mark.parametrize("row", CLASSES, ids=str)
def test_class_attributes_can_be_reassigned(row):
    cls = class_of(row)
    cls.extra = 1
    try:
        assert cls.extra == 1
    finally:
        del cls.extra
    assert not hasattr(cls, "extra")


@pytest.mark.parametrize("row", CLASSES, ids=str)
def test_instances_take_no_attributes_and_no_weak_references(row):
    made = instance(row)
    with pytest.raises(AttributeError):
        made.extra = 1
    with pytest.raises(AttributeError):
        made.__dict__  # noqa: B018
    with pytest.raises(TypeError):
        weakref.ref(made)
    assert not gc.is_tracked(made)


@pytest.mark.parametrize("row", CONSTRUCTIBLE, ids=str)
def test_constructor_builds_the_class_it_is_called_on(row):
    cls = class_of(row)
    assert type(cls(*row.arguments())) is cls
    assert type(cls.__new__(cls, *row.arguments())) is cls
    made = cls(*row.arguments())
    if row.module == CORE_MODULE:
        assert repr(made) == f"<{row.type_module}.{row.name} object at {id(made):#x}>"
    else:
        shown = ", ".join(f"{p.name}={a!r}" for p, a in zip(row.parameters, row.arguments()))
        assert repr(made) == f"{row.name}({shown})"


# ---------------------------------------------------------------------------
# Argument binding: the messages follow the parameter names of the table.


def names_list(names):
    quoted = [f"'{name}'" for name in names]
    if len(quoted) <= 2:
        return " and ".join(quoted)
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def binding_failures(row):
    """(positional, keywords, message) for each way of binding the constructor wrongly."""
    new, names, args = f"{row.name}.__new__()", row.parameter_names, row.arguments()
    count = len(names)
    required = [p.name for p in row.parameters if p.default is NO_DEFAULT]
    takes = f"from {len(required)} to {count}" if len(required) < count else f"{count}"
    cases = [
        (args + (1,), {}, f"{new} takes {takes} positional arguments but {count + 1} "
                          f"{'was' if count == 0 else 'were'} given"),
        (args, {"bogus": 1}, f"{new} got an unexpected keyword argument 'bogus'"),
    ]
    if count:
        cases.append((args, {names[0]: args[0]}, f"{new} got multiple values for argument '{names[0]}'"))
    if required:
        word = "argument" if len(required) == 1 else "arguments"
        cases += [
            ((), {}, f"{new} missing {len(required)} required positional {word}: {names_list(required)}"),
            ((), dict(zip(names[1:], args[1:])),
             f"{new} missing 1 required positional argument: '{names[0]}'"),
        ]
    if required and required[-1] == names[-1]:
        cases.append((args[:-1], {}, f"{new} missing 1 required positional argument: '{names[-1]}'"))
    return cases


@pytest.mark.parametrize("row", CONSTRUCTIBLE, ids=str)
def test_constructor_binding_failures(row):
    for args, kwargs, message in binding_failures(row):
        with pytest.raises(TypeError) as raised:
            class_of(row)(*args, **kwargs)
        assert type(raised.value) is TypeError
        assert str(raised.value) == message


@pytest.mark.parametrize("row", [r for r in CONSTRUCTIBLE if any(p.default is not NO_DEFAULT for p in r.parameters)],
                         ids=str)
def test_a_parameter_not_given_takes_its_default(row):
    cls = class_of(row)
    given = [p.default if p.default is not NO_DEFAULT else p.example for p in row.parameters]
    required = [p.example for p in row.parameters if p.default is NO_DEFAULT]
    inputs = as_inputs(row, PRICES)
    assert feed(cls(*required), inputs) == feed(cls(*given), inputs)
    # Any default left out, by keyword, alike.
    for name in {p.name for p in row.parameters if p.default is not NO_DEFAULT}:
        keywords = {p.name: v for p, v in zip(row.parameters, given) if p.name != name}
        assert feed(cls(**keywords), inputs) == feed(cls(*given), inputs)


@pytest.mark.parametrize("row", CONSTRUCTIBLE, ids=str)
def test_keyword_and_positional_construction_agree(row):
    # The keywords in reverse order: binding follows the names, not the order.
    by_keyword = class_of(row)(**dict(reversed(list(zip(row.parameter_names, row.arguments())))))
    by_position = build(row)
    if row.input is None:
        for name in row.queries:
            assert getattr(by_keyword, name)() == getattr(by_position, name)()
    else:
        inputs = as_inputs(row, PRICES)
        assert feed(by_keyword, inputs) == feed(by_position, inputs)


def next_binding_failures(row):
    """(positional, keywords, message) for each way of binding `next` wrongly."""
    new, names = f"{row.name}.next()", row.next_parameters
    count = len(names)
    word = "argument" if count == 1 else "arguments"
    return [
        ((), {}, f"{new} missing {count} required positional {word}: {names_list(names)}"),
        ((0,) * (count + 1), {}, f"{new} takes {count} positional arguments but {count + 1} were given"),
        ((), {"value": 0}, f"{new} got an unexpected keyword argument 'value'"),
        ((0,) * count, {names[0]: 0}, f"{new} got multiple values for argument '{names[0]}'"),
    ]


@pytest.mark.parametrize("row", STREAMING, ids=str)
def test_next_binding(row):
    first = as_inputs(row, [1.0])[0]
    for args, kwargs, message in next_binding_failures(row):
        argument = first[0] if isinstance(first, Fields) else first
        with pytest.raises(TypeError) as raised:
            small(row).next(*[argument for _ in args], **{key: argument for key in kwargs})
        assert str(raised.value) == message
    inputs = as_inputs(row, PRICES)
    by_keyword, by_position = small(row), small(row)
    by_name = [dict(zip(row.fields, x)) if row.input == FIELDS else {"input": x} for x in inputs]
    assert [outcome(by_keyword.next(**x)) for x in by_name] == feed(by_position, inputs)


@pytest.mark.parametrize("row", [row for row in CLASSES if row.methods], ids=str)
def test_methods_without_parameters_refuse_arguments(row):
    made = instance(row)
    for name in row.methods:
        if name == "next":
            continue
        with pytest.raises(TypeError):
            getattr(made, name)(1)
        with pytest.raises(TypeError):
            getattr(made, name)(x=1)


# ---------------------------------------------------------------------------
# Periods


def with_period(row, parameter, value, by_keyword):
    """Builds `row` with `parameter` set to `value` and the example for the others."""
    arguments = dict(zip(row.parameter_names, row.arguments()))
    arguments[parameter] = value
    if by_keyword:
        return class_of(row)(**arguments)
    return class_of(row)(*arguments.values())


@pytest.mark.parametrize("row, parameter", PERIOD_PARAMETERS)
@pytest.mark.parametrize("by_keyword", [False, True], ids=["positional", "keyword"])
def test_zero_period_is_refused(row, parameter, by_keyword):
    # A class of increasing periods checks the order of the first two first: a
    # second period of zero is never above the first one.
    second = row.increasing_periods and parameter == row.periods[1]
    message = row.order_refusal if second else "Period cannot be 0."
    for zero in (0, False, HasIndex(0), IntWithOwnConversions(0)):
        with pytest.raises(ValueError) as raised:
            with_period(row, parameter, zero, by_keyword)
        assert type(raised.value) is ValueError
        assert str(raised.value) == message


NOT_INTEGERS = ["3", 2.0, 2.5, -0.5, None, [3], HasIndex(2.0), HasIndex("3")]
OUT_OF_RANGE = [-1, -(2**70), SIZE_MAX + 1, 2**100, HasIndex(-1), HasIndex(SIZE_MAX + 1)]


@pytest.mark.parametrize("row, parameter", PERIOD_PARAMETERS)
def test_period_that_is_no_integer_names_the_argument(row, parameter):
    for value in NOT_INTEGERS:
        with pytest.raises(TypeError) as raised:
            with_period(row, parameter, value, by_keyword=False)
        assert type(raised.value) is TypeError
        assert str(raised.value) == f"argument '{parameter}': {index_message(value)}"


@pytest.mark.parametrize("row, parameter", PERIOD_PARAMETERS)
def test_period_out_of_range_passes_the_interpreter_overflow_unchanged(row, parameter):
    for value in OUT_OF_RANGE:
        with pytest.raises(OverflowError) as raised:
            with_period(row, parameter, value, by_keyword=False)
        assert type(raised.value) is OverflowError, value
        assert not str(raised.value).startswith("argument"), value


@pytest.mark.parametrize("row", [row for row in CLASSES if row.has_period], ids=str)
@pytest.mark.parametrize(
    "period, expected",
    [(1, 1), (5, 5), (2**20, 2**20), (True, 1), (HasIndex(7), 7), (IntWithOwnConversions(3), 3)],
)
def test_period_before_and_after_reset(row, period, expected):
    indicator = build(row, period)
    assert type(indicator.period()) is int
    assert indicator.period() == expected
    for value in as_inputs(row, [1.0, nan, 3.5]):
        advance(indicator, value)
    assert indicator.period() == expected
    assert indicator.reset() is None
    assert indicator.period() == expected


@pytest.mark.parametrize("row", [row for row in WITH_PERIODS if not row.windowed], ids=str)
def test_periods_without_windows_have_no_size_limit(row):
    # Periods that only set smoothing factors allocate nothing: the largest
    # size value is a period like any other, or the largest whose counts and
    # lookback still fit a size (the row's largest_period).
    count = len(row.periods)
    top = row.largest_period
    largest = iter(top - (count - 1 - i if row.increasing_periods else 0) for i in range(count))
    # The other parameters (which may come before the periods) take their examples.
    arguments = [next(largest) if p.kind == PERIOD else p.example for p in row.parameters]
    indicator = class_of(row)(*arguments)
    if row.has_period:
        assert indicator.period() == top
    results = [advance(indicator, x) for x in as_inputs(row, [4.0, 5.0, 3.0])]
    if row.lookback is not None:
        assert indicator.lookback() == row.lookback(*arguments)
        # Still warming up: NaN.
        results = results[row.lookback(*arguments) :]
    for result in results:
        for value in result if isinstance(result, tuple) else [result]:
            assert isinstance(value, _tavrel.Signal) or math.isfinite(value)
    # Saved and restored after an input, as any other.
    tavrel.restore(tavrel.snapshot(indicator))


@pytest.mark.parametrize("row", [row for row in WITH_PERIODS if row.largest_period < SIZE_MAX], ids=str)
def test_a_period_whose_arithmetic_would_overflow_is_refused(row):
    name = row.periods[0]
    with pytest.raises(ValueError, match=f"^{name} must be from 1 to {row.largest_period}$"):
        class_of(row)(row.largest_period + 1)


@pytest.mark.parametrize("row", [row for row in STREAMING if row.lookback is not None], ids=str)
@pytest.mark.parametrize("period", [1, 2, 5])
def test_lookback_counts_the_warm_up_nans(row, period):
    # A class without a single period is built once, with its example arguments.
    if len(row.periods) != 1 and period != 1:
        pytest.skip("the example arguments are tried once")
    chosen = period if len(row.periods) == 1 else None
    indicator = build(row, chosen)
    assert type(indicator.lookback()) is int
    assert indicator.lookback() == row.lookback(*row.arguments(chosen))
    results = [advance(indicator, x) for x in as_inputs(row, PRICES)]
    numbers = [not math.isnan(r[0] if isinstance(r, tuple) else r) for r in results]
    assert numbers == [i >= indicator.lookback() for i in range(len(PRICES))]


# ---------------------------------------------------------------------------
# reset


# Leaves NaN and infinities behind in every kind of state: windows, running
# sums, the previous observation, the reference of a rate of change.
USED_SERIES = [
    pytest.param([], id="never-fed"),
    pytest.param([3.0, nan, -1e200, 7.5, inf, 0.1, -2.0], id="poisoned"),
    pytest.param([4.0, 8.0, 1.0, 9.0, 2.0], id="finite"),
]
# NaN-free, so that Minimum and Maximum, whose slot positions carry over a
# reset, still show the values of a fresh object.
FRESH_SERIES = [0.1, 0.7, 0.3, 2.0, -5.0, 1e-3, 0.1, 0.1, 250.0, -0.0] + PRICES


@pytest.mark.parametrize("row", [row for row in STREAMING if row.reset_is_fresh], ids=str)
@pytest.mark.parametrize("used", USED_SERIES)
def test_reset_behaves_like_a_fresh_object(row, used):
    periods = [1, 3, 4] if len(row.periods) == 1 else [None]
    fresh_inputs = as_inputs(row, FRESH_SERIES)
    for period in periods:
        indicator = build(row, period)
        feed(indicator, as_inputs(row, used))
        assert indicator.reset() is None
        expected = feed(build(row, period), fresh_inputs)
        assert feed(indicator, fresh_inputs) == expected, period
        # A second reset, from a full window, behaves the same.
        indicator.reset()
        assert feed(indicator, fresh_inputs) == expected, period


# ---------------------------------------------------------------------------
# A failed `next` changes nothing


class Outer:
    class Inner:
        pass


def float_failures(row):
    """Failed conversions of each float `next` takes: one field at a time for a row of FIELDS."""
    names = row.next_parameters
    failures = {}
    for position, name in enumerate(names):
        def with_bad(o, value, position=position):
            arguments = [1.0] * len(names)
            arguments[position] = value
            return o.next(*arguments)

        prefix = f"argument '{name}': "
        suffix = "" if row.input == FLOAT else f"-{name}"
        failures |= {
            f"str{suffix}": (lambda o, f=with_bad: f(o, "x"), TypeError, prefix + float_message("x")),
            f"None{suffix}": (lambda o, f=with_bad: f(o, None), TypeError, prefix + float_message(None)),
            f"float-raises{suffix}": (lambda o, f=with_bad: f(o, Raising(ValueError, "no float here")),
                                      ValueError, "no float here"),
            f"float-raises-type-error{suffix}": (lambda o, f=with_bad: f(o, Raising(TypeError, "no")),
                                                 TypeError, prefix + "no"),
            f"float-returns-str{suffix}": (lambda o, f=with_bad: f(o, HasFloat("1.0")), TypeError,
                                           prefix + float_message(HasFloat("1.0"))),
        }
        for method in ("next", "reset", "period"):
            if method in row.methods:
                inner = (lambda o, m=method: getattr(o, m)(*[1.0] * len(names))) if method == "next" else (
                    lambda o, m=method: getattr(o, m)())
                failures[f"re-entrant-{method}{suffix}"] = (
                    lambda o, inner=inner, f=with_bad: f(o, CallsBack(lambda: inner(o), value=4.0)),
                    RuntimeError, "Already borrowed")
    return failures


def bar_failures(row):
    others = [(1.5, "float"), (10, "int"), ((10.0, 8.0, 9.0), "tuple"), (None, "NoneType"),
              (_tavrel.Bar, "type"), (_tavrel.SimpleMovingAverage(2), "SimpleMovingAverage"),
              (Outer.Inner(), "Outer.Inner")]
    return {
        f"not-a-bar-{qualname}": (lambda o, a=argument: o.next(a), TypeError,
                                  f"argument 'input': '{qualname}' object cannot be converted to 'Bar'")
        for argument, qualname in others
    }


def binding_failures_of_next(row):
    x = as_inputs(row, [1.0])[0]
    given = list(x) if isinstance(x, Fields) else [x]
    failures = {
        "no-argument": (lambda o: o.next(), TypeError, None),
        "surplus": (lambda o: o.next(*given, given[0]), TypeError, None),
        "wrong-keyword": (lambda o: o.next(value=given[0]), TypeError, None),
        "twice": (lambda o: o.next(*given, **{row.next_parameters[0]: given[0]}), TypeError, None),
        "reset-argument": (lambda o: o.reset(1), TypeError, None),
    }
    if row.has_period:
        failures["period-argument"] = (lambda o: o.period(1), TypeError, None)
    return failures


def failures(row):
    own = bar_failures(row) if row.input == BAR else float_failures(row)
    return {**own, **binding_failures_of_next(row)}


FAILED_CALLS = [
    pytest.param(row, failure, id=f"{row}-{failure}") for row in STREAMING for failure in failures(row)
]


@pytest.mark.parametrize("row, failure", FAILED_CALLS)
def test_failed_next_leaves_the_state_unchanged(row, failure):
    call, error, message = failures(row)[failure]
    indicator, twin = small(row), small(row)
    prefix, rest = as_inputs(row, PRICES[:2]), as_inputs(row, PRICES[2:])
    assert feed(indicator, prefix) == feed(twin, prefix)
    # The call fails before every further observation: a slot, counter or
    # average moved by a failed call would show in the results.
    results = []
    for x in rest:
        with pytest.raises(error) as raised:
            call(indicator)
        assert type(raised.value) is error
        if message is not None:
            assert str(raised.value) == message
        results.append(outcome(advance(indicator, x)))
    assert results == feed(twin, rest)


RE_ENTRIES = [
    pytest.param(row, method, id=f"{row}-{method}")
    for row in STREAMING
    if row.input == FLOAT
    for method in ("next", "reset", "period")
    if method in row.methods
]


@pytest.mark.parametrize("row, method", RE_ENTRIES)
def test_swallowed_re_entry_lets_next_go_on(row, method):
    indicator, twin = small(row), small(row)
    inner = (lambda: indicator.next(9.0)) if method == "next" else getattr(indicator, method)
    argument = CallsBack(inner, swallow=True, value=4.0)
    assert feed(indicator, [1.0, argument, 0.5]) == feed(twin, [1.0, 4.0, 0.5])
    assert str(argument.caught) == "Already borrowed"

