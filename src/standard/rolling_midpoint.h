// The midpoint of a window's highest and lowest input (TA-Lib's MIDPOINT):
// the middle line of Donchian channels over bars whose high and low are both
// the input.
#pragma once

#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "standard/donchian_channels.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class RollingMidpoint {
public:
    static Expected<RollingMidpoint> create(std::size_t period) noexcept {
        auto channels = DonchianChannels::create(period);
        if (!channels) return channels.error();
        return RollingMidpoint(std::move(*channels));
    }

    double next(double x) noexcept { return channels_.next({x, x})[1]; }

    void reset() noexcept { channels_.reset(); }

    std::size_t period() const noexcept { return channels_.period(); }
    std::size_t lookback() const noexcept { return channels_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        channels_.state(fields);
    }

private:
    explicit RollingMidpoint(DonchianChannels channels) noexcept : channels_(std::move(channels)) {}

    DonchianChannels channels_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::RollingMidpoint>
    : tavrel::Named<"RollingMidpoint", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Rolling midpoint, TA-Lib's MIDPOINT: halfway between the highest and the lowest "
        "of the last period inputs.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1):
    (max(window) + min(window)) / 2 of the last period inputs
the middle line of DonchianChannels fed each input as both high and low.
NaN while a NaN is in the window. Inputs of NaN before the first number are
warm-up.)text";
    static constexpr const char* talib = "MIDPOINT";
    static constexpr Request request{
        .name = "midpoint",
        .text = "midpoint of the highest and lowest input of period inputs (TA-Lib's MIDPOINT)",
    };
    static constexpr const char* saved = "the fields of its `DonchianChannels`";
};
