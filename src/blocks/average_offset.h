// An input's offset from TA-Lib's exponential average of the inputs, kept by
// its own recursion so that no rounding of the average cancels into it.
#pragma once

#include <cstddef>
#include <limits>

#include "blocks/seeded_average.h"
#include "core/error.h"

namespace tavrel::standard {

// Equivalent to x - SeededAverage(period) of x: NaN until the average's
// seed, then on the seed's input x - average, and after it
//     offset = keep * (offset + (x - previous x)),  keep = (period - 1) / (period + 1)
// the average's own recursion, which keeps the offset's digits where the
// average comes near the inputs (TA-Lib subtracts its rounded average).
class AverageOffset {
public:
    static Expected<AverageOffset> create(std::size_t period) noexcept {
        auto average = SeededAverage::create(period);
        if (!average) return average.error();
        return AverageOffset(*average);
    }

    double next(double x) noexcept {
        if (!average_.ready()) {
            const double average = average_.next(x);
            if (!average_.ready()) return std::numeric_limits<double>::quiet_NaN();
            offset_ = x - average;
        } else {
            offset_ = keep_ * (offset_ + (x - previous_));
        }
        previous_ = x;
        return offset_;
    }

    bool ready() const noexcept { return average_.ready(); }
    std::size_t seen() const noexcept { return average_.seen(); }
    std::size_t period() const noexcept { return average_.period(); }

    void reset() noexcept {
        average_.reset();
        previous_ = 0.0;
        offset_ = 0.0;
    }

    // Its saved state (core/saved_state.h): the average's (which stops at its
    // seed), the last input and the offset.
    template <class Fields>
    void state(Fields& fields) noexcept {
        average_.state(fields);
        fields.number(previous_);
        fields.number(offset_);
    }

private:
    explicit AverageOffset(SeededAverage average) noexcept
        : average_(average),
          keep_((static_cast<double>(average.period()) - 1.0) /
                (static_cast<double>(average.period()) + 1.0)) {}

    SeededAverage average_;
    double keep_;
    double previous_ = 0.0;  // the last input (+0.0 before the seed)
    double offset_ = 0.0;    // the last input less the average (+0.0 before the seed)
};

}  // namespace tavrel::standard
