// Elder's force index (TA-Lib's EFI).
#pragma once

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
class ElderForceIndex {
public:
    using Fields = CloseVolume;

    // Only the average can refuse the period. Its error goes to the caller as it is, and no object
    // is made.
    static Expected<ElderForceIndex> create(std::size_t period) noexcept {
        auto average = StandardExponentialMovingAverage::create(period);
        if (!average) return average.error();
        return ElderForceIndex(std::move(*average), period);
    }

    double next(const Fields& bar) noexcept {
        // The first bar with both numbers only sets the close to measure from. Bars before it
        // leave no trace, so a later start gives the same results as if they had not come.
        if (!started_) {
            if (any_nan(bar.close, bar.volume)) return std::numeric_limits<double>::quiet_NaN();
            started_ = true;
            previous_close_ = bar.close;
            return std::numeric_limits<double>::quiet_NaN();
        }
        // A close going from 10 to 12 on a volume of 100 gives a force of 200, and a fall of the
        // same size gives -200. The old close is read here before the next line replaces it.
        const double force = (bar.close - previous_close_) * bar.volume;
        previous_close_ = bar.close;
        // The average holds back its own warm-up, so its NaN is passed on without a count of bars
        // here.
        return average_.next(force);
    }

    // Both parts must go together: with the old close left in use, the first bar after a reset
    // would be given a force across the gap.
    void reset() noexcept {
        started_ = false;
        previous_close_ = 0.0;
        average_.reset();
    }

    std::size_t period() const noexcept { return period_; }
    // The first bar has no force; the average's warm-up follows it.
    std::size_t lookback() const noexcept { return 1 + average_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period_}; }
    // Flag, close, average: the saved text lists them in this order, and the two must change
    // together.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_close_);
        average_.state(fields);
    }

private:
    ElderForceIndex(StandardExponentialMovingAverage average, std::size_t period) noexcept
        : average_(std::move(average)), period_(period) {}

    bool started_ = false;
    double previous_close_ = 0.0;
    StandardExponentialMovingAverage average_;  // of the forces
    // Kept beside the average for period() and parameters(); next does not use it.
    std::size_t period_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ElderForceIndex>
    : tavrel::Named<"ElderForceIndex", "period">, tavrel::Takes<"close", "volume"> {
    static constexpr std::tuple defaults{std::size_t{13}};
    static constexpr const char* summary =
        "Elder's force index, TA-Lib's EFI: the exponential average of each bar's "
        "close change times its volume.";
    // With period 2, forces of 200 and 100 seed the average at 150. The weight is 2 / 3, so a
    // third force of 400 gives 150 + (400 - 150) * 2 / 3, about 316.67.
    static constexpr const char* definition =
        R"text(Equivalent to, from the second bar on:
    force = (close - previous close) * volume
    result = StandardExponentialMovingAverage(period) of the forces
The first bar has no force, and the average (seeded with the mean of its
first period forces, as TA-Lib's EMA is) needs period of them: NaN for the
first period bars (lookback period). Elder smooths the raw force with a
13-day exponential average; TA-Lib's default period is that 13, and its
average is seeded by a mean, so the seed weighs (1 - 2 / (period + 1))^n
after n more bars: below 2^-53 after about 238 bars for period 13.
Bars with a NaN field before the first bar without one are warm-up, and so
is a NaN force before the average's first number; after that a NaN close or
volume makes the average NaN from then on, as EMA's does. reset() forgets
every bar; the period stays.)text";
    static constexpr const char* talib = "EFI";
    static constexpr Request request{
        .name = "efi",
        .text = "Elder's force index: EMA of close change times volume (TA-Lib's EFI)",
        .pane = &panes::force,
    };
    static constexpr const char* saved =
        R"text(flag "started"; previous close (+0.0 until started); the average's fields, as
StandardExponentialMovingAverage saves them)text";
};
