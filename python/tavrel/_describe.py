"""Every class's description, as its core's header writes it (src/core/description.h).

The native module gives them as plain data (``_core.descriptions()``);
this module gives them types, and the one fact that is computed rather than
written: each class's warm-up as a formula in its parameters, read from the
classes' own ``lookback()``. The command line's catalogue, the stubs and the
class reference of the README and the guide are built from these.
"""

from __future__ import annotations

import importlib
import math
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from functools import cached_property
from typing import Any, Literal, Union

from tavrel import _core

Number = Union[int, float]
Style = Literal["line", "faint", "dots", "band", "histogram"]


class _Required:
    """The default of a parameter that has none."""

    def __repr__(self) -> str:
        return "REQUIRED"


REQUIRED: Any = _Required()


@dataclass(frozen=True)
class Parameter:
    name: str
    # A period, a rate, or a moving average's type number (TA-Lib's MAType, an int).
    type: Literal["int", "float", "type"]
    default: Any = REQUIRED

    def __str__(self) -> str:
        """As a text signature writes it: ``deviations=2.0``."""
        return self.name if self.default is REQUIRED else f"{self.name}={self.default!r}"


@dataclass(frozen=True)
class Pane:
    """Where the command line's chart draws a request: "price" over the prices, any
    other name a pane below them shared by the requests naming it."""

    name: str
    title: str
    levels: tuple[float, ...]
    limits: tuple[float, float] | None


@dataclass(frozen=True)
class Request:
    """How the command line asks for a class: ``name:period,...[,rate...]``."""

    name: str
    text: str
    pane: Pane
    style: Style
    returns: bool  # fed the simple returns of a price field
    periods: tuple[str, ...]  # the integer parameters as the request names them
    order: tuple[int, ...]  # the request's position of each of the class's integer parameters
    defaults: tuple[int, ...]  # each written period's value when left out, where the class has none (0: none)
    rate: float  # a float parameter's value when left out and the class has no default
    alias: str | None
    drawn: int  # how many results, from the first, the chart draws (0: all)


# What a written lookback formula may call besides its parameters.
_FORMULA_NAMES = {"isqrt": math.isqrt, "max": max}


@dataclass(frozen=True)
class Warmup:
    """A number of inputs as a whole linear formula in integer parameters: the
    constant plus each coefficient times its parameter."""

    constant: int
    coefficients: tuple[tuple[str, int], ...]
    # A formula that is no linear one, as the class's description writes it (in its
    # parameters' names, with isqrt and max): then the constant is added to it.
    written: str | None = None

    def __call__(self, values: dict[str, int]) -> int:
        if self.written is not None:
            return self.constant + int(eval(self.written, {"__builtins__": {}, **_FORMULA_NAMES}, dict(values)))
        return self.constant + sum(c * values[name] for name, c in self.coefficients)

    def shifted(self, rows: int) -> Warmup:
        return Warmup(self.constant + rows, self.coefficients, self.written)

    def __str__(self) -> str:
        """``period-1``, ``slow+signal-2``, ``2*period-2``, ``0``."""
        if self.written is not None:
            return self.written if not self.constant else f"{self.written}{self.constant:+d}"
        terms = [name if c == 1 else f"{c}*{name}" for name, c in self.coefficients if c]
        text = "+".join(terms)
        if self.constant or not text:
            text += f"{self.constant:+d}" if text else str(self.constant)
        return text


@dataclass(frozen=True)
class ClassDescription:
    name: str
    module: str  # "_tavrel" or "tavrel._core"
    parameters: tuple[Parameter, ...]
    constructible: bool
    immutable: bool  # a value (Bar, Signal): no next, no reset
    windowed: bool  # its periods size a window it keeps
    input: Literal["float", "bar", "fields"] | None  # what next takes
    fields: tuple[str, ...]  # the bar fields next takes, for "fields"
    result: Literal["float", "tuple", "signal"] | None  # what next returns
    outputs: tuple[str, ...]  # the names of a tuple's results
    queries: tuple[tuple[str, Literal["int", "float"]], ...]  # methods besides next and reset
    summary: str
    definition: str | None
    talib: str | None
    lookback: str | None  # lookback()'s formula where it is no linear one
    request: Request | None
    saved: str | None  # what its snapshot holds after the parameters

    @property
    def cls(self) -> type:
        # The class's module (_tavrel or tavrel._core, imported whole with tavrel) is taken from
        # sys.modules, not through the import system's lock, which on CPython 3.10 can raise
        # KeyError when something imports re-entrantly while it is held.
        module = sys.modules.get(self.module) or importlib.import_module(self.module)
        return getattr(module, self.name)  # type: ignore[no-any-return]

    @property
    def query_names(self) -> tuple[str, ...]:
        return tuple(name for name, _ in self.queries)

    @property
    def signature(self) -> str:
        """The constructor's text signature: ``(period, deviations=2.0)``."""
        return "(" + ", ".join(map(str, self.parameters)) + ")"

    @property
    def written_order(self) -> tuple[Parameter, ...]:
        """The parameters as a request writes them: the periods, then the type numbers,
        then the floats, each in the class's order."""
        return tuple(p for kind in ("int", "type", "float") for p in self.parameters if p.type == kind)

    def build(self, arguments: Sequence[Number]) -> object:
        """An object built with the given arguments, in the written order, and any
        parameter left out at its default, or the request's value for a float parameter
        where the class has none."""
        given = dict(zip((p.name for p in self.written_order), arguments))
        for parameter in self.written_order[len(given) :]:
            if parameter.default is REQUIRED:
                if self.request is None:
                    raise TypeError(f"{self.name} needs its {parameter.name}")
                given[parameter.name] = self.request.rate
        return self.cls(**given)

    @cached_property
    def warmup(self) -> Warmup:
        """The object's lookback() as a formula in its integer parameters: probed at
        a few values and checked at one more, so a lookback that is not a whole
        linear formula is refused here rather than written wrong. A type number is
        at its default (no formula spans the types)."""
        names = [p.name for p in self.parameters if p.type == "int"]

        def lookback(periods: Sequence[int]) -> int:
            return int(_core.lookback(self.build(periods)))

        # Increasing, as ordered periods (short before long) must be.
        base = [10 * (i + 1) for i in range(len(names))]
        if self.lookback is not None:
            written = Warmup(0, tuple((name, 0) for name in names), self.lookback)
            for values in (base, [3 * v + 1 for v in base], [v // 10 + 1 for v in base], [*reversed(base)]):
                if lookback(values) != written(dict(zip(names, values))):
                    raise ValueError(f"{self.name}: its lookback is not {self.lookback}")
            return written
        at_base = lookback(base)
        coefficients = []
        for i, name in enumerate(names):
            moved = [*base]
            moved[i] += 1
            coefficients.append((name, lookback(moved) - at_base))
        formula = Warmup(at_base - sum(c * v for (_, c), v in zip(coefficients, base)), tuple(coefficients))
        check = [3 * v + 1 for v in base]
        if lookback(check) != formula(dict(zip(names, check))):
            raise ValueError(f"{self.name}: its lookback is not a whole linear formula in {', '.join(names)}")
        return formula


def _pane(facts: dict[str, Any]) -> Pane:
    return Pane(facts["name"], facts["title"], tuple(facts["levels"]), facts["limits"])


def _request(facts: dict[str, Any] | None) -> Request | None:
    if facts is None:
        return None
    return Request(
        facts["name"],
        facts["text"],
        _pane(facts["pane"]),
        facts["style"],
        facts["returns"],
        tuple(facts["periods"]),
        tuple(facts["order"]),
        tuple(facts["defaults"]),
        facts["rate"],
        facts["alias"],
        facts["drawn"],
    )


def _description(facts: dict[str, Any]) -> ClassDescription:
    return ClassDescription(
        name=facts["name"],
        module=facts["module"],
        parameters=tuple(Parameter(*p) for p in facts["parameters"]),
        constructible=facts["constructible"],
        immutable=facts["immutable"],
        windowed=facts["windowed"],
        input=facts["input"],
        fields=tuple(facts["fields"]),
        result=facts["result"],
        outputs=tuple(facts["outputs"]),
        queries=tuple(facts["queries"]),
        summary=facts["summary"],
        definition=facts["definition"],
        talib=facts["talib"],
        lookback=facts["lookback"],
        request=_request(facts["request"]),
        saved=facts["saved"],
    )


# Every class of _tavrel, then of tavrel._core, in the order of tavrel.__all__.
CLASSES: tuple[ClassDescription, ...] = tuple(_description(facts) for facts in _core.descriptions())
BY_NAME = {description.name: description for description in CLASSES}
