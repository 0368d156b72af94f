// Wilder's average true range (TA-Lib's ATR).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/true_range_step.h"
#include "blocks/wilder_average.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class WilderAverageTrueRange {
public:
    using Fields = HighLowClose;

    // The count of bars seen goes up to period + 1, which must fit a size.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() - 1;

    static Expected<WilderAverageTrueRange> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        if (period > largest_period) return Error::capacity_overflow;
        return WilderAverageTrueRange(period);
    }

    double next(const Fields& bar) noexcept {
        if (seen_ == 0 && any_nan(bar.high, bar.low, bar.close)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double previous = previous_close_;
        previous_close_ = bar.close;
        if (seen_ == 0) {
            seen_ = 1;
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double range = true_range(bar.high, bar.low, previous);
        // The first bar set the previous close: seen_ - 1 ranges came before.
        const bool ready = average_.add(range, seen_ - 1);
        if (seen_ <= period_) ++seen_;
        return ready ? average_.value() : std::numeric_limits<double>::quiet_NaN();
    }

    void reset() noexcept {
        seen_ = 0;
        previous_close_ = 0.0;
        average_.reset();
    }

    std::size_t period() const noexcept { return period_; }
    std::size_t lookback() const noexcept { return period_; }
    // Whether the last next() gave an average rather than the warm-up's NaN.
    bool ready() const noexcept { return seen_ > period_; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    // Before the first bar the numbers are reset's zeros, and the sum of
    // ranges starts from +0.0 with the second.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, period_ + 1);
        fields.number(previous_close_);
        average_.state(fields);
        fields.require(seen_ > 0 || std::bit_cast<std::uint64_t>(previous_close_) == 0,
                       "a close before the first bar");
        fields.require(seen_ > 1 || std::bit_cast<std::uint64_t>(average_.value()) == 0,
                       "an average before the second bar");
    }

private:
    explicit WilderAverageTrueRange(std::size_t period) noexcept
        : period_(period), average_(period) {}

    std::size_t period_;
    std::size_t seen_ = 0;  // bars seen, counted up to period + 1
    double previous_close_ = 0.0;
    WilderAverage average_;  // of the ranges
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WilderAverageTrueRange>
    : tavrel::Named<"WilderAverageTrueRange", "period">, tavrel::Takes<"high", "low", "close"> {
    static constexpr const char* summary = "Wilder's average true range, TA-Lib's ATR.";
    static constexpr const char* definition =
        R"text(The first bar only sets the previous close. From the second on, each bar's
true range goes to Wilder's average:
    the first period ranges: summed in order; on the period-th,
        average = sum / period
    after that: average = (average * (period - 1) + range) / period
NaN for the first period bars (the lookback). Bars with a NaN price
before the first bar are warm-up: NaN out, not counted. After it a NaN
range stays in the average until reset; reset forgets the previous close
too.)text";
    static constexpr const char* talib = "ATR";
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr Request request{
        .name = "atr",
        .text = "Wilder's average true range (TA-Lib's ATR)",
        .pane = &panes::true_range,
        .alias = "watr",
    };
    static constexpr const char* saved =
        R"text(bars counted (at most period + 1); previous close (+0.0 before the first
bar); the average (the sum of ranges while warming up; +0.0 before the
second bar))text";
};
