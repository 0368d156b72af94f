"""Charts of a price series with its indicators and signals (needs matplotlib).

The price pane comes first, with the indicators that share its scale drawn
over it (as lines, dots or filled bands) and the strategies' crossings as
markers. Every other group of indicators gets a pane of its own below, sharing
the time axis, with its reference levels (RSI's 30 and 70) and the range its
values can take (0 to 100), and a histogram where one belongs (MACD's).

matplotlib is an optional dependency: ``pip install "tavrel[plot]"``.
"""

from __future__ import annotations

from collections.abc import Iterator, Sequence
from dataclasses import dataclass, field
from typing import Any, BinaryIO

__all__ = ["INSTALL_HINT", "Chart", "Line", "Marks", "Pane", "PlotUnavailable", "draw", "require"]

INSTALL_HINT = 'charts need matplotlib: pip install "tavrel[plot]"'


class PlotUnavailable(Exception):
    """Raised when matplotlib cannot be imported or cannot write the asked format."""


@dataclass
class Line:
    label: str
    values: Sequence[float]
    # "line", "faint" (a thin pale line, for a noisy series drawn under a
    # smoother one), "bars" (a histogram around zero), "dots" (a dot per value,
    # for a series that jumps, such as a stop that reverses), "band" (the
    # range from ``lower`` up to ``values``, filled) or "inside" (a line inside
    # the band before it, such as its middle, in the band's colour).
    style: str = "line"
    lower: Sequence[float] | None = None


@dataclass
class Pane:
    title: str
    lines: list[Line] = field(default_factory=list)
    # Horizontal reference lines, such as RSI's 30 and 70.
    levels: tuple[float, ...] = ()
    # The whole range the values can take, such as RSI's 0 to 100: the axis
    # shows it with a margin, whatever part of it the series reach.
    limits: tuple[float, float] | None = None
    # A line over the pane saying what its series are.
    note: str = ""


@dataclass
class Marks:
    """Crossings of one strategy: where its advice turned to BUY or to SELL."""

    label: str
    buy: list[int] = field(default_factory=list)
    sell: list[int] = field(default_factory=list)


@dataclass
class Chart:
    title: str
    dates: Sequence[str]
    close: Sequence[float]
    overlays: list[Line] = field(default_factory=list)
    panes: list[Pane] = field(default_factory=list)
    marks: list[Marks] = field(default_factory=list)


def require() -> None:
    """Raise PlotUnavailable with the install hint when matplotlib is missing."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise PlotUnavailable(INSTALL_HINT) from None


def check_path(path: str) -> str:
    """Return the image format that ``path``'s extension names, or raise PlotUnavailable."""
    require()
    from matplotlib.backend_bases import FigureCanvasBase

    suffix = path.rsplit(".", 1)[-1].lower() if "." in path.rsplit("/", 1)[-1] else ""
    supported = FigureCanvasBase.get_supported_filetypes()
    if suffix not in supported:
        choices = ", ".join(sorted(supported))
        raise PlotUnavailable(f"cannot tell the chart format from '{path}': use one of the extensions {choices}")
    return suffix


class _Axis:
    """The x positions of the bars that are drawn: their dates, or else their numbers.

    Only the bars that end up in the figure (the start of each slice, the
    markers) are looked at, so that a long series costs no more than a short one.
    """

    def __init__(self, dates: Sequence[str], indices: Any) -> None:
        import numpy

        self._indices = indices
        # ISO dates (with or without a time) become dates on the axis;
        # anything else is drawn against the bar number. numpy reads strings
        # such as "2" as years, so the dashes are checked first.
        days = numpy.array([dates[i] for i in indices], dtype="U10")
        characters = days.view("U1").reshape(len(days), 10)
        self._x: Any = indices
        if len(days) and numpy.all((characters[:, 4] == "-") & (characters[:, 7] == "-")):
            try:
                self._x = days.astype("datetime64[D]")
            except ValueError:
                pass

    def at(self, indices: Any) -> Any:
        import numpy

        return self._x[numpy.searchsorted(self._indices, indices)]


def _finite(values: Sequence[float]) -> Any:
    # Infinities (a rate of change from a zero price, a Sharpe ratio of a
    # flat window) would stretch the axis to nothing; they are left out, as
    # NaN is.
    import numpy

    array = numpy.array(values, dtype=float)
    array[~numpy.isfinite(array)] = numpy.nan
    return array


# Series longer than this many points are drawn as their envelope: the lowest
# and highest value of each of about as many slices as the figure has pixels
# across, which looks the same and costs the same for any length.
_SLICES = 1500


def _slices(length: int) -> int:
    """How many points go into one slice of a series of ``length`` points (1: drawn as they are)."""
    return 1 if length <= 4 * _SLICES else -(-length // _SLICES)


def _envelope(axis: _Axis, values: Any, width: int) -> tuple[Any, Any]:
    """The lowest and highest value of each slice of ``width`` points, in turn, at the slice's start."""
    import numpy

    if width == 1:
        return axis.at(numpy.arange(len(values))), values
    padded = numpy.full(-(-len(values) // width) * width, numpy.nan)
    padded[: len(values)] = values
    rows = padded.reshape(-1, width)
    # fmin and fmax skip NaN, and give NaN for a slice of nothing else.
    lowest, highest = numpy.fmin.reduce(rows, axis=1), numpy.fmax.reduce(rows, axis=1)
    starts = axis.at(numpy.arange(0, len(values), width))
    return numpy.repeat(starts, 2), numpy.column_stack((lowest, highest)).ravel()


def _band(axis: _Axis, lower: Any, upper: Any, width: int) -> tuple[Any, Any, Any]:
    """The lowest of ``lower`` and the highest of ``upper`` in each slice of ``width`` points,
    at the slice's start: the range that the band covers there."""
    import numpy

    if width == 1:
        return axis.at(numpy.arange(len(upper))), lower, upper
    low, high = (numpy.full(-(-len(upper) // width) * width, numpy.nan) for _ in range(2))
    low[: len(lower)], high[: len(upper)] = lower, upper
    starts = axis.at(numpy.arange(0, len(upper), width))
    return (
        starts,
        numpy.fmin.reduce(low.reshape(-1, width), axis=1),
        numpy.fmax.reduce(high.reshape(-1, width), axis=1),
    )


_PALETTE = ["#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#17becf", "#bcbd22"]


def _coloured(lines: list[Line]) -> Iterator[tuple[Line, str]]:
    """Each line with its colour: the next one of the palette, or its band's for a line inside one."""
    number = -1
    for line in lines:
        if line.style != "inside":
            number += 1
        yield line, _PALETTE[max(number, 0) % len(_PALETTE)]


def _draw_line(ax: Any, x: _Axis, line: Line, width: int, colour: str, crowd: int) -> None:
    """Draw one line of a pane, or over the price, in its style."""
    import numpy

    values = _finite(line.values)
    if line.style == "faint":
        ax.plot(*_envelope(x, values, width), linewidth=0.5, color="#999999", label=line.label)
    elif line.style == "bars":
        # Two filled areas, above and below zero: one polygon each,
        # however many bars there are.
        zero = numpy.zeros_like(values)
        for part, tint, label in (
            (numpy.fmax(values, zero), "#1a9850", line.label),
            (numpy.fmin(values, zero), "#d73027", None),
        ):
            area_x, area = _envelope(x, part, width)
            ax.fill_between(area_x, area, 0.0, step="mid", color=tint, alpha=0.5, linewidth=0, label=label)
    elif line.style == "dots":
        ax.scatter(*_envelope(x, values, width), s=_dot_size(crowd), color=colour, linewidths=0, label=line.label)
    elif line.style == "band":
        assert line.lower is not None
        where, low, high = _band(x, _finite(line.lower), values, width)
        ax.fill_between(where, low, high, color=colour, alpha=0.15, linewidth=0, label=line.label)
        for edge in (low, high):
            ax.plot(where, edge, linewidth=0.6, color=colour)
    else:
        ax.plot(*_envelope(x, values, width), linewidth=0.9, color=colour, label=line.label)


def _dot_size(count: int) -> float:
    # Dots shrink as the bars crowd, so that they stay apart and leave the price visible.
    return 10.0 if count <= 150 else max(2.0, 1500.0 / count)


def _shown_limits(limits: tuple[float, float]) -> tuple[float, float]:
    low, high = limits
    margin = (high - low) * 0.05
    return low - margin, high + margin


def _marker_size(count: int) -> float:
    # Markers shrink as they crowd, so that a busy strategy does not hide the price.
    return 48.0 if count <= 100 else max(6.0, 4800.0 / count)


def _figure(chart: Chart) -> Any:
    """The matplotlib figure of ``chart``."""
    require()
    import numpy
    from matplotlib.figure import Figure

    close = _finite(chart.close)
    width = _slices(len(close))
    # The bars that end up in the figure: the start of each slice, and the markers.
    shown: list[Any] = [numpy.arange(0, len(close), width)]
    shown += [numpy.asarray(where, dtype=numpy.intp) for marks in chart.marks for where in (marks.buy, marks.sell)]
    x = _Axis(chart.dates, numpy.unique(numpy.concatenate(shown)))
    heights = [3.0] + [1.3] * len(chart.panes)
    figure = Figure(figsize=(12.0, 2.2 + 1.6 * sum(heights) / 1.3 * 0.75), layout="constrained")
    axes = figure.subplots(len(heights), 1, sharex=True, squeeze=False, height_ratios=heights)
    price = axes[0][0]
    price.plot(*_envelope(x, close, width), color="#222222", linewidth=0.9, label="close")
    for line, colour in _coloured(chart.overlays):
        _draw_line(price, x, line, width, colour, len(close))
    markers = (("buy", "^", "#1a9850", "BUY"), ("sell", "v", "#d73027", "SELL"))
    for number, marks in enumerate(chart.marks):
        size = _marker_size(len(marks.buy) + len(marks.sell))
        for attribute, shape, colour, word in markers:
            where = numpy.asarray(getattr(marks, attribute), dtype=numpy.intp)
            if not where.size:
                continue
            # The first strategy's markers are filled, the others hollow.
            price.scatter(
                x.at(where),
                close[where],
                marker=shape,
                s=size,
                facecolors=colour if number == 0 else "none",
                edgecolors=colour,
                linewidths=1.2,
                zorder=5,
                label=f"{marks.label} → {word}",
            )
    price.set_title(chart.title, loc="left", fontsize=11)
    price.set_ylabel("price")
    price.grid(True, alpha=0.3)
    price.legend(loc="upper left", fontsize=8, ncol=2)
    for pane, row in zip(chart.panes, axes[1:]):
        ax = row[0]
        # Noisy series go underneath, so that the smoother ones stay readable.
        ordered = sorted(pane.lines, key=lambda line: line.style != "faint")
        for line, colour in _coloured(ordered):
            _draw_line(ax, x, line, width, colour, len(close))
        for level in pane.levels:
            ax.axhline(level, color="#888888", linewidth=0.7, linestyle="--")
        if pane.limits is not None:
            ax.set_ylim(*_shown_limits(pane.limits))
        if pane.note:
            ax.set_title(pane.note, loc="left", fontsize=8)
        ax.set_ylabel(pane.title)
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper left", fontsize=8, ncol=3)
    return figure


def draw(target: str | BinaryIO, chart: Chart, image_format: str | None = None) -> None:
    """Draw ``chart`` into the image file ``target``, a path or a binary stream."""
    _figure(chart).savefig(target, format=image_format, dpi=110)
