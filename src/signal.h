// The trading advice that the crossover strategies return.
#pragma once

#include <cstdint>

namespace tavrel {

enum class Signal : std::uint8_t {
    buy = 0,
    sell = 1,
    hold = 2,
};

}  // namespace tavrel
