// White's vertical horizontal filter (TA-Lib's VHF): the range of the
// window's closes over the sum of their moves.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/input_change.h"
#include "blocks/monotonic_window.h"
#include "blocks/pair_summed_window.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class VerticalHorizontalFilter {
public:
    // Both windows get the same period, which the fill test in next() and the check in state()
    // count on. An error from either is passed on, and a window already made is released on
    // return.
    static Expected<VerticalHorizontalFilter> create(std::size_t period) noexcept {
        auto extremes = HighLowWindows::create(period);
        if (!extremes) return extremes.error();
        auto moves = PairSummedWindow::create(period);
        if (!moves) return moves.error();
        return VerticalHorizontalFilter(std::move(*extremes), std::move(*moves));
    }

    // Feeds the input to the extremes and its move to the sum, then divides the one by the other.
    // The windows are fed before any test on the result, so they stay in step through bars that
    // give NaN.
    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        double move;
        const bool moved = changes_.next(x, move);
        // Still not started means that no number has come yet; the input reaches neither window.
        if (!changes_.started()) return nan;
        // One series serves as both high and low. The push comes before the test of moved because
        // the first number has no move but does belong to the range.
        extremes_.push(x, x);
        if (!moved) return nan;
        const double volatility = moves_.push(std::fabs(move));
        // The moves fill one input later than the extremes: with a period of 3, the third number
        // completes the range but brings only the second move, so the first result comes with the
        // fourth.
        if (!moves_.full() || extremes_.has_nan()) return nan;
        // No movement means that all the inputs are equal and the range is 0 too; without this
        // line the result would be 0 / 0, a NaN.
        if (volatility == 0.0) return 0.0;
        // With a period of 3 and inputs 10, 12, 11, 14, the range of the last three is 14 - 11 = 3
        // and the moves sum to 2 + 1 + 3 = 6, which gives 0.5.
        return (extremes_.highs.extreme() - extremes_.lows.extreme()) / volatility;
    }

    // All three are cleared together; a previous input left behind would give the next series a
    // move from the old one.
    void reset() noexcept {
        extremes_.clear();
        moves_.clear();
        changes_.clear();
    }

    std::size_t period() const noexcept { return extremes_.period(); }
    // The period itself rather than one less, since that many moves take one input more.
    std::size_t lookback() const noexcept { return extremes_.period(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // Each input after the first adds a move.
    template <class Fields>
    void state(Fields& fields) noexcept {
        changes_.state(fields);
        extremes_.state(fields);
        moves_.state(fields);
        // Until the moves are full there is one fewer of them than inputs: after three numbers, 2
        // + 1 equals 3 pushes, and before the first, 0 equals 0. Once they are full the comparison
        // is skipped.
        fields.require(
            moves_.full() || moves_.count() + (changes_.started() ? 1 : 0) == extremes_.pushes(),
            "moves out of step with the inputs");
    }

private:
    VerticalHorizontalFilter(HighLowWindows extremes, PairSummedWindow moves) noexcept
        : extremes_(std::move(extremes)), moves_(std::move(moves)) {}

    HighLowWindows extremes_;  // the highest and lowest of the last period inputs
    PairSummedWindow moves_;   // the last period moves |x - previous x|, and their sum
    // Keeps the previous input, from which the next move is taken.
    InputChange changes_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::VerticalHorizontalFilter>
    : tavrel::Named<"VerticalHorizontalFilter", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{28}};
    static constexpr const char* summary =
        "Vertical horizontal filter (White), TA-Lib's VHF: the range of the last period "
        "inputs over the sum of the last period moves.";
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 inputs have come (NaN before; lookback
period):
    range      = max - min of the last period inputs
    volatility = the sum of |x_i - x_(i-1)| over the last period moves
    result     = 0.0 if volatility == 0 else range / volatility
The range spans the last period inputs and the moves the last period + 1
inputs, as in White's filter and TA-Lib's; a window without movement
gives 0, TA-Lib's answer. The volatility is
summed to twice a double's precision and rounded once (carried in pair
arithmetic, rebuilt from the window of moves each time it has been
replaced once over and when the last non-finite move leaves it). A NaN
gives NaN while it is among the last period + 1 inputs; an infinity gives
what the arithmetic gives. NaN inputs before the first number are
warm-up. reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "VHF";
    static constexpr Request request{
        .name = "vhf",
        .text = "vertical horizontal filter: range over the sum of moves (TA-Lib's VHF)",
        .pane = &panes::vertical_horizontal,
    };
    // Listed in the order state() visits the members: the changes, the extremes, then the moves.
    static constexpr const char* saved =
        R"text(whether a number has come (a flag); the previous input (+0.0 before the
first); the queues of the inputs' highest and lowest; a summed window of
the last period moves; their sum as a pair of numbers (high, low))text";
};
