// Ehlers' Swiss Army Knife filters (TA-Lib's SWAK_BUTTER, SWAK_GAUSS, SWAK_HP,
// SWAK_2PHP and SWAK_BP): one second-order recursive filter, with each kind's
// coefficients.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// The recursion's coefficients: each result is
//     fma(a1, f1, fma(a2, f2, c0 * input))
// of the two results before it and the kind's combination of the input and
// the two before it.
struct SwissArmyKnifeCoefficients {
    // Scales the kind's combination of inputs. Each low-pass kind sets it so that c0 times the sum
    // of its input weights, plus a1 and a2, makes 1, which lets a constant input pass unchanged.
    double c0;
    // The weight of the latest result.
    double a1;
    // The weight of the result before that. It is added like the others, so a decaying double pole
    // needs it negative.
    double a2;
};

// Its definition is each class's description, below. Band is the type of the
// band-pass filter's half-bandwidth, and empty for the others.
template <class Kind, class... Band>
class SwissArmyKnifeFilter {
public:
    // TA-Lib's range of the band-pass filter's half-bandwidth.
    static constexpr double smallest_delta = 0.05;
    // Both ends are accepted: create() compares with >= and <=.
    static constexpr double largest_delta = 0.5;

    // The way to get a filter, the constructor being private. The period is checked first because
    // every kind's coefficients divide by it; a bad half-bandwidth is reported only when the
    // period is good.
    static Expected<SwissArmyKnifeFilter> create(std::size_t period, Band... delta) noexcept {
        if (period == 0) return Error::zero_period;
        // For a kind without a half-bandwidth the pack is empty and the fold over && is true, so
        // nothing is rejected. The test is written as "inside the range" and then negated so that
        // a NaN delta, for which both comparisons are false, is refused too.
        if (!(... && (delta >= smallest_delta && delta <= largest_delta))) {
            return Error::delta_out_of_range;
        }
        // The coefficients are worked out once here, so next() does no trigonometry. The deltas go
        // in twice: into the tuple that parameters() reports and into the kind's formula.
        return SwissArmyKnifeFilter(period, std::tuple{delta...},
                                    Kind::coefficients(static_cast<double>(period), delta...));
    }

    // Takes one input and gives one result, in constant time and without allocating. A NaN before
    // the first number returns early and leaves the state untouched, so the seed waits for a real
    // value. After that NaN is not tested for: it enters the recursion through x and stays there
    // through f1_ and f2_.
    double next(double x) noexcept {
        if (!started_) {
            if (any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
            // The seed: the inputs before the first taken as the first, the results
            // before it as what a constant input gives (itself through a low-pass
            // filter, 0 through the others).
            started_ = true;
            // With the earlier inputs equal to x, the differencing kinds see no jump at the start:
            // a first input of 100 gives 100 - 100 = 0 in HighPass and 100 - 200 + 100 = 0 in
            // TwoPoleHighPass.
            x1_ = x2_ = x;
            // The results before must agree with that constant past, or the filter would open with
            // a transient. For Butterworth a first input of 100 makes the combination 400, and c0
            // * 400 = alpha * alpha * 100; the feedback adds the other (1 - alpha * alpha) * 100,
            // so the result is 100. With zeros here it would climb from near 0 instead.
            f1_ = f2_ = Kind::low_pass ? x : 0.0;
        }
        // The nesting fixes where rounding happens: the combination, its product with c0, then
        // once in each fma. Regrouping the terms, or using plain products and sums, can change the
        // last bits, and the feedback carries such a change into later results.
        const double f =
            std::fma(k_.a1, f1_, std::fma(k_.a2, f2_, k_.c0 * Kind::input(x, x1_, x2_)));
        // The older slot is filled first, here and for the results below. Were x1_ overwritten
        // first, x2_ would receive the current input and the one before it would be lost.
        x2_ = x1_;
        x1_ = x;
        f2_ = f1_;
        f1_ = f;
        return f;
    }

    // Clearing started_ is what makes the next number seed the filter again, overwriting the four
    // values. Zeroing them as well brings the state back to that of a newly created filter. The
    // coefficients depend on the parameters alone and are kept.
    void reset() noexcept {
        started_ = false;
        x1_ = x2_ = f1_ = f2_ = 0.0;
    }

    std::size_t period() const noexcept { return period_; }
    // Zero because the seed stands in for the missing history: the first number already yields a
    // result.
    std::size_t lookback() const noexcept { return 0; }

    // Gives (period) for most kinds and (period, delta) for the band-pass, in the order of
    // create()'s arguments and of the defaults in the descriptions.
    auto parameters() const noexcept { return std::tuple_cat(std::tuple{period_}, band_); }
    // Hands over all that changes from input to input, in the order the description's saved text
    // lists. The coefficients are left out since period and delta determine them. Changing the
    // order or the set of fields means changing that text as well.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        fields.number(x1_);
        fields.number(x2_);
        fields.number(f1_);
        fields.number(f2_);
    }

private:
    // Private and unchecked: it relies on create() having tested the period and delta from which k
    // was computed.
    SwissArmyKnifeFilter(std::size_t period, std::tuple<Band...> band,
                         SwissArmyKnifeCoefficients k) noexcept
        : period_(period), band_(band), k_(k) {}

    std::size_t period_;
    // Kept only so that parameters() can report it; the recursion reads k_ alone.
    std::tuple<Band...> band_;
    SwissArmyKnifeCoefficients k_;
    // A separate flag is needed because zeros in the values below are also a legitimate running
    // state, for instance after inputs of 0.
    bool started_ = false;
    double x1_ = 0.0;  // the input before, and the one before that
    double x2_ = 0.0;
    double f1_ = 0.0;  // the result before, and the one before that
    double f2_ = 0.0;
};

// The smoothing of Ehlers' two-pole filters of cutoff period P:
//     h = sin(pi / P);  b = 2.415 * (2 * (h * h));  alpha = sqrt(fma(b, b, 2 * b)) - b
// (1 - cos(2 pi / P) written as 2 sin(pi / P)**2, which keeps its digits at long periods).
inline double two_pole_alpha(double period) noexcept {
    // Half the angle 2 pi / P, so that h * h can stand for the cosine difference. At period 20, h
    // is about 0.15643 and 2 * h * h about 0.04894, which is 1 - cos(2 pi / 20).
    const double h = std::sin(std::numbers::pi / period);
    const double b = 2.415 * (2.0 * (h * h));
    // The positive root of alpha**2 + 2 * b * alpha - 2 * b = 0. For b above 0 it lies between 0
    // and 1, since sqrt(b * b + 2 * b) is less than b + 1. At period 20, b is about 0.1182 and
    // alpha about 0.3822; at period 2, b is 4.83 and alpha about 0.914, so a short period smooths
    // little.
    return -b + std::sqrt(std::fma(b, b, 2.0 * b));
}

// The feedback of a double pole at 1 - alpha.
inline SwissArmyKnifeCoefficients double_pole(double c0, double alpha) noexcept {
    // The radius of both poles: the closer it is to 1, the longer old inputs linger. At period 20
    // it is about 0.6178.
    const double remaining = 1.0 - alpha;
    // Multiplying out (z - r) * (z - r) gives z * z - 2 * r * z + r * r; moved to the other side
    // of the recursion, the last two terms change sign. With r = 0.6178, a1 is about 1.2357 and a2
    // about -0.3817.
    return {c0, 2.0 * remaining, -(remaining * remaining)};
}

// Each kind supplies the same three things to the filter template: low_pass for the seed,
// coefficients() for create(), and input() for next(). This one averages neighbouring inputs
// before the feedback, which removes the fastest alternation entirely.
struct Butterworth {
    // Selects x instead of 0 as the results before the first, so it must be true only where a
    // constant input comes out unchanged.
    static constexpr bool low_pass = true;
    static SwissArmyKnifeCoefficients coefficients(double period) noexcept {
        const double alpha = two_pole_alpha(period);
        // Divided by 4 because the input weights 1, 2, 1 sum to 4. At period 20, c0 is about
        // 0.0365; 4 * 0.0365 + 1.2357 - 0.3817 is 1 within rounding, the condition for a constant
        // to pass.
        return double_pole(alpha * alpha / 4.0, alpha);
    }
    // An input alternating between 10 and -10 gives 10 - 20 + 10 = 0, so nothing of it reaches the
    // feedback.
    static double input(double x, double x1, double x2) noexcept { return x + 2.0 * x1 + x2; }
};
// Has the same poles as Butterworth but no averaging of inputs, so it follows a change sooner and
// lets some of the fastest alternation through.
struct Gaussian {
    static constexpr bool low_pass = true;
    static SwissArmyKnifeCoefficients coefficients(double period) noexcept {
        const double alpha = two_pole_alpha(period);
        // No division by 4 here, the single input having weight 1: at period 20, 0.1461 + 1.2357 -
        // 0.3817 is 1 within rounding.
        return double_pole(alpha * alpha, alpha);
    }
    // The two earlier inputs are unnamed but must stay in the signature, because next() passes
    // three values to every kind.
    static double input(double x, double, double) noexcept { return x; }
};
// The one kind here with a single pole: it feeds back only the latest result, and its input is the
// change since the last one.
struct HighPass {
    static constexpr bool low_pass = false;
    static SwissArmyKnifeCoefficients coefficients(double period) noexcept {
        const double h = std::sin(std::numbers::pi / period);
        const double k = std::cos(std::numbers::pi / period);
        // The numerator is sin(w) + cos(w) - 1 for w = 2 pi / P, since 2 * h * k is sin(w) and 2 *
        // h * h is 1 - cos(w). At period 20 it is 0.2601, and divided by cos(w) = 0.9511 gives
        // alpha of about 0.2735.
        const double alpha = 2.0 * h * (k - h) / std::cos(2.0 * std::numbers::pi / period);
        // c0 equals (1 + a1) / 2, which gives the fastest alternation a gain of 1: its differences
        // are twice its size. At period 20, c0 is about 0.8633 and a1 about 0.7265. The zero a2
        // drops a finite f2_, but an infinite or NaN f2_ still makes NaN, as 0 times infinity
        // does.
        return {1.0 - alpha / 2.0, 1.0 - alpha, 0.0};
    }
    static double input(double x, double x1, double) noexcept { return x - x1; }
};
// Combines the low-pass kinds' double pole with a second difference of the inputs, so both a
// constant level and a steady slope are removed once the seed has faded.
struct TwoPoleHighPass {
    static constexpr bool low_pass = false;
    static SwissArmyKnifeCoefficients coefficients(double period) noexcept {
        const double alpha = two_pole_alpha(period);
        // Squared below, one factor for each pole. An input alternating between 1 and -1 has
        // second differences of size 4, and 4 * gain * gain equals (2 - alpha)**2, just what the
        // feedback divides by, so it keeps its size. At period 20 the gain is about 0.8089 and c0
        // about 0.6543.
        const double gain = 1.0 - alpha / 2.0;
        return double_pole(gain * gain, alpha);
    }
    // Zero on a straight line: inputs 10, 11, 12 give 12 - 22 + 10 = 0.
    static double input(double x, double x1, double x2) noexcept { return x - 2.0 * x1 + x2; }
};
// The only kind whose coefficients() takes a second argument, which is why its filter is
// instantiated with a double for Band.
struct BandPass {
    static constexpr bool low_pass = false;
    static SwissArmyKnifeCoefficients coefficients(double period, double delta) noexcept {
        const double width = 4.0 * std::numbers::pi * delta / period;
        // Lies below 1 for a width between 0 and pi / 2, and nears 1 as the width shrinks. At
        // period 20 and delta 0.1 the width is about 0.0628 and alpha about 0.9391.
        const double alpha = (1.0 - std::sin(width)) / std::cos(width);
        // Places the centre: at the period itself the filter's gain is 1 with no shift in phase,
        // whatever delta is, while delta sets how fast the gain falls off on either side.
        const double beta = std::cos(2.0 * std::numbers::pi / period);
        // Continuing the example, beta is about 0.9511, so c0 is about 0.0305, a1 about 1.8442 and
        // a2 about -0.9391.
        return {(1.0 - alpha) / 2.0, beta * (1.0 + alpha), -alpha};
    }
    // Taking the input two back cancels both extremes: a constant 10 gives 10 - 10, and so does
    // the alternation 10, -10, 10.
    static double input(double x, double, double x2) noexcept { return x - x2; }
};

using ButterworthFilter = SwissArmyKnifeFilter<Butterworth>;
using GaussianFilter = SwissArmyKnifeFilter<Gaussian>;
using HighPassFilter = SwissArmyKnifeFilter<HighPass>;
using TwoPoleHighPassFilter = SwissArmyKnifeFilter<TwoPoleHighPass>;
using BandPassFilter = SwissArmyKnifeFilter<BandPass, double>;

}  // namespace tavrel::standard

namespace tavrel {

// What they share: the recursion, its seed, its non-finite inputs and reset.
struct SwissArmyKnifeDescription {
    // Names the fields in the order state() passes them: the flag, x1_ and x2_, then f1_ and f2_.
    static constexpr const char* saved =
        "whether a number has come; the last two inputs; the last two results";
};

template <>
struct Description<standard::ButterworthFilter> : Named<"ButterworthFilter", "period">,
                                                  SwissArmyKnifeDescription {
    // Written as std::size_t{20} so that the deduced tuple has the same type as parameters()
    // returns; a plain 20 would make it a tuple of int.
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* summary =
        "Ehlers' two-pole Butterworth low-pass filter of a cutoff period, TA-Lib's "
        "SWAK_BUTTER (Swiss Army Knife).";
    static constexpr const char* definition =
        R"text(With P the period, all in doubles, pi the double nearest it:
    h = sin(pi / P);  b = 2.415 * (2 * (h * h))
    alpha = -b + sqrt(fma(b, b, 2 * b))
    c0 = alpha * alpha / 4;  a1 = 2 * (1 - alpha);  a2 = -((1 - alpha) * (1 - alpha))
and each input x, with x1, x2 the two inputs before it and f1, f2 the two
results before it:
    f = fma(a1, f1, fma(a2, f2, c0 * (x + 2 * x1 + x2)))
fma(a, b, c) being a * b + c rounded once. The first input is its own
seed: the inputs and results before it are taken as equal to it, so the
first result is the first input, up to the rounding of the coefficients'
sum. No warm-up (lookback 0, TA-Lib's with its "unstable period" at the
default 0). The seed's share of a result is below 1e-10 after 55 inputs at
period 20 (11 at 2, 39 at 14, 82 at 30, 270 at 100): a double pole at
1 - alpha. It agrees with TA-Lib bit for bit. TA-Lib takes periods 2 to
10000; any period of 1 or more is taken here. A NaN input after the first
number makes every later result NaN; an infinity makes every later result
infinite or NaN. NaN inputs before the first number are warm-up. reset()
forgets every input; the period stays.)text";
    static constexpr const char* talib = "SWAK_BUTTER";
    static constexpr Request request{
        .name = "swak_butter",
        .text = "Ehlers' two-pole Butterworth low-pass filter (TA-Lib's SWAK_BUTTER)",
    };
};

template <>
struct Description<standard::GaussianFilter> : Named<"GaussianFilter", "period">,
                                               SwissArmyKnifeDescription {
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* summary =
        "Ehlers' two-pole Gaussian low-pass filter of a cutoff period, TA-Lib's SWAK_GAUSS "
        "(Swiss Army Knife).";
    static constexpr const char* definition =
        R"text(With P the period, all in doubles, pi the double nearest it:
    h = sin(pi / P);  b = 2.415 * (2 * (h * h))
    alpha = -b + sqrt(fma(b, b, 2 * b))
    c0 = alpha * alpha;  a1 = 2 * (1 - alpha);  a2 = -((1 - alpha) * (1 - alpha))
and each input x, with f1, f2 the two results before it:
    f = fma(a1, f1, fma(a2, f2, c0 * x))
fma(a, b, c) being a * b + c rounded once. The first input is its own
seed: the results before it are taken as equal to it, so the first result
is the first input, up to the rounding of the coefficients' sum. No
warm-up (lookback 0, TA-Lib's with its "unstable period" at the default
0). The seed's share of a result is below 1e-10 after 54 inputs at period
20 (10 at 2, 38 at 14, 80 at 30, 269 at 100): a double pole at 1 - alpha.
It agrees with TA-Lib bit for bit. TA-Lib takes periods 2 to 10000; any
period of 1 or more is taken here. A NaN input after the first number
makes every later result NaN; an infinity makes every later result
infinite or NaN. NaN inputs before the first number are warm-up. reset()
forgets every input; the period stays.)text";
    static constexpr const char* talib = "SWAK_GAUSS";
    static constexpr Request request{
        .name = "swak_gauss",
        .text = "Ehlers' two-pole Gaussian low-pass filter (TA-Lib's SWAK_GAUSS)",
    };
};

template <>
struct Description<standard::HighPassFilter> : Named<"HighPassFilter", "period">,
                                               SwissArmyKnifeDescription {
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* summary =
        "Ehlers' one-pole high-pass filter of a cutoff period, TA-Lib's SWAK_HP (Swiss Army "
        "Knife).";
    static constexpr const char* definition =
        R"text(With P the period, all in doubles, pi the double nearest it:
    h = sin(pi / P);  k = cos(pi / P)
    alpha = 2 * h * (k - h) / cos(2 * pi / P)
    c0 = 1 - alpha / 2;  a1 = 1 - alpha;  a2 = 0
(Ehlers' (cos w + sin w - 1) / cos w, w = 2 pi / P, in a form that keeps
its digits at long periods) and each input x, with x1 the input before it
and f1, f2 the two results before it:
    f = fma(a1, f1, fma(a2, f2, c0 * (x - x1)))
fma(a, b, c) being a * b + c rounded once. The first input is its own
seed: the input before it is taken as equal to it and the results before
it as 0, so the first result is 0. No warm-up (lookback 0, TA-Lib's with
its "unstable period" at the default 0). The seed's share of a result is
below 1e-10 after 72 inputs at period 20 (50 at 14, 109 at 30, 366 at
100): a pole at 1 - alpha. It agrees with TA-Lib bit for bit. TA-Lib takes
periods 5 to 100000; any period of 1 or more is taken here, and below 5
the filter passes what its coefficients make of it (at 4, where cos(2 pi /
P) rounds to nearly 0, it grows without bound). A NaN input after the
first number makes every later result NaN; an infinity makes every later
result infinite or NaN. NaN inputs before the first number are warm-up.
reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "SWAK_HP";
    // The kinds that seed their results with 0 name this pane; the two low-pass kinds, whose
    // results stay at the level of the input, leave it unset.
    static constexpr Request request{
        .name = "swak_hp",
        .text = "Ehlers' one-pole high-pass filter (TA-Lib's SWAK_HP)",
        .pane = &panes::cycle_filter,
    };
};

template <>
struct Description<standard::TwoPoleHighPassFilter> : Named<"TwoPoleHighPassFilter", "period">,
                                                      SwissArmyKnifeDescription {
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* summary =
        "Ehlers' two-pole high-pass filter of a cutoff period, TA-Lib's SWAK_2PHP (Swiss Army "
        "Knife).";
    static constexpr const char* definition =
        R"text(With P the period, all in doubles, pi the double nearest it:
    h = sin(pi / P);  b = 2.415 * (2 * (h * h))
    alpha = -b + sqrt(fma(b, b, 2 * b))
    c0 = (1 - alpha / 2) * (1 - alpha / 2)
    a1 = 2 * (1 - alpha);  a2 = -((1 - alpha) * (1 - alpha))
and each input x, with x1, x2 the two inputs before it and f1, f2 the two
results before it:
    f = fma(a1, f1, fma(a2, f2, c0 * (x - 2 * x1 + x2)))
fma(a, b, c) being a * b + c rounded once. The first input is its own
seed: the inputs before it are taken as equal to it and the results before
it as 0, so the first result is 0. No warm-up (lookback 0, TA-Lib's with
its "unstable period" at the default 0). The seed's share of a result is
below 1e-10 after 55 inputs at period 20 (11 at 2, 39 at 14, 81 at 30, 269
at 100): a double pole at 1 - alpha. It agrees with TA-Lib bit for bit.
TA-Lib takes periods 2 to 10000; any period of 1 or more is taken here. A
NaN input after the first number makes every later result NaN; an infinity
makes every later result infinite or NaN. NaN inputs before the first
number are warm-up. reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "SWAK_2PHP";
    static constexpr Request request{
        .name = "swak_2php",
        .text = "Ehlers' two-pole high-pass filter (TA-Lib's SWAK_2PHP)",
        .pane = &panes::cycle_filter,
    };
};

template <>
struct Description<standard::BandPassFilter> : Named<"BandPassFilter", "period", "delta">,
                                               SwissArmyKnifeDescription {
    // Two values, matching Named's "period" and "delta" in order. The 0.1 lies within
    // smallest_delta and largest_delta, so create() accepts the defaults.
    static constexpr std::tuple defaults{std::size_t{20}, 0.1};
    static constexpr const char* summary =
        "Ehlers' band-pass filter about a center period, of a half-bandwidth delta, TA-Lib's "
        "SWAK_BP (Swiss Army Knife).";
    static constexpr const char* definition =
        R"text(With P the period and delta the half-bandwidth as a fraction of it, all in
doubles, pi the double nearest it:
    t = 4 * pi * delta / P
    alpha = (1 - sin(t)) / cos(t)
    beta = cos(2 * pi / P)
    c0 = (1 - alpha) / 2;  a1 = beta * (1 + alpha);  a2 = -alpha
(Ehlers' gamma - sqrt(gamma**2 - 1), gamma = 1 / cos(t), in a form that
keeps its digits) and each input x, with x2 the input two before it and
f1, f2 the two results before it:
    f = fma(a1, f1, fma(a2, f2, c0 * (x - x2)))
fma(a, b, c) being a * b + c rounded once. The first input is its own
seed: the inputs before it are taken as equal to it and the results before
it as 0, so the first result is 0. No warm-up (lookback 0, TA-Lib's with
its "unstable period" at the default 0). The seed's share of a result is
below 1e-10 after 679 inputs at period 20 and delta 0.1 (476 at 14, 1019
at 30, 3398 at 100): poles of radius sqrt(alpha), which a narrower band
moves nearer 1. It agrees with TA-Lib bit for bit. delta is a number from
0.05 to 0.5, as TA-Lib takes; TA-Lib takes periods 5 to 2000, any period
of 1 or more is taken here. A NaN input after the first number makes every
later result NaN; an infinity makes every later result infinite or NaN.
NaN inputs before the first number are warm-up. reset() forgets every
input; the period and delta stay.)text";
    static constexpr const char* talib = "SWAK_BP";
    static constexpr Request request{
        .name = "swak_bp",
        .text = "Ehlers' band-pass filter about a center period (TA-Lib's SWAK_BP)",
        .pane = &panes::cycle_filter,
    };
};

}  // namespace tavrel
