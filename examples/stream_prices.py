"""Feed closing prices one at a time through a few indicators.

Run it: python examples/stream_prices.py
"""

from tavrel import (
    ExponentialMovingAverage,
    MovingAverageConvergenceDivergence,
    RelativeStrengthIndex,
    SimpleMovingAverage,
)


def main() -> None:
    closes = [44.34, 44.09, 44.15, 43.61, 44.33, 44.83, 45.10, 45.42, 45.84, 46.08]
    sma = SimpleMovingAverage(5)
    ema = ExponentialMovingAverage(period=5)
    rsi = RelativeStrengthIndex(5)
    macd = MovingAverageConvergenceDivergence(long_period=8, short_period=4, signal_period=3)
    print(f"{'close':>7} {'sma_5':>8} {'ema_5':>8} {'rsi_5':>7} {'macd':>7} {'signal':>7} {'hist':>7}")
    for close in closes:
        average: float = sma.next(close)
        smoothed: float = ema.next(close)
        strength: float = rsi.next(close)
        line, signal, histogram = macd.next(close)
        print(f"{close:7.2f} {average:8.3f} {smoothed:8.3f} {strength:7.2f} {line:7.3f} {signal:7.3f} {histogram:7.3f}")
    # reset() starts a new series; the periods stay.
    sma.reset()
    assert sma.next(10.0) == 10.0 and sma.period() == 5


if __name__ == "__main__":
    main()
