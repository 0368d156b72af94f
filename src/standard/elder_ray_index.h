// Elder's ray (TA-Lib's ERI): how far the high and the low reach beyond an
// exponential average of the closes.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/multiple_exponential_moving_average.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ElderRayIndex {
public:
    using Fields = HighLowClose;

    // The average judges the period and its error is returned as it stands, so the rules for a
    // valid period are the average's.
    static Expected<ElderRayIndex> create(std::size_t period) noexcept {
        auto average = StandardExponentialMovingAverage::create(period);
        if (!average) return average.error();
        return ElderRayIndex(std::move(*average));
    }

    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The flag is needed because the average is given closes only. Without it a first bar with
        // a NaN high but a good close would enter the seed, and the count would start a bar early.
        if (!started_) {
            if (any_nan(bar.high, bar.low, bar.close)) return {nan, nan};
            started_ = true;
        }
        // The average takes in this bar's close before the powers are measured, so they are set
        // against an average that includes the bar itself.
        const double average = average_.next(bar.close);
        // With period 3 and closes 10, 11, 12 the average is 11, so a third bar with high 13 and
        // low 11.5 gives (2, 0.5). During warm-up the average is NaN and the subtraction makes
        // both results NaN without a further test.
        return {bar.high - average, bar.low - average};
    }

    // The flag falls with the average, so that leading bars with a NaN are skipped again after a
    // reset.
    void reset() noexcept {
        started_ = false;
        average_.reset();
    }

    // Asked of the average, which is the only holder of the period here.
    std::size_t period() const noexcept { return average_.period(); }
    std::size_t lookback() const noexcept { return average_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // The flag comes first, then the average's fields, as the saved text says. High and low are
    // not kept from bar to bar, so there is nothing of them to save.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        average_.state(fields);
    }

private:
    explicit ElderRayIndex(StandardExponentialMovingAverage average) noexcept
        : average_(std::move(average)) {}

    bool started_ = false;
    StandardExponentialMovingAverage average_;  // of the closes
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ElderRayIndex>
    : tavrel::Named<"ElderRayIndex", "period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"bull_power", "bear_power"> {
    static constexpr std::tuple defaults{std::size_t{13}};
    static constexpr const char* summary =
        "Elder's ray, TA-Lib's ERI: (bull_power, bear_power), the high and the low less "
        "an exponential average of the closes.";
    // Continuing from an average of 11 with period 3, the weight is 2 / 4, and a close of 14 moves
    // it to (14 - 11) * 0.5 + 11 = 12.5.
    static constexpr const char* definition =
        R"text(Equivalent to, from the first bar whose high, low and close are numbers:
    average    = StandardExponentialMovingAverage(period) of the closes
    bull_power = high - average
    bear_power = low - average
The average is TA-Lib's EMA: the mean of the first period closes, then
average = (close - average) * 2 / (period + 1) + average (period 1 gives
each close itself). Elder's period is 13, TA-Lib's default. Both results
are NaN for the first period - 1 bars (the lookback, TA-Lib's with no
unstable period); the seed's weight then falls by (1 - 2 / (period + 1)) a
bar, below 1e-10 within 11.5 * (period + 1) bars (after 150 for 13). A NaN or
infinite close after the first number leaves the average, and so both
results, NaN or infinite from then on; a NaN high or low makes only its
own bar's result NaN. Bars with a NaN before the first bar of numbers are
warm-up. reset() forgets every bar; the period stays.)text";
    static constexpr const char* talib = "ERI";
    static constexpr Request request{
        .name = "eri",
        .text = "Elder ray: high and low less an EMA of the closes (TA-Lib's ERI)",
        .pane = &panes::elder_ray,
    };
    static constexpr const char* saved =
        R"text(whether a bar of numbers has come (a flag); then the average's inputs counted
(at most the period) and its value (the sum while seeding))text";
};
