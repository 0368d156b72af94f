// Ehlers' cycle measures of the Hilbert transform (blocks/hilbert_transform.h),
// TA-Lib's HT_DCPERIOD, HT_PHASOR, HT_DCPHASE, HT_SINE, HT_TRENDLINE and
// HT_TRENDMODE: one class template, a view of the transform each.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "blocks/hilbert_transform.h"
#include "blocks/leading_nan.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is each class's description, below. The transform starts
// after View::skipped inputs and the result comes from the lookback-th on.
template <class View>
class HilbertCycle {
public:
    using Result = typename View::Result;

    // Neither the class nor its views take parameters, so creation cannot fail and no Expected is
    // needed.
    static HilbertCycle create() noexcept { return HilbertCycle(); }

    // Each input goes to the transform first; when that makes a step, the view reads the
    // transform's new values and turns them into the result.
    Result next(double x) noexcept {
        // A NaN is dropped only while the transform has counted no input. A later one is passed on
        // and works its way through the recursive values.
        if (hilbert_.seen() == 0 && any_nan(x)) return missing();
        // Without a step the view is not advanced, so the histories that views keep hold one entry
        // per step and not one per input.
        if (!hilbert_.next(x)) return missing();
        // The view runs on steps before ready() too, though their results are discarded: its lags
        // and running phase must already be filled when the first result is due.
        const Result result = view_.next(hilbert_, x);
        return hilbert_.ready() ? result : missing();
    }

    void reset() noexcept {
        hilbert_.reset();
        // A fresh View is the reset, so a view must have its starting state as its
        // default-constructed one.
        view_ = View();
    }

    std::size_t lookback() const noexcept { return hilbert_.lookback(); }

    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The transform's part comes first and the view's after it; the saved texts are joined in
        // the same order.
        hilbert_.state(fields);
        view_.state(fields);
    }

private:
    HilbertCycle() noexcept = default;

    static Result missing() noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if constexpr (std::is_same_v<Result, double>) {
            return nan;
        } else {
            // Left uninitialised here, as fill() sets each element. This branch needs Result to
            // have fill(), as std::array does.
            Result result;
            result.fill(nan);
            return result;
        }
    }

    // The view's two constants configure the transform, so a view has to supply both, here by
    // deriving from one of the start structs.
    HilbertTransform hilbert_{View::skipped, View::lookback};
    View view_;
};

// TA-Lib's HT_DCPERIOD and HT_PHASOR ignore the first 9 inputs and give
// their first result on the 33rd.
struct FirstCycleStart {
    static constexpr std::size_t skipped = 9;
    static constexpr std::size_t lookback = 32;
    // Views that only read the transform have nothing to save. A view that gains a field must
    // declare its own state(), which hides this one, or the field would be missing from snapshots.
    template <class Fields>
    void state(Fields&) noexcept {}
};

struct DominantCyclePeriodView : FirstCycleStart {
    using Result = double;
    // The transform has already taken the input when this is called, so its current value includes
    // it; the input itself is not needed.
    double next(const HilbertTransform& hilbert, double) noexcept {
        return hilbert.smooth_period();
    }
};

struct PhasorView : FirstCycleStart {
    using Result = std::array<double, 2>;
    // The order of the two values must match the names in HilbertPhasor's Gives.
    Result next(const HilbertTransform& hilbert, double) noexcept {
        return {hilbert.in_phase(), hilbert.quadrature()};
    }
};

// sin and cos of 2 pi c / length for each length up to 50 and c < length,
// computed once: the terms of the phase's sums.
class CycleTerms {
public:
    // The transform holds its period to at most 50, so no longer cycle is looked up. The lags of
    // prices below have this size as well, so raising it changes snapshots too.
    static constexpr std::size_t longest = 50;

    // The table is built on the first call and then shared by all objects; the language makes that
    // initialisation run once even when threads race to it.
    static const CycleTerms& table() noexcept {
        static const CycleTerms terms;
        return terms;
    }
    double sine(std::size_t length, std::size_t c) const noexcept { return sine_[length][c]; }
    double cosine(std::size_t length, std::size_t c) const noexcept { return cosine_[length][c]; }

private:
    CycleTerms() noexcept {
        // Length 0 is left out because the angle would divide by it; its row stays zero, and the
        // sums over an empty cycle never read it.
        for (std::size_t length = 1; length <= longest; ++length) {
            for (std::size_t c = 0; c < length; ++c) {
                // Evaluated left to right as ((2 pi) c) / length. Another grouping could round
                // differently and change the phases in their last bits.
                const double angle =
                    2.0 * std::numbers::pi * static_cast<double>(c) / static_cast<double>(length);
                sine_[length][c] = std::sin(angle);
                cosine_[length][c] = std::cos(angle);
            }
        }
    }

    // One row more than the longest length lets a length of 50 index its row directly; a row's
    // columns 0 to 49 cover each c below it.
    std::array<std::array<double, longest>, longest + 1> sine_{};
    std::array<std::array<double, longest>, longest + 1> cosine_{};
};

// The cycle's length in whole steps, 0 to 50; a NaN period (which stays
// NaN for good) has none.
inline bool cycle_length(double period, std::size_t& length) noexcept {
    // Tested before the cast, since converting a NaN to an integer is undefined behaviour. When
    // false is returned, length is left as the caller set it.
    if (std::isnan(period)) return false;
    // Adding a half and cutting off the fraction rounds to the nearest whole: 20.4 gives 20 and
    // 20.5 gives 21. This relies on the period not being negative.
    length = static_cast<std::size_t>(period + 0.5);
    return true;
}

// The dominant cycle's phase, as HilbertDominantCyclePhase's definition says.
class CyclePhase {
public:
    // The step's phase, NaN once the period is.
    double next(const HilbertTransform& hilbert) noexcept {
        // Pushed before anything is read, so that smoothed_[0] is this step's price and
        // smoothed_[c] the one c steps back.
        smoothed_.push(hilbert.smooth());
        const double period = hilbert.smooth_period();
        std::size_t length = 0;
        // phase_ keeps its last value on this path; only the returned value is NaN.
        if (!cycle_length(period, length)) return std::numeric_limits<double>::quiet_NaN();
        const CycleTerms& terms = CycleTerms::table();
        // Over a whole cycle the terms sum to 0, so the newest smoothed price
        // can be taken from each first: the sums are then of the prices'
        // movements, not of their level, which the rounding of the terms
        // would leave in them (and a flat cycle gives exactly 0).
        const double level = length >= 2 ? smoothed_[0] : 0.0;
        // These are the sine and cosine sums over one cycle. With length 4 the sines are 0, 1, 0,
        // -1 and the cosines 1, 0, -1, 0, up to rounding, so real is about moved[1] - moved[3] and
        // imaginary about moved[0] - moved[2].
        double real = 0.0;
        double imaginary = 0.0;
        for (std::size_t c = 0; c < length; ++c) {
            // From length 2 on, the term for c = 0 is exactly 0. With length 1 the level is 0, so
            // the price itself becomes the imaginary sum; subtracting it would leave nothing.
            const double moved = smoothed_[c] - level;
            real += terms.sine(length, c) * moved;
            imaginary += terms.cosine(length, c) * moved;
        }
        // An imaginary sum of exactly 0 must not reach the division. The arctangent gives -90 to
        // 90 degrees and replaces the old phase entirely.
        if (std::fabs(imaginary) > 0.0) {
            phase_ = std::atan(real / imaginary) * degrees_per_radian;
        } else if (imaginary == 0.0) {
            // Here the phase moves on from the last step's value and is not computed anew, so a
            // flat cycle, with both sums 0, still advances by the additions below.
            if (real > 0.0) phase_ += 90.0;
            if (real < 0.0) phase_ -= 90.0;
        }
        phase_ += 90.0;
        // One bar's share of the cycle is added. With period 20 and equal positive sums, the phase
        // is 45 + 90 + 18 = 153.
        phase_ += 360.0 / period;
        // The ratio loses the signs of the sums, and this puts the half circle back. With period
        // 20 and equal negative sums the arctangent is again 45, so the phase reaches 153 + 180 =
        // 333, and the next line wraps it to -27.
        if (imaginary < 0.0) phase_ += 180.0;
        if (phase_ > 315.0) phase_ -= 360.0;
        return phase_;
    }

    // The last step's phase.
    double phase() const noexcept { return phase_; }

    // The running phase has to be saved along with the prices, because a step whose imaginary sum
    // is 0 continues from it.
    template <class Fields>
    void state(Fields& fields) noexcept {
        smoothed_.state(fields);
        fields.number(phase_);
    }

private:
    // The longest cycle reads indices 0 to 49, so 50 values are exactly enough.
    Lags<CycleTerms::longest> smoothed_;
    double phase_ = 0.0;
};

// Phases are kept in degrees throughout; this converts them where std::sin needs radians.
inline constexpr double radians_per_degree = std::numbers::pi / 180.0;

// Ehlers' instantaneous trendline, as HilbertTrendline's definition says.
class InstantaneousTrendline {
public:
    // The step's trendline, NaN once the period is.
    double next(const HilbertTransform& hilbert, double x) noexcept {
        // The raw input is kept here, while CyclePhase keeps the smoothed price. It is pushed
        // first, so that the average below includes it.
        prices_.push(x);
        std::size_t length = 0;
        if (!cycle_length(hilbert.smooth_period(), length)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        double sum = 0.0;
        // Inputs of 16, 14, 12 and 10 over a length of 4 sum to 52, for an average of 13.
        for (std::size_t c = 0; c < length; ++c) sum += prices_[c];
        // An empty cycle averages to 0, which also avoids dividing by 0.
        const double average = length > 0 ? sum / static_cast<double>(length) : 0.0;
        // The weights 4, 3, 2 and 1 add up to the divisor, 10. An average of 13 after earlier ones
        // of 12, 11 and 10 gives (52 + 36 + 22 + 10) / 10 = 12.
        const double trendline =
            (4.0 * average + 3.0 * averages_[0] + 2.0 * averages_[1] + averages_[2]) / 10.0;
        // Pushed only after the weighting, where averages_[0] has to be the previous step's
        // average. Pushed sooner, the new one would count twice and the oldest would drop out.
        averages_.push(average);
        return trendline;
    }

    template <class Fields>
    void state(Fields& fields) noexcept {
        prices_.state(fields);
        averages_.state(fields);
    }

private:
    Lags<CycleTerms::longest> prices_;
    // Three are enough, as the current step's average is still a local value when it is weighted.
    Lags<3> averages_;
};

// TA-Lib's HT_DCPHASE, HT_SINE, HT_TRENDLINE and HT_TRENDMODE ignore the
// first 34 inputs and give their first result on the 64th.
struct SecondCycleStart {
    // Unlike FirstCycleStart, this struct has no state(): the views built on it hold history, and
    // each must save its own.
    static constexpr std::size_t skipped = 34;
    static constexpr std::size_t lookback = 63;
};

struct DominantCyclePhaseView : SecondCycleStart {
    using Result = double;
    // The phase object advances with each call, so it is to be called once per step and no more.
    double next(const HilbertTransform& hilbert, double) noexcept { return phase.next(hilbert); }
    template <class Fields>
    void state(Fields& fields) noexcept {
        phase.state(fields);
    }
    CyclePhase phase;
};

struct SineWaveView : SecondCycleStart {
    using Result = std::array<double, 2>;
    Result next(const HilbertTransform& hilbert, double) noexcept {
        // One call serves both results; a second call for the lead would push the price again and
        // move the phase on twice. A NaN phase makes both sines NaN.
        const double degrees = phase.next(hilbert);
        return {std::sin(degrees * radians_per_degree),
                std::sin((degrees + 45.0) * radians_per_degree)};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        phase.state(fields);
    }
    CyclePhase phase;
};

struct TrendlineView : SecondCycleStart {
    using Result = double;
    // The input is passed on because the trendline averages raw inputs; the transform is used for
    // the cycle's length.
    double next(const HilbertTransform& hilbert, double x) noexcept {
        return trendline.next(hilbert, x);
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        trendline.state(fields);
    }
    InstantaneousTrendline trendline;
};

// Ehlers' trend or cycle mode, as HilbertTrendMode's definition says.
class TrendModeView : public SecondCycleStart {
public:
    using Result = double;
    // The mode starts at 1 and the tests below change it in a fixed order, later ones overriding
    // earlier ones, so they cannot be rearranged freely.
    double next(const HilbertTransform& hilbert, double x) noexcept {
        // Taken before phase_.next() overwrites it; read afterwards, the phase change below would
        // be 0 in place of the step's movement.
        const double previous_phase = phase_.phase();
        const double phase = phase_.next(hilbert);
        // Both parts are advanced ahead of the NaN test, so that their histories take in the same
        // steps.
        const double trendline = trendline_.next(hilbert, x);
        const double period = hilbert.smooth_period();
        // Comparisons with NaN are false, so without this return a NaN period would pass through
        // the tests below and come out as a trend, 1.0.
        if (std::isnan(period)) return std::numeric_limits<double>::quiet_NaN();
        const double sine = std::sin(phase * radians_per_degree);
        const double lead_sine = std::sin((phase + 45.0) * radians_per_degree);
        double trend_mode = 1.0;
        // Being equal on the step before counts as a crossing once the two differ. Both stored
        // sines start at 0, so on the first step any difference between the sines is a crossing.
        if ((sine > lead_sine && sine_ <= lead_sine_) ||
            (sine < lead_sine && sine_ >= lead_sine_)) {
            days_in_trend_ = 0;
            trend_mode = 0.0;
        }
        // The count goes up on the crossing step as well, so that step is day 1. The cap keeps the
        // counter within the range state() declares for it.
        if (days_in_trend_ < longest_trend) ++days_in_trend_;
        // With period 20 the mode is 0 on days 1 to 9 after a crossing, and day 10 is the first
        // this test leaves alone. A count held at 50 is always past half the longest period, 25.
        if (static_cast<double>(days_in_trend_) < 0.5 * period) trend_mode = 0.0;
        const double phase_change = phase - previous_phase;
        // A steady cycle of period 20 turns 18 degrees a step, and changes between 12.06 and 27
        // count as cycling. On a step where the phase wraps by -360 the change is normally
        // negative and does not match.
        if (phase_change > 0.67 * 360.0 / period && phase_change < 1.5 * 360.0 / period) {
            trend_mode = 0.0;
        }
        // Last, so it overrides each of the tests above. A smoothed price of 102 over a trendline
        // of 100 is 0.02 away and forces 1; one of 101 is 0.01 away and leaves the mode as it was.
        if (std::fabs((hilbert.smooth() - trendline) / trendline) >= 0.015) trend_mode = 1.0;
        // Stored only now, as the crossing test above needs the previous step's pair.
        sine_ = sine;
        lead_sine_ = lead_sine;
        return trend_mode;
    }

    template <class Fields>
    void state(Fields& fields) noexcept {
        // Phase, trendline, sine, lead sine, days: HilbertTrendMode's saved text lists the parts
        // in this order.
        phase_.state(fields);
        trendline_.state(fields);
        fields.number(sine_);
        fields.number(lead_sine_);
        fields.count(days_in_trend_, longest_trend);
    }

private:
    // Days in trend count no further: half the period is at most 25.
    static constexpr std::size_t longest_trend = CycleTerms::longest;

    CyclePhase phase_;
    InstantaneousTrendline trendline_;
    double sine_ = 0.0;
    double lead_sine_ = 0.0;
    std::size_t days_in_trend_ = 0;
};

using HilbertDominantCyclePeriod = HilbertCycle<DominantCyclePeriodView>;
using HilbertPhasor = HilbertCycle<PhasorView>;
using HilbertDominantCyclePhase = HilbertCycle<DominantCyclePhaseView>;
using HilbertSineWave = HilbertCycle<SineWaveView>;
using HilbertTrendline = HilbertCycle<TrendlineView>;
using HilbertTrendMode = HilbertCycle<TrendModeView>;

}  // namespace tavrel::standard

namespace tavrel {

// The texts of several parts joined into one, at compile time.
template <std::size_t... Sizes>
constexpr auto joined(const char (&... parts)[Sizes]) noexcept {
    // Each part's size includes its terminating null, so one is taken off per part and one added
    // for the whole: "ab" and "c" have sizes 3 and 2, giving 5 - 2 + 1 = 4. The braces zero the
    // array, and its last element, never written, ends the string.
    std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
    std::size_t end = 0;
    // Sizes - 1 leaves out each part's null, which would otherwise end the joined text at the
    // first part for anyone reading it as a C string.
    for (const std::string_view part : {std::string_view(parts, Sizes - 1)...}) {
        for (const char c : part) text[end++] = c;
    }
    return text;
}

// What the snapshots of the transform's classes begin with.
inline constexpr char hilbert_saved[] =
    R"text(the Hilbert transform: inputs counted (at most the lookback + 1); steps
counted (at most 6); the last 10 inputs and the last 7 of the smoothed
price, detrender, in-phase and quadrature, newest first; the smoothed
price; i2, q2, re, im; period; smoothed period)text";
// Starts with a semicolon because joined() puts nothing between the parts; the trendline's text
// does the same.
inline constexpr char cycle_phase_saved[] =
    R"text(; the last 50 smoothed prices, newest first; phase)text";
inline constexpr char trendline_saved[] =
    R"text(; the last 50 inputs and the last 3 averages over the cycle, newest first)text";

template <>
struct Description<standard::HilbertDominantCyclePeriod> : Named<"HilbertDominantCyclePeriod"> {
    static constexpr const char* summary =
        "Ehlers' dominant cycle period, TA-Lib's HT_DCPERIOD: the smoothed period the "
        "Hilbert transform's homodyne discriminator measures, in bars.";
    static constexpr const char* definition =
        R"text(Ehlers' Hilbert transform of the inputs, as TA-Lib computes it: the first
9 inputs are ignored and the next 3 only fill the smoother; each later
input x is a step. Every series is +0.0 before its first value, x[k] is
the value k steps before, period and smooth_period start at +0.0, and
each product and sum is rounded in the order written:
    smooth     = (4 x + 3 x[1] + 2 x[2] + x[3]) / 10
    scale      = 0.075 period + 0.54          (the period before this step)
    ht(s)      = 0.0962 (s - s[6]) + 0.5769 (s[2] - s[4])
    detrender  = ht(smooth) * scale, where from the 7th step on the
                 differences of smooth are taken as the smoothed
                 differences of the inputs:
                 smooth - smooth[6] = (4 (x - x[6]) + 3 (x[1] - x[7])
                     + 2 (x[2] - x[8]) + (x[3] - x[9])) / 10
                 smooth[2] - smooth[4] = (4 (x[2] - x[4]) + 3 (x[3] - x[5])
                     + 2 (x[4] - x[6]) + (x[5] - x[7])) / 10
    quadrature = ht(detrender) * scale
    in_phase   = detrender[3]
    i2 = 0.2 (in_phase - ht(quadrature) * scale) + 0.8 i2[1]
    q2 = 0.2 (quadrature + ht(in_phase) * scale) + 0.8 q2[1]
    re = 0.2 (i2 i2[1] + q2 q2[1]) + 0.8 re[1]
    im = 0.2 (i2 q2[1] - q2 i2[1]) + 0.8 im[1]
    p  = 360 / (atan(im / re) * (180 / pi))  if im != 0 and re != 0,
         else the period before
    p  lowered to 1.5 period if above, raised to 0.67 period if below,
       raised to 6 if below, lowered to 50 if above
    period        = 0.2 p + 0.8 period
    smooth_period = 0.33 period + 0.67 smooth_period
The result is smooth_period, from the 33rd input on (lookback 32), NaN
before. TA-Lib's unstable period is 0 here, as its default: the seed (the
zeros the steps start from) is still in the first results, and a run
started 100 inputs later agrees within 1e-10 relative only after 250 to
400 more on random walks. TA-Lib keeps the smoother as a running sum,
which carries the rounding of earlier (and larger) inputs into every later
step; here each step's smoothed price and differences are summed afresh,
which keeps them exact where prices on a grid repeat: a flat stretch's
detrender is exactly 0, not rounding. NaN inputs before the first number
are warm-up; after it a NaN or an infinity makes the period NaN from its
own input on, for good. reset returns to a new object's state.)text";
    static constexpr const char* talib = "HT_DCPERIOD";
    static constexpr Request request{
        .name = "ht_dcperiod",
        .text = "dominant cycle period of the Hilbert transform, in bars (TA-Lib's HT_DCPERIOD)",
        .pane = &panes::cycle_period,
    };
    // Used without additions, since this view has no fields of its own.
    static constexpr const char* saved = hilbert_saved;
};

template <>
struct Description<standard::HilbertPhasor> : Named<"HilbertPhasor">,
                                              Gives<"in_phase", "quadrature"> {
    static constexpr const char* summary =
        "Ehlers' phasor, TA-Lib's HT_PHASOR: (in_phase, quadrature), the Hilbert "
        "transform's two parts of the detrended price.";
    static constexpr const char* definition =
        R"text(The in_phase and quadrature of each step of the Hilbert transform that
HilbertDominantCyclePeriod's definition gives (TA-Lib's, with the first 9
inputs ignored), from the 33rd input on (lookback 32), NaN before. Both
scale as the inputs do. Their seed fades as the period's does (see
HilbertDominantCyclePeriod). NaN inputs before the first number are
warm-up; after it a NaN makes quadrature NaN from its own input on and
in_phase (the detrender 3 steps before) 3 steps later, for good; an
infinity does the same a step later, each first infinite. reset returns
to a new object's state.)text";
    static constexpr const char* talib = "HT_PHASOR";
    static constexpr Request request{
        .name = "ht_phasor",
        .text = "in-phase and quadrature parts of the Hilbert transform (TA-Lib's HT_PHASOR)",
        .pane = &panes::phasor,
    };
    static constexpr const char* saved = hilbert_saved;
};

// The parts of the definitions that HT_DCPHASE, HT_SINE, HT_TRENDLINE and
// HT_TRENDMODE share, each beginning a line: the start, the phase, the
// trendline, and the warm-up last.
inline constexpr char cycle_start_text[] =
    R"text(The Hilbert transform of HilbertDominantCyclePeriod's definition, started
as TA-Lib starts these: the first 34 inputs are ignored and the next 3
only fill the smoother. At each later step, with smooth and
smooth_period the step's and length = floor(smooth_period + 0.5) (0 to
50):
)text";
// This text and the other shared pieces before the tail end in a line break, so that the next
// piece starts on a new line.
inline constexpr char cycle_phase_text[] =
    R"text(with smooth[c] the smoothed price c steps before (+0.0 before the first)
and phase starting at +0.0,
    moved[c] = smooth[c] - smooth[0] if length >= 2, else smooth[c]
    real = sum over c = 0 .. length - 1 of sin(2 pi c / length) moved[c]
    imag = sum of cos(2 pi c / length) moved[c]     (both from c = 0 on)
    if imag != 0:   phase = atan(real / imag) * (180 / pi)
    else:           phase = phase + 90 if real > 0, phase - 90 if real < 0
    phase = phase + 90;  phase = phase + 360 / smooth_period
    phase = phase + 180 if imag < 0;  phase = phase - 360 if above 315
(2 pi c / length as ((2 pi) c) / length; each product and sum rounded in
the order written). The terms of a whole cycle sum to 0, so that moved[c]
gives Ehlers' and TA-Lib's sums of smooth[c], without the rounding of the
terms times the price's level. Where the cycle's smoothed prices repeat
within it (a flat cycle, or cents repeating at a shorter period) both
sums are exactly 0 here, and the phase the else branch's; TA-Lib's sums
are then rounding, and its phase their atan.
)text";
inline constexpr char cycle_trendline_text[] =
    R"text(with x[c] the input c steps before (+0.0 before the first step's),
    average   = (x + x[1] + ... + x[length - 1]) / length, 0 if length is 0
    trendline = (4 average + 3 average[1] + 2 average[2] + average[3]) / 10
(sums left to right).
)text";
inline constexpr char cycle_tail[] =
    R"text(The result comes from the 64th input on (lookback 63), NaN before.
TA-Lib's unstable period is 0 here, as its default: the seed (the zeros
the steps start from) is still in the first results; a run started 100
inputs later agrees within 1e-10 (of the result, at least 1) only after
250 to 400 more on random walks, the trendline and trend mode after 70
to 150 (where the length rounds differently the results jump). NaN inputs
before the first number are warm-up; after it a NaN or an infinity makes
every result NaN from its own input on, for good. reset returns to a new
object's state.)text";

template <>
struct Description<standard::HilbertDominantCyclePhase> : Named<"HilbertDominantCyclePhase"> {
    static constexpr const char* summary =
        "Ehlers' dominant cycle phase, TA-Lib's HT_DCPHASE: the phase of the smoothed "
        "price over its dominant cycle, in degrees from -45 to 315.";
    // Kept as a static member because definition points into it; a pointer into a temporary array
    // would not outlive the expression.
    static constexpr auto text =
        joined(cycle_start_text, cycle_phase_text, "The result is the phase.\n", cycle_tail);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "HT_DCPHASE";
    static constexpr auto saved_text = joined(hilbert_saved, cycle_phase_saved);
    static constexpr Request request{
        .name = "ht_dcphase",
        .text = "dominant cycle phase of the Hilbert transform, in degrees (TA-Lib's HT_DCPHASE)",
        .pane = &panes::cycle_phase,
    };
    static constexpr const char* saved = saved_text.data();
};

template <>
struct Description<standard::HilbertSineWave> : Named<"HilbertSineWave">,
                                                Gives<"sine", "lead_sine"> {
    static constexpr const char* summary =
        "Ehlers' sine wave, TA-Lib's HT_SINE: (sine, lead_sine), the sine of the dominant "
        "cycle's phase and of the phase 45 degrees ahead.";
    static constexpr auto text = joined(cycle_start_text, cycle_phase_text, R"text(Then
    sine      = sin(phase * (pi / 180))
    lead_sine = sin((phase + 45) * (pi / 180))
)text",
                                        cycle_tail);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "HT_SINE";
    // The same parts as for the phase class: the sines are computed from the phase at each step
    // and not stored.
    static constexpr auto saved_text = joined(hilbert_saved, cycle_phase_saved);
    static constexpr Request request{
        .name = "ht_sine",
        .text = "sine of the dominant cycle's phase and its lead (TA-Lib's HT_SINE)",
        .pane = &panes::sine_wave,
    };
    static constexpr const char* saved = saved_text.data();
};

template <>
struct Description<standard::HilbertTrendline> : Named<"HilbertTrendline"> {
    static constexpr const char* summary =
        "Ehlers' instantaneous trendline, TA-Lib's HT_TRENDLINE: the mean of the inputs "
        "over the dominant cycle, smoothed over 4 steps.";
    static constexpr auto text = joined(cycle_start_text, cycle_trendline_text, cycle_tail);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "HT_TRENDLINE";
    static constexpr auto saved_text = joined(hilbert_saved, trendline_saved);
    static constexpr Request request{
        .name = "ht_trendline",
        .text = "Hilbert transform's instantaneous trendline (TA-Lib's HT_TRENDLINE)",
    };
    static constexpr const char* saved = saved_text.data();
};

template <>
struct Description<standard::HilbertTrendMode> : Named<"HilbertTrendMode"> {
    static constexpr const char* summary =
        "Ehlers' trend or cycle mode, TA-Lib's HT_TRENDMODE: 1.0 while the prices trend, "
        "0.0 while they cycle.";
    // The phase and trendline pieces come before the mode's own text, which uses the values they
    // define.
    static constexpr auto text =
        joined(cycle_start_text, cycle_phase_text, cycle_trendline_text,
               R"text(Then with sine and lead_sine as HilbertSineWave's, their values of the
step before (+0.0 before the first) and days counting steps (from 0,
counted no further than 50):
    mode = 1
    if sine crosses lead_sine (sine > lead_sine and sine[1] <= lead_sine[1],
        or sine < lead_sine and sine[1] >= lead_sine[1]): days = 0, mode = 0
    days = days + 1
    mode = 0 if days < 0.5 smooth_period
    change = phase - phase[1]
    mode = 0 if 0.67 * 360 / smooth_period < change < 1.5 * 360 / smooth_period
    mode = 1 if |(smooth - trendline) / trendline| >= 0.015
           (a trendline of 0: unless smooth is 0 too, which is NaN)
The result is mode, 1.0 or 0.0 (TA-Lib's integers as numbers).
)text",
               cycle_tail);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "HT_TRENDMODE";
    // The last three fields are named here in a literal, as no other class saves them. The 50 in
    // it repeats longest_trend and has to change with it.
    static constexpr auto saved_text = joined(hilbert_saved, cycle_phase_saved, trendline_saved,
                                              "; sine; lead sine; days in trend (at most 50)");
    static constexpr Request request{
        .name = "ht_trendmode",
        .text = "1 in a trend, 0 in a cycle, by the Hilbert transform (TA-Lib's HT_TRENDMODE)",
        .pane = &panes::trend_mode,
    };
    static constexpr const char* saved = saved_text.data();
};

}  // namespace tavrel
