// Rolling maximum of the last `period` observations.
#pragma once

#include "indicators/rolling_extremum.h"

namespace tavrel::indicators {

using Maximum = RollingExtremum<Highest>;

}  // namespace tavrel::indicators
