// The classes of the tavrel package's own native module, _tavrel_native,
// written once: the registration order here is the order of its __all__,
// and of tavrel's after _tavrel's classes.
#pragma once

#include "../description.h"
#include "../standard/weighted_moving_average.h"

namespace tavrel {

// Alphabetically.
using NativeClasses = ClassList<standard::WeightedMovingAverage>;

}  // namespace tavrel
