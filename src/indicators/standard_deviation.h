// Population standard deviation over a ring window, from two running sums.
#pragma once

#include <cmath>
#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "core/ring.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class StandardDeviation {
public:
    // The window's mean and deviation after one update. The mean is the same
    // number a simple moving average of the same period gives: the same sum,
    // updated by the same operations, over the same count.
    struct Moments {
        double mean;
        double deviation;
    };

    static Expected<StandardDeviation> create(std::size_t period) noexcept {
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        return StandardDeviation(std::move(*window));
    }

    Moments update(double x) noexcept {
        const double old = window_.push(x);
        sum_ = (x - old) + sum_;
        sum_of_squares_ = (x * x - old * old) + sum_of_squares_;
        const double n = static_cast<double>(window_.count());
        const double mean = sum_ / n;
        const double mean_square = sum_of_squares_ / n;
        return {mean, std::sqrt(mean_square - mean * mean)};
    }

    double next(double x) noexcept { return update(x).deviation; }

    void reset() noexcept {
        window_.clear(0.0);
        sum_ = 0.0;
        sum_of_squares_ = 0.0;
    }

    std::size_t period() const noexcept { return window_.length(); }
    // Values in the window: the observations since the last reset, up to the period.
    std::size_t count() const noexcept { return window_.count(); }

    // The inputs before its window is full.
    std::size_t lookback() const noexcept { return period() - 1; }
    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(window_);
        fields.number(sum_);
        fields.number(sum_of_squares_);
    }

private:
    explicit StandardDeviation(Ring window) noexcept : window_(std::move(window)) {}

    Ring window_;
    double sum_ = 0.0;
    double sum_of_squares_ = 0.0;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::StandardDeviation>
    : tavrel::Named<"StandardDeviation", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Population standard deviation of the last period inputs, from running "
        "sums.";
    static constexpr const char* definition = R"text(Equivalent to:
    mean = sum / n;  variance = sum_of_squares / n - mean * mean
    return sqrt(variance)
where both sums run on from call to call (never recomputed) and n is the
number of values in the window. A variance that rounding makes negative is
not clamped: its square root is NaN.)text";
    static constexpr Request request{
        .name = "std",
        .text = "population standard deviation",
        .pane = &panes::deviation,
        .defaults = {5},
    };
    static constexpr const char* saved = "window; running sum; running sum of squares";
};
