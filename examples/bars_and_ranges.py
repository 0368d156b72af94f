"""Whole bars: true range, average true range and a rolling channel.

Uses the built-in synthetic sample series (generated, not market data).
Run it: python examples/bars_and_ranges.py
"""

from tavrel import AverageTrueRange, Bar, Maximum, Minimum, TrueRange
from tavrel.sample import bars


def main() -> None:
    true_range = TrueRange()
    average_true_range = AverageTrueRange(14)
    highest = Maximum(20)
    lowest = Minimum(20)
    for number, sample in enumerate(bars(60)):
        bar = Bar(sample.open, sample.high, sample.low, sample.close, sample.volume)
        tr: float = true_range.next(bar)
        atr: float = average_true_range.next(bar)
        top: float = highest.next(bar.high())
        bottom: float = lowest.next(bar.low())
        if number % 10 == 9:
            print(
                f"{sample.date} close {bar.close():7.2f}  tr {tr:5.2f}  atr {atr:5.2f}"
                f"  20-day channel {bottom:7.2f} to {top:7.2f}"
                f" (slots {lowest.find_min_index()} and {highest.find_max_index()})"
            )


if __name__ == "__main__":
    main()
