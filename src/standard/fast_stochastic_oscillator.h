// The fast stochastic oscillator (TA-Lib's STOCHF with a simple average).
#pragma once

#include <array>
#include <cstddef>
#include <tuple>

#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/stochastic_oscillator.h"

namespace tavrel::standard {

// The slow oscillator whose %K is not smoothed: a k_smoothing of 1 leaves
// each fast_k as it is. Its definition is its description's, below.
class FastStochasticOscillator {
public:
    using Fields = HighLowClose;

    // The fixed 1 is what makes this the fast form, as a mean over one value is that value. Both
    // periods are checked by the slow oscillator, whose error is passed on.
    static Expected<FastStochasticOscillator> create(std::size_t k_period,
                                                     std::size_t d_period) noexcept {
        auto slow = StochasticOscillator::create(k_period, 1, d_period);
        if (!slow) return slow.error();
        return FastStochasticOscillator(std::move(*slow));
    }

    // The pair is handed on untouched, so warm-up, NaN handling and the order (k, d) are the slow
    // oscillator's, and a change there shows here too.
    std::array<double, 2> next(const Fields& bar) noexcept { return slow_.next(bar); }

    void reset() noexcept { slow_.reset(); }

    // For periods 5 and 3 this is 4 + 2 = 6 bars, as the smoothing of 1 adds none.
    std::size_t lookback() const noexcept { return slow_.lookback(); }

    // The middle value is the fixed smoothing. It is left out so that the tuple matches create's
    // two arguments.
    auto parameters() const noexcept {
        const auto [k_period, k_smoothing, d_period] = slow_.parameters();
        return std::tuple{k_period, d_period};
    }
    // The saved fields are the slow oscillator's own, including the mean over one value, so the
    // layout depends on that class.
    template <class Fields>
    void state(Fields& fields) noexcept {
        slow_.state(fields);
    }

private:
    explicit FastStochasticOscillator(StochasticOscillator slow) noexcept
        : slow_(std::move(slow)) {}

    // Holds all the state. Its smoothing must stay 1, which create sees to.
    StochasticOscillator slow_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::FastStochasticOscillator>
    : tavrel::Named<"FastStochasticOscillator", "k_period", "d_period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"k", "d"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{5}, std::size_t{3}};
    static constexpr const char* summary =
        "The fast stochastic oscillator, TA-Lib's STOCHF with a simple average: "
        "(k, d), 0 to 100.";
    // If the last 5 bars reach from 10 to 20 and the close is 17, k is (17 - 10) / (20 - 10) * 100
    // = 70. With 80 and 60 as the two k before it, d is (80 + 60 + 70) / 3 = 70. A flat window
    // takes the 0.0 branch, which avoids 0 / 0.
    static constexpr const char* definition = R"text(Equivalent to:
    highest, lowest = max(highs), min(lows) of the last k_period bars
    k = 0.0 if highest - lowest == 0
        else (close - lowest) / (highest - lowest) * 100
    d = mean of the last d_period k
which is StochasticOscillator(k_period, 1, d_period): its %K unsmoothed.
Both results are NaN until d has its first value, as TA-Lib's: lookback
(k_period - 1) + (d_period - 1). k is NaN while a NaN high or low is in
its window; a non-finite k reaches d only while it is inside d's window.
Bars with a NaN before the first bar are warm-up. reset() forgets every
bar; the periods stay.)text";
    static constexpr const char* talib = "STOCHF";
    static constexpr Request request{
        .name = "stochf",
        .text = "fast stochastic %K and %D, 0 to 100 (TA-Lib's STOCHF with a simple average)",
        .pane = &panes::stochastic,
    };
    static constexpr const char* saved =
        R"text(StochasticOscillator's fields for a k_smoothing of 1: the highs' queue,
the lows' queue, a %K mean of one value and the %D mean)text";
};
