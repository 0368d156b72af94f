// Crossover of a short and a long simple moving average.
#pragma once

#include "../indicators/simple_moving_average.h"
#include "crossover.h"

namespace tavrel::strategies {

using SimpleMovingAverageCrossover = Crossover<indicators::SimpleMovingAverage>;

}  // namespace tavrel::strategies
