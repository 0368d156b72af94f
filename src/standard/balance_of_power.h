// Where a bar's close stands within its own range, a formula each (TA-Lib's
// BOP and IBS): one class template.
#pragma once

#include "blocks/bar_formula.h"
#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Their definitions are their descriptions, below (blocks/bar_formula.h).
struct BodyOverRange {
    using Fields = OpenHighLowClose;
    static bool any_nan(const Fields& bar) noexcept {
        // The name must be qualified: inside this struct a plain any_nan finds the member being
        // defined, which hides the namespace's function and takes a bar, not four numbers.
        return standard::any_nan(bar.open, bar.high, bar.low, bar.close);
    }
    // The body is signed, so a falling bar gives a negative result. Open 10, high 12, low 8 and
    // close 11 have a range of 4 and give (11 - 10) / 4 = 0.25; with open and close exchanged the
    // result is -0.25.
    static double value(const Fields& bar) noexcept {
        const double range = bar.high - bar.low;
        // The test precedes the division, so a zero range is never a divisor. A NaN range fails
        // the comparison and goes on to the division, which yields NaN; turning the test round to
        // range > 0.0 with the branches swapped would report such a bar as 0.0.
        return range <= 0.0 ? 0.0 : (bar.close - bar.open) / range;
    }
};
struct CloseOverRange {
    using Fields = HighLowClose;
    // The open is not among these fields, so a missing open cannot hold back this formula's first
    // value.
    static bool any_nan(const Fields& bar) noexcept {
        return standard::any_nan(bar.high, bar.low, bar.close);
    }
    // Only the distance from the low counts: high 12, low 8 and close 11 give (11 - 8) / 4 = 0.75.
    static double value(const Fields& bar) noexcept {
        const double range = bar.high - bar.low;
        // The fallback is the middle of the 0 to 1 scale, where the body formula above falls back
        // to the middle of its own, 0.0. As there, a NaN range is not caught by the comparison and
        // reaches the division.
        return range <= 0.0 ? 0.5 : (bar.close - bar.low) / range;
    }
};

using BalanceOfPower = BarFormula<BodyOverRange>;
using InternalBarStrength = BarFormula<CloseOverRange>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::BalanceOfPower>
    : tavrel::Named<"BalanceOfPower">, tavrel::Takes<"open", "high", "low", "close"> {
    static constexpr const char* summary =
        "Balance of power, TA-Lib's BOP: the bar's close less its open, over its high less its "
        "low.";
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    range = high - low
    0.0 if range <= 0 (a bar without range, or a high below the low:
        TA-Lib's answer, whatever the open and close are)
    else (close - open) / range
No warm-up (lookback 0). Bars with a NaN before the first bar of four
numbers are warm-up: NaN out. After it a NaN or infinity gives what the
arithmetic gives, for its own bar only: a NaN range (a NaN high or low, or
high and low the same infinity) gives NaN; a NaN open or close gives NaN
unless the range is zero or less. reset() forgets that a bar has come.)text";
    static constexpr const char* talib = "BOP";
    static constexpr Request request{
        .name = "bop",
        .text = "balance of power: close less open over high less low (TA-Lib's BOP)",
        .pane = &panes::balance_of_power,
    };
    // The formula is a pair of static functions without data, so it adds nothing of its own to
    // what is saved.
    static constexpr const char* saved = "whether a bar of numbers has come (a flag)";
};

template <>
struct tavrel::Description<tavrel::standard::InternalBarStrength>
    : tavrel::Named<"InternalBarStrength">, tavrel::Takes<"high", "low", "close"> {
    static constexpr const char* summary =
        "Internal bar strength, TA-Lib's IBS: where the bar closed within its range, 0 at "
        "the low to 1 at the high.";
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    range = high - low
    0.5 if range <= 0 (a bar without range, or a high below the low:
        TA-Lib's answer, whatever the close is)
    else (close - low) / range
No warm-up (lookback 0); the close is not held within 0 to 1 (a close
outside its bar, as a chain of other indicators gives, lies outside).
Bars with a NaN before the first bar of three numbers are warm-up: NaN
out. After it a NaN or infinity gives what the arithmetic gives, for its
own bar only: a NaN range (a NaN high or low, or high and low the same
infinity) gives NaN; a NaN close gives NaN unless the range is zero or
less. reset() forgets that a bar has come.)text";
    static constexpr const char* talib = "IBS";
    static constexpr Request request{
        .name = "ibs",
        .text = "internal bar strength: close less low over the bar's range (TA-Lib's IBS)",
        .pane = &panes::bar_strength,
    };
    static constexpr const char* saved = "whether a bar of numbers has come (a flag)";
};
