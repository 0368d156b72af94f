// Williams %R (TA-Lib's WILLR): where the close sits in the window's range.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class WilliamsPercentRange {
public:
    using Fields = HighLowClose;

    static Expected<WilliamsPercentRange> create(std::size_t period) noexcept {
        auto bars = HighLowWindows::create(period);
        if (!bars) return bars.error();
        return WilliamsPercentRange(std::move(*bars));
    }

    // Only the high and low enter the windows; the close is used for its own bar and then
    // forgotten. With a highest high of 20, a lowest low of 10 and a close of 18, the result is
    // (20 - 18) / 10 * -100 = -20.
    double next(const Fields& bar) noexcept {
        // A NaN in any of the three fields keeps a leading bar out of the windows, so the period
        // is counted from the first bar of numbers.
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low, bar.close)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        bars_.push(bar.high, bar.low);
        // The count includes the bar just pushed, so the first answer comes on bar number period.
        if (bars_.pushes() < bars_.period() || bars_.has_nan()) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double highest = bars_.highs.extreme();
        const double range = highest - bars_.lows.extreme();
        // A flat window would divide by zero below, so it has a fixed answer, given without
        // looking at the close.
        if (range == 0.0) return 0.0;
        const double position = (highest - bar.close) / range * -100.0;
        // A close of 21 above a highest high of 20, with a range of 10, works out at 10 and is
        // held to 0; a close of 8 works out at -120 and is held to -100. A NaN close fails both
        // comparisons and comes through as NaN, for that bar only.
        return position < -100.0 ? -100.0 : (position > 0.0 ? 0.0 : position);
    }

    void reset() noexcept { bars_.clear(); }

    std::size_t period() const noexcept { return bars_.period(); }
    // One less than the period because the bar that fills the window already gets an answer.
    std::size_t lookback() const noexcept { return bars_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        bars_.state(fields);
    }

private:
    explicit WilliamsPercentRange(HighLowWindows bars) noexcept : bars_(std::move(bars)) {}

    HighLowWindows bars_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WilliamsPercentRange>
    : tavrel::Named<"WilliamsPercentRange", "period">, tavrel::Takes<"high", "low", "close"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Williams %R, TA-Lib's WILLR: where the close sits in the window's "
        "range, -100 to 0.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` bars have come (NaN before):
    highest, lowest = max(highs of the window), min(lows of the window)
    0.0 if highest - lowest == 0 else (highest - close) / (highest - lowest) * -100
    held within -100 to 0, as TA-Lib holds it (a close outside the window's
    range, as a malformed bar or a chain of other indicators gives, would
    carry it outside)
NaN while a NaN high or low is in the window. Bars with a NaN before the
first bar are warm-up.)text";
    static constexpr const char* talib = "WILLR";
    // With 14 the first 13 bars of numbers give NaN.
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr Request request{
        .name = "willr",
        .text = "Williams %R, -100 to 0 (TA-Lib's WILLR)",
        .pane = &panes::williams,
    };
    static constexpr const char* saved =
        R"text(the highs' queue, then the lows' (both have seen the same bars))text";
};
