// The classes of the _tavrel module, written once: the registration order
// here is the order of the module's __all__.
#pragma once

#include "core/bar.h"
#include "core/description.h"
#include "core/signal.h"
#include "indicators/average_true_range.h"
#include "indicators/exponential_moving_average.h"
#include "indicators/maximum.h"
#include "indicators/minimum.h"
#include "indicators/moving_average_convergence_divergence.h"
#include "indicators/rate_of_change.h"
#include "indicators/relative_strength_index.h"
#include "indicators/sharpe_ratio.h"
#include "indicators/simple_moving_average.h"
#include "indicators/standard_deviation.h"
#include "indicators/true_range.h"
#include "strategies/crossover.h"

namespace tavrel {

// The market values, the indicators alphabetically, then the strategies.
using TavrelClasses = ClassList<
    Bar, Signal, indicators::AverageTrueRange, indicators::ExponentialMovingAverage,
    indicators::Maximum, indicators::Minimum, indicators::MovingAverageConvergenceDivergence,
    indicators::RateOfChange, indicators::RelativeStrengthIndex, indicators::SharpeRatio,
    indicators::SimpleMovingAverage, indicators::StandardDeviation, indicators::TrueRange,
    strategies::ExponentialMovingAverageCrossover, strategies::SimpleMovingAverageCrossover>;

}  // namespace tavrel
