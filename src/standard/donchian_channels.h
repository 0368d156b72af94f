// Donchian channels: the window's highest high and lowest low (TA-Lib's MAX
// of the highs and MIN of the lows) and their midpoint.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <tuple>

#include "../description.h"
#include "monotonic_window.h"

namespace tavrel::standard {

// Equivalent to, once `period` bars have come (NaN before; lookback
// period - 1):
//     upper, lower = max(highs), min(lows) of the last period bars
//     return upper, (upper + lower) / 2, lower
// upper is NaN while a NaN high is in the window, lower while a NaN low is,
// and the middle while either is.
class DonchianChannels {
public:
    struct Fields {
        double high;
        double low;
    };

    static Expected<DonchianChannels> create(std::size_t period) noexcept {
        auto highs = MonotonicWindow<std::greater<double>>::create(period);
        if (!highs) return highs.error();
        auto lows = MonotonicWindow<std::less<double>>::create(period);
        if (!lows) return lows.error();
        return DonchianChannels(std::move(*highs), std::move(*lows));
    }

    std::array<double, 3> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        highs_.push(bar.high);
        lows_.push(bar.low);
        if (highs_.pushes() < highs_.period()) return {nan, nan, nan};
        const double upper = highs_.has_nan() ? nan : highs_.extreme();
        const double lower = lows_.has_nan() ? nan : lows_.extreme();
        return {upper, (upper + lower) / 2.0, lower};
    }

    void reset() noexcept {
        highs_.clear();
        lows_.clear();
    }

    std::size_t period() const noexcept { return highs_.period(); }
    std::size_t lookback() const noexcept { return highs_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // Both windows take every bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        highs_.state(fields);
        lows_.state(fields);
        fields.require(highs_.pushes() == lows_.pushes(), "the windows disagree on the bars seen");
    }

private:
    DonchianChannels(MonotonicWindow<std::greater<double>> highs,
                     MonotonicWindow<std::less<double>> lows) noexcept
        : highs_(std::move(highs)), lows_(std::move(lows)) {}

    MonotonicWindow<std::greater<double>> highs_;
    MonotonicWindow<std::less<double>> lows_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::DonchianChannels>
    : tavrel::Named<"DonchianChannels", "period">,
      tavrel::Takes<"high", "low">,
      tavrel::Gives<"upper", "middle", "lower"> {};
