// The average range of a bar (TA-Lib's ADR).
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/moving_average.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class AverageDayRange {
public:
    using Fields = HighLow;

    // The average is made first and its error passed on, so the period is accepted or refused by
    // SimpleAverage alone.
    static Expected<AverageDayRange> create(std::size_t period) noexcept {
        auto average = SimpleAverage::create(period);
        if (!average) return average.error();
        return AverageDayRange(std::move(*average), period);
    }

    // Reduces the bar to its range and hands that to the average, whose own warm-up supplies the
    // NaN results until period ranges have come.
    double next(const Fields& bar) noexcept {
        // The prices are tested, not their difference, and just until the first bar without a NaN.
        // A skipped bar does not reach the average, so it does not count towards the period.
        if (!started_ && any_nan(bar.high, bar.low)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        // Set before the average is fed and kept until reset(), so a later NaN bar takes its place
        // in the window instead of being skipped.
        started_ = true;
        // With period 3 and bars of high and low 12 and 10, 13 and 12, 15 and 10, the ranges are
        // 2, 1 and 5 and the third result is 8 / 3, about 2.67.
        return average_.next(bar.high - bar.low);
    }

    // Flag and average go back together: a flag left set would let leading NaN bars into the
    // emptied average.
    void reset() noexcept {
        started_ = false;
        average_.reset();
    }

    std::size_t period() const noexcept { return period_; }
    // Each counted bar gives one range at once, so the average's lookback is the whole lookback.
    std::size_t lookback() const noexcept { return average_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The flag is saved before the average's fields, the order the description's saved text
        // gives.
        fields.flag(started_);
        average_.state(fields);
    }

private:
    AverageDayRange(SimpleAverage average, std::size_t period) noexcept
        : average_(std::move(average)), period_(period) {}

    // True once a bar without a NaN in high or low has come.
    bool started_ = false;
    SimpleAverage average_;  // of the ranges
    std::size_t period_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::AverageDayRange>
    : tavrel::Named<"AverageDayRange", "period">, tavrel::Takes<"high", "low"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Average day range, TA-Lib's ADR: the simple average of the last period bars' "
        "high - low.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` bars have come (NaN before; lookback
period - 1):
    result = the mean of the last period (high - low), as MovingAverage's SMA
             computes it
The range of each bar alone, without the gap from the previous close that
the true range (WilderAverageTrueRange) takes in; charting platforms'
"average daily range" is this over daily bars, some in percent of the
price. A NaN range is in the mean while it is in the window. Bars with a
NaN field before the first bar without one are warm-up. reset() forgets
every bar; the period stays.)text";
    static constexpr const char* talib = "ADR";
    static constexpr Request request{
        .name = "adr",
        .text = "average day range: SMA of high - low (TA-Lib's ADR)",
        .pane = &panes::day_range,
    };
    static constexpr const char* saved =
        R"text(flag "started"; the average's fields, as MovingAverage's SMA saves them)text";
};
