"""Argument objects that exercise the conversions: converting, and calling back into the object being fed."""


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


class HasFloat:
    """Converts to `value` through __float__ only."""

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
