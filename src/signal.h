// The trading advice that the crossover strategies return.
#pragma once

#include <cstdint>

namespace tavrel {

enum class Signal : std::uint8_t {
    buy = 0,
    sell = 1,
    hold = 2,
};

// The relation of a short and a long average: BUY while the short one is
// above, SELL while it is below, HOLD when they are equal or when either is
// NaN (both comparisons are then false).
constexpr Signal crossover(double short_average, double long_average) noexcept {
    const double difference = short_average - long_average;
    if (difference > 0) return Signal::buy;
    if (difference < 0) return Signal::sell;
    return Signal::hold;
}

}  // namespace tavrel
