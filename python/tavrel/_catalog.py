"""What can be computed: the catalogue of indicators and strategies.

A request (tavrel._requests) is written ``NAME[:P1,P2,...][@FIELD]``, for
example ``sma:20``, ``macd:12,26,9``, ``max:20@high`` or
``sma-crossover:10,30``. Each kind of request is one row of
a table that says what it feeds its object (one price field per bar, the bar
fields the class reads, or the simple return of a price field), which columns
it writes, and in which chart pane and how it is drawn. The rows come from the
classes' descriptions (tavrel._describe): a class with a request is one row.
"""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass
from typing import Literal

from tavrel._describe import CLASSES, REQUIRED, ClassDescription, Warmup

Feed = Literal["field", "bar", "return"]
Style = Literal["line", "faint", "dots", "band", "histogram"]


@dataclass(frozen=True)
class _Kind:
    name: str
    description: str
    parameters: tuple[str, ...]
    feed: Feed
    build: Callable[..., object]
    # How many leading rows are left blank until the object is warm: its class's
    # lookback() as a formula in the parameter names, for periods in their usual
    # order, which the help and the guide show (a request counts its own object's).
    warmup: str
    # Column name suffixes, one per output; "" is the plain name.
    outputs: tuple[str, ...] = ("",)
    # Chart pane: "price" draws over the price, anything else is a pane of its own
    # below it, shared by the requests with the same pane name.
    pane: str = "price"
    # How the chart draws the outputs (src/core/description.h says each): "line",
    # "faint", "dots", "band" or "histogram".
    style: Style = "line"
    # How many outputs, from the first, the chart draws (0: all); the others go to the columns only.
    drawn: int = 0
    # A pane of its own: the label on its axis, the reference lines across it and
    # the whole range the values can take, which the axis then shows.
    pane_title: str = ""
    levels: tuple[float, ...] = ()
    limits: tuple[float, float] | None = None
    # The parameters a request may leave out, after the periods, with their values
    # when left out: the type numbers (in `types` too), then the floats.
    optional: tuple[tuple[str, float], ...] = ()
    types: tuple[str, ...] = ()
    strategy: bool = False
    # The order of the written periods in the column names, when it is not the written one.
    column_order: tuple[int, ...] | None = None
    # Each written period's value when a request leaves it out (its class's default), or None
    # where it must be written.
    period_defaults: tuple[int | None, ...] = ()


def _check_macd_order(name: str, fast: int, slow: int) -> None:
    if fast >= slow:
        raise ValueError(
            f"the fast period ({fast}) must be less than the slow period ({slow}):"
            f" MACD is written {name}:FAST,SLOW,SIGNAL, e.g. {name}:12,26,9"
        )


def _kind(described: ClassDescription) -> _Kind:
    """The catalogue's row for a class, from its description."""
    request = described.request
    assert request is not None
    integers = [p for p in described.parameters if p.type == "int"]
    periods = [p.name for p in integers]
    rates = [p for p in described.parameters if p.type == "float"]
    types = [p for p in described.parameters if p.type == "type"]
    written = request.periods or tuple(periods)
    # The class's i-th period is the request's order[i]-th.
    order = request.order[: len(periods)]
    formula = described.warmup
    formula = Warmup(
        # The first row has no return: a request of returns is warm a row later.
        formula.constant + (1 if request.returns else 0),
        tuple((written[order[i]], c) for i, (_, c) in enumerate(formula.coefficients)),
        formula.written,
    )
    checks_order = written[:2] == ("fast", "slow")

    def build(*arguments: float) -> object:
        if checks_order:
            _check_macd_order(request.name, int(arguments[0]), int(arguments[1]))
        return described.build([*(arguments[i] for i in order), *arguments[len(periods) :]])

    stem = request.name.split("-")[0]
    feed: Feed = "return" if request.returns else "field" if described.input == "float" else "bar"
    return _Kind(
        request.name,
        request.text,
        written,
        feed,
        build,
        str(formula),
        outputs=tuple("" if output == stem else "_" + output for output in described.outputs) or ("",),
        pane=request.pane.name,
        style=request.style,
        drawn=request.drawn,
        pane_title=request.pane.title,
        levels=request.pane.levels,
        limits=request.pane.limits,
        optional=tuple((p.name, request.rate if p.default is REQUIRED else p.default) for p in [*types, *rates]),
        types=tuple(p.name for p in types),
        strategy=described.result == "signal",
        column_order=order if order != tuple(range(len(order))) else None,
        period_defaults=tuple(
            (request.defaults[j] or None) if integers[order.index(j)].default is REQUIRED
            else integers[order.index(j)].default
            for j in range(len(periods))
        ),
    )


# The order the help lists the requests in, the commonest first; a class's request
# not named here follows them, in the order of the classes.
_HELP_ORDER = (
    *("sma", "ema", "rsi", "atr", "macd", "min", "max", "std", "roc", "tr", "sharpe"),
    # The original classes under names that say how they differ from the standard ones.
    *("ema-first", "rsi-mean", "atr-ema", "macd-first"),
    # The rest of the standard family.
    *("wma", "dema", "tema", "bbands", "rstddev", "willr", "stoch", "cci", "adx", "sar", "aroon", "obv", "ad"),
    *("mfi", "vwap", "donchian", "sma-crossover", "ema-crossover"),
)


def _rows(strategy: bool) -> dict[str, _Kind]:
    kinds = [_kind(d) for d in CLASSES if d.request is not None and (d.result == "signal") == strategy]
    listed = {name: i for i, name in enumerate(_HELP_ORDER)}
    kinds.sort(key=lambda kind: listed.get(kind.name, len(listed)))
    return {kind.name: kind for kind in kinds}


INDICATORS: dict[str, _Kind] = _rows(strategy=False)
STRATEGIES: dict[str, _Kind] = _rows(strategy=True)

# Earlier names of requests, still understood; their columns keep the name written.
ALIASES = {d.request.alias: d.request.name for d in CLASSES if d.request is not None and d.request.alias is not None}
