// Williams' accumulation/distribution (TA-Lib's WAD): the running total of
// each close's distance from the far end of its true range.
#pragma once

#include "blocks/close_direction_total.h"
#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below: a rising close adds its height
// above the true range's bottom, a falling one its depth below the top.
struct TrueRangeDistance {
    using Fields = HighLowClose;
    // The call is qualified because this member has the same name as the free function: inside the
    // struct an unqualified any_nan would find only the one-argument member, and the three prices
    // would not compile.
    static bool any_nan(const Fields& bar) noexcept {
        return standard::any_nan(bar.high, bar.low, bar.close);
    }
    // The first bar has no previous close to be measured against, so its prices are ignored and
    // the total begins at zero.
    static double start(const Fields&) noexcept { return 0.0; }
    // Meant for a close above previous_close. The bottom is at most previous_close, so the term is
    // then positive even when the bar opens a gap. From a total of 5, with previous close 10, low
    // 11 and close 12, the bottom is 10 and the total becomes 7.
    static double rise(double total, const Fields& bar, double previous_close) noexcept {
        // The order of the comparison matters: with a NaN low it is false and picks the low, so
        // the NaN reaches the total instead of being hidden by the previous close.
        const double bottom = previous_close < bar.low ? previous_close : bar.low;
        return total + (bar.close - bottom);
    }
    // The mirror of rise(), for a close below previous_close: the top is at least previous_close,
    // so the term is negative and adding it lowers the total. From 7, with previous close 12, high
    // 11 and close 9, the top is 12 and the total becomes 4.
    static double fall(double total, const Fields& bar, double previous_close) noexcept {
        // As in rise(), a NaN high makes the comparison false and is itself picked, so it shows in
        // the total.
        const double top = previous_close > bar.high ? previous_close : bar.high;
        return total + (bar.close - top);
    }
};

using WilliamsAccumulationDistribution = CloseDirectionTotal<TrueRangeDistance>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WilliamsAccumulationDistribution>
    : tavrel::Named<"WilliamsAccumulationDistribution">, tavrel::Takes<"high", "low", "close"> {
    static constexpr const char* summary =
        "Williams' accumulation/distribution, TA-Lib's WAD: the running total of each close "
        "less the far end of its true range, on the side it moved away from.";
    static constexpr const char* definition =
        R"text(Equivalent to, with previous_close the close of the bar before:
    total = 0.0                                on the first bar of numbers
    afterwards:
    if close > previous_close:
        bottom = previous_close if previous_close < low else low
        total = total + (close - bottom)
    elif close < previous_close:
        top = previous_close if previous_close > high else high
        total = total + (close - top)
    (an unchanged close adds nothing)
No warm-up (lookback 0): the first bar gives 0.0, as in TA-Lib. This is
Larry Williams' line: the true range's low (high) is the lower (higher) of
the bar's low (high) and the previous close; some platforms weight each
bar's term by its volume, which TA-Lib's WAD, and this class, do not. A
NaN close compares neither way, so it adds nothing on its bar and the
next; a NaN high (low) on a bar whose close fell (rose) makes the total
NaN, and a NaN or infinity that reaches the total stays in it until
reset. Bars with a NaN
field before the first bar without one are warm-up. reset() forgets every
bar.)text";
    static constexpr const char* talib = "WAD";
    static constexpr Request request{
        .name = "wad",
        .text = "Williams' accumulation/distribution (TA-Lib's WAD)",
        .pane = &panes::williams_accumulation,
    };
    static constexpr const char* saved =
        R"text(whether a bar of numbers has come (a flag); the previous close; the total (both
+0.0 before the first bar))text";
};
