// The slow stochastic oscillator (TA-Lib's STOCH with simple averages).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "blocks/stochastic_k.h"
#include "blocks/trailing_mean.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class StochasticOscillator {
public:
    using Fields = HighLowClose;

    // Builds the windows, then the mean for %K, then the mean for %D, and returns the error of the
    // first that fails.
    static Expected<StochasticOscillator> create(std::size_t k_period, std::size_t k_smoothing,
                                                 std::size_t d_period) noexcept {
        auto bars = HighLowWindows::create(k_period);
        if (!bars) return bars.error();
        auto k = TrailingMean::create(k_smoothing);
        if (!k) return k.error();
        auto d = TrailingMean::create(d_period);
        if (!d) return d.error();
        return StochasticOscillator(std::move(*bars), std::move(*k), std::move(*d));
    }

    // The raw %K of a bar goes through k_ to become the slow %K, and that goes through d_ to
    // become %D. Nothing is given out until both means are full, so k is held back even on bars
    // where it is already known.
    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A count of zero pushes means no bar has been accepted yet. After the first, a bar with a
        // NaN enters the windows like any other.
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low, bar.close)) return {nan, nan};
        bars_.push(bar.high, bar.low);
        if (bars_.pushes() < bars_.period()) return {nan, nan};
        const double k = k_.next(stochastic_k(bars_, bar.close));
        // The mean of a partly filled window is dropped here and does not reach d_, so %D averages
        // only full means of %K.
        if (!k_.full()) return {nan, nan};
        const double d = d_.next(k);
        if (!d_.full()) return {nan, nan};
        return {k, d};
    }

    // The windows and both means are emptied together, since state() derives the means' counts
    // from the number of bars pushed.
    void reset() noexcept {
        bars_.clear();
        k_.reset();
        d_.reset();
    }

    // The defaults 5, 3 and 3 give 4 + 2 + 2 = 8, so the ninth bar has the first results.
    std::size_t lookback() const noexcept {
        return (bars_.period() - 1) + (k_.period() - 1) + (d_.period() - 1);
    }

    auto parameters() const noexcept {
        return std::tuple{bars_.period(), k_.period(), d_.period()};
    }
    // %K's mean takes one value a bar once the windows are full, and %D's one
    // a bar once %K's is full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        bars_.state(fields);
        k_.state(fields);
        d_.state(fields);
        // Bars that pass before the windows are full. The comparison on the next line comes before
        // the subtraction because the counts are unsigned and would wrap.
        const std::uint64_t filled = bars_.period() - 1;
        const std::uint64_t k_pushes = bars_.pushes() > filled ? bars_.pushes() - filled : 0;
        // A mean holds at most its period of values, hence the minimum. With periods 5, 3 and 3,
        // six bars mean two pushes into k_ and a count of 2; eight bars mean four pushes and a
        // count of 3.
        fields.require(k_.count() == std::min<std::uint64_t>(k_pushes, k_.period()),
                       "%K's mean disagrees with the bars seen");
        // The same step one stage on: the first k_.period() - 1 pushes yield no full mean. After
        // those eight bars, four pushes into k_ make two into d_.
        const std::uint64_t d_pushes =
            k_pushes > k_.period() - 1 ? k_pushes - (k_.period() - 1) : 0;
        fields.require(d_.count() == std::min<std::uint64_t>(d_pushes, d_.period()),
                       "%D's mean disagrees with the bars seen");
    }

private:
    StochasticOscillator(HighLowWindows bars, TrailingMean k, TrailingMean d) noexcept
        : bars_(std::move(bars)), k_(std::move(k)), d_(std::move(d)) {}

    HighLowWindows bars_;
    TrailingMean k_;
    TrailingMean d_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::StochasticOscillator>
    : tavrel::Named<"StochasticOscillator", "k_period", "k_smoothing", "d_period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"k", "d"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "The slow stochastic oscillator, TA-Lib's STOCH with simple averages: "
        "(k, d), 0 to 100.";
    static constexpr const char* definition = R"text(Equivalent to:
    highest, lowest = max(highs), min(lows) of the last k_period bars
    fast_k = 0.0 if highest - lowest == 0
             else (close - lowest) / (highest - lowest) * 100
    k = mean of the last k_smoothing fast_k  
    d = mean of the last d_period k
Both results are NaN until d has its first value: lookback
(k_period - 1) + (k_smoothing - 1) + (d_period - 1). fast_k is NaN while a
NaN high or low is in its window; a non-finite fast_k or k reaches the
results only while it is inside the averages' windows. Bars with a NaN
before the first bar are warm-up.)text";
    static constexpr const char* talib = "STOCH";
    // In the order of create()'s parameters: the window, the smoothing of %K, the period of %D.
    static constexpr std::tuple defaults{std::size_t{5}, std::size_t{3}, std::size_t{3}};
    static constexpr Request request{
        .name = "stoch",
        .text =
            "slow stochastic %K and %D, 0 to 100 (TA-Lib's STOCH with simple "
            "averages)",
        .pane = &panes::stochastic,
    };
    static constexpr const char* saved =
        R"text(the highs' queue, the lows' queue, then the %K mean's and the %D mean's
fields (each holds as many values as the bars seen allow))text";
};
