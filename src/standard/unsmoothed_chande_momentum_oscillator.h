// Chande's momentum oscillator as he defined it, of plain sums (TA-Lib's
// CMOU): the window's gains less its losses, over their total.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/input_change.h"
#include "blocks/pair_summed_window.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class UnsmoothedChandeMomentumOscillator {
public:
    // Gains and losses get separate windows of the same period. The windows are moved into the
    // object, and a refusal by either is returned as it is.
    static Expected<UnsmoothedChandeMomentumOscillator> create(std::size_t period) noexcept {
        auto gains = PairSummedWindow::create(period);
        if (!gains) return gains.error();
        auto losses = PairSummedWindow::create(period);
        if (!losses) return losses.error();
        return UnsmoothedChandeMomentumOscillator(std::move(*gains), std::move(*losses));
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        double move;
        // The first number only becomes the previous input, so neither window receives a value for
        // it.
        if (!changes_.next(x, move)) return nan;
        // A NaN move goes into both sums.
        const double gains = gains_.push(move < 0.0 ? 0.0 : move);
        // A move of 3 enters as gain 3 and loss 0, a move of -2 as gain 0 and loss 2. Both
        // comparisons are false for a NaN, which is how it reaches both windows. The zeros matter
        // too: every move must take a place in each window, or the two would cover different
        // inputs.
        const double losses = losses_.push(move > 0.0 ? 0.0 : -move);
        // The test comes after both pushes, so the windows fill in step and the state of one
        // stands for both.
        if (!gains_.full()) return nan;
        const double total = gains + losses;
        // For period 3 and moves 3, -1 and 2, gains are 5 and losses 1, so the result is 100 * 4 /
        // 6, about 66.7. A window in which nothing moved has a total of 0 and gives 0, not 0 / 0.
        return total == 0.0 ? 0.0 : 100.0 * (gains - losses) / total;
    }

    // The previous input has to go along with the windows, otherwise the first number afterwards
    // would yield a move from the old series.
    void reset() noexcept {
        gains_.clear();
        losses_.clear();
        changes_.clear();
    }

    std::size_t period() const noexcept { return gains_.length(); }
    // Equal to the period, although the sums need that many moves, because the first input gives
    // none: with period 14 the 15th input gives the first result.
    std::size_t lookback() const noexcept { return gains_.length(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The previous input comes first, then gains, then losses; the saved text of the
        // description lists them in this order.
        changes_.state(fields);
        gains_.state(fields);
        losses_.state(fields);
        // next() looks only at whether the gains are full, so the losses must hold as many values.
        // Neither window may hold a move before the first number has come.
        fields.require(
            gains_.count() == losses_.count() && (changes_.started() || gains_.count() == 0),
            "the sums disagree on the inputs seen");
    }

private:
    UnsmoothedChandeMomentumOscillator(PairSummedWindow gains, PairSummedWindow losses) noexcept
        : gains_(std::move(gains)), losses_(std::move(losses)) {}

    PairSummedWindow gains_;   // the last period rises, 0 for a fall, and their sum
    PairSummedWindow losses_;  // the last period falls as positive numbers, likewise
    // Supplies the moves, and tells whether a first number has come.
    InputChange changes_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::UnsmoothedChandeMomentumOscillator>
    : tavrel::Named<"UnsmoothedChandeMomentumOscillator", "period"> {
    static constexpr bool windowed = true;
    // With 14 moves in the window, results start at the 15th input.
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Chande momentum oscillator of plain sums, TA-Lib's CMOU: the last period inputs' "
        "gains less their losses over their total, -100 to 100.";
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 inputs have come (NaN before; lookback
period), with move = x - previous x:
    gains  = the sum of the last period moves above 0 (a fall counts 0)
    losses = the sum of the last period moves below 0, negated
    result = 0.0 if gains + losses == 0 else
             100.0 * (gains - losses) / (gains + losses)
This is Chande's own oscillator, of plain sums over the window; TA-Lib's
CMO (ChandeMomentumOscillator) smooths the gains and losses as Wilder
does instead. Each sum is carried to twice a double's precision and
rounded once (in pair arithmetic, rebuilt from its window each time it
has been replaced once over and when the last non-finite value leaves
it); TA-Lib keeps plain running sums, which carry the rounding of large
moves into later small ones, so where the two differ the exact sums are
the judge. A NaN input gives NaN while its moves are in the window (a NaN move
enters both sums); an infinity gives what the arithmetic gives. NaN
inputs before the first number are warm-up. reset() forgets every input;
the period stays.)text";
    static constexpr const char* talib = "CMOU";
    static constexpr Request request{
        .name = "cmou",
        .text = "Chande momentum oscillator of plain sums over the window (TA-Lib's CMOU)",
        .pane = &panes::chande_momentum,
    };
    static constexpr const char* saved =
        R"text(whether a number has come (a flag); the previous input (+0.0 before the
first); the summed windows of the gains and the losses, each with its sum as
a pair of numbers (high, low))text";
};
