// The classes of the tavrel package's own native module, _tavrel_native,
// written once: the registration order here is the order of its __all__,
// and of tavrel's after _tavrel's classes.
#pragma once

#include "../description.h"
#include "../standard/bollinger_bands.h"
#include "../standard/multiple_exponential_moving_average.h"
#include "../standard/rolling_standard_deviation.h"
#include "../standard/weighted_moving_average.h"
#include "../standard/wilder_relative_strength_index.h"
#include "../standard/williams_percent_range.h"

namespace tavrel {

// Alphabetically.
using NativeClasses =
    ClassList<standard::BollingerBands, standard::DoubleExponentialMovingAverage,
              standard::RollingStandardDeviation, standard::TripleExponentialMovingAverage,
              standard::WeightedMovingAverage, standard::WilderRelativeStrengthIndex,
              standard::WilliamsPercentRange>;

}  // namespace tavrel
