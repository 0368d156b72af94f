"""Argument objects that exercise the conversions, and the interpreter's own wording of a
failed conversion.

Every test that feeds an object with `__float__` or `__index__` takes it from here: one
that converts, one that raises, one that returns the wrong type (HasFloat("1.0")), one
that calls back into the receiver, one that notes the order of the conversions.
"""

import math
import operator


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


class HasFloat:
    """Converts to `value` through __float__ only (a non-float `value` is a wrong return type)."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class HasIndex:
    """Converts to `value` through __index__ only."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Raising:
    """`__float__` and `__index__` raise a fresh `cls(message)`, chained to `cause` if given.

    The last exception raised is kept in `raised`, so that a test can check it was
    passed through as the same object.
    """

    def __init__(self, cls, message="refused", cause=None):
        self.cls, self.message, self.cause = cls, message, cause
        self.raised = None

    def _raise(self):
        self.raised = self.cls(self.message)
        if self.cause is not None:
            raise self.raised from self.cause
        raise self.raised

    def __float__(self):
        self._raise()

    def __index__(self):
        self._raise()


class CallsBack:
    """Converts to `value`, first running `callback`, typically a method of the receiver.

    The callback meets the receiver's borrow. Its RuntimeError propagates out of
    the conversion, or, with swallow=True, is kept in `caught` and the conversion
    goes on.
    """

    def __init__(self, callback, swallow=False, value=5.0):
        self.callback = callback
        self.swallow = swallow
        self.value = value
        self.caught = None

    def __float__(self):
        try:
            self.callback()
        except RuntimeError as error:
            self.caught = error
            if not self.swallow:
                raise
        return self.value


class Logged:
    """Notes its name in `log` when converted, then converts to `value`."""

    def __init__(self, log, name, value):
        self.log, self.name, self.value = log, name, value

    def __float__(self):
        self.log.append(self.name)
        return self.value

    def __index__(self):
        self.log.append(self.name)
        return self.value


class FloatWithOwnFloat(float):
    """A float subclass is read as a float: its __float__ is not consulted."""

    def __float__(self):
        return 99.0


class IntWithOwnConversions(int):
    """An int subclass is converted to a size as an int, without its __index__; its
    own __float__ is what the float conversion calls."""

    def __index__(self):
        return 99

    def __float__(self):
        return 0.25


class IntSubclass(int):
    """Small ints are shared by the whole interpreter; an instance of a plain subclass
    is an object of its own, converted like an int."""
