// Population standard deviation and variance of a window (TA-Lib's STDDEV
// and VAR), accurate on streams of any length.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/equal_run.h"
#include "blocks/leading_nan.h"
#include "blocks/pair_sum.h"
#include "blocks/summed_window.h"
#include "core/description.h"

namespace tavrel::standard {

// The window's mean and variance, sum((x - mean)**2) / n over its `period`
// values once it is full (NaN before, and NaN while it holds a
// non-finite value). Exactly 0.0, with the window's value as the mean, once
// the last `period` inputs are all equal. NaN inputs before the first number
// are warm-up (leading_nan.h).
//
// The window is summed around a shift, the mean at the last rebuild: the
// sums of (x - shift) and of its exact square are pair sums, updated by
// adding the new value's terms and subtracting the old one's (the same
// numbers, as the shift has not moved since), and rebuilt with a new shift
// from the window, in slot order, whenever summed_window.h says. Then
//     mean = shift + s1 / n
//     squares = s2 - s1 * (s1 / n)      (in pair arithmetic)
// so the result's rounding is relative to the window's own spread, not to
// the size of its values or the length of the stream. The sums are also
// rebuilt, before the result is taken, when the mean has moved so far from
// the shift that s1 * (s1 / n) would cancel most of s2 (a fall from prices
// near 1e9 to prices near 1). A sum of squares that rounding leaves below
// zero counts as zero.
class RollingMoments {
public:
    struct Moments {
        double mean;
        double variance;
        double deviation() const noexcept { return std::sqrt(variance); }
    };

    static Expected<RollingMoments> create(std::size_t period) noexcept {
        auto window = SummedWindow::create(period);
        if (!window) return window.error();
        return RollingMoments(std::move(*window));
    }

    Moments update(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (window_.count() == 0 && any_nan(x)) return {nan, nan};
        const SummedWindow::Pushed pushed = window_.push(x);
        equal_.follow(x);
        if (!window_.full()) return {nan, nan};
        if (!window_.finite()) return {window_.nonfinite_sum(), nan};
        if (pushed.rebuild) {
            rebuild();
        } else {
            include(x, 1.0);
            include(pushed.old, -1.0);
        }
        if (equal_.level(window_.length())) return {x, 0.0};
        Centred centred = centre();
        if (!pushed.rebuild && centred.squares * cancellation_limit < centred.product) {
            rebuild();
            centred = centre();
        }
        return {shift_ + centred.mean, std::max(centred.squares, 0.0) / length_};
    }

    std::size_t period() const noexcept { return window_.length(); }
    // Whether `period` inputs have come: update() gives the window's moments.
    bool full() const noexcept { return window_.full(); }
    // The window's inputs from the oldest to the newest.
    template <class Visit>
    void for_each_oldest_first(Visit&& visit) const noexcept {
        window_.for_each_oldest_first(visit);
    }

    // Its saved state (core/saved_state.h). The sums start once the window is full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        fields.number(shift_);
        deviations_.state(fields);
        squares_.state(fields);
        const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
        fields.require(
            window_.full() || (bits(shift_) | bits(deviations_.high) | bits(deviations_.low) |
                               bits(squares_.high) | bits(squares_.low)) == 0,
            "sums before the window is full");
        equal_.state(fields, window_);
    }

    void reset() noexcept {
        window_.clear();
        deviations_ = squares_ = PairSum{};
        shift_ = 0.0;
        equal_ = EqualRun{};
    }

private:
    explicit RollingMoments(SummedWindow window) noexcept
        : window_(std::move(window)), length_(static_cast<double>(window_.length())) {}

    // Adds (sign 1.0) or removes (sign -1.0) one value's terms.
    void include(double value, double sign) noexcept {
        const double deviation = value - shift_;
        double square, error;
        exact_product(deviation, deviation, square, error);
        deviations_.add(sign * deviation, 0.0);
        squares_.add(sign * square, sign * error);
    }

    // The window's mean less the shift, the square sum about the mean, and
    // the term s1 * (s1 / n) taken from s2 for it.
    struct Centred {
        double mean;
        double squares;
        double product;
    };
    Centred centre() const noexcept {
        const double mean = deviations_.value() / length_;
        double product, error;
        exact_product(deviations_.value(), mean, product, error);
        return {mean, (squares_.high - product) + (squares_.low - error), product};
    }

    // s1 / n is rounded, so s1 * (s1 / n) is off by up to s1 * ulp(s1 / n) / 2:
    // relative to the result, that grows with the square of the mean's
    // distance from the shift in deviations. Past 64 deviations (squares below
    // product / 4096) the result could keep fewer than about 41 bits, so the
    // sums are rebuilt around the window's own mean first.
    static constexpr double cancellation_limit = 4096.0;

    void rebuild() noexcept {
        PairSum sum;
        window_.for_each_oldest_first([&](double value) { sum.add(value, 0.0); });
        shift_ = sum.value() / length_;
        deviations_ = squares_ = PairSum{};
        window_.for_each_oldest_first([&](double value) { include(value, 1.0); });
    }

    SummedWindow window_;
    double length_;
    double shift_ = 0.0;  // the mean at the last rebuild
    PairSum deviations_;  // sum of (x - shift)
    PairSum squares_;     // sum of (x - shift)**2
    EqualRun equal_;      // the last inputs equal to the newest
};

// Its definition is each class's description, below.
template <class Measure>
class RollingDispersion {
public:
    static Expected<RollingDispersion> create(std::size_t period) noexcept {
        auto moments = RollingMoments::create(period);
        if (!moments) return moments.error();
        return RollingDispersion(std::move(*moments));
    }

    double next(double x) noexcept { return Measure::of(moments_.update(x)); }
    void reset() noexcept { moments_.reset(); }
    std::size_t period() const noexcept { return moments_.period(); }
    std::size_t lookback() const noexcept { return moments_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        moments_.state(fields);
    }

private:
    explicit RollingDispersion(RollingMoments moments) noexcept : moments_(std::move(moments)) {}

    RollingMoments moments_;
};

struct Deviation {
    static double of(RollingMoments::Moments moments) noexcept { return moments.deviation(); }
};
struct Variance {
    static double of(RollingMoments::Moments moments) noexcept { return moments.variance; }
};

using RollingStandardDeviation = RollingDispersion<Deviation>;
using RollingVariance = RollingDispersion<Variance>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::RollingStandardDeviation>
    : tavrel::Named<"RollingStandardDeviation", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Population standard deviation of the window, TA-Lib's STDDEV, accurate "
        "on streams of any length.";
    static constexpr const char* definition =
        R"text(Equivalent to statistics.pstdev(window) once `period` inputs have come
(NaN before), within the rounding of RollingMoments.)text";
    static constexpr const char* talib = "STDDEV";
    static constexpr std::tuple defaults{std::size_t{5}};
    static constexpr Request request{
        .name = "rstddev",
        .text =
            "population standard deviation, accurate on any stream (TA-Lib's "
            "STDDEV)",
        .pane = &panes::deviation,
    };
    static constexpr const char* saved =
        R"text(a summed window; the shift (the mean at the last rebuild); the deviation sum
and the square sum, each as a high and a low part (all five +0.0 until the
window is full); the length of the run of equal inputs ending with the
newest (0 only before the first input; at most the count until the window is
full; 1 after a NaN); the newest input (the quiet NaN before the first))text";
};

template <>
struct tavrel::Description<tavrel::standard::RollingVariance>
    : tavrel::Named<"RollingVariance", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{5}};
    static constexpr const char* summary =
        "Population variance of the window, TA-Lib's VAR, accurate on streams of any length.";
    static constexpr const char* definition =
        R"text(Equivalent to statistics.pvariance(window) once `period` inputs have come
(NaN before; lookback period - 1), within the rounding of RollingMoments:
the window's values less a shift (the mean at the last rebuild) are summed,
and their exact squares, in pairs of doubles, and
    variance = max(s2 - s1 * (s1 / period), 0) / period
in pair arithmetic; the sums are rebuilt from the window every `period`
inputs, when the last NaN or infinity leaves it, and when the mean has moved
so far from the shift that s1 * (s1 / period) would cancel most of s2. So
the result is right to about 41 bits of the window's own spread, not of the
size of its values, where TA-Lib's sum of squares cancels. Exactly 0.0 once
the last `period` inputs are all equal. TA-Lib's VAR takes a number of
deviations, nbdev, which changes none of its results: this class has no
such parameter. A NaN or infinity gives NaN while it is in the window.
NaN inputs before the first number are warm-up. reset() forgets every
input; the period stays.)text";
    static constexpr const char* talib = "VAR";
    static constexpr Request request{
        .name = "var",
        .text = "population variance of the window, accurate on any stream (TA-Lib's VAR)",
        .pane = &panes::variance,
    };
    static constexpr const char* saved = "the fields of its moments, as `RollingStandardDeviation`";
};
