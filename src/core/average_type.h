// The moving average types that TA-Lib's functions take as a number (its
// MAType), as the parameter type of the cores that take one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrel {

enum class AverageType : std::uint8_t {
    simple,
    exponential,
    weighted,
    double_exponential,
    triple_exponential,
    triangular,
    kaufman_adaptive,
    mesa_adaptive,
    tillson,
};

// TA-Lib's name of each type, by its number: the type numbers a parameter
// takes are 0 to average_type_names.size() - 1.
inline constexpr std::array<const char*, 9> average_type_names{
    "SMA", "EMA", "WMA", "DEMA", "TEMA", "TRIMA", "KAMA", "MAMA", "T3"};

constexpr bool known(AverageType type) noexcept {
    return static_cast<std::size_t>(type) < average_type_names.size();
}

}  // namespace tavrel
