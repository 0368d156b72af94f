// Wilder's true range as TA-Lib's ATR, ADX and their kin take it.
#pragma once

#include <cmath>

namespace tavrel::standard {

// The bar's range, widened by a gap from the previous close:
//     range = high - low
//     if |high - previous_close| > range: range = |high - previous_close|
//     if |low - previous_close| > range:  range = |low - previous_close|
// Comparisons with NaN are false, so a NaN close only loses the gap terms; a
// NaN high or low gives a NaN range.
inline double true_range(double high, double low, double previous_close) noexcept {
    double range = high - low;
    const double above = std::fabs(high - previous_close);
    if (above > range) range = above;
    const double below = std::fabs(low - previous_close);
    if (below > range) range = below;
    return range;
}

}  // namespace tavrel::standard
