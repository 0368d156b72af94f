// Rolling minimum of the last `period` observations.
#pragma once

#include "indicators/rolling_extremum.h"

namespace tavrel::indicators {

using Minimum = RollingExtremum<Lowest>;

}  // namespace tavrel::indicators
