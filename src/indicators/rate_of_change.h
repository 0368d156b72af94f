// Rate of change against the observation `period` calls back.
#pragma once

#include <cstddef>

#include "../window.h"

namespace tavrel::indicators {

// Equivalent to:
//     reference = the observation of call max(1, t - period)   # t counts calls from 1
//     return (x - reference) / reference
// The division is not guarded: a zero reference gives ±inf, or NaN.
class RateOfChange {
public:
    static Expected<RateOfChange> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        auto buffer = Window::allocate(period, 0.0);
        if (!buffer) return buffer.error();
        return RateOfChange(std::move(*buffer));
    }

    double next(double x) noexcept {
        double reference;
        if (seen_ > buffer_.size()) {
            reference = buffer_[index_];
        } else {
            // Until `period` calls have passed, the reference is the first
            // observation, which sits in slot 0.
            reference = seen_ == 0 ? x : buffer_[0];
            ++seen_;
        }
        const double difference = x - reference;
        buffer_[index_] = x;
        index_ = next_slot(index_, buffer_.size());
        return difference / reference;
    }

    void reset() noexcept {
        index_ = 0;
        seen_ = 0;
        buffer_.fill(0.0);
    }

    std::size_t period() const noexcept { return buffer_.size(); }

private:
    explicit RateOfChange(Window buffer) noexcept : buffer_(std::move(buffer)) {}

    Window buffer_;
    std::size_t index_ = 0;
    // Observations since construction or reset, counted up to period + 1.
    std::size_t seen_ = 0;
};

}  // namespace tavrel::indicators
