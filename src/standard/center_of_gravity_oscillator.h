// Ehlers' centre of gravity oscillator (TA-Lib's CG): the balance point of
// the window, its values weighted by how far back they came.
#pragma once

#include <cstddef>
#include <limits>

#include "blocks/window_sums.h"
#include "core/description.h"

namespace tavrel::standard {

// The sums of the centre of gravity; its definition is its description's,
// below.
class CentreWeights : public WeightedAndPlain {
public:
    // A ratio of sums of a window holding a NaN or an infinity.
    static constexpr double nonfinite_result = std::numeric_limits<double>::quiet_NaN();

    explicit CentreWeights(std::size_t period) noexcept
        : oldest_weight_(static_cast<double>(period)), balanced_(-((oldest_weight_ + 1.0) / 2.0)) {}

    template <class Window>
    void step(const Window&, double x, double old) noexcept {
        plain = (plain - old) + x;
        weighted = (weighted - oldest_weight_ * old) + plain;
    }
    template <class Window>
    void rebuild(const Window& window) noexcept {
        double k = oldest_weight_;
        weighted = plain = 0.0;
        window.for_each_oldest_first([&](double value) {
            weighted += k * value;
            plain += value;
            k -= 1.0;
        });
    }
    double result() const noexcept { return plain == 0.0 ? balanced_ : -weighted / plain; }

private:
    double oldest_weight_;  // the period
    double balanced_;       // the result of a window summing to zero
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
Two running sums carry it from input to input, x replacing old:
    plain = (plain - old) + x;  weighted = (weighted - period * old) + plain
and are rebuilt from the window, oldest first (weighted += k * x_k,
plain += x_k, k from period down to 1), each time it has been replaced
once over and when the last non-finite value leaves it. TA-Lib sums each
window afresh in wider arithmetic, so the two agree to the rounding of
the sums (relative to the window's largest input, not to a plain sum that
cancels). Ehlers' oscillator is this; some platforms add (period + 1) / 2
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
    static constexpr const char* saved = "a summed window; the weighted sum; the plain sum";
};
