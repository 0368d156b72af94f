// The exponential average of TA-Lib's EMA, DEMA and TEMA: seeded with the
// plain mean of its first `period` inputs.
#pragma once

#include <cstddef>
#include <limits>

#include "core/error.h"

namespace tavrel::standard {

// Equivalent to:
//     the first period - 1 inputs: summed in order, NaN out
//     the period-th:  average = (sum + x) / period
//     after that:     average = (x - average) * alpha + average,  alpha = 2 / (period + 1)
// except that period 1 gives each input itself, as TA-Lib's does, where the
// formula's rounding would not. A NaN input stays in the average, as it does
// in any exponential average.
class SeededAverage {
public:
    static Expected<SeededAverage> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        return SeededAverage(period, 2.0 / (static_cast<double>(period) + 1.0));
    }
    // With another smoothing constant than 2 / (period + 1), as TA-Lib's
    // MACDFIX takes (period 12 at 0.15, 26 at 0.075).
    static Expected<SeededAverage> create(std::size_t period, double alpha) noexcept {
        if (period == 0) return Error::zero_period;
        return SeededAverage(period, alpha);
    }

    double next(double x) noexcept {
        if (seen_ >= period_) {
            value_ = period_ == 1 ? x : (x - value_) * alpha_ + value_;
        } else if (++seen_ < period_) {
            value_ += x;
            return std::numeric_limits<double>::quiet_NaN();
        } else {
            value_ = (value_ + x) / static_cast<double>(period_);
        }
        return value_;
    }

    // Whether the last next() gave an average rather than the warm-up's NaN.
    bool ready() const noexcept { return seen_ >= period_; }
    std::size_t period() const noexcept { return period_; }
    std::size_t seen() const noexcept { return seen_; }

    void reset() noexcept {
        seen_ = 0;
        value_ = 0.0;
    }

    // Its saved state (core/saved_state.h): any count up to the period is one a
    // real average passes through, and the value any double.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, period_);
        fields.number(value_);
    }

private:
    SeededAverage(std::size_t period, double alpha) noexcept : period_(period), alpha_(alpha) {}

    std::size_t period_;
    double alpha_;
    std::size_t seen_ = 0;
    double value_ = 0.0;  // the sum while seeding, then the average
};

}  // namespace tavrel::standard
