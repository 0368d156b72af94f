// Exponential moving average seeded with its first observation.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "core/description.h"
#include "core/error.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class ExponentialMovingAverage {
public:
    static Expected<ExponentialMovingAverage> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        return ExponentialMovingAverage(period);
    }

    double next(double x) noexcept {
        if (is_first_) {
            is_first_ = false;
            value_ = x;
        } else {
            const double w = 1.0 - alpha_;
            const double p = value_ * w;
            const double q = x * alpha_;
            value_ = p + q;
        }
        return value_;
    }

    void reset() noexcept {
        value_ = 0.0;
        is_first_ = true;
    }

    std::size_t period() const noexcept { return period_; }

    // The inputs before it counts as warm, as a window of its period would be
    // full: by then the seed's weight is under 14%.
    std::size_t lookback() const noexcept { return period_ - 1; }
    auto parameters() const noexcept { return std::tuple{period_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.number(value_);
        fields.flag(is_first_);
        fields.require(!is_first_ || (value_ == 0.0 && !std::signbit(value_)),
                       "an average awaiting its first observation is not zero");
    }

private:
    // period + 1 as a double. For the largest period that sum wraps to 0 in
    // the size type; its true value, 2^64 (2^32 on 32-bit), is exact in double.
    static double divisor(std::size_t period) noexcept {
        constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
        return period == largest ? static_cast<double>(largest / 2 + 1) * 2.0
                                 : static_cast<double>(period + 1);
    }

    explicit ExponentialMovingAverage(std::size_t period) noexcept
        : alpha_(2.0 / divisor(period)), period_(period) {}

    double alpha_;
    double value_ = 0.0;
    std::size_t period_;
    bool is_first_ = true;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::ExponentialMovingAverage>
    : tavrel::Named<"ExponentialMovingAverage", "period"> {
    static constexpr const char* summary =
        "Exponential moving average, alpha 2 / (period + 1), seeded with the "
        "first input.";
    static constexpr const char* definition = R"text(Equivalent to:
    value = x                                          on the first observation
    value = value * (1 - alpha) + x * alpha            afterwards
with alpha = 2 / (period + 1), each operation rounded in exactly this order.)text";
    static constexpr Request request{
        .name = "ema-first",
        .text =
            "exponential moving average, alpha 2/(period+1), seeded with the first "
            "price",
        .defaults = {30},
    };
    static constexpr const char* saved =
        R"text(value; flag "awaiting the first observation" (then the value must be +0.0))text";
};
