// Crossover of a short and a long simple moving average.
#pragma once

#include "../indicators/simple_moving_average.h"
#include "crossover.h"

namespace tavrel::strategies {

using SimpleMovingAverageCrossover = Crossover<indicators::SimpleMovingAverage>;
template <>
inline constexpr const char* crossover_name<indicators::SimpleMovingAverage> =
    "SimpleMovingAverageCrossover";

}  // namespace tavrel::strategies
