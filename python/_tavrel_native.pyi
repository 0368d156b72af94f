# Type stubs for the tavrel package's own native module: the standard family
# of classes (re-exported by tavrel, which reports them as its own) and the
# array path, used through tavrel.feed.
#
# Every parameter can be given by position or by keyword, under the names used
# here; prices, volumes and other observations accept anything the float
# protocol accepts. Warm-up results are NaN: lookback() is the number of inputs
# before the first number. None of the classes can be subclassed.
from collections.abc import Sequence
from typing import final

from _typeshed import ReadableBuffer, WriteableBuffer

__all__ = [
    "WeightedMovingAverage",
]

@final
class WeightedMovingAverage:
    """Linearly weighted moving average, TA-Lib's WMA: weights 1 to period, the newest heaviest."""

    def __new__(cls, period: int) -> WeightedMovingAverage: ...
    def next(self, input: float) -> float: ...
    def reset(self) -> None: ...
    def period(self) -> int: ...
    def lookback(self) -> int: ...

def feed(indicator: object, inputs: tuple[ReadableBuffer, ...], outputs: tuple[WriteableBuffer, ...], /) -> None: ...
def shape(indicator: object, /) -> tuple[tuple[str, ...], tuple[str, ...], str]: ...
def to_float64(sequence: Sequence[object], output: WriteableBuffer, /) -> None: ...
