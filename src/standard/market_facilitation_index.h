// Bill Williams' market facilitation index (TA-Lib's MARKETFI): the bar's
// range per unit of its volume.
#pragma once

#include "blocks/bar_formula.h"
#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below (blocks/bar_formula.h).
struct RangeOverVolume {
    using Fields = HighLowVolume;
    // All three fields are tested, so a bar whose volume alone is NaN counts as a NaN bar even
    // when its high and low are numbers.
    static bool any_nan(const Fields& bar) noexcept {
        return standard::any_nan(bar.high, bar.low, bar.volume);
    }
    static double value(const Fields& bar) noexcept {
        // The volume is compared before the division, so neither high nor low is read when it is
        // zero; -0.0 compares equal to 0.0 and takes the same branch. A NaN volume compares
        // unequal and goes on to the quotient, which is then NaN. High 12, low 10 and volume 4
        // give 0.5.
        return bar.volume == 0.0 ? 0.0 : (bar.high - bar.low) / bar.volume;
    }
};

using MarketFacilitationIndex = BarFormula<RangeOverVolume>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::MarketFacilitationIndex>
    : tavrel::Named<"MarketFacilitationIndex">, tavrel::Takes<"high", "low", "volume"> {
    static constexpr const char* summary =
        "Bill Williams' market facilitation index, TA-Lib's MARKETFI: the bar's range "
        "over its volume.";
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    0.0 if volume == 0.0 else (high - low) / volume
No warm-up (lookback 0). Williams divides the range by the volume to
measure how far the price moves per unit traded; a bar without volume
gives 0.0, as in TA-Lib, whatever its range (even an infinite or NaN one),
where the quotient would be infinite or NaN. A -0.0 volume is no volume;
a negative one gives a result of the opposite sign. Bars with a NaN field
before the first bar without one are warm-up (NaN out); after that a NaN or
infinity gives what the arithmetic gives, for its own bar only. reset()
forgets whether a bar has come.)text";
    static constexpr const char* talib = "MARKETFI";
    static constexpr Request request{
        .name = "marketfi",
        .text = "market facilitation index: range over volume (TA-Lib's MARKETFI)",
        .pane = &panes::market_facilitation,
    };
    // The flag is all that passes from one bar to the next, since the quotient reads the current
    // bar alone.
    static constexpr const char* saved = R"text(flag "started" (a bar without NaN has come))text";
};
