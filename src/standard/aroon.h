// Chande's Aroon up and down (TA-Lib's AROON), and the class template it
// shares with the Aroon oscillator: a formula of how many bars ago the
// window's highest high and lowest low came.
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

// Its definition is each class's description. Formula::of(since_high,
// since_low, period, 100 / period) gives the result from the bars since the
// highest high and since the lowest low (each NaN while a NaN is in its
// window); Formula::none is the warm-up's result.
template <class Formula>
class AroonLines {
public:
    using Fields = HighLow;

    static Expected<AroonLines> create(std::size_t period) noexcept {
        auto bars = HighLowWindows::create(period, 1);
        if (!bars) return bars.error();
        return AroonLines(std::move(*bars), period);
    }

    auto next(const Fields& bar) noexcept {
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low)) return Formula::none;
        bars_.push(bar.high, bar.low);
        if (bars_.pushes() <= period_) return Formula::none;
        return Formula::of(since(bars_.highs), since(bars_.lows), static_cast<double>(period_),
                           factor_);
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
    AroonLines(HighLowWindows bars, std::size_t period) noexcept
        : bars_(std::move(bars)), period_(period), factor_(100.0 / static_cast<double>(period)) {}

    template <class Window>
    static double since(const Window& window) noexcept {
        if (window.has_nan()) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(window.age());
    }

    HighLowWindows bars_;  // of the last period + 1 bars
    std::size_t period_;
    double factor_;  // 100 / period
};

// The period and the bar counts are whole numbers, so their differences are
// exact.
struct UpAndDown {
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr std::array<double, 2> none{nan, nan};
    static std::array<double, 2> of(double since_high, double since_low, double period,
                                    double factor) noexcept {
        return {factor * (period - since_high), factor * (period - since_low)};
    }
};

using Aroon = AroonLines<UpAndDown>;

}  // namespace tavrel::standard

namespace tavrel {

// What the Aroon lines keep and save.
struct AroonLinesDescription {
    static constexpr bool windowed = true;
    static constexpr const char* saved =
        R"text(the highs' queue, then the lows' (each of length period + 1; both have seen
the same bars))text";
};

}  // namespace tavrel

template <>
struct tavrel::Description<tavrel::standard::Aroon> : tavrel::Named<"Aroon", "period">,
                                                      tavrel::Takes<"high", "low">,
                                                      tavrel::Gives<"up", "down">,
                                                      tavrel::AroonLinesDescription {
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
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr Request request{
        .name = "aroon",
        .text = "Aroon up and down, 0 to 100 (TA-Lib's AROON)",
        .pane = &panes::aroon,
    };
};
