// MACD line, signal line and histogram from three exponential averages.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "indicators/exponential_moving_average.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class MovingAverageConvergenceDivergence {
public:
    // The periods are checked one by one, and the first zero ends the call with that average's
    // error. Nothing compares long with short, so a long period below the short one is accepted.
    static Expected<MovingAverageConvergenceDivergence> create(std::size_t long_period,
                                                               std::size_t short_period,
                                                               std::size_t signal_period) noexcept {
        auto long_average = ExponentialMovingAverage::create(long_period);
        if (!long_average) return long_average.error();
        auto short_average = ExponentialMovingAverage::create(short_period);
        if (!short_average) return short_average.error();
        auto signal_average = ExponentialMovingAverage::create(signal_period);
        if (!signal_average) return signal_average.error();
        return MovingAverageConvergenceDivergence(*long_average, *short_average, *signal_average);
    }

    // Both price averages take the same input, and the signal average takes their difference
    // within the same call, so the three results belong to one observation. A finite first input
    // seeds both averages alike and gives (0, 0, 0). With periods 3, 1 and 3 the alphas are 0.5, 1
    // and 0.5, so inputs 10 and then 14 give l = 12, s = 14, m = 2 and g = 1, returned as (2, 1,
    // 1).
    std::array<double, 3> next(double x) noexcept {
        const double l = long_average_.next(x);
        const double s = short_average_.next(x);
        const double m = s - l;
        const double g = signal_average_.next(m);
        return {m, g, m - g};
    }

    // All three restart together. If the signal average kept its value, old differences would
    // weigh on the new series.
    void reset() noexcept {
        long_average_.reset();
        short_average_.reset();
        signal_average_.reset();
    }

    // The inputs before the long average counts as warm (as a window of its
    // period would be full) and the signal line has averaged period more.
    std::size_t lookback() const noexcept {
        // The sum of (long - 1) and (signal - 1): periods 26, 12 and 9 give 26 + 9 - 2 = 33. Each
        // period is at least 1, as create() ensures, so two can be taken off.
        return long_average_.period() + signal_average_.period() - 2;
    }
    auto parameters() const noexcept {
        return std::tuple{long_average_.period(), short_average_.period(),
                          signal_average_.period()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The saved form has the fields in this order, and since the three averages write the same
        // kinds of fields, a swap would be hard to notice.
        long_average_.state(fields);
        short_average_.state(fields);
        signal_average_.state(fields);
    }

private:
    MovingAverageConvergenceDivergence(ExponentialMovingAverage long_average,
                                       ExponentialMovingAverage short_average,
                                       ExponentialMovingAverage signal_average) noexcept
        : long_average_(long_average),
          short_average_(short_average),
          signal_average_(signal_average) {}

    ExponentialMovingAverage long_average_;
    ExponentialMovingAverage short_average_;
    ExponentialMovingAverage signal_average_;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::MovingAverageConvergenceDivergence>
    : tavrel::Named<"MovingAverageConvergenceDivergence", "long_period", "short_period",
                    "signal_period">,
      tavrel::Gives<"macd", "signal", "histogram"> {
    static constexpr const char* summary =
        "Moving average convergence/divergence: (macd, signal, histogram) of "
        "averages seeded with the first input, long period first.";
    static constexpr const char* definition = R"text(Equivalent to:
    macd = ema_short(x) - ema_long(x)
    signal = ema_signal(macd)
    return macd, signal, macd - signal
The periods are independent: swapping long and short negates every output.)text";
    // Requests name the fast period first while create() takes the long one first, so `order`
    // exchanges the first two. The defaults are in request order: 12, 26, 9 becomes create(26, 12,
    // 9).
    static constexpr Request request{
        .name = "macd-first",
        .text =
            "MACD line, signal line and histogram of averages seeded with the first "
            "price; fast period first, e.g. macd-first:12,26,9",
        .pane = &panes::macd,
        .style = Style::histogram,
        .periods = {"fast", "slow", "signal"},
        .order = {1, 0, 2, 3},
        .defaults = {12, 26, 9},
    };
    static constexpr const char* saved =
        R"text(the fields of the long, the short and the signal `ExponentialMovingAverage`)text";
};
