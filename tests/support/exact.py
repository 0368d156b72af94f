"""Shared helpers: floats are compared to the bit, never approximately."""

import math
import struct


def bits(value):
    """The exact identity of a float: its IEEE bit pattern (NaN payloads aside)."""
    if math.isnan(value):
        return "nan"
    return struct.pack("<d", value).hex()


def assert_same_float(actual, expected):
    assert isinstance(actual, float), f"{actual!r} is not a float"
    assert bits(actual) == bits(expected), f"{actual!r} ({float.hex(actual)}) != {expected!r} ({float.hex(expected)})"


def assert_same_floats(actual, expected):
    assert len(actual) == len(expected), f"{len(actual)} results, expected {len(expected)}"
    for i, (a, e) in enumerate(zip(actual, expected)):
        assert isinstance(a, float), f"result {i}: {a!r} is not a float"
        assert bits(a) == bits(e), f"result {i}: {a!r} ({float.hex(a)}) != {e!r} ({float.hex(e)})"
