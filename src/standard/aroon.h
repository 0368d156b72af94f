// Chande's Aroon up and down (TA-Lib's AROON).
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
class Aroon {
public:
    using Fields = HighLow;

    static Expected<Aroon> create(std::size_t period) noexcept {
        auto bars = HighLowWindows::create(period, 1);
        if (!bars) return bars.error();
        return Aroon(std::move(*bars), period);
    }

    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low)) return {nan, nan};
        bars_.push(bar.high, bar.low);
        if (bars_.pushes() <= period_) return {nan, nan};
        return {score(bars_.highs), score(bars_.lows)};
    }

    void reset() noexcept { bars_.clear(); }

    std::size_t period() const noexcept { return period_; }
    std::size_t lookback() const noexcept { return period_; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        bars_.state(fields);
    }

private:
    Aroon(HighLowWindows bars, std::size_t period) noexcept
        : bars_(std::move(bars)), period_(period), factor_(100.0 / static_cast<double>(period)) {}

    template <class Window>
    double score(const Window& window) const noexcept {
        if (window.has_nan()) return std::numeric_limits<double>::quiet_NaN();
        return factor_ * static_cast<double>(period_ - window.age());
    }

    HighLowWindows bars_;  // of the last period + 1 bars
    std::size_t period_;
    double factor_;  // 100 / period
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::Aroon>
    : tavrel::Named<"Aroon", "period">, tavrel::Takes<"high", "low">, tavrel::Gives<"up", "down"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Aroon up and down, TA-Lib's AROON: how recent the highest high and "
        "lowest low of period + 1 bars are, 0 to 100.";
    static constexpr const char* definition =
        R"text(Over the last period + 1 bars (NaN before; lookback `period`):
    up = (100 / period) * (period - bars since the highest high)
    down = (100 / period) * (period - bars since the lowest low)
Of equal highs (lows) the newest counts. A result is NaN while a NaN high
(low) is in its window. Bars with a NaN before the first bar are warm-up
(leading_nan.h).)text";
    static constexpr const char* talib = "AROON";
    static constexpr Request request{
        .name = "aroon",
        .text = "Aroon up and down, 0 to 100 (TA-Lib's AROON)",
        .pane = &panes::aroon,
    };
    static constexpr const char* saved =
        R"text(the highs' queue, then the lows' (each of length period + 1; both have seen
the same bars))text";
};
