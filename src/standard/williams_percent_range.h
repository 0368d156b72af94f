// Williams %R (TA-Lib's WILLR): where the close sits in the window's range.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <tuple>

#include "../description.h"
#include "monotonic_window.h"

namespace tavrel::standard {

// Equivalent to, once `period` bars have come (NaN before):
//     highest, lowest = max(highs of the window), min(lows of the window)
//     0.0 if highest - lowest == 0 else (highest - close) / (highest - lowest) * -100
// NaN while a NaN high or low is in the window.
class WilliamsPercentRange {
public:
    struct Fields {
        double high;
        double low;
        double close;
    };

    static Expected<WilliamsPercentRange> create(std::size_t period) noexcept {
        auto highs = MonotonicWindow<std::greater<double>>::create(period);
        if (!highs) return highs.error();
        auto lows = MonotonicWindow<std::less<double>>::create(period);
        if (!lows) return lows.error();
        return WilliamsPercentRange(std::move(*highs), std::move(*lows));
    }

    double next(const Fields& bar) noexcept {
        highs_.push(bar.high);
        lows_.push(bar.low);
        if (highs_.pushes() < highs_.period() || highs_.has_nan() || lows_.has_nan()) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double highest = highs_.extreme();
        const double range = highest - lows_.extreme();
        if (range == 0.0) return 0.0;
        return (highest - bar.close) / range * -100.0;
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
    WilliamsPercentRange(MonotonicWindow<std::greater<double>> highs,
                         MonotonicWindow<std::less<double>> lows) noexcept
        : highs_(std::move(highs)), lows_(std::move(lows)) {}

    MonotonicWindow<std::greater<double>> highs_;
    MonotonicWindow<std::less<double>> lows_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WilliamsPercentRange>
    : tavrel::Named<"WilliamsPercentRange", "period">, tavrel::Takes<"high", "low", "close"> {};
