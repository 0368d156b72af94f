// Chande's variable index dynamic average (TA-Lib's VIDYA): an exponential
// average whose smoothing is scaled by the size of Chande's momentum
// oscillator of the last moves.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/input_change.h"
#include "blocks/pair_sum.h"
#include "blocks/pair_summed_window.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class VariableIndexDynamicAverage {
public:
    // The smoothing period never reaches a window, so its zero is refused here. The momentum
    // period is left to the windows' own create, whose error is returned.
    static Expected<VariableIndexDynamicAverage> create(std::size_t period,
                                                        std::size_t cmo_period) noexcept {
        if (period == 0) return Error::zero_period;
        auto gains = PairSummedWindow::create(cmo_period);
        if (!gains) return gains.error();
        auto losses = PairSummedWindow::create(cmo_period);
        if (!losses) return losses.error();
        return VariableIndexDynamicAverage(period, std::move(*gains), std::move(*losses));
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Returns before any state is touched, so at period 1 the windows stay empty and the
        // average is never seeded. Without this line the input would still be scaled by the
        // momentum, as a smoothing of 1 gives x itself only when the scale is 1.
        if (period_ == 1) return x;  // TA-Lib's period 1: no smoothing
        double move;
        if (!changes_.next(x, move)) {
            // There is no move in two cases: a NaN before the first number, and the first number
            // itself. Only the second leaves changes_ started, so a leading NaN cannot become the
            // seed.
            if (changes_.started()) average_ = x;  // the seed: the first number
            return nan;
        }
        // A NaN move fails both comparisons and so enters both the gain and the loss.
        const double gain = move < 0.0 ? 0.0 : move;
        const double loss = move > 0.0 ? 0.0 : -move;
        // The windows are pushed on every move, even while their returned sums are not used yet,
        // because this is what fills them.
        double gains = gains_.push(gain);
        double losses = losses_.push(loss);
        // Until the window is full, the sums of the moves so far.
        if (!gains_.full()) {
            // The move is a plain double, so the low part of the pair added is 0. With a momentum
            // period of 9 this branch runs for the first 8 moves; the ninth fills the window,
            // whose own sums are used from then on, and the filling sums stay as they are until
            // reset().
            filling_gains_.add(gain, 0.0);
            filling_losses_.add(loss, 0.0);
            gains = filling_gains_.value();
            losses = filling_losses_.value();
        }
        const double total = gains + losses;
        // Gains of 3 and losses of 1 give |100 * 2 / 4| / 100 = 0.5. Both sums are at least 0 for
        // finite moves, so the scale lies between 0 and 1. Multiplying and dividing by 100 can
        // change the last digits, so leaving it out would not give identical results.
        const double scale =
            total == 0.0 ? 0.0 : std::fabs(100.0 * (gains - losses) / total) / 100.0;
        // At period 12 alpha_ is 2 / 13, so a scale of 0.5 moves the average by 1 / 13 of its
        // distance from x: from 100 towards 113 it goes to 101. A scale of 0 leaves a finite
        // average where it is.
        average_ = std::fma(alpha_ * scale, x - average_, average_);
        // The average has been updated by now, also during the warm-up. The NaN hides the result
        // but does not hold back the average.
        return gains_.full() ? average_ : nan;
    }

    // The filling sums must be cleared as well, or the scales of the next warm-up would include
    // old moves. The period and the smoothing derived from it stay.
    void reset() noexcept {
        changes_.clear();
        gains_.clear();
        losses_.clear();
        filling_gains_ = PairSum{};
        filling_losses_ = PairSum{};
        average_ = 0.0;
    }

    // The first input is the seed and gives no move, so a full window needs one input more than
    // its length: with 9 moves the 10th input gives the first result.
    std::size_t lookback() const noexcept { return period_ == 1 ? 0 : gains_.length(); }

    auto parameters() const noexcept { return std::tuple{period_, gains_.length()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        changes_.state(fields);
        gains_.state(fields);
        losses_.state(fields);
        filling_gains_.state(fields);
        filling_losses_.state(fields);
        fields.number(average_);
        // next() asks only the gains whether the window is full, so the losses must have the same
        // count. At period 1 both counts stay 0 and the rule still holds.
        fields.require(
            gains_.count() == losses_.count() && (changes_.started() || gains_.count() == 0),
            "the sums disagree on the inputs seen");
    }

private:
    // The period is converted to double before 1 is added, so the sum cannot wrap around as an
    // integer.
    VariableIndexDynamicAverage(std::size_t period, PairSummedWindow gains,
                                PairSummedWindow losses) noexcept
        : period_(period),
          alpha_(2.0 / (static_cast<double>(period) + 1.0)),
          gains_(std::move(gains)),
          losses_(std::move(losses)) {}

    // Kept next to alpha_ because next() and lookback() treat period 1 apart and parameters()
    // returns it.
    std::size_t period_;
    double alpha_;             // 2 / (period + 1), an exponential average's smoothing
    PairSummedWindow gains_;   // the last cmo_period rises, 0 for a fall, and their sum
    PairSummedWindow losses_;  // the last cmo_period falls as positive numbers, likewise
    // Read only while the windows are not yet full.
    PairSum filling_gains_;    // the sums of the moves while the windows fill
    PairSum filling_losses_;
    InputChange changes_;
    // Holds 0 until the first number replaces it as the seed.
    double average_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::VariableIndexDynamicAverage>
    : tavrel::Named<"VariableIndexDynamicAverage", "period", "cmo_period"> {
    static constexpr bool windowed = true;
    // The smoothing period, then the number of moves that scale it, in the order of create's
    // arguments.
    static constexpr std::tuple defaults{std::size_t{12}, std::size_t{9}};
    static constexpr const char* summary =
        "Chande's variable index dynamic average, TA-Lib's VIDYA: an exponential average of "
        "period whose smoothing is scaled by |CMO| of the last cmo_period moves.";
    static constexpr const char* definition =
        R"text(Seeded with the first input; each input x after it, with move =
x - previous x and the moves since the first input, at most the last
cmo_period of them:
    gains  = the sum of those moves above 0 (a fall counts 0)
    losses = the sum of those moves below 0, as positive numbers
    total  = gains + losses
    k      = 0 if total == 0 else |100 * (gains - losses) / total| / 100
    average = fma(2 / (period + 1) * k, x - average, average)
fma(a, b, c) being a * b + c rounded once. Each sum is computed to twice a
double's precision and rounded once (as in
UnsmoothedChandeMomentumOscillator once the window is full); TA-Lib keeps
them as running sums, which keep the rounding of moves near 1e9 long after
they have gone: exact sums are the reference where the two differ. The
average runs from the second input on, but its results are NaN for the
first cmo_period inputs (the lookback, TA-Lib's with its "unstable period"
at the default 0); period 1 gives each input as it is (lookback 0), as
TA-Lib's does. The seed's weight is the product of (1 - 2k / (period + 1))
over the inputs since: below 1e-10 after 138 inputs of k = 1 at period 12,
never while the moves cancel (k = 0). A NaN or infinite input after the
first number makes every later result NaN. NaN inputs before the first
number are warm-up. reset() forgets every input; the periods stay.)text";
    static constexpr const char* talib = "VIDYA";
    static constexpr tavrel::Request request{
        .name = "vidya",
        .text =
            "Chande's variable index dynamic average, smoothing scaled by |CMO| (TA-Lib's "
            "VIDYA)",
    };
    static constexpr const char* saved =
        R"text(whether a number has come; the previous input (+0.0 before the first); the
summed windows of the gains and the losses, each with its sum as a pair of
numbers (high, low); the sums of the gains and of the losses while the
windows fill, each as a pair of numbers; the average (the seed before the
second input))text";
};
