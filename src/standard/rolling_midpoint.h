// The midpoint of a window's highest and lowest input (TA-Lib's MIDPOINT),
// and of its bars' highest high and lowest low (TA-Lib's MIDPRICE): the
// middle line of Donchian channels, over bars whose high and low are both
// the input for the first.
#pragma once

#include <cstddef>
#include <tuple>

#include "core/bar_fields.h"
#include "core/description.h"
#include "standard/donchian_channels.h"

namespace tavrel::standard {

// Its definition is each class's description, below. Input is a double (one
// input, taken as both the high and the low) or HighLow.
template <class Input>
class ChannelMiddle {
public:
    // The period is checked by DonchianChannels::create() alone, and its error is handed on
    // unchanged, so no object exists around channels that failed to be made.
    static Expected<ChannelMiddle> create(std::size_t period) noexcept {
        auto channels = DonchianChannels::create(period);
        if (!channels) return channels.error();
        return ChannelMiddle(std::move(*channels));
    }

    // The overload of bar() is picked by Input, and element 1 of what the channels return is their
    // middle line. With period 3, the inputs 1, 5, 3 become the bars {1, 1}, {5, 5}, {3, 3}, and
    // the result is (5 + 1) / 2 = 3.
    double next(const Input& input) noexcept { return channels_.next(bar(input))[1]; }

    void reset() noexcept { channels_.reset(); }

    std::size_t period() const noexcept { return channels_.period(); }
    std::size_t lookback() const noexcept { return channels_.lookback(); }

    // One value, for the one argument of create() and the one name "period" in both descriptions:
    // the three have to change together.
    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // This class adds no field of its own, so the saved form is exactly that of the channels,
        // as `saved` says in both descriptions.
        channels_.state(fields);
    }

private:
    explicit ChannelMiddle(DonchianChannels channels) noexcept : channels_(std::move(channels)) {}

    // With high and low both x, the highest high is the window's maximum and the lowest low its
    // minimum. The temporary lives until the end of the full expression in next(), long enough for
    // the call it is passed to.
    static HighLow bar(double x) noexcept { return {x, x}; }
    // Hands back the caller's own bar without a copy, so the reference is good only as long as
    // that bar is.
    static const HighLow& bar(const HighLow& bar) noexcept { return bar; }

    DonchianChannels channels_;
};

using RollingMidpoint = ChannelMiddle<double>;
using RollingMidpointPrice = ChannelMiddle<HighLow>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::RollingMidpoint>
    : tavrel::Named<"RollingMidpoint", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}};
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

template <>
struct tavrel::Description<tavrel::standard::RollingMidpointPrice>
    : tavrel::Named<"RollingMidpointPrice", "period">, tavrel::Takes<"high", "low"> {
    static constexpr bool windowed = true;
    // With 14 bars the lookback is 13: the first thirteen results are NaN and the fourteenth bar
    // gives the first midpoint.
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Rolling midpoint price, TA-Lib's MIDPRICE: halfway between the highest high and the "
        "lowest low of the last period bars.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` bars have come (NaN before; lookback
period - 1):
    (max(highs) + min(lows)) / 2 of the last period bars
the middle line of DonchianChannels. NaN while a NaN high or low is in the
window; infinities are ordered as numbers. Bars with a NaN before the
first bar are warm-up. reset() forgets every bar; the period stays.)text";
    static constexpr const char* talib = "MIDPRICE";
    static constexpr Request request{
        .name = "midprice",
        .text = "midpoint of the highest high and lowest low of period bars (TA-Lib's MIDPRICE)",
    };
    static constexpr const char* saved = "the fields of its `DonchianChannels`";
};
