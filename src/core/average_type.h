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
    // TA-Lib 0.8's further averages, from 9 on (11, each function's own
    // default, and 14, VIDYA, are not taken).
    hull = 9,
    unaveraged = 10,
    zero_lag = 12,
    wilder = 13,
    arnaud_legoux = 15,
};

// TA-Lib's name of each type, by its number, and nullptr for the numbers
// that name no average taken here: the type numbers a parameter takes are
// those with a name.
inline constexpr std::array<const char*, 16> average_type_names{
    "SMA", "EMA", "WMA",  "DEMA",  "TEMA",  "TRIMA", "KAMA",  "MAMA",
    "T3",  "HMA", "NONE", nullptr, "ZLEMA", "RMA",   nullptr, "ALMA"};

constexpr bool known(AverageType type) noexcept {
    const auto number = static_cast<std::size_t>(type);
    return number < average_type_names.size() && average_type_names[number] != nullptr;
}

}  // namespace tavrel
