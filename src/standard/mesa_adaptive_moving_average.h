// Ehlers' MESA adaptive moving average (TA-Lib's MAMA): an exponential
// average whose rate follows the rate of change of the Hilbert transform's
// phase (blocks/hilbert_transform.h), and its following average.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/hilbert_transform.h"
#include "blocks/leading_nan.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class MesaAdaptiveMovingAverage {
public:
    static constexpr double lowest_limit = 0.01;
    static constexpr double highest_limit = 0.99;

    // The limits are checked one by one and not against each other. A fast limit below the slow
    // one is accepted, and then alpha is the slow limit at each step whose phase is a number.
    static Expected<MesaAdaptiveMovingAverage> create(double fast_limit,
                                                      double slow_limit) noexcept {
        // Written as a negated range test so that a NaN limit is refused too: its comparisons are
        // false, and the negation turns that into the error.
        if (!(fast_limit >= lowest_limit && fast_limit <= highest_limit)) {
            return Error::fast_limit_out_of_range;
        }
        if (!(slow_limit >= lowest_limit && slow_limit <= highest_limit)) {
            return Error::slow_limit_out_of_range;
        }
        return MesaAdaptiveMovingAverage(fast_limit, slow_limit);
    }

    std::array<double, 2> next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (hilbert_.seen() == 0 && any_nan(x)) return {nan, nan};
        // For the inputs the transform does not yet turn into a step, the phase and both averages
        // stay as they are.
        if (!hilbert_.next(x)) return {nan, nan};
        // Starting from the last phase makes a zero in_phase hold it: the change is then 0, is
        // raised to 1, and alpha becomes the fast limit (or the slow one, if larger).
        double phase = phase_;
        if (hilbert_.in_phase() != 0.0) {
            // This is atan of the quotient, not atan2, so the phase lies within -90 to 90 degrees
            // and opposite quadrants give the same angle.
            phase = std::atan(hilbert_.quadrature() / hilbert_.in_phase()) * degrees_per_radian;
        }
        // Old minus new, so a falling phase counts as positive. From 30 to 20 degrees the change
        // is 10 and a fast limit of 0.5 gives alpha 0.05; from 30 to 40 it is -10, raised to 1
        // below, and alpha is 0.5.
        double phase_change = phase_ - phase;
        phase_ = phase;
        // The floor keeps the divisor from being zero or negative and so caps the quotient at
        // fast_limit_. A NaN change fails the comparison and stays NaN, which carries into alpha
        // and both averages.
        if (phase_change < 1.0) phase_change = 1.0;
        double alpha = fast_limit_ / phase_change;
        // With limits 0.5 and 0.05, a change of 40 degrees gives 0.0125, which is raised to 0.05.
        if (alpha < slow_limit_) alpha = slow_limit_;
        mama_ = alpha * x + (1.0 - alpha) * mama_;
        const double half_alpha = 0.5 * alpha;
        // Uses the mama_ just updated, so the order of the two lines matters. With alpha 0.5, both
        // averages at 100 and x 104, mama_ becomes 102 and fama_ 0.25 * 102 + 0.75 * 100 = 100.5.
        fama_ = half_alpha * mama_ + (1.0 - half_alpha) * fama_;
        // Tested only after the averages have moved: the steps before the first result must still
        // run, to draw mama_ and fama_ away from their zero start.
        if (!hilbert_.ready()) return {nan, nan};
        return {mama_, fama_};
    }

    // The limits stay; the phase and averages go back to the zeros a new object starts with.
    void reset() noexcept {
        hilbert_.reset();
        phase_ = mama_ = fama_ = 0.0;
    }

    std::size_t lookback() const noexcept { return hilbert_.lookback(); }

    auto parameters() const noexcept { return std::tuple{fast_limit_, slow_limit_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The transform comes first, then phase, mama and fama, the order the description's
        // `saved` text gives.
        hilbert_.state(fields);
        fields.number(phase_);
        fields.number(mama_);
        fields.number(fama_);
    }

private:
    MesaAdaptiveMovingAverage(double fast_limit, double slow_limit) noexcept
        : fast_limit_(fast_limit), slow_limit_(slow_limit) {}

    double fast_limit_;
    double slow_limit_;
    // TA-Lib's first result comes on the 33rd input, the first 9 ignored.
    HilbertTransform hilbert_{9, 32};
    double phase_ = 0.0;
    double mama_ = 0.0;
    double fama_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::MesaAdaptiveMovingAverage>
    : tavrel::Named<"MesaAdaptiveMovingAverage", "fast_limit", "slow_limit">,
      tavrel::Gives<"mama", "fama"> {
    static constexpr const char* summary =
        "Ehlers' MESA adaptive moving average, TA-Lib's MAMA: (mama, fama), an "
        "exponential average whose rate follows the cycle's phase, and its following "
        "average.";
    static constexpr const char* definition =
        R"text(Limits 0.01 <= fast_limit, slow_limit <= 0.99. The first 9 inputs are
ignored, as TA-Lib ignores them; from the 13th on each input x is a step of
Ehlers' Hilbert transform (in_phase and quadrature as
HilbertDominantCyclePeriod's definition gives them), and then, with phase,
mama and fama starting at +0.0:
    if in_phase != 0: phase = atan(quadrature / in_phase) * (180 / pi)
    change = the phase before - phase, raised to 1 if below
    alpha  = fast_limit / change, raised to slow_limit if below
    mama   = alpha * x + (1 - alpha) * mama
    fama   = (0.5 * alpha) * mama + (1 - 0.5 * alpha) * fama
(each product and sum rounded in the order written). NaN until the 33rd
input (lookback 32). TA-Lib's unstable period is 0 here, as its default:
the seed (the zeros the steps start from) is still in the first results,
and a run started 100 inputs later agrees within 1e-10 of the price only
after 240 to 320 more on random walks. A flat stretch's in_phase is
exactly 0 here (see HilbertDominantCyclePeriod), so the phase holds; in
TA-Lib's it is the rounding of its running sum, whose atan jumps by up to
180 degrees. NaN inputs before the first number are warm-up; after it a
NaN makes both NaN from its own input on, an infinity from the next (it
is first infinite), for good. reset returns to a new object's state.)text";
    static constexpr const char* talib = "MAMA";
    static constexpr Request request{
        .name = "mama",
        .text = "MESA adaptive moving average and its following average (TA-Lib's MAMA)",
    };
    static constexpr std::tuple defaults{0.5, 0.05};
    static constexpr const char* saved =
        R"text(the Hilbert transform (inputs counted, at most 33; steps counted, at most
6; the last 10 inputs and the last 7 of the smoothed price, detrender,
in-phase and quadrature, newest first; the smoothed price; i2, q2, re, im;
period; smoothed period); phase; mama; fama)text";
};
