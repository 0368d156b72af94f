// The trading advice that the crossover strategies return.
#pragma once

#include <cstdint>

#include "core/description.h"

namespace tavrel {

enum class Signal : std::uint8_t {
    buy = 0,
    sell = 1,
    hold = 2,
};

}  // namespace tavrel

namespace tavrel {

// No constructor: the members are the class attributes BUY, SELL and HOLD.
template <>
struct Description<Signal> {
    static constexpr const char* name = "Signal";
    static constexpr bool immutable = true;
    static constexpr const char* summary =
        "Trading advice from a strategy: BUY (0), SELL (1) or HOLD (2).";
};

}  // namespace tavrel
