// Chande's Aroon oscillator (TA-Lib's AROONOSC): Aroon up less Aroon down.
#pragma once

#include <limits>

#include "core/description.h"
#include "standard/aroon.h"

namespace tavrel::standard {

// The formula that turns AroonLines into the oscillator: AroonLines keeps the windows and the
// warm-up, and this supplies the result for each bar and the value returned before there is one.
struct UpLessDown {
    // This must have the same type as of()'s result, because AroonLines::next() returns either one
    // and deduces a single return type from both.
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();
    // The bar counts are whole numbers, so their difference is exact.
    static double of(double since_high, double since_low, double, double factor) noexcept {
        // The period cancels out of up less down, so that argument is unnamed. With period 14, a
        // high 2 bars ago and a low 9 bars ago give 100 / 14 * 7 = 50. A NaN in either count makes
        // the result NaN.
        return factor * (since_low - since_high);
    }
};

using AroonOscillator = AroonLines<UpLessDown>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::AroonOscillator>
    : tavrel::Named<"AroonOscillator", "period">,
      tavrel::Takes<"high", "low">,
      tavrel::AroonLinesDescription {
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Aroon oscillator, TA-Lib's AROONOSC: Aroon up less Aroon down, -100 to 100.";
    static constexpr const char* definition =
        R"text(Over the last period + 1 bars (NaN before; lookback `period`):
    (100 / period) * ((bars since the lowest low) - (bars since the highest high))
which is Aroon's up - down, computed in this order (the bar counts'
difference is exact). Of equal highs (lows) the newest counts. A result is
NaN while a NaN high or low is in its window. Bars with a NaN before the
first bar are warm-up (leading_nan.h). reset() forgets every bar; the
period stays.)text";
    static constexpr const char* talib = "AROONOSC";
    static constexpr Request request{
        .name = "aroonosc",
        .text = "Aroon oscillator, up less down, -100 to 100 (TA-Lib's AROONOSC)",
        .pane = &panes::aroon_oscillator,
    };
};
