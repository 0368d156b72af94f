// Donchian channels: the window's highest high and lowest low (TA-Lib's MAX
// of the highs and MIN of the lows) and their midpoint.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class DonchianChannels {
public:
    using Fields = HighLow;

    // A period the windows refuse comes back as their error, unchanged. This is the way to build
    // the class, since the constructor is private and takes windows already made.
    static Expected<DonchianChannels> create(std::size_t period) noexcept {
        auto bars = HighLowWindows::create(period);
        if (!bars) return bars.error();
        return DonchianChannels(std::move(*bars));
    }

    std::array<double, 3> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // While nothing has been pushed, a bar with a NaN is dropped, so warm-up neither counts
        // towards the period nor sits in the window. After the first push a NaN goes in like a
        // number.
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low)) return {nan, nan, nan};
        bars_.push(bar.high, bar.low);
        if (bars_.pushes() < bars_.period()) return {nan, nan, nan};
        // Each channel tests its own queue, so a NaN high blanks the upper channel and leaves the
        // lower one standing.
        const double upper = bars_.highs.has_nan() ? nan : bars_.highs.extreme();
        const double lower = bars_.lows.has_nan() ? nan : bars_.lows.extreme();
        // With period 3 and (high, low) bars (10, 8), (12, 9), (11, 7), the first two give NaN and
        // the third gives (12, 9.5, 7). A NaN on either side carries into the midpoint through the
        // sum.
        return {upper, (upper + lower) / 2.0, lower};
    }

    void reset() noexcept { bars_.clear(); }

    std::size_t period() const noexcept { return bars_.period(); }
    // The subtraction is unsigned, so it relies on a period of at least 1.
    std::size_t lookback() const noexcept { return bars_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // The template parameter hides the class's own Fields here: it is the visitor of saved fields,
    // not a bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        bars_.state(fields);
    }

private:
    explicit DonchianChannels(HighLowWindows bars) noexcept : bars_(std::move(bars)) {}

    HighLowWindows bars_;
};

}  // namespace tavrel::standard

// The names given follow the order of create's argument and of next's array, so a change of order
// there needs the same change here.
template <>
struct tavrel::Description<tavrel::standard::DonchianChannels>
    : tavrel::Named<"DonchianChannels", "period">,
      tavrel::Takes<"high", "low">,
      tavrel::Gives<"upper", "middle", "lower"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Donchian channels, TA-Lib's DONCHIAN: (upper, middle, lower), the "
        "highest high and lowest low of period bars and their midpoint.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` bars have come (NaN before; lookback
period - 1):
    upper, lower = max(highs), min(lows) of the last period bars
    return upper, (upper + lower) / 2, lower
upper is NaN while a NaN high is in the window, lower while a NaN low is,
and the middle while either is. Bars with a NaN before the first bar are
warm-up. The upper and lower channels are TA-Lib's MAX of the highs and
MIN of the lows.)text";
    static constexpr const char* talib = "DONCHIAN";
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr Request request{
        .name = "donchian",
        .text =
            "Donchian channels: highest high, midpoint and lowest low of period "
            "bars",
        .style = Style::band,
    };
    static constexpr const char* saved =
        R"text(the highs' queue, then the lows' (both have seen the same bars))text";
};
