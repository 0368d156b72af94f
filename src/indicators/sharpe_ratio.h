// Sharpe ratio of a stream of per-period returns over a window.
#pragma once

#include <cstddef>
#include <limits>

#include "simple_moving_average.h"
#include "standard_deviation.h"

namespace tavrel::indicators {

// Equivalent to:
//     (mean(window) - rf) / population_stddev(window)
// with the mean and the deviation of the embedded cores, and 0.0 for the
// first input. The division is not guarded: a zero deviation gives ±inf or NaN.
class SharpeRatio {
public:
    static Expected<SharpeRatio> create(std::size_t period, double rf) noexcept {
        auto mean = SimpleMovingAverage::create(period);
        if (!mean) return mean.error();
        auto deviation = StandardDeviation::create(period);
        if (!deviation) return deviation.error();
        return SharpeRatio(std::move(*mean), std::move(*deviation), rf);
    }

    double next(double x) noexcept {
        const double mean = sma_.next(x);
        const double deviation = std_dev_.next(x);
        // Only "first or not" matters, so the count stops rather than wraps.
        if (observations_ != std::numeric_limits<std::size_t>::max()) ++observations_;
        if (observations_ > 1) return (mean - rf_) / deviation;
        return 0.0;
    }

    void reset() noexcept {
        sma_.reset();
        std_dev_.reset();
        observations_ = 0;
    }

    std::size_t period() const noexcept { return sma_.period(); }

private:
    SharpeRatio(SimpleMovingAverage mean, StandardDeviation deviation, double rf) noexcept
        : sma_(std::move(mean)), std_dev_(std::move(deviation)), rf_(rf) {}

    SimpleMovingAverage sma_;
    StandardDeviation std_dev_;
    double rf_;
    std::size_t observations_ = 0;
};

}  // namespace tavrel::indicators
