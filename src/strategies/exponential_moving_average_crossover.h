// Crossover of a short and a long exponential moving average.
#pragma once

#include "../indicators/exponential_moving_average.h"
#include "crossover.h"

namespace tavrel::strategies {

using ExponentialMovingAverageCrossover = Crossover<indicators::ExponentialMovingAverage>;
template <>
inline constexpr const char* crossover_name<indicators::ExponentialMovingAverage> =
    "ExponentialMovingAverageCrossover";

}  // namespace tavrel::strategies
