// The stochastic RSI (TA-Lib's STOCHRSI): the fast stochastic of Wilder's RSI,
// its %D a moving average of TA-Lib's type number (moving_average.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/average_type.h"
#include "core/description.h"
#include "standard/moving_average.h"
#include "standard/wilder_relative_strength_index.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class StochasticRelativeStrengthIndex {
public:
    // Each part checks its own period, and the sum of their lookbacks is checked last, once all
    // three exist to be asked.
    static Expected<StochasticRelativeStrengthIndex> create(std::size_t period,
                                                            std::size_t k_period,
                                                            std::size_t d_period,
                                                            AverageType d_type) noexcept {
        auto rsi = WilderRelativeStrengthIndex::create(period);
        if (!rsi) return rsi.error();
        auto window = HighLowWindows::create(k_period);
        if (!window) return window.error();
        auto d = MovingAverage::create(d_period, d_type);
        if (!d) return d.error();
        const std::size_t most = std::numeric_limits<std::size_t>::max();
        // The limit is compared by subtraction, so no sum can wrap before it is tested. The second
        // line adds the first two terms only after the first line has shown that they fit, which
        // makes the order of the tests matter.
        if ((*rsi).lookback() > most - (k_period - 1) ||
            (*rsi).lookback() + (k_period - 1) > most - (*d).lookback()) {
            return Error::capacity_overflow;
        }
        return StochasticRelativeStrengthIndex(std::move(*rsi), std::move(*window), std::move(*d));
    }

    // An input becomes an RSI value, the RSI enters the window, its place in the window's range is
    // fast_k, and d_ averages that. Each stage begins only when the one before it has a first real
    // value.
    std::array<double, 2> next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Leading NaNs are dropped before they reach the RSI, where one would stay. The count is
        // still zero only until the first number, as that number raises it.
        if (seen_ == 0 && any_nan(x)) return {nan, nan};
        const double rsi = rsi_.next(x);
        // With an RSI lookback of 14, the first 14 inputs are counted and end here, and the 15th
        // gives the first RSI to enter the window. The count then stops at the lookback, so it
        // cannot overflow however long the series is.
        if (seen_ < rsi_.lookback()) {
            ++seen_;
            return {nan, nan};
        }
        // One value serves as both high and low, so the highs' queue yields the largest RSI in the
        // window and the lows' queue the smallest.
        window_.push(rsi, rsi);
        if (window_.pushes() < window_.period()) return {nan, nan};
        double fast_k = nan;
        if (!window_.has_nan()) {
            const double lowest = window_.lows.extreme();
            const double range = window_.highs.extreme() - lowest;
            // An unchanged RSI leaves a range of zero, answered with 0.0 rather than 0 / 0. For a
            // window of 40, 55, 50, 60 and 45, the lowest is 40 and the range 20, so the last
            // value gives 5 / 20 * 100 = 25.
            fast_k = range == 0.0 ? 0.0 : (rsi - lowest) / range * 100.0;
        }
        // Called before the warm-up test below, since the average needs each %K from the first one
        // on to reach its own first value.
        const double fast_d = d_.next(fast_k);
        // %K's values so far, the first when the window filled.
        const std::uint64_t ks = window_.pushes() - (window_.period() - 1);
        // With k_period 5 and an average whose lookback is 2, the 5th and 6th pushes give ks of 1
        // and 2 and end here; the 7th gives 3 and passes. The subtraction above cannot wrap, as
        // the window is full by then.
        if (ks <= d_.lookback()) return {nan, nan};
        return {fast_k, fast_d};
    }

    void reset() noexcept {
        seen_ = 0;
        rsi_.reset();
        window_.clear();
        d_.reset();
    }

    // create() has checked that this sum fits. At the defaults it is 14 + 4 + 2 = 20.
    std::size_t lookback() const noexcept {
        return rsi_.lookback() + (window_.period() - 1) + d_.lookback();
    }

    auto parameters() const noexcept {
        return std::tuple{rsi_.period(), window_.period(), d_.period(), d_.type()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, rsi_.lookback());
        rsi_.state(fields);
        window_.state(fields);
        d_.state(fields);
        // next() returns before the push while the count is below the RSI's lookback, so a window
        // with values in it implies a complete count.
        fields.require(seen_ == rsi_.lookback() || window_.pushes() == 0,
                       "RSI values in the window before the RSI's first");
    }

private:
    StochasticRelativeStrengthIndex(WilderRelativeStrengthIndex rsi, HighLowWindows window,
                                    MovingAverage d) noexcept
        : rsi_(std::move(rsi)), window_(std::move(window)), d_(std::move(d)) {}

    WilderRelativeStrengthIndex rsi_;
    HighLowWindows window_;  // the RSI as both high and low
    MovingAverage d_;
    std::size_t seen_ = 0;  // inputs counted, up to the RSI's lookback
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::StochasticRelativeStrengthIndex>
    : tavrel::Named<"StochasticRelativeStrengthIndex", "period", "k_period", "d_period", "d_type">,
      tavrel::Gives<"k", "d"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Stochastic RSI, TA-Lib's STOCHRSI: the fast stochastic (k, d) of Wilder's RSI, "
        "0 to 100.";
    static constexpr const char* definition =
        R"text(rsi = WilderRelativeStrengthIndex(period) of the inputs, from its first
value on; over the last k_period of them
    highest, lowest = max(rsi window), min(rsi window)
    k = 0.0 if highest - lowest == 0
        else (rsi - lowest) / (highest - lowest) * 100
    d = MovingAverage(d_period, d_type) of k
Both are NaN until d has its first value: lookback
period + (k_period - 1) + the d average's lookback (20 at the defaults,
as TA-Lib's STOCHF of the RSI). k is NaN while a NaN RSI is in its window.
NaN inputs before the first number are warm-up; after it a NaN stays in
the RSI, as WilderRelativeStrengthIndex says. reset forgets all but the
parameters.)text";
    static constexpr const char* talib = "STOCHRSI";
    static constexpr Request request{
        .name = "stochrsi",
        .text = "stochastic RSI: fast %K and %D of the RSI, 0 to 100 (TA-Lib's STOCHRSI)",
        .pane = &panes::stochastic,
    };
    static constexpr std::tuple defaults{std::size_t{14}, std::size_t{5}, std::size_t{3},
                                         AverageType::simple};
    static constexpr const char* saved =
        R"text(inputs counted (at most the RSI's lookback), the RSI's fields, the window's
queues of the highest and lowest RSI, then the d average's fields as
MovingAverage saves them)text";
};
