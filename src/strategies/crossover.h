// A crossover strategy over two embedded moving-average cores.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "core/description.h"
#include "core/error.h"
#include "core/signal.h"
#include "indicators/exponential_moving_average.h"
#include "indicators/simple_moving_average.h"

namespace tavrel::strategies {

// The relation of a short and a long average: BUY while the short one is
// above, SELL while it is below, HOLD when they are equal or when either is
// NaN (both comparisons are then false).
constexpr Signal crossover_signal(double short_average, double long_average) noexcept {
    const double difference = short_average - long_average;
    if (difference > 0) return Signal::buy;
    if (difference < 0) return Signal::sell;
    return Signal::hold;
}

// Feeds every observation to a short and then a long average and reports
// their current relation (crossover_signal()). Both crossover strategies are this
// template over their average; only the average, and so the name, differs.
template <Text Name, class Average>
class Crossover {
public:
    static Expected<Crossover> create(std::size_t short_period, std::size_t long_period) noexcept {
        if (short_period >= long_period) return Error::short_period_not_less;
        auto short_average = Average::create(short_period);
        if (!short_average) return short_average.error();
        auto long_average = Average::create(long_period);
        if (!long_average) return long_average.error();
        return Crossover(std::move(*short_average), std::move(*long_average));
    }

    Signal next(double x) noexcept {
        const double s = short_average_.next(x);
        const double l = long_average_.next(x);
        return crossover_signal(s, l);
    }

    void reset() noexcept {
        short_average_.reset();
        long_average_.reset();
    }

    // The inputs before the long average counts as warm.
    std::size_t lookback() const noexcept { return long_average_.lookback(); }
    auto parameters() const noexcept {
        return std::tuple{short_average_.period(), long_average_.period()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        short_average_.state(fields);
        long_average_.state(fields);
    }

private:
    Crossover(Average short_average, Average long_average) noexcept
        : short_average_(std::move(short_average)), long_average_(std::move(long_average)) {}

    Average short_average_;
    Average long_average_;
};

using ExponentialMovingAverageCrossover =
    Crossover<"ExponentialMovingAverageCrossover", indicators::ExponentialMovingAverage>;
using SimpleMovingAverageCrossover =
    Crossover<"SimpleMovingAverageCrossover", indicators::SimpleMovingAverage>;

}  // namespace tavrel::strategies

namespace tavrel {

// Both crossovers are defined alike, only their averages differ.
template <Text Name, class Average>
struct CrossoverDescription : Named<Name, "short_period", "long_period"> {
    static constexpr const char* definition =
        R"text(Feeds every input to the short average, then to the long one, and
returns their relation: BUY while the short average is above the long one
(short - long > 0), SELL while it is below, HOLD when they are equal or
either is NaN (both comparisons are then false). short_period must be less
than long_period.)text";
};

template <>
struct Description<strategies::SimpleMovingAverageCrossover>
    : CrossoverDescription<"SimpleMovingAverageCrossover", indicators::SimpleMovingAverage> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Simple moving average crossover: BUY while the short average is above the long "
        "one, SELL while below, else HOLD.";
    static constexpr Request request{
        .name = "sma-crossover",
        .text = "simple moving average crossover",
        .periods = {"short", "long"},
    };
    static constexpr const char* saved =
        R"text(the fields of the short, then the long `SimpleMovingAverage`)text";
};

template <>
struct Description<strategies::ExponentialMovingAverageCrossover>
    : CrossoverDescription<"ExponentialMovingAverageCrossover",
                           indicators::ExponentialMovingAverage> {
    static constexpr const char* summary =
        "Exponential moving average crossover: BUY while the short average is above the "
        "long one, SELL while below, else HOLD.";
    static constexpr Request request{
        .name = "ema-crossover",
        .text = "exponential moving average crossover",
        .periods = {"short", "long"},
    };
    static constexpr const char* saved =
        R"text(the fields of the short, then the long `ExponentialMovingAverage`)text";
};

}  // namespace tavrel
