// The fast stochastic %K of TA-Lib's STOCH, STOCHF, KDJ and PSO.
#pragma once

#include <limits>

#include "blocks/monotonic_window.h"

namespace tavrel::standard {

// Where the close stands in the range of the bars' window, 0 to 100:
//     flat if highest - lowest == 0
//     else (close - lowest) / (highest - lowest) * 100
// NaN while a NaN high or low is in the window. The window must be full.
// TA-Lib's stochastics give a window without range 0, its PSO the middle 50.
inline double stochastic_k(const HighLowWindows& bars, double close, double flat = 0.0) noexcept {
    if (bars.has_nan()) return std::numeric_limits<double>::quiet_NaN();
    const double lowest = bars.lows.extreme();
    const double range = bars.highs.extreme() - lowest;
    return range == 0.0 ? flat : (close - lowest) / range * 100.0;
}

}  // namespace tavrel::standard
