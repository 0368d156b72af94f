// The input against the input period inputs before it, as TA-Lib's ROC,
// ROCP, ROCR and ROCR100 give it: the change in percent, the change as a
// fraction, the ratio and the ratio in percent.
#pragma once

#include <cstddef>

#include "core/description.h"
#include "standard/momentum.h"

namespace tavrel::standard {

// Each is 0 where the earlier input is zero (of either sign), whatever x is:
// TA-Lib's answer where the ratio has none.
struct PercentChange {
    // Goes through the ratio: 110 against 100 is about 1.1, less 1, times 100, so about 10. The
    // sign follows the ratio and not the direction of the move when the earlier input is negative:
    // -90 against -100 gives about -10, though the input rose.
    static double of(double x, double earlier) noexcept {
        // A NaN earlier input is not equal to zero, so it takes the second branch and gives NaN,
        // not 0.
        return earlier == 0.0 ? 0.0 : (x / earlier - 1.0) * 100.0;
    }
};
// 110 against 100 gives 10 / 100 = 0.1. It divides the difference where PercentChange subtracts 1
// from the ratio, so the two can round differently and one is not exactly 100 times the other.
// They also part at infinity: a finite x against an earlier +infinity gives NaN here, but -100
// there.
struct FractionalChange {
    static double of(double x, double earlier) noexcept {
        return earlier == 0.0 ? 0.0 : (x - earlier) / earlier;
    }
};
// An unchanged input gives 1, so the 0 returned for an earlier zero does not mean no change, as it
// could in the two formulas above. 110 against 100 gives about 1.1.
struct ChangeRatio {
    static double of(double x, double earlier) noexcept {
        return earlier == 0.0 ? 0.0 : x / earlier;
    }
};
// An unchanged input gives 100, and 110 against 100 gives about 110, where PercentChange gives
// about 10. The division comes first, so the result is ChangeRatio's times 100.
struct PercentChangeRatio {
    static double of(double x, double earlier) noexcept {
        return earlier == 0.0 ? 0.0 : (x / earlier) * 100.0;
    }
};

using RateOfChangePercent = PeriodChange<PercentChange>;
using RateOfChangeFraction = PeriodChange<FractionalChange>;
using RateOfChangeRatio = PeriodChange<ChangeRatio>;
using RateOfChangeRatioPercent = PeriodChange<PercentChangeRatio>;

}  // namespace tavrel::standard

namespace tavrel {

// With period 2, inputs of 100, 105 and 110 give NaN, NaN and about 10: the third is the first to
// have an input two places before it.
template <>
struct Description<standard::RateOfChangePercent> : Named<"RateOfChangePercent", "period">,
                                                    PeriodChangeDescription {
    static constexpr const char* summary =
        "Rate of change in percent, TA-Lib's ROC: how far the input has moved from the input "
        "period inputs before it, in percent of that one.";
    // With period 2, a lone NaN at the fifth input shows at the fifth and the seventh results,
    // while the sixth compares the fourth input with the sixth and is untouched.
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 inputs have come (NaN before; lookback
period), with earlier the input period inputs before x:
    0.0 if earlier == 0 (either zero, whatever x is: TA-Lib's answer)
    else (x / earlier - 1) * 100
A NaN or infinity gives what the arithmetic gives, at its own input and
period inputs later (where it is the earlier input, a NaN gives NaN). Inputs
of NaN before the first number are warm-up. reset() forgets every input;
the period stays.)text";
    static constexpr const char* talib = "ROC";
    // The other three requests are TA-Lib's names in lower case, but this one is not, so the name
    // cannot be derived from talib.
    static constexpr Request request{
        .name = "roc-percent",
        .text = "rate of change over period bars, in percent (TA-Lib's ROC)",
        .pane = &panes::percent_change,
    };
};

template <>
struct Description<standard::RateOfChangeFraction> : Named<"RateOfChangeFraction", "period">,
                                                     PeriodChangeDescription {
    static constexpr const char* summary =
        "Rate of change as a fraction, TA-Lib's ROCP: how far the input has moved from the "
        "input period inputs before it, as a fraction of that one.";
    // With period 1, inputs of 4, 5, 0 and 3 give NaN, 0.25, -1 and 0: the last has a zero before
    // it, so the rise to 3 does not show.
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 inputs have come (NaN before; lookback
period), with earlier the input period inputs before x:
    0.0 if earlier == 0 (either zero, whatever x is: TA-Lib's answer)
    else (x - earlier) / earlier
A NaN or infinity gives what the arithmetic gives, at its own input and
period inputs later (where it is the earlier input, a NaN gives NaN). Inputs
of NaN before the first number are warm-up. reset() forgets every input;
the period stays. Unlike _tavrel's RateOfChange, it gives NaN until its
earlier input has come, and 0 against a zero.)text";
    static constexpr const char* talib = "ROCP";
    // Each of the four requests has a pane of its own, as their scales differ: the same move from
    // 100 to 110 reads about 10, 0.1, 1.1 or 110.
    static constexpr Request request{
        .name = "rocp",
        .text =
            "rate of change over period bars, as a fraction, NaN while warming up (TA-Lib's "
            "ROCP)",
        .pane = &panes::rate_of_change,
    };
};

template <>
struct Description<standard::RateOfChangeRatio> : Named<"RateOfChangeRatio", "period">,
                                                  PeriodChangeDescription {
    static constexpr const char* summary =
        "Rate of change ratio, TA-Lib's ROCR: the input over the input period inputs before it.";
    // With period 1, inputs of 4, 5, 0 and 3 give NaN, 1.25, 0 and 0. The first 0 is a true ratio,
    // 0 / 5, and the second stands for a division by zero, so a reader of the results cannot tell
    // them apart.
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 inputs have come (NaN before; lookback
period), with earlier the input period inputs before x:
    0.0 if earlier == 0 (either zero, whatever x is: TA-Lib's answer)
    else x / earlier
A NaN or infinity gives what the division gives, at its own input and
period inputs later (where it is the earlier input, a NaN gives NaN). Inputs
of NaN before the first number are warm-up. reset() forgets every input;
the period stays.)text";
    static constexpr const char* talib = "ROCR";
    static constexpr Request request{
        .name = "rocr",
        .text = "the input over the input period bars before (TA-Lib's ROCR)",
        .pane = &panes::change_ratio,
    };
};

template <>
struct Description<standard::RateOfChangeRatioPercent>
    : Named<"RateOfChangeRatioPercent", "period">, PeriodChangeDescription {
    static constexpr const char* summary =
        "Rate of change ratio in percent, TA-Lib's ROCR100: the input over the input period "
        "inputs before it, times 100.";
    // With period 1, inputs of 4 and 5 give NaN and 125. The parentheses state the order of the
    // code, division before multiplication, which settles the rounding.
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 inputs have come (NaN before; lookback
period), with earlier the input period inputs before x:
    0.0 if earlier == 0 (either zero, whatever x is: TA-Lib's answer)
    else (x / earlier) * 100
A NaN or infinity gives what the arithmetic gives, at its own input and
period inputs later (where it is the earlier input, a NaN gives NaN). Inputs
of NaN before the first number are warm-up. reset() forgets every input;
the period stays.)text";
    static constexpr const char* talib = "ROCR100";
    static constexpr Request request{
        .name = "rocr100",
        .text = "the input over the input period bars before, times 100 (TA-Lib's ROCR100)",
        .pane = &panes::change_ratio_percent,
    };
};

}  // namespace tavrel
