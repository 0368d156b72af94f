// MACD line, signal line and histogram from three exponential averages.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "indicators/exponential_moving_average.h"

namespace tavrel::indicators {

// Equivalent to:
//     macd = ema_short(x) - ema_long(x)
//     signal = ema_signal(macd)
//     return macd, signal, macd - signal
// The periods are independent: swapping long and short negates every output.
class MovingAverageConvergenceDivergence {
public:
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

    std::array<double, 3> next(double x) noexcept {
        const double l = long_average_.next(x);
        const double s = short_average_.next(x);
        const double m = s - l;
        const double g = signal_average_.next(m);
        return {m, g, m - g};
    }

    void reset() noexcept {
        long_average_.reset();
        short_average_.reset();
        signal_average_.reset();
    }

    auto parameters() const noexcept {
        return std::tuple{long_average_.period(), short_average_.period(),
                          signal_average_.period()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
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
      tavrel::Gives<"macd", "signal", "histogram"> {};
