// Ehlers' centre of gravity oscillator (TA-Lib's CG): the balance point of
// the window, its values weighted by how far back they came.
#pragma once

#include <cstddef>
#include <limits>

#include "blocks/pair_sum.h"
#include "blocks/window_sums.h"
#include "core/description.h"

namespace tavrel::standard {

// The sums of the centre of gravity; its definition is its description's,
// below.
class CentreWeights {
public:
    // A ratio of sums of a window holding a NaN or an infinity.
    static constexpr double nonfinite_result = std::numeric_limits<double>::quiet_NaN();

    // balanced_ is computed from oldest_weight_, which works because members are initialised in
    // the order they are declared; keep that order. The value is also what a window of equal
    // non-zero numbers gives: for period 10 the weights add up to 55, and -55 / 10 = -5.5.
    explicit CentreWeights(std::size_t period) noexcept
        : oldest_weight_(static_cast<double>(period)), balanced_(-((oldest_weight_ + 1.0) / 2.0)) {}

    // Each value gains one unit of weight, the oldest leaves with period.
    template <class Window>
    void step(const Window&, double x, double old) noexcept {
        // The plain sum has to be brought up to date before it is added to the weighted one. With
        // period 3, the window 1, 2, 3 has plain 6 and weighted 3 + 4 + 3 = 10. When 4 replaces 1,
        // plain becomes 9 and weighted 10 - 3 + 9 = 16, which is 3 * 2 + 2 * 3 + 1 * 4.
        plain_.add(-old, 0.0);
        plain_.add(x, 0.0);
        double product, error;
        // The product comes back as a rounded value and its rounding error. Both are taken off
        // below; dropping the error would leave a residue in the carried sum.
        exact_product(oldest_weight_, old, product, error);
        weighted_.add(-product, -error);
        // Adding the whole new plain sum lifts each remaining value by one weight and enters x
        // with weight 1. The low part goes in too, or its digits would be lost at each step.
        weighted_.add(plain_.high, plain_.low);
    }
    template <class Window>
    void rebuild(const Window& window) noexcept {
        // The sums are started afresh, so nothing of their former contents, a NaN included,
        // survives the rebuild.
        reset();
        double k = oldest_weight_;
        // The weights count down from the period, so the window must hand over exactly that many
        // values, oldest first, for the newest to end with weight 1.
        window.for_each_oldest_first([&](double value) {
            double product, error;
            exact_product(k, value, product, error);
            weighted_.add(product, error);
            plain_.add(value, 0.0);
            k -= 1.0;
        });
    }
    double result() const noexcept {
        const double plain = plain_.value();
        // The test is made on the plain sum after rounding, and it decides whatever the weighted
        // sum is: with period 2 the inputs 1 and -1 give -1.5, although their weighted sum is 1.
        // The window 1, 2, 3 gives -10 / 6, about -1.667.
        return plain == 0.0 ? balanced_ : -weighted_.value() / plain;
    }

    // The weight and the balanced result depend on the period alone, so they are left as they are.
    void reset() noexcept { weighted_ = plain_ = PairSum{}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The weighted pair goes before the plain one, the order the description of the saved
        // state gives.
        weighted_.state(fields);
        plain_.state(fields);
    }

private:
    double oldest_weight_;  // the period
    double balanced_;       // the result of a window summing to zero
    PairSum weighted_;      // the window's weighted sum
    PairSum plain_;         // its plain sum
};

using CenterOfGravityOscillator = WindowSums<CentreWeights>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::CenterOfGravityOscillator>
    : tavrel::Named<"CenterOfGravityOscillator", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{10}};
    static constexpr const char* summary =
        "Centre of gravity oscillator (Ehlers), TA-Lib's CG: minus the window's inputs "
        "weighted 1 for the newest to period for the oldest, over their plain sum.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1), with weighted = sum(k * x_k) over the window, the newest x_1
of weight 1 and the oldest x_period of weight period, and plain =
sum(x_k):
    -(period + 1) / 2 if plain == 0, else -weighted / plain
Both sums are computed to twice a double's precision and each rounded
once before the division (high + low of the pair): carried from input to
input in pair arithmetic, x replacing old,
    plain += -old; plain += x
    weighted += -(period * old); weighted += plain
with period * old an exact (Dekker) product, and rebuilt from the window,
oldest first (weighted += k * x_k, plain += x_k, k from period down to
1), each time it has been replaced once over and when the last non-finite
value leaves it, so they never drift or keep the rounding of values gone.
An input beyond about 6.7e299 in magnitude overflows the exact product:
NaN until the sums are next rebuilt after it has left. TA-Lib sums each window afresh in wider arithmetic and
rounds the sums once too, so the two agree but where its sums round
otherwise. Ehlers' oscillator is this; some platforms add (period + 1) / 2
to centre it on zero. TA-Lib refuses a period of 1, which gives -1 here.
NaN while the window holds a NaN or an infinity. Inputs of NaN before the
first number are warm-up. reset() forgets every input; the period
stays.)text";
    static constexpr const char* talib = "CG";
    static constexpr Request request{
        .name = "cg",
        .text = "centre of gravity oscillator of period inputs (TA-Lib's CG)",
        .pane = &panes::centre_of_gravity,
    };
    static constexpr const char* saved =
        "a summed window; the weighted sum's high and low parts; the plain sum's";
};
