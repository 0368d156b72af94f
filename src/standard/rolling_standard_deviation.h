// Population standard deviation of a window (TA-Lib's STDDEV), accurate on
// streams of any length.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "../description.h"
#include "summed_window.h"

namespace tavrel::standard {

// The window's mean and deviation, the result of sqrt(sum((x - mean)**2) / n)
// over its `period` values once it is full (NaN before, and NaN while it
// holds a non-finite value). Exactly 0.0, with the window's value as the
// mean, once the last `period` inputs are all equal.
//
// The sum of the window is kept as an unevaluated pair of doubles
// (high + low, each addition error-free), so the mean is the correctly
// rounded mean of that pair and does not drift. The sum of squared
// deviations is updated by
//     squares += (x - old) * ((x - mean) + (old - previous mean))
// and rebuilt from the window, two-pass around the mean, whenever the sums
// are (summed_window.h). A sum of squares that rounding leaves below zero
// counts as zero.
class RollingMoments {
public:
    struct Moments {
        double mean;
        double deviation;
    };

    static Expected<RollingMoments> create(std::size_t period) noexcept {
        auto window = SummedWindow::create(period);
        if (!window) return window.error();
        return RollingMoments(std::move(*window));
    }

    Moments update(double x) noexcept {
        const SummedWindow::Pushed pushed = window_.push(x);
        equal_run_ = x == last_ ? equal_run_ + 1 : 1;
        last_ = x;
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (!window_.full()) return {nan, nan};
        if (!window_.finite()) return {window_.nonfinite_sum(), nan};
        if (pushed.rebuild) {
            rebuild();
        } else {
            const double previous_mean = mean();
            add(x);
            add(-pushed.old);
            squares_ += (x - pushed.old) * ((x - mean()) + (pushed.old - previous_mean));
        }
        if (equal_run_ >= window_.length()) return {x, 0.0};
        return {mean(), std::sqrt(std::max(squares_, 0.0) / length_)};
    }

    std::size_t period() const noexcept { return window_.length(); }

    void reset() noexcept {
        window_.clear();
        high_ = low_ = squares_ = 0.0;
        equal_run_ = 0;
        last_ = std::numeric_limits<double>::quiet_NaN();
    }

private:
    explicit RollingMoments(SummedWindow window) noexcept
        : window_(std::move(window)), length_(static_cast<double>(window_.length())) {}

    double mean() const noexcept { return (high_ + low_) / length_; }

    // high + low += value, the rounding error of the high part moved into
    // the low part (Knuth's two-sum).
    void add(double value) noexcept {
        const double sum = high_ + value;
        const double taken = sum - high_;
        low_ += (high_ - (sum - taken)) + (value - taken);
        high_ = sum;
    }

    void rebuild() noexcept {
        high_ = low_ = 0.0;
        window_.for_each([&](double value) { add(value); });
        const double centre = mean();
        squares_ = 0.0;
        window_.for_each([&](double value) {
            const double deviation = value - centre;
            squares_ += deviation * deviation;
        });
    }

    SummedWindow window_;
    double length_;
    double high_ = 0.0;
    double low_ = 0.0;
    double squares_ = 0.0;
    std::size_t equal_run_ = 0;  // how many of the last inputs equal the newest
    double last_ = std::numeric_limits<double>::quiet_NaN();
};

// Equivalent to statistics.pstdev(window) once `period` inputs have come
// (NaN before), within the rounding of RollingMoments.
class RollingStandardDeviation {
public:
    static Expected<RollingStandardDeviation> create(std::size_t period) noexcept {
        auto moments = RollingMoments::create(period);
        if (!moments) return moments.error();
        return RollingStandardDeviation(std::move(*moments));
    }

    double next(double x) noexcept { return moments_.update(x).deviation; }
    void reset() noexcept { moments_.reset(); }
    std::size_t period() const noexcept { return moments_.period(); }
    std::size_t lookback() const noexcept { return moments_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }

private:
    explicit RollingStandardDeviation(RollingMoments moments) noexcept
        : moments_(std::move(moments)) {}

    RollingMoments moments_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::RollingStandardDeviation>
    : tavrel::Named<"RollingStandardDeviation", "period"> {};
