"""The chart of a run: the price, each request drawn as its kind describes, and the strategies' crossings.

matplotlib (the ``plot`` extra) is imported only when a chart is drawn.
"""

from __future__ import annotations

import io
from collections.abc import Callable
from typing import TYPE_CHECKING, Any

from tavrel._requests import Request
from tavrel._text import printable
from tavrel.cli import _output
from tavrel.cli._engine import Engine, averages_of

if TYPE_CHECKING:
    from tavrel import plot
    from tavrel.plot import Chart


def _lines(request: Request, series: list[Any]) -> list[plot.Line]:
    """The lines of one request's columns, drawn as its kind describes them."""
    from tavrel import plot

    kind = request.kind
    labels = [f"{request.text} {suffix.strip('_').replace('_', ' ')}".rstrip() for suffix in kind.outputs]
    if kind.drawn:
        series, labels = series[: kind.drawn], labels[: kind.drawn]
    if kind.style == "band":
        upper, *inner, lower = series
        band = plot.Line(request.text, upper, "band", lower=lower)
        return [band, *(plot.Line(label, values, "inside") for label, values in zip(labels[1:-1], inner))]
    if kind.style == "histogram":
        # The bars first, so that the lines are drawn over them.
        bars = plot.Line(labels[-1], series[-1], "bars")
        return [bars, *(plot.Line(label, values) for label, values in zip(labels[:-1], series[:-1]))]
    return [plot.Line(label, values, kind.style) for label, values in zip(labels, series)]


def build_chart(engine: Engine, title: str) -> Chart:
    from tavrel import plot

    overlays: list[plot.Line] = []
    panes: dict[str, plot.Pane] = {}
    shown = [s for s in engine.requests if not s.is_strategy] + [
        s for s in averages_of(engine.requests) if s.columns[0] not in engine.columns
    ]
    for request in shown:
        kind = request.kind
        lines = _lines(request, [engine.series[c] for c in request.columns])
        if request.pane == "price":
            overlays += lines
            continue
        # A histogram is read against its own lines, not another request's.
        own = kind.style == "histogram"
        key = request.text if own else request.pane
        if key not in panes:
            name = kind.pane_title or request.pane
            if own:
                name += " " + ",".join(str(p) for p in request.periods)
            panes[key] = plot.Pane(name, levels=kind.levels, limits=kind.limits)
        pane = panes[key]
        # Say what each series is, so that nobody takes RSI or ATR for
        # Wilder's, or the Sharpe ratio for an annualised one.
        note = f"{request.text}: {kind.description}"
        pane.note = f"{pane.note}; {note}" if pane.note else note
        pane.lines += lines
    marks = [plot.Marks(t.request.text, t.buys, t.sells) for t in engine.tallies.values()]
    return plot.Chart(title, engine.dates, engine.close, overlays, list(panes.values()), marks)


def check_plot(path: str | None) -> str | None:
    if path is None:
        return None
    from tavrel import plot

    return plot.check_path(path)


def draw(
    outputs: _output.Outputs,
    destination: _output.Destination,
    chart: Callable[[], Chart],
    image_format: str | None,
) -> str | None:
    """Draw the chart into ``destination``; give what went wrong, if it could not be drawn.

    The image is drawn whole before its file is opened, and a chart that fails
    is reported rather than raised, so that it costs none of the other outputs.
    """
    from tavrel import plot

    image = io.BytesIO()
    try:
        plot.draw(image, chart(), image_format)
    except Exception as error:
        reason = f"{type(error).__name__}: {error}" if str(error) else type(error).__name__
        where = printable(destination.path, 4096)
        return f"{where}: cannot draw the chart ({printable(reason, 4096)}); nothing is written there"
    outputs.open(destination).write(image.getvalue())
    return None
