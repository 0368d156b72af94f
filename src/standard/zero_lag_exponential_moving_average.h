// The zero-lag exponential moving average (TA-Lib's ZLEMA): an exponential
// average of the input pushed ahead by its change over the average's lag.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/seeded_average.h"
#include "core/description.h"
#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ZeroLagExponentialMovingAverage {
public:
    static Expected<ZeroLagExponentialMovingAverage> create(std::size_t period) noexcept {
        // Refused as a window of period inputs would be, though it keeps about half.
        if (period > Ring::max_length) return Error::capacity_overflow;
        auto average = SeededAverage::create(period);
        if (!average) return average.error();
        // The window holds the input and the `lag` before it.
        auto window = Ring::allocate((period - 1) / 2 + 1, 0.0);
        if (!window) return window.error();
        return ZeroLagExponentialMovingAverage(std::move(*window), *average);
    }

    double next(double x) noexcept {
        if (window_.count() == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        // TA-Lib copies the input at period 1, where 2.0 * x - x would overflow.
        if (period() == 1) return x;
        window_.push(x);
        if (!window_.full()) return std::numeric_limits<double>::quiet_NaN();
        // Once full, the next slot to write holds the oldest input, `lag` before x.
        return average_.next(2.0 * x - window_[window_.position()]);
    }

    void reset() noexcept {
        window_.clear(0.0);
        average_.reset();
    }

    std::size_t period() const noexcept { return average_.period(); }
    std::size_t lookback() const noexcept { return (window_.length() - 1) + (period() - 1); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(window_);
        average_.state(fields);
        fields.require(window_.full() || average_.seen() == 0,
                       "an average before the window is full");
    }

private:
    ZeroLagExponentialMovingAverage(Ring window, SeededAverage average) noexcept
        : window_(std::move(window)), average_(average) {}

    Ring window_;
    SeededAverage average_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ZeroLagExponentialMovingAverage>
    : tavrel::Named<"ZeroLagExponentialMovingAverage", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Zero-lag exponential moving average, TA-Lib's ZLEMA: the EMA of 2 * x less "
        "the input (period - 1) // 2 before it.";
    static constexpr const char* definition =
        R"text(lag = (period - 1) // 2. From the input lag inputs after the first on,
each input x and the one lag inputs before it, x_lag, give
    d = 2.0 * x - x_lag
and the d go to an exponential average as StandardExponentialMovingAverage
computes it (alpha 2 / (period + 1), seeded with the mean of the first
period of them). NaN for the first lag + period - 1 inputs (the lookback).
A period of 1 gives each input itself; a period of 2 has lag 0, the
average of 2.0 * x - x. The lag's
rounding (down) and the start (once x_lag exists, seeded with a mean) are
TA-Lib's, followed here; a platform that seeds with the first d instead
differs by a vanishing amount some periods after the start. NaN inputs before the first number are warm-up. After it a NaN,
or an infinity the average cannot carry (a later input of the other sign or
its own x_lag), makes the average NaN until reset; reset forgets all but the
period.)text";
    static constexpr const char* talib = "ZLEMA";
    static constexpr const char* lookback = "(period-1)//2+period-1";
    static constexpr Request request{
        .name = "zlema",
        .text =
            "zero-lag exponential moving average, the EMA of 2 x - x[(period-1)//2 back] (TA-Lib's "
            "ZLEMA)",
    };
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* saved =
        R"text(window of the last (period - 1) // 2 + 1 inputs; inputs averaged (at most the
period), then the average (the sum while seeding))text";
};
