// Wilder's running moving average of one input (TA-Lib's RMA), the
// smoothing of his ATR and RSI.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/wilder_average.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class WilderMovingAverage {
public:
    // Zero is refused because the average divides by the period and lookback() would wrap around.
    // No upper limit is needed for the count, which stops at the period itself and not one past
    // it.
    static Expected<WilderMovingAverage> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        return WilderMovingAverage(period);
    }

    // With a period of 3, the inputs 1, 2, 6, 9 give NaN, NaN, then 9 / 3 = 3, then 3 + (9 - 3) /
    // 3 = 5.
    double next(double x) noexcept {
        if (seen_ == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        // Returns before anything is counted or stored, so at this period seen_ stays 0 and a NaN
        // or infinity affects only its own result.
        if (period_ == 1) return x;
        // add() is told how many inputs came before this one, so seen_ must be raised after the
        // call. The first average comes when that number is period - 1.
        const bool ready = average_.add(x, seen_);
        // Stopping at the period keeps the count from overflowing on long runs and within the
        // bound that state() gives for it.
        if (seen_ < period_) ++seen_;
        return ready ? average_.value() : std::numeric_limits<double>::quiet_NaN();
    }

    // The count and the average must be cleared together: average_ holds a plain sum while seeding
    // and a mean afterwards, and seen_ tells which.
    void reset() noexcept {
        seen_ = 0;
        average_.reset();
    }

    std::size_t period() const noexcept { return period_; }
    // Can't wrap below zero, since create() refuses a period of 0.
    std::size_t lookback() const noexcept { return period_ - 1; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The count goes with the value because the value alone doesn't show whether it is still
        // the seeding sum.
        fields.count(seen_, period_);
        average_.state(fields);
    }

private:
    explicit WilderMovingAverage(std::size_t period) noexcept : period_(period), average_(period) {}

    std::size_t period_;
    std::size_t seen_ = 0;  // inputs averaged, counted up to the period
    // Stepped selects the form average + (x - average) * (1.0 / period). The WilderAverage used
    // for the true range and the gains and losses rounds differently, so exchanging the two would
    // alter the last digits of results.
    BasicWilderAverage<Stepped> average_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WilderMovingAverage>
    : tavrel::Named<"WilderMovingAverage", "period"> {
    static constexpr const char* summary =
        "Wilder's running moving average, TA-Lib's RMA: an exponential average of "
        "alpha 1 / period seeded with the mean of the first period inputs.";
    static constexpr const char* definition =
        R"text(The first period inputs are summed in order and the sum divided by
period, the first result; after that
    average = average + (x - average) * (1.0 / period)
NaN for the first period - 1 inputs (the lookback). A period of 1 gives
each input itself. Wilder writes the step as (average * (period - 1) + x)
/ period, the same number in exact arithmetic, rounded differently (the
form WilderAverageTrueRange keeps); TA-Lib's RMA is this one's within
about 1e-15 relative. As TA-Lib's default, no extra inputs are withheld
for the seed ("unstable period" 0): the seed's weight falls below a
double's precision after about 37 * period inputs. NaN inputs before the
first number are warm-up. After it a NaN stays in the average until reset,
as does an infinity, and infinities of both signs make it NaN; reset
forgets all but the period.)text";
    static constexpr const char* talib = "RMA";
    static constexpr Request request{
        .name = "rma",
        .text = "Wilder's running moving average, alpha 1/period, SMA-seeded (TA-Lib's RMA)",
    };
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* saved =
        R"text(inputs counted (at most the period), then the value (the sum while seeding))text";
};
