// Seban's SuperTrend (TA-Lib's SUPERTREND): a trailing stop a multiple of
// Wilder's average true range from the bar's midpoint, which flips sides when
// the close crosses it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/wilder_average_true_range.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class SuperTrend {
public:
    using Fields = HighLowClose;

    // The lookback is the average true range's own, so its limit on the period serves here
    // unchanged.
    static constexpr std::size_t largest_period = WilderAverageTrueRange::largest_period;

    // The multiplier is checked first, so its error wins when the period is bad too. A NaN or
    // infinite multiplier would spoil the width of the bands, while zero or a negative one is
    // accepted.
    static Expected<SuperTrend> create(std::size_t period, double multiplier) noexcept {
        if (!std::isfinite(multiplier)) return Error::multiplier_out_of_range;
        auto range = WilderAverageTrueRange::create(period);
        if (!range) return range.error();
        return SuperTrend(*range, multiplier);
    }

    // Updates the average true range, then the two bands, then the trend, and returns the band on
    // the trend's side. Each step reads what the one before it has just written, so the order is
    // part of the result.
    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Only bars before the first accepted one are skipped. A later NaN goes through to the
        // average and the bands.
        if (!started_ && any_nan(bar.high, bar.low, bar.close)) return {nan, nan};
        started_ = true;
        const double atr = range_.next(bar);
        // The close of the bar before, kept aside while the member takes this bar's. The band
        // rules below need the older one: with this bar's own close, a band would be released on
        // the very bar that crosses it, and the crossing would be missed.
        const double previous = previous_close_;
        previous_close_ = bar.close;
        if (!range_.ready()) return {nan, nan};
        const double middle = (bar.high + bar.low) / 2.0;
        const double width = multiplier_ * atr;
        const double upper = middle + width;
        const double lower = middle - width;
        // The first bands have no earlier ones to be held against, so they are taken as they are.
        // With high 104, low 100, an average of 2 and a multiplier of 3, the middle is 102 and the
        // width 6, which gives {96, 1}.
        if (!banded_) {
            banded_ = true;
            upper_ = upper;
            lower_ = lower;
            rising_ = true;
        } else {
            // On the right, upper_ is still the band of the bar before. From 110, a new value of
            // 112 is ignored after a close of 108, as the band may not loosen, but is taken after
            // a close of 111, which had broken through it.
            if (upper < upper_ || previous > upper_) upper_ = upper;
            // The mirror image: the lower band may rise freely, and falls only after the previous
            // close was below it.
            if (lower > lower_ || previous < lower_) lower_ = lower;
            // Compared with the bands as just updated. A close equal to a band does not flip the
            // trend, and the else allows one flip a bar. With bands of 108 and 96 and a close of
            // 102, a bar of high 98, low 92 and close 93 with an average of 3 has raw bands of 104
            // and 86: the upper becomes 104, the lower stays 96, and 93 is below it, so the result
            // is {104, -1}.
            if (rising_ && bar.close < lower_) {
                rising_ = false;
            } else if (!rising_ && bar.close > upper_) {
                rising_ = true;
            }
        }
        return rising_ ? std::array{lower_, 1.0} : std::array{upper_, -1.0};
    }

    // The multiplier is kept. The trend returns to rising and the numbers to zero, the values a
    // new object starts with.
    void reset() noexcept {
        range_.reset();
        started_ = banded_ = false;
        rising_ = true;
        previous_close_ = upper_ = lower_ = 0.0;
    }

    std::size_t period() const noexcept { return range_.period(); }
    std::size_t lookback() const noexcept { return range_.lookback(); }

    auto parameters() const noexcept { return std::tuple{range_.period(), multiplier_}; }
    // The bands start with the true range's first average.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The average's fields come first, then this class's own, in the order that the saved text
        // of the description lists.
        range_.state(fields);
        fields.flag(started_);
        fields.flag(banded_);
        fields.flag(rising_);
        fields.number(previous_close_);
        fields.number(upper_);
        fields.number(lower_);
        // next() sets banded_ in the same call that first finds the average ready, so between
        // calls the two agree in both directions.
        fields.require(banded_ == range_.ready(), "bands before the first average true range");
        fields.require(started_ || !banded_, "bands before the first bar");
    }

private:
    SuperTrend(WilderAverageTrueRange range, double multiplier) noexcept
        : range_(range), multiplier_(multiplier) {}

    WilderAverageTrueRange range_;
    double multiplier_;
    bool started_ = false;  // whether a bar of numbers has come
    bool banded_ = false;   // whether the bands have their first values
    bool rising_ = true;    // the trend: the stop below the prices
    double previous_close_ = 0.0;
    double upper_ = 0.0;  // the final upper band
    double lower_ = 0.0;  // the final lower band
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::SuperTrend>
    : tavrel::Named<"SuperTrend", "period", "multiplier">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"supertrend", "trend"> {
    static constexpr const char* summary =
        "SuperTrend (Olivier Seban), TA-Lib's SUPERTREND: (supertrend, trend), a stop "
        "multiplier ATRs from the bar's midpoint, below the prices while trend is 1 and "
        "above them while it is -1.";
    static constexpr const char* definition =
        R"text(atr is Wilder's average true range over period bars, as
WilderAverageTrueRange computes it (its first value at bar period, counted
from 0 at the first bar). From that bar on, with previous_close the close
of the bar before:
    middle = (high + low) / 2
    width  = multiplier * atr
    basic_upper, basic_lower = middle + width, middle - width
    at the first such bar: upper, lower = basic_upper, basic_lower;
        trend = 1
    after it:
        if basic_upper < upper or previous_close > upper:
            upper = basic_upper
        if basic_lower > lower or previous_close < lower:
            lower = basic_lower
        if trend == 1 and close < lower:    trend = -1
        elif trend == -1 and close > upper: trend = 1
    (lower, 1.0) if trend == 1 else (upper, -1.0)
The bands only tighten while the previous close stays inside them; the
stop flips to the other band when the close crosses the one it trails.
Both results are NaN for the first period bars (lookback period); TA-Lib's
trend is an integer 0 there. As TA-Lib, the first trend is 1 whatever the
close; charting platforms differ on the first bar's trend and some set
the bands from hl2 of a simple ATR. Its results follow from its
comparisons only: one bar's results are never revised. TA-Lib refuses a
period of 1 and a multiplier below 0 or above 3e37; here any period and
any finite multiplier (a negative one swaps the bands) are taken. Bars
with a NaN price before the first bar are warm-up. After it a NaN price
makes the average true range NaN until reset, and comparisons with NaN are
false: a band that takes a NaN keeps it, and the trend then stays as it
is. reset forgets all but the parameters.)text";
    static constexpr const char* talib = "SUPERTREND";
    static constexpr Request request{
        .name = "supertrend",
        .text =
            "SuperTrend stop, multiplier ATRs from the midpoint, and its trend (TA-Lib's "
            "SUPERTREND)",
        .style = Style::dots,
        .rate = 3.0,
        .drawn = 1,
    };
    // The period is a size_t and the multiplier a double, matching create()'s parameters in type
    // and order.
    static constexpr std::tuple defaults{std::size_t{10}, 3.0};
    static constexpr const char* saved =
        R"text(the average true range's fields, as WilderAverageTrueRange's; whether a bar
of numbers has come, whether the bands have begun and whether the trend is
rising (flags); the previous close, the upper band and the lower band (+0.0
before they begin))text";
};
