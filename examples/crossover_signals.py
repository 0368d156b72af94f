"""Run both crossover strategies over a price series and count their advice.

Uses the built-in synthetic sample series (generated, not market data).
Run it: python examples/crossover_signals.py
"""

from tavrel import (
    ExponentialMovingAverageCrossover,
    SharpeRatio,
    Signal,
    SimpleMovingAverageCrossover,
)
from tavrel.sample import bars


def count_signals(strategy: SimpleMovingAverageCrossover | ExponentialMovingAverageCrossover) -> dict[str, int]:
    counts = {"BUY": 0, "SELL": 0, "HOLD": 0}
    for sample in bars(500):
        signal: Signal = strategy.next(sample.close)
        # Each result is a new object: compare with ==, never with `is`.
        if signal == Signal.BUY:
            counts["BUY"] += 1
        elif signal == Signal.SELL:
            counts["SELL"] += 1
        else:
            counts["HOLD"] += 1
    return counts


def main() -> None:
    print("sma 10/30:", count_signals(SimpleMovingAverageCrossover(10, 30)))
    print("ema 12/26:", count_signals(ExponentialMovingAverageCrossover(short_period=12, long_period=26)))
    sharpe = SharpeRatio(period=60, rf=0.0)
    previous: float | None = None
    ratio = 0.0
    for sample in bars(500):
        if previous is not None:
            ratio = sharpe.next(sample.close / previous - 1.0)
        previous = sample.close
    print(f"60-day Sharpe ratio of daily returns at the end: {ratio:.3f}")
    print("signal values:", [int(s) for s in (Signal.BUY, Signal.SELL, Signal.HOLD)], repr(Signal.HOLD))


if __name__ == "__main__":
    main()
