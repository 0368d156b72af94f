// Hull's moving average (TA-Lib's HMA): a weighted average of the gap
// between a half-period and a full-period weighted average.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "core/description.h"
#include "core/error.h"
#include "standard/weighted_moving_average.h"

namespace tavrel::standard {

// The largest whole number whose square is at most n, without the rounding
// of a double's square root for periods beyond 2**52.
constexpr std::size_t whole_square_root(std::size_t n) noexcept {
    // Bisection keeps two facts true: low * low is at most n, and high * high is above it. The
    // start satisfies both, as 0 squared is at most any n and 2**32 squared is 2**64, more than a
    // 64-bit size_t holds. The shift needs a size_t wider than 32 bits.
    std::size_t low = 0;
    std::size_t high = std::size_t{1} << 32;
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        // Dividing asks whether middle * middle <= n without forming a product that could
        // overflow. middle is at least 1 here, since high - low is above 1, so the division is
        // defined. For n = 14, 3 <= 14 / 3 = 4 holds and 4 <= 14 / 4 = 3 does not, which leaves 3.
        if (middle <= n / middle) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

// Its definition is its description's, below.
class HullMovingAverage {
public:
    static Expected<HullMovingAverage> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        auto full = WeightedMovingAverage::create(period);
        if (!full) return full.error();
        // Integer division would turn a period of 1 into a window of 0, so 1 is passed instead; a
        // period of 14 gives 7 and one of 15 gives 7 too.
        auto half = WeightedMovingAverage::create(period == 1 ? 1 : period / 2);
        if (!half) return half.error();
        // The period is at least 1 by now, so its root is at least 1 as well.
        auto smoothing = WeightedMovingAverage::create(whole_square_root(period));
        if (!smoothing) return smoothing.error();
        return HullMovingAverage(std::move(*half), std::move(*full), std::move(*smoothing));
    }

    double next(double x) noexcept {
        if (period() == 1) return x;
        // Both averages take the input before any return, so they stay in step through the
        // warm-up.
        const double half = half_.next(x);
        const double full = full_.next(x);
        // smoothing_ must see real differences only, so it is not fed until the full window is.
        // The half window is no longer than the full one and needs no check of its own.
        if (!full_.full()) return full;
        // With period 4 the windows are 2, 4 and 2. Inputs 1, 2, 3, 4 give 2 * 11/3 - 3 = 4.33,
        // input 5 gives 2 * 14/3 - 4 = 5.33, and smoothing those gives (4.33 + 2 * 5.33) / 3 = 5:
        // on a straight line the result has no lag.
        return smoothing_.next(2.0 * half - full);
    }

    void reset() noexcept {
        half_.reset();
        full_.reset();
        smoothing_.reset();
    }

    std::size_t period() const noexcept { return full_.period(); }
    // The two warm-ups add up because smoothing_ takes its first value on the very input that
    // fills full_: period 14 gives 13 + 2 = 15.
    std::size_t lookback() const noexcept { return full_.lookback() + smoothing_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The order is part of the saved form and has to match the list in the description's saved
        // text.
        half_.state(fields);
        full_.state(fields);
        smoothing_.state(fields);
    }

private:
    HullMovingAverage(WeightedMovingAverage half, WeightedMovingAverage full,
                      WeightedMovingAverage smoothing) noexcept
        : half_(std::move(half)), full_(std::move(full)), smoothing_(std::move(smoothing)) {}

    WeightedMovingAverage half_;
    WeightedMovingAverage full_;
    WeightedMovingAverage smoothing_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::HullMovingAverage>
    : tavrel::Named<"HullMovingAverage", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Hull's moving average, TA-Lib's HMA: a weighted average over sqrt(period) "
        "inputs of 2 * WMA(period / 2) - WMA(period).";
    static constexpr const char* definition =
        R"text(Three weighted averages as WeightedMovingAverage computes them: half over
period // 2 inputs, full over period inputs, both fed each input, and
smoothing over isqrt(period) (the whole square root, rounded down) fed
    2.0 * half - full
from full's first average on. Its averages are the results: NaN for the
first (period - 1) + (isqrt(period) - 1) inputs (the lookback). A period
of 1 gives each input itself. Hull writes sqrt(period) and period / 2
without saying how they round; TA-Lib (followed here) rounds both down:
period 14 smooths over 3 inputs, not 4. NaN inputs before
the first number are warm-up. After it a NaN or infinity is in each
window it enters, as WeightedMovingAverage says: NaN (or the infinity)
while it is in the full window, and for isqrt(period) - 1 results after
it leaves. reset forgets all but the period.)text";
    static constexpr const char* talib = "HMA";
    static constexpr const char* lookback = "period+isqrt(period)-2";
    static constexpr Request request{
        .name = "hma",
        .text =
            "Hull's moving average, WMA over isqrt(period) of 2 WMA(period/2) - WMA(period) "
            "(TA-Lib's HMA)",
    };
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* saved =
        "the half-period average's fields; the full-period one's; the smoothing one's, "
        "each as WeightedMovingAverage's";
};
