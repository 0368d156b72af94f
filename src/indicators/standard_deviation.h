// Population standard deviation over a ring window, from two running sums.
#pragma once

#include <cmath>
#include <cstddef>

#include "../window.h"

namespace tavrel::indicators {

// Equivalent to:
//     mean = sum / n;  variance = sum_of_squares / n - mean * mean
//     return sqrt(variance)
// where both sums run on from call to call (never recomputed) and n is the
// number of values in the window. A variance that rounding makes negative is
// not clamped: its square root is NaN.
class StandardDeviation {
public:
    static Expected<StandardDeviation> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        auto buffer = Window::allocate(period, 0.0);
        if (!buffer) return buffer.error();
        return StandardDeviation(std::move(*buffer));
    }

    double next(double x) noexcept {
        const double old = buffer_[index_];
        buffer_[index_] = x;
        index_ = next_slot(index_, buffer_.size());
        if (count_ < buffer_.size()) ++count_;
        sum_ = (x - old) + sum_;
        sum_of_squares_ = (x * x - old * old) + sum_of_squares_;
        const double n = static_cast<double>(count_);
        const double mean = sum_ / n;
        const double mean_square = sum_of_squares_ / n;
        return std::sqrt(mean_square - mean * mean);
    }

    void reset() noexcept {
        sum_ = 0.0;
        sum_of_squares_ = 0.0;
        index_ = 0;
        count_ = 0;
        buffer_.fill(0.0);
    }

    std::size_t period() const noexcept { return buffer_.size(); }

private:
    explicit StandardDeviation(Window buffer) noexcept : buffer_(std::move(buffer)) {}

    Window buffer_;
    std::size_t index_ = 0;
    std::size_t count_ = 0;
    double sum_ = 0.0;
    double sum_of_squares_ = 0.0;
};

}  // namespace tavrel::indicators
