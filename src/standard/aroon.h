// Chande's Aroon up and down (TA-Lib's AROON).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <tuple>

#include "../description.h"
#include "monotonic_window.h"

namespace tavrel::standard {

// Over the last period + 1 bars (NaN before; lookback `period`):
//     up = (100 / period) * (period - bars since the highest high)
//     down = (100 / period) * (period - bars since the lowest low)
// Of equal highs (lows) the newest counts. A result is NaN while a NaN high
// (low) is in its window.
class Aroon {
public:
    struct Fields {
        double high;
        double low;
    };

    static Expected<Aroon> create(std::size_t period) noexcept {
        auto highs = MonotonicWindow<std::greater<double>>::create(period, 1);
        if (!highs) return highs.error();
        auto lows = MonotonicWindow<std::less<double>>::create(period, 1);
        if (!lows) return lows.error();
        return Aroon(std::move(*highs), std::move(*lows), period);
    }

    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        highs_.push(bar.high);
        lows_.push(bar.low);
        if (highs_.pushes() <= period_) return {nan, nan};
        return {score(highs_), score(lows_)};
    }

    void reset() noexcept {
        highs_.clear();
        lows_.clear();
    }

    std::size_t period() const noexcept { return period_; }
    std::size_t lookback() const noexcept { return period_; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    // Both windows take every bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        highs_.state(fields);
        lows_.state(fields);
        fields.require(highs_.pushes() == lows_.pushes(), "the windows disagree on the bars seen");
    }

private:
    Aroon(MonotonicWindow<std::greater<double>> highs, MonotonicWindow<std::less<double>> lows,
          std::size_t period) noexcept
        : highs_(std::move(highs)),
          lows_(std::move(lows)),
          period_(period),
          factor_(100.0 / static_cast<double>(period)) {}

    template <class Window>
    double score(const Window& window) const noexcept {
        if (window.has_nan()) return std::numeric_limits<double>::quiet_NaN();
        return factor_ * static_cast<double>(period_ - window.age());
    }

    MonotonicWindow<std::greater<double>> highs_;
    MonotonicWindow<std::less<double>> lows_;
    std::size_t period_;
    double factor_;  // 100 / period
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::Aroon> : tavrel::Named<"Aroon", "period">,
                                                      tavrel::Takes<"high", "low">,
                                                      tavrel::Gives<"up", "down"> {};
