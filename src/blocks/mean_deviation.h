// The mean of a ring window and the mean absolute deviation from it (TA-Lib's
// AVGDEV, and the deviation of its CCI).
#pragma once

#include <cmath>

#include "core/ring.h"

namespace tavrel::standard {

struct MeanDeviation {
    double mean;
    double deviation;  // the mean of |value - mean|
};

// Both sums run over the window's slots in order (slot k holds the inputs k,
// k + length, ... since it was cleared), afresh each time: every deviation
// moves with the mean.
inline MeanDeviation mean_deviation(const Ring& window) noexcept {
    const double length = static_cast<double>(window.length());
    double sum = 0.0;
    for (const double value : window) sum += value;
    const double mean = sum / length;
    double deviations = 0.0;
    for (const double value : window) deviations += std::fabs(value - mean);
    return {mean, deviations / length};
}

}  // namespace tavrel::standard
