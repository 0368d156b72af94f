"""Call fuzzing of the binding layer.

Random call shapes for every constructor and method of both extensions:
too many or too few positional arguments, right, wrong and duplicated
keywords, arguments of the wrong type, objects whose `__float__` /
`__index__` raise, return the wrong type or call back into the object being
called. Every call must either succeed or raise exactly the exception the
binding rules prescribe, and the object must then be in the state its oracle
reaches by applying only the successful calls: the reference model where it
has the class, else a twin of the same class given the converted values.
"""

import math
import operator

import pytest
from hypothesis import event, given
from hypothesis import strategies as st

import _tavrel
import classes
from budget import across_classes
import reference_model as model
from arguments import CallsBack, FloatWithOwnFloat, HasFloat, HasIndex, IntWithOwnConversions, Raising
from exact import assert_same_float

# --- the classes' interface, from the class table ------------------------------------

DOUBLE, SIZE, TYPE, BAR = "double", "size", "type", "bar"
KINDS = {classes.FLOAT: DOUBLE, classes.TYPE: TYPE}  # the others convert as sizes

CONSTRUCTOR_PARAMETERS = {
    row.name: [(p.name, KINDS.get(p.kind, SIZE)) for p in row.parameters]
    for row in classes.CLASSES
    if row.constructible
}

CONSTRUCTOR_DEFAULTS = {
    row.name: tuple(p.default for p in row.parameters if p.default is not classes.NO_DEFAULT)
    for row in classes.CLASSES
    if row.constructible
}

# Classes whose periods only set a smoothing factor: no buffer, no size limit.
# (The largest size value is left out for them: period + 1 wraps there.)
BUFFERLESS = {row.name for row in classes.CLASSES if row.periods and not row.windowed}

BAR_INPUT = {row.name for row in classes.CLASSES if row.input == classes.BAR}


def class_of(name):
    return classes.BY_NAME[name].cls


def next_parameters(name):
    """`next`'s parameters with the conversion each takes."""
    row = classes.BY_NAME[name]
    return [(parameter, BAR if row.input == classes.BAR else DOUBLE) for parameter in row.next_parameters]


def no_argument_methods(name):
    return [method for method in classes.BY_NAME[name].methods if method != "next"]


# period() and lookback() borrow their receiver exclusively; every other query shares the borrow.
SHARED_METHODS = {query for row in classes.CLASSES for query in row.queries if query not in ("period", "lookback")}

# --- expected outcomes -----------------------------------------------------------------


class Raises:
    """An expected exception: its class, its message and optionally its cause."""

    NO_CHECK = object()

    def __init__(self, cls, message, cause=NO_CHECK):
        self.cls, self.message, self.cause = cls, message, cause

    def check(self, raised):
        assert type(raised) is self.cls, f"raised {raised!r}, expected {self.cls.__name__}: {self.message}"
        assert str(raised) == self.message, f"message {str(raised)!r}, expected {self.message!r}"
        if self.cause is not Raises.NO_CHECK:
            assert raised.__cause__ is self.cause


def names_list(names):
    quoted = [f"'{n}'" for n in names]
    if len(quoted) == 1:
        return quoted[0]
    if len(quoted) == 2:
        return f"{quoted[0]} and {quoted[1]}"
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def bind(full_name, params, args, keywords, defaults=()):
    """Expected binding: the list of bound objects, or a Raises. `defaults` are the values of
    the last parameters when not given."""
    names = [n for n, _ in params]
    required = len(names) - len(defaults)
    if len(args) > len(names):
        given_ = len(args)
        takes = f"from {required} to {len(names)}" if defaults else f"{len(names)}"
        return Raises(TypeError, f"{full_name} takes {takes} positional arguments but {given_} "
                                 f"{'was' if given_ == 1 else 'were'} given")
    bound = dict(zip(names, args))
    for key, value in keywords:
        if key not in names:
            return Raises(TypeError, f"{full_name} got an unexpected keyword argument '{key}'")
        if key in bound:
            return Raises(TypeError, f"{full_name} got multiple values for argument '{key}'")
        bound[key] = value
    missing = [n for n in names[:required] if n not in bound]
    if missing:
        word = "argument" if len(missing) == 1 else "arguments"
        return Raises(TypeError, f"{full_name} missing {len(missing)} required positional {word}: "
                                 f"{names_list(missing)}")
    for name, default in zip(names[required:], defaults):
        value = lambda _, default=default: default  # noqa: E731
        bound.setdefault(name, Specimen("default", default, value, value))
    return [bound[n] for n in names]


def wrap_conversion_error(parameter, raised):
    if type(raised) is TypeError:
        return Raises(TypeError, f"argument '{parameter}': {raised}", cause=raised.__cause__)
    return Raises(type(raised), str(raised))


def expected_size(value):
    """PyLong_AsUnsignedLongLong of an int, through the interpreter's own wording."""
    try:
        value.to_bytes(8, "little")
    except OverflowError as raised:
        return Raises(OverflowError, str(raised))
    return value


# --- argument specimens ----------------------------------------------------------------
# A specimen is an argument object with what a double and a size conversion
# must make of it: a value, or the exception to expect.


class Specimen:
    def __init__(self, label, obj, double, size):
        self.label, self.obj, self.double, self.size = label, obj, double, size

    def __repr__(self):
        return f"<{self.label}>"

    def outcome(self, kind, parameter):
        return self.double(parameter) if kind == DOUBLE else self.size(parameter)  # TYPE: as a size


def oracle_double(obj):
    """What the interpreter's float conversion makes of a side-effect-free object."""
    try:
        math.isnan(obj)  # the same conversion, with the same errors
    except BaseException as raised:  # noqa: B036
        failure = raised
        return lambda parameter: wrap_conversion_error(parameter, failure)
    return lambda parameter: obj


def oracle_size(obj):
    try:
        value = operator.index(obj)
    except BaseException as raised:  # noqa: B036
        failure = raised
        return lambda parameter: wrap_conversion_error(parameter, failure)
    result = expected_size(value)
    return lambda parameter: result


class Fault(BaseException):
    pass


class TypeErrorSub(TypeError):
    pass


def raising_specimen(cls, message, cause=None):
    obj = Raising(cls, message, cause)

    def outcome(parameter):
        if cls is TypeError:
            return Raises(TypeError, f"argument '{parameter}': {message}", cause=cause)
        return RaisedBySpecimen(obj, cls, message)

    return Specimen(f"raises {cls.__name__}", obj, outcome, outcome)


class RaisedBySpecimen(Raises):
    """The specimen's own exception, passed through as the same instance."""

    def __init__(self, specimen, cls, message):
        super().__init__(cls, message)
        self.specimen = specimen

    def check(self, raised):
        super().check(raised)
        assert raised is self.specimen.raised, "the exception was not passed through unchanged"


def pure(label, obj, double_value=None, size_value=None):
    double = oracle_double(obj)
    if double_value is not None:
        double = lambda parameter, v=double_value: v  # noqa: E731
    size = oracle_size(obj)
    if size_value is not None:
        size = lambda parameter, v=size_value: v  # noqa: E731
    return Specimen(label, obj, double, size)


class Local:
    """An instance of a class nested in a function: its qualified name is dotted."""


def make_local():
    class Nested:
        pass

    return Nested()


def common_specimens():
    cause = KeyError("cause")
    return [
        pure("1.5", 1.5), pure("-0.0", -0.0), pure("nan", math.nan), pure("inf", math.inf),
        pure("-inf", -math.inf), pure("1e308", 1e308),
        pure("0", 0, 0.0), pure("1", 1, 1.0), pure("3", 3, 3.0), pure("7", 7, 7.0), pure("64", 64, 64.0),
        pure("-1", -1, -1.0), pure("2**53+1", 2**53 + 1, float(2**53 + 1)),
        pure("2**64", 2**64, float(2**64)), pure("2**64-1", 2**64 - 1, float(2**64 - 1)),
        pure("2**2000", 2**2000),
        pure("2**60", 2**60, float(2**60)),
        pure("True", True, 1.0), pure("False", False, 0.0),
        pure("FloatWithOwnFloat(2.5)", FloatWithOwnFloat(2.5), 2.5),
        pure("IntWithOwnConversions(5)", IntWithOwnConversions(5), 0.25, 5),
        pure("HasFloat(4.25)", HasFloat(4.25), 4.25),
        pure("HasFloat(-0.0)", HasFloat(-0.0), -0.0),
        pure("HasFloat(int)", HasFloat(3)),
        pure("HasFloat(str)", HasFloat("2.0")),
        pure("HasIndex(5)", HasIndex(5), 5.0),
        pure("HasIndex(0)", HasIndex(0), 0.0),
        pure("HasIndex(-3)", HasIndex(-3), -3.0),
        pure("HasIndex(2**70)", HasIndex(2**70), float(2**70)),
        pure("HasIndex(2**1100)", HasIndex(2**1100)),
        pure("HasIndex(float)", HasIndex(2.0)),
        pure("'1.0'", "1.0"), pure("None", None), pure("[]", []), pure("b'1'", b"1"),
        pure("Local()", Local()), pure("Nested()", make_local()),
        pure("complex", 1j),
        raising_specimen(ValueError, "no value"),
        raising_specimen(TypeError, "no type"),
        raising_specimen(TypeError, "caused", cause),
        raising_specimen(TypeErrorSub, "sub"),
        raising_specimen(OverflowError, "too big"),
        raising_specimen(Fault, "deep"),
    ]


COMMON = common_specimens()


# --- call-backs into the object being called -----------------------------------------


def re_entry_specimen(receiver, receiver_name, swallow, method, value):
    """`__float__` calls `method` of the receiver; the conflict it meets is either
    swallowed (the conversion then yields `value`) or let through."""
    args = (1.0,) * len(next_parameters(receiver_name)) if method == "next" else ()
    obj = CallsBack(lambda: getattr(receiver, method)(*args), swallow, value)
    message = "Already mutably borrowed" if method in SHARED_METHODS else "Already borrowed"

    def outcome(parameter):
        if swallow:
            return Conflicted(obj, message, value)
        return ConflictRaised(obj, message)

    return Specimen(f"re-enters {receiver_name}.{method} swallow={swallow}", obj, outcome, outcome)


class Conflicted:
    """The conversion succeeds with `value` after the inner call met a conflict."""

    def __init__(self, specimen, message, value):
        self.specimen, self.message, self.value = specimen, message, value

    def confirm(self):
        seen = self.specimen.caught
        assert type(seen) is RuntimeError and str(seen) == self.message, f"inner call: {seen!r}"


class ConflictRaised(Raises):
    def __init__(self, specimen, message):
        super().__init__(RuntimeError, message)
        self.specimen = specimen

    def check(self, raised):
        super().check(raised)
        assert raised is self.specimen.caught


def convert(kind, parameter, specimen):
    result = specimen.outcome(kind, parameter)
    if isinstance(result, Conflicted):
        return result
    if kind == TYPE and isinstance(result, Raises) and result.cls is OverflowError:
        # A type number beyond 64 bits names no type: refused as one, after the others convert.
        return specimen.obj
    if kind == DOUBLE and isinstance(result, (int, float)) and not isinstance(result, bool):
        return float(result)
    return result


# --- bars as arguments ---------------------------------------------------------------

BAR_VALUES = [(1.0, 12.0, 9.5, 10.0, 5), (0.0, 10.5, 10.0, 10.25, 0), (7.0, math.nan, 1.0, 2.0, 1),
              (3.0, -1.0, 2.0, math.inf, 2**64 - 1)]


def bar_specimens():
    bars = [Specimen(f"Bar{v}", _tavrel.Bar(*v), None, None) for v in BAR_VALUES]
    for specimen, values in zip(bars, BAR_VALUES):
        specimen.model_bar = model.Bar(*values)
    others = [(1.5, "float"), (None, "NoneType"), ((10.0, 9.0, 9.5), "tuple"),
              (_tavrel.SimpleMovingAverage(2), "SimpleMovingAverage"), (_tavrel.Signal.BUY, "Signal"),
              (Local(), "Local"), (make_local(), "make_local.<locals>.Nested"), (_tavrel.Bar, "type")]
    for obj, qualname in others:
        message = f"argument 'input': '{qualname}' object cannot be converted to 'Bar'"
        bars.append(Specimen(f"not a Bar: {qualname}", obj, None, None))
        bars[-1].bar_error = Raises(TypeError, message)
    return bars


BARS = bar_specimens()


def convert_bar(specimen):
    if hasattr(specimen, "model_bar"):
        return specimen.model_bar
    return specimen.bar_error


# --- driving calls -------------------------------------------------------------------

WRONG_KEYWORDS = ["size", "Input", "self", "periods", "value", "x", "input_", "PERIOD"]
counts = {"shapes": 0}


@st.composite
def call_shape(draw, params, pool):
    """Positional arguments and keyword arguments for a call to a function with `params`.

    Half the shapes fill every parameter exactly once (some by keyword, in any
    order), so that conversions and the core are reached; the rest are free.
    """
    names = [n for n, _ in params]
    if draw(st.booleans()):
        n_positional = draw(st.integers(0, len(params)))
        positional = [draw(st.sampled_from(pool)) for _ in range(n_positional)]
        rest = draw(st.permutations(names[n_positional:]))
        return positional, [(key, draw(st.sampled_from(pool))) for key in rest]
    n_positional = draw(st.integers(0, len(params) + 2))
    positional = [draw(st.sampled_from(pool)) for _ in range(n_positional)]
    keywords = []
    for _ in range(draw(st.integers(0, len(params) + 1))):
        key = draw(st.sampled_from(names + WRONG_KEYWORDS) if names else st.sampled_from(WRONG_KEYWORDS))
        if key in [k for k, _ in keywords]:
            continue  # a literal call cannot repeat a keyword; that is the interpreter's affair
        keywords.append((key, draw(st.sampled_from(pool))))
    return positional, keywords


def call(function, positional, keywords):
    counts["shapes"] += 1
    for specimen in positional + [s for _, s in keywords]:
        for stale in ("caught", "raised"):
            if hasattr(specimen.obj, stale):
                setattr(specimen.obj, stale, None)
    try:
        return "ok", function(*[s.obj for s in positional], **{k: s.obj for k, s in keywords})
    except BaseException as raised:  # noqa: B036 - internal faults derive from BaseException
        return "raised", raised


def conversion_outcome(params, bound, convert_one):
    """Convert bound specimens in parameter order; the first failure wins."""
    values, conflicts = [], []
    for (parameter, kind), specimen in zip(params, bound):
        result = convert_one(kind, parameter, specimen)
        if isinstance(result, Raises):
            return result, conflicts
        if isinstance(result, Conflicted):
            conflicts.append(result)
            result = result.value
        values.append(result)
    return values, conflicts


class Twin:
    """The oracle of a class the reference model lacks: an object of the same class, built from the
    converted arguments and given only the converted inputs of the successful calls."""

    def __init__(self, cls, values):
        self.obj = cls(*values)

    def next(self, *values):
        return self.obj.next(*values)

    def __getattr__(self, method):
        return getattr(self.obj, method)


def construct_model(name, values, internal_fault):
    try:
        if hasattr(model, name):
            return getattr(model, name)(*values)
        return Twin(class_of(name), values)
    except ValueError as refused:
        return Raises(ValueError, str(refused))
    except (model.CapacityOverflow, internal_fault) as fault:
        return Raises(internal_fault, str(fault))


def check_result(actual, expected):
    if isinstance(expected, tuple):
        assert type(actual) is tuple
        for a, e in zip(actual, expected):
            assert_same_float(a, e)
    elif expected in model.SIGNAL_VALUES:
        assert type(actual) is _tavrel.Signal and actual == getattr(_tavrel.Signal, expected)
    elif expected is None or isinstance(expected, int):
        assert actual == expected and type(actual) is type(expected)
    else:
        assert_same_float(actual, expected)


def argument_pool(name):
    """Specimens for constructor arguments. Windows that pass the size limit but
    that no allocator can provide are left out: how that fails is not fixed."""
    if name in BUFFERLESS:
        return [s for s in COMMON if s.label != "2**64-1"]
    return [s for s in COMMON if s.label != "2**53+1"]


def check_constructor(name, internal_fault, data):
    """One constructor call of a random shape; returns the real and model objects if it succeeded."""
    params = CONSTRUCTOR_PARAMETERS[name]
    pool = argument_pool(name)
    positional, keywords = data.draw(call_shape(params, pool), label=f"{name}(...)")
    status, result = call(class_of(name), positional, keywords)
    expected = bind(f"{name}.__new__()", params, positional, keywords, CONSTRUCTOR_DEFAULTS[name])
    if not isinstance(expected, Raises):
        expected, _ = conversion_outcome(params, expected, convert)
    if not isinstance(expected, Raises):
        expected = construct_model(name, expected, internal_fault)
    if isinstance(expected, Raises):
        event(f"constructor raised {expected.cls.__name__}")
        assert status == "raised", f"{name}: returned {result!r}, expected {expected.cls.__name__}"
        expected.check(result)
        return None
    event("constructor succeeded")
    assert status == "ok", f"{name}: raised {result!r}"
    assert type(result) is class_of(name)
    return result, expected


def check_method(name, real, reference, data):
    """One method call of a random shape, against the model."""
    is_value = classes.BY_NAME[name].value
    methods = no_argument_methods(name) if is_value else ["next"] * 3 + no_argument_methods(name)
    method = data.draw(st.sampled_from(methods), label="method")
    if method == "next":
        params = next_parameters(name)
        if name in BAR_INPUT:
            pool = BARS
        else:
            pool = COMMON + [
                re_entry_specimen(real, name, swallow, inner, value)
                for inner in ["next"] + no_argument_methods(name)
                for swallow, value in ((True, 2.5), (False, 0.0))
            ]
    else:
        params = []
        pool = COMMON
    shape = data.draw(st.sampled_from(["call", "call", "call", "wrong receiver", "repeated keyword"]),
                      label="shape")
    positional, keywords = data.draw(call_shape(params, pool), label=f"{name}.{method}(...)")

    if shape == "repeated keyword":
        # f(**a, **b) with a key in both: the interpreter refuses it before the call.
        key = data.draw(st.sampled_from([n for n, _ in params] + WRONG_KEYWORDS), label="repeated")
        counts["shapes"] += 1
        with pytest.raises(TypeError):
            getattr(real, method)(*[s.obj for s in positional], **{key: 1.0}, **{key: 2.0})
        event("repeated keyword")
        return

    if shape == "wrong receiver":
        other = _tavrel.SimpleMovingAverage(2) if is_value else _tavrel.Bar(1.0, 2.0, 0.5, 1.5, 3)
        unbound = getattr(class_of(name), method)
        status, raised = call(lambda *a, **k: unbound(other, *a, **k), positional, keywords)
        event("wrong receiver")
        assert status == "raised" and type(raised) is TypeError
        return

    status, result = call(getattr(real, method), positional, keywords)
    if method != "next":
        if positional or keywords:
            event("no-argument method given arguments")
            # The interpreter refuses these itself, in its own words.
            assert status == "raised" and type(result) is TypeError, result
        else:
            event(f"{method}() succeeded")
            assert status == "ok", result
            check_result(result, getattr(reference, method)())
        return

    expected = bind(f"{name}.next()", params, positional, keywords)
    conflicts = []
    if not isinstance(expected, Raises):
        if name in BAR_INPUT:
            expected = convert_bar(expected[0])
            expected = expected if isinstance(expected, Raises) else [expected]
        else:
            values, conflicts = conversion_outcome(params, expected, convert)
            expected = values
    if isinstance(expected, Raises):
        event(f"next raised {expected.cls.__name__}")
        assert status == "raised", f"next returned {result!r}, expected {expected.cls.__name__}: {expected.message}"
        expected.check(result)
        return
    event("next succeeded" + (" after a conflict" if conflicts else ""))
    assert status == "ok", f"next raised {result!r}"
    for conflict in conflicts:
        conflict.confirm()
    check_result(result, reference.next(*expected))


def probe(name, real, reference):
    """The object's state, observed through successful calls only."""
    for method in no_argument_methods(name):
        if method != "reset":
            check_result(getattr(real, method)(), getattr(reference, method)())
    if classes.BY_NAME[name].value:
        return
    for value in [2.0, -0.5, 2.0, 7.25, 1e-3, 2.0]:
        if name in BAR_INPUT:
            check_result(real.next(_tavrel.Bar(0.0, value + 1.0, value, value, 0)),
                         reference.next(model.Bar(0.0, value + 1.0, value, value, 0)))
        else:
            inputs = [value + 0.5 * k for k in range(len(next_parameters(name)))]
            check_result(real.next(*inputs), reference.next(*inputs))


FUZZED = list(CONSTRUCTOR_PARAMETERS)


def valid_arguments(row):
    """Arguments that most constructors accept, for when no random shape succeeded."""
    if row.increasing_periods:
        count = len(row.periods)
        return st.lists(st.integers(1, 9), min_size=count, max_size=count, unique=True).map(
            lambda periods: tuple(sorted(periods)))
    kinds = {classes.PERIOD: st.integers(1, 8), classes.SIZE: st.integers(0, 2**64 - 1),
             classes.FLOAT: st.floats(0.01, 0.99),  # every float parameter takes these (MAMA's limits)
             classes.TYPE: st.sampled_from(classes.AVERAGE_TYPES)}
    return st.tuples(*(kinds[p.kind] for p in row.parameters))


@across_classes
@given(name=st.sampled_from(FUZZED), data=st.data())
def test_random_call_shapes(name, data, internal_fault):
    made = None
    for _ in range(data.draw(st.integers(1, 4), label="constructor attempts")):
        made = check_constructor(name, internal_fault, data) or made
    if made is None:
        row = classes.BY_NAME[name]
        args = data.draw(valid_arguments(row), label="valid arguments")
        try:
            made = class_of(name)(*args), construct_model(name, args, internal_fault)
        except ValueError:
            # Parameters that bound one another or a range of their own (the squeeze's factors, a
            # band-pass delta): the class's examples.
            args = row.arguments()
            made = class_of(name)(*args), construct_model(name, args, internal_fault)
    real, reference = made
    for _ in range(data.draw(st.integers(0, 25), label="method calls")):
        check_method(name, real, reference, data)
    probe(name, real, reference)


SIGNAL_PARTNERS = [s for s in COMMON if not isinstance(s.obj, Raising)] + [
    raising_specimen(ValueError, "no value"), raising_specimen(TypeError, "no type"),
    raising_specimen(OverflowError, "too big"),
]


@given(
    data=st.data(),
    positional=st.lists(st.sampled_from(COMMON), max_size=3),
    keywords=st.dictionaries(st.sampled_from(["x", "value", "BUY"]), st.sampled_from(COMMON), max_size=2),
)
def test_signal_calls(data, positional, keywords):
    """Signal cannot be constructed in any call shape; its comparisons never raise."""
    status, raised = call(_tavrel.Signal, positional, list(keywords.items()))
    assert status == "raised"
    Raises(TypeError, "No constructor defined for Signal").check(raised)
    member = data.draw(st.sampled_from(list(model.SIGNAL_VALUES)))
    signal = getattr(_tavrel.Signal, member)
    for partner in data.draw(st.lists(st.sampled_from(SIGNAL_PARTNERS), max_size=5)):
        counts["shapes"] += 1
        obj = partner.obj
        if isinstance(obj, Raising):
            expected = False  # the failed conversion is discarded: identity decides
        elif isinstance(obj, int) or hasattr(type(obj), "__index__") and not isinstance(obj, float):
            try:
                value = operator.index(obj)
            except Exception:
                expected = False
            else:
                expected = model.INT64_MIN <= value <= model.INT64_MAX and value == model.SIGNAL_VALUES[member]
        else:
            expected = False
        assert (signal == obj) is expected, (signal, partner)
        assert (signal != obj) is (not expected), (signal, partner)
        assert repr(signal) == f"Signal.{member}"
