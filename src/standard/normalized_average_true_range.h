// Wilder's average true range in percent of the close (TA-Lib's NATR).
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/wilder_average_true_range.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class NormalizedAverageTrueRange {
public:
    using Fields = HighLowClose;

    static constexpr std::size_t largest_period = WilderAverageTrueRange::largest_period;

    // The period is checked by the average true range alone, and its error is returned as it is.
    static Expected<NormalizedAverageTrueRange> create(std::size_t period) noexcept {
        auto average = WilderAverageTrueRange::create(period);
        if (!average) return average.error();
        return NormalizedAverageTrueRange(std::move(*average));
    }

    double next(const Fields& bar) noexcept {
        // The average takes every bar, before readiness or the close is looked at: a bar with a
        // zero close still adds its range, and the bar that completes the warm-up already gives a
        // result.
        const double average = average_.next(bar);
        if (!average_.ready()) return std::numeric_limits<double>::quiet_NaN();
        // The zero test comes before the division and also catches -0.0, so a zero close gives 0
        // even when the average is NaN. A NaN close fails the test and comes out of the division
        // as NaN. An average of 2 at a close of 50 gives 4.
        return bar.close == 0.0 ? 0.0 : (average / bar.close) * 100.0;
    }

    void reset() noexcept { average_.reset(); }

    std::size_t period() const noexcept { return average_.period(); }
    // The division adds no delay of its own, so this is the average's lookback: at the default
    // period 14 the first result comes with bar 15.
    std::size_t lookback() const noexcept { return average_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        average_.state(fields);
    }

private:
    explicit NormalizedAverageTrueRange(WilderAverageTrueRange average) noexcept
        : average_(std::move(average)) {}

    WilderAverageTrueRange average_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::NormalizedAverageTrueRange>
    : tavrel::Named<"NormalizedAverageTrueRange", "period">, tavrel::Takes<"high", "low", "close"> {
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Normalized average true range, TA-Lib's NATR: Wilder's average true range in percent "
        "of the close.";
    // For the share left of the seed: with period 14 it is (13/14)**14 after 14 more bars, about
    // 35 percent.
    static constexpr const char* definition =
        R"text(With atr the WilderAverageTrueRange of the same period and bars:
    0.0 if close == 0 (either zero: TA-Lib's answer)
    else (atr / close) * 100
NaN for the first period bars (the lookback), as atr. Bars with a NaN price
before the first bar are warm-up: NaN out, not counted. After it a NaN
range stays in atr until reset (results NaN, or 0 at a zero close); a NaN
close gives NaN for its own bar and its gap terms a bar later. Wilder's
average forgets its seed only geometrically: a share (1 - 1/period)**n of it
is left after n more bars. reset() forgets every bar; the period stays.)text";
    static constexpr const char* talib = "NATR";
    static constexpr Request request{
        .name = "natr",
        .text = "Wilder's average true range in percent of the close (TA-Lib's NATR)",
        .pane = &panes::normalized_true_range,
    };
    // The close is used only for its own bar's division and not kept here, so the average's fields
    // are enough to go on from.
    static constexpr const char* saved = "the fields of its WilderAverageTrueRange";
};
