// Kaufman's efficiency ratio of the last period moves (TA-Lib's ER, and the
// smoothing of its KAMA): how much of the window's movement went one way.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "blocks/pair_summed_window.h"
#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// Equivalent to, once period + 1 inputs have come (NaN before), with x_n the
// input period inputs before x:
//     change     = |x - x_n|
//     volatility = the sum of |x_i - x_(i-1)| over the last period moves
//     efficiency = 1.0 if volatility <= change else change / volatility
// The volatility is the moves' PairSummedWindow sum, rounded once.
class EfficiencyWindow {
public:
    static Expected<EfficiencyWindow> create(std::size_t period) noexcept {
        auto inputs = Ring::allocate(period, 0.0);
        if (!inputs) return inputs.error();
        auto moves = PairSummedWindow::create(period);
        if (!moves) return moves.error();
        return EfficiencyWindow(std::move(*inputs), std::move(*moves));
    }

    double push(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (inputs_.count() == 0) {
            inputs_.push(x);
            return nan;
        }
        const bool seeded = inputs_.full();
        const double move = std::fabs(x - newest_input());
        const double earlier = inputs_.push(x);
        if (!seeded) {
            moves_.push(move);
            return nan;
        }
        const double volatility = moves_.push(move);
        const double change = std::fabs(x - earlier);
        return volatility <= change ? 1.0 : change / volatility;
    }

    bool empty() const noexcept { return inputs_.count() == 0; }
    // Whether the last push gave an efficiency.
    bool ready() const noexcept { return moves_.full(); }

    void clear() noexcept {
        inputs_.clear(0.0);
        moves_.clear();
    }

    std::size_t period() const noexcept { return inputs_.length(); }

    // Its saved state (core/saved_state.h). Each input after the first adds a
    // move: the moves trail the inputs by one until both windows are full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(inputs_);
        moves_.state(fields);
        const std::size_t held = inputs_.count();
        fields.require(moves_.count() + 1 == held || (held == 0 && moves_.count() == 0) ||
                           (inputs_.full() && moves_.full()),
                       "moves out of step with the inputs");
    }

private:
    EfficiencyWindow(Ring inputs, PairSummedWindow moves) noexcept
        : inputs_(std::move(inputs)), moves_(std::move(moves)) {}

    double newest_input() const noexcept {
        const std::size_t at = inputs_.position();
        return inputs_[at == 0 ? inputs_.length() - 1 : at - 1];
    }

    Ring inputs_;             // the last period inputs
    PairSummedWindow moves_;  // the last period moves |x - previous x|, and their sum
};

}  // namespace tavrel::standard
