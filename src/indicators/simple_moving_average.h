// Simple moving average over a ring window, kept as a running sum.
#pragma once

#include <cstddef>

#include "../window.h"

namespace tavrel::indicators {

// Equivalent to:
//     window.append(x)             # the oldest value falls out once full
//     return sum(window) / len(window)
// except that the sum runs on from call to call, `sum = (x - old) + sum`,
// and is never recomputed, so results carry the rounding of the whole stream.
class SimpleMovingAverage {
public:
    static Expected<SimpleMovingAverage> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        auto buffer = Window::allocate(period, 0.0);
        if (!buffer) return buffer.error();
        return SimpleMovingAverage(std::move(*buffer));
    }

    double next(double x) noexcept {
        const std::size_t i = index_;
        index_ = next_slot(i, buffer_.size());
        const double old = buffer_[i];
        buffer_[i] = x;
        if (count_ < buffer_.size()) ++count_;
        sum_ = (x - old) + sum_;
        return sum_ / static_cast<double>(count_);
    }

    void reset() noexcept {
        index_ = 0;
        count_ = 0;
        sum_ = 0.0;
        buffer_.fill(0.0);
    }

    std::size_t period() const noexcept { return buffer_.size(); }

private:
    explicit SimpleMovingAverage(Window buffer) noexcept : buffer_(std::move(buffer)) {}

    Window buffer_;
    std::size_t index_ = 0;
    std::size_t count_ = 0;
    double sum_ = 0.0;
};

}  // namespace tavrel::indicators
