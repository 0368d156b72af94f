// Error values that the numeric cores return instead of throwing.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace tavrel {

enum class Error : std::uint8_t {
    zero_period,
    short_period_not_less,
    fast_period_not_less,
    minimum_period_above_maximum,
    capacity_overflow,
    out_of_memory,
    // A parameter of no meaning: each names the parameter, and its message the range.
    acceleration_out_of_range,
    maximum_out_of_range,
    deviations_out_of_range,
    start_value_out_of_range,
    offset_out_of_range,
    acceleration_init_long_out_of_range,
    acceleration_long_out_of_range,
    acceleration_max_long_out_of_range,
    acceleration_init_short_out_of_range,
    acceleration_short_out_of_range,
    acceleration_max_short_out_of_range,
    unknown_average_type,
    vfactor_out_of_range,
    fast_limit_out_of_range,
    slow_limit_out_of_range,
    deviations_up_out_of_range,
    deviations_down_out_of_range,
    volume_divisor_out_of_range,
    sigma_out_of_range,
    weight_offset_out_of_range,
    multiplier_out_of_range,
    limit_move_out_of_range,
    sensitivity_out_of_range,
    delta_out_of_range,
    annualization_out_of_range,
    percentile_out_of_range,
    factors_out_of_range,
};

// A core or the reason it could not be built. std::expected is C++23; this
// is the small part of it the cores need.
template <class T>
class Expected {
public:
    Expected(T value) : state_(std::move(value)) {}
    Expected(Error error) : state_(error) {}

    explicit operator bool() const noexcept { return std::holds_alternative<T>(state_); }
    T& operator*() noexcept { return *std::get_if<T>(&state_); }
    Error error() const noexcept { return *std::get_if<Error>(&state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace tavrel
