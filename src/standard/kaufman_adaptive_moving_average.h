// Kaufman's adaptive moving average (TA-Lib's KAMA): an exponential average
// whose smoothing follows the efficiency of the window's movement.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/pair_sum.h"
#include "blocks/summed_window.h"
#include "core/description.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class KaufmanAdaptiveMovingAverage {
public:
    static Expected<KaufmanAdaptiveMovingAverage> create(std::size_t period) noexcept {
        auto inputs = Ring::allocate(period, 0.0);
        if (!inputs) return inputs.error();
        auto moves = SummedWindow::create(period);
        if (!moves) return moves.error();
        return KaufmanAdaptiveMovingAverage(std::move(*inputs), std::move(*moves));
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (inputs_.length() == 1) return x;  // TA-Lib's period 1: no smoothing
        if (inputs_.count() == 0) {
            if (!any_nan(x)) inputs_.push(x);
            return nan;
        }
        const bool seeded = inputs_.full();
        const double move = std::fabs(x - newest_input());
        const double earlier = inputs_.push(x);
        if (!seeded) {
            moves_.push(move);
            average_ = x;  // the seed, once the period-th input has come
            return nan;
        }
        const SummedWindow::Pushed pushed = moves_.push(move);
        if (pushed.rebuild) {
            rebuild();
        } else {
            volatility_.add(move, 0.0);
            volatility_.add(-pushed.old, 0.0);
        }
        const double volatility = moves_.finite() ? volatility_.value() : moves_.nonfinite_sum();
        const double change = std::fabs(x - earlier);
        const double efficiency = volatility <= change ? 1.0 : change / volatility;
        double smoothing = efficiency * (fastest - slowest) + slowest;
        smoothing = smoothing * smoothing;
        average_ = average_ + smoothing * (x - average_);
        return average_;
    }

    void reset() noexcept {
        inputs_.clear(0.0);
        moves_.clear();
        volatility_ = PairSum{};
        average_ = 0.0;
    }

    std::size_t period() const noexcept { return inputs_.length(); }
    std::size_t lookback() const noexcept { return period() == 1 ? 0 : period(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // Each input after the first adds a move: the moves trail the inputs by one
    // until both windows are full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(inputs_);
        moves_.state(fields);
        volatility_.state(fields);
        fields.number(average_);
        const std::size_t held = inputs_.count();
        fields.require(moves_.count() + 1 == held || (held == 0 && moves_.count() == 0) ||
                           (inputs_.full() && moves_.full()),
                       "moves out of step with the inputs");
    }

private:
    // The smoothing constants of Kaufman's fastest and slowest averages, of
    // periods 2 and 30.
    static constexpr double fastest = 2.0 / 3.0;
    static constexpr double slowest = 2.0 / 31.0;

    KaufmanAdaptiveMovingAverage(Ring inputs, SummedWindow moves) noexcept
        : inputs_(std::move(inputs)), moves_(std::move(moves)) {}

    double newest_input() const noexcept {
        const std::size_t at = inputs_.position();
        return inputs_[at == 0 ? inputs_.length() - 1 : at - 1];
    }

    void rebuild() noexcept {
        volatility_ = PairSum{};
        moves_.for_each_oldest_first([&](double move) { volatility_.add(move, 0.0); });
    }

    Ring inputs_;         // the last period inputs
    SummedWindow moves_;  // the last period moves |x - previous x|
    PairSum volatility_;  // their sum
    double average_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::KaufmanAdaptiveMovingAverage>
    : tavrel::Named<"KaufmanAdaptiveMovingAverage", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* summary =
        "Kaufman adaptive moving average, TA-Lib's KAMA: an exponential average "
        "smoothing between periods 2 and 30 as the efficiency of the last period "
        "moves says.";
    static constexpr const char* definition =
        R"text(Seeded with the period-th input itself; from the next input on, with
x_n the input period inputs before x:
    change     = |x - x_n|
    volatility = the sum of |x_i - x_(i-1)| over the last period moves
    efficiency = 1.0 if volatility <= change else change / volatility
    c          = efficiency * (2/3 - 2/31) + 2/31;  c = c * c
    average    = average + c * (x - average)
The volatility is computed to twice a double's precision and rounded once:
carried from input to input in pair arithmetic and rebuilt from the window
of moves each time it has been replaced once over and when the last
non-finite move leaves it. NaN for the first period inputs (the lookback,
TA-Lib's with no unstable period); period 1 gives each input as it is
(lookback 0), as TA-Lib's does. The seed's weight in the average is the
product of (1 - c) over the inputs since, at most (1 - (2/31)**2)**k: it
is below 1e-10 after 5521 inputs where the efficiency stays 0, after 40
where it stays 1. A NaN input after the first number leaves the average
NaN from then on; so does an infinity, from the input after it on. NaN
inputs before the first number are warm-up. reset() forgets every input;
the period stays.)text";
    static constexpr const char* talib = "KAMA";
    static constexpr Request request{
        .name = "kama",
        .text = "Kaufman adaptive moving average, efficiency-driven smoothing (TA-Lib's KAMA)",
    };
    static constexpr const char* saved =
        R"text(window of the last period inputs; a summed window of the last period moves;
their sum as a pair of numbers (high, low); the average (the seed until the
first result))text";
};
