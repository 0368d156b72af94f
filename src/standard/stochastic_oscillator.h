// The slow stochastic oscillator (TA-Lib's STOCH with simple averages).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>

#include "../description.h"
#include "monotonic_window.h"
#include "trailing_mean.h"

namespace tavrel::standard {

// Equivalent to:
//     highest, lowest = max(highs), min(lows) of the last k_period bars
//     fast_k = 0.0 if highest - lowest == 0
//              else (close - lowest) / (highest - lowest) * 100
//     k = mean of the last k_smoothing fast_k   (trailing_mean.h)
//     d = mean of the last d_period k
// Both results are NaN until d has its first value: lookback
// (k_period - 1) + (k_smoothing - 1) + (d_period - 1). fast_k is NaN while a
// NaN high or low is in its window; a non-finite fast_k or k reaches the
// results only while it is inside the averages' windows.
class StochasticOscillator {
public:
    struct Fields {
        double high;
        double low;
        double close;
    };

    static Expected<StochasticOscillator> create(std::size_t k_period, std::size_t k_smoothing,
                                                 std::size_t d_period) noexcept {
        auto highs = MonotonicWindow<std::greater<double>>::create(k_period);
        if (!highs) return highs.error();
        auto lows = MonotonicWindow<std::less<double>>::create(k_period);
        if (!lows) return lows.error();
        auto k = TrailingMean::create(k_smoothing);
        if (!k) return k.error();
        auto d = TrailingMean::create(d_period);
        if (!d) return d.error();
        return StochasticOscillator(std::move(*highs), std::move(*lows), std::move(*k),
                                    std::move(*d));
    }

    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        highs_.push(bar.high);
        lows_.push(bar.low);
        if (highs_.pushes() < highs_.period()) return {nan, nan};
        double fast_k = nan;
        if (!highs_.has_nan() && !lows_.has_nan()) {
            const double lowest = lows_.extreme();
            const double range = highs_.extreme() - lowest;
            fast_k = range == 0.0 ? 0.0 : (bar.close - lowest) / range * 100.0;
        }
        const double k = k_.next(fast_k);
        if (!k_.full()) return {nan, nan};
        const double d = d_.next(k);
        if (!d_.full()) return {nan, nan};
        return {k, d};
    }

    void reset() noexcept {
        highs_.clear();
        lows_.clear();
        k_.reset();
        d_.reset();
    }

    std::size_t lookback() const noexcept {
        return (highs_.period() - 1) + (k_.period() - 1) + (d_.period() - 1);
    }

    auto parameters() const noexcept {
        return std::tuple{highs_.period(), k_.period(), d_.period()};
    }
    // Both windows take every bar; %K's mean takes one value a bar once they
    // are full, and %D's one a bar once %K's is full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        highs_.state(fields);
        lows_.state(fields);
        k_.state(fields);
        d_.state(fields);
        fields.require(highs_.pushes() == lows_.pushes(), "the windows disagree on the bars seen");
        const std::uint64_t filled = highs_.period() - 1;
        const std::uint64_t k_pushes = highs_.pushes() > filled ? highs_.pushes() - filled : 0;
        fields.require(k_.count() == std::min<std::uint64_t>(k_pushes, k_.period()),
                       "%K's mean disagrees with the bars seen");
        const std::uint64_t d_pushes =
            k_pushes > k_.period() - 1 ? k_pushes - (k_.period() - 1) : 0;
        fields.require(d_.count() == std::min<std::uint64_t>(d_pushes, d_.period()),
                       "%D's mean disagrees with the bars seen");
    }

private:
    StochasticOscillator(MonotonicWindow<std::greater<double>> highs,
                         MonotonicWindow<std::less<double>> lows, TrailingMean k,
                         TrailingMean d) noexcept
        : highs_(std::move(highs)), lows_(std::move(lows)), k_(std::move(k)), d_(std::move(d)) {}

    MonotonicWindow<std::greater<double>> highs_;
    MonotonicWindow<std::less<double>> lows_;
    TrailingMean k_;
    TrailingMean d_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::StochasticOscillator>
    : tavrel::Named<"StochasticOscillator", "k_period", "k_smoothing", "d_period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"k", "d"> {};
