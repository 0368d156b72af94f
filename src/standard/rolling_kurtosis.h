// The sample excess kurtosis of a window (TA-Lib's KURTOSIS), from power
// sums that never drift.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/equal_run.h"
#include "blocks/leading_nan.h"
#include "blocks/summed_window.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class RollingKurtosis {
public:
    // The sample kurtosis needs four values: a shorter period takes four.
    static constexpr std::size_t fewest = 4;

    static Expected<RollingKurtosis> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        auto window = SummedWindow::create(std::max(period, fewest));
        if (!window) return window.error();
        return RollingKurtosis(std::move(*window), period);
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (window_.count() == 0 && any_nan(x)) return nan;
        const SummedWindow::Pushed pushed = window_.push(x);
        equal_.follow(x);
        if (!window_.full() || !window_.finite()) return nan;
        if (pushed.rebuild) {
            rebuild();
        } else {
            include(x, 1.0);
            include(pushed.old, -1.0);
        }
        if (equal_.level(window_.length())) return nan;
        Moments moments = central();
        if (!pushed.rebuild && cancels(moments)) {
            rebuild();
            moments = central();
        }
        if (!(moments.m2 > 0.0)) return nan;
        const double g2 = moments.m4 / (moments.m2 * moments.m2) - 3.0;
        return factor_ * ((length_ + 1.0) * g2 + 6.0);
    }

    void reset() noexcept {
        window_.clear();
        shift_ = 0.0;
        sums_ = Sums{};
        equal_ = EqualRun{};
    }

    std::size_t period() const noexcept { return period_; }
    std::size_t lookback() const noexcept { return window_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    // Its saved state (core/saved_state.h). The sums start once the window is full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        fields.number(shift_);
        for (double* sum :
             {&sums_.s1, &sums_.s2, &sums_.s3, &sums_.s4, &sums_.spent2, &sums_.spent4}) {
            fields.number(*sum);
        }
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        fields.require(
            window_.full() || (bits(shift_) | bits(sums_.s1) | bits(sums_.s2) | bits(sums_.s3) |
                               bits(sums_.s4) | bits(sums_.spent2) | bits(sums_.spent4)) == 0,
            "sums before the window is full");
        equal_.state(fields, window_);
    }

private:
    // The window's power sums of d = x - shift, and how much of d**2 and d**4
    // has been added and taken away since the last rebuild.
    struct Sums {
        double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
        double spent2 = 0.0, spent4 = 0.0;
    };
    // The mean less the shift, and the central second and fourth moments.
    struct Moments {
        double offset, m2, m4;
    };

    RollingKurtosis(SummedWindow window, std::size_t period) noexcept
        : window_(std::move(window)),
          period_(period),
          length_(static_cast<double>(window_.length())),
          factor_((length_ - 1.0) / ((length_ - 2.0) * (length_ - 3.0))) {}

    // Adds (sign 1.0) or removes (sign -1.0) one value's terms.
    void include(double value, double sign) noexcept {
        const double d = value - shift_;
        const double square = d * d;
        sums_.s1 += sign * d;
        sums_.s2 += sign * square;
        sums_.s3 += sign * (square * d);
        sums_.s4 += sign * (square * square);
        sums_.spent2 += square;
        sums_.spent4 += square * square;
    }

    Moments central() const noexcept {
        const double a = sums_.s1 / length_;
        const double q2 = sums_.s2 / length_;
        const double q3 = sums_.s3 / length_;
        const double q4 = sums_.s4 / length_;
        const double a2 = a * a;
        return {a, q2 - a2, ((q4 - 4.0 * a * q3) + 6.0 * a2 * q2) - 3.0 * (a2 * a2)};
    }

    // Whether the sums have lost too many digits to be used: values far
    // larger than the window's have left it (s2 or s4 is a small rest of
    // what was added and taken away), or the mean has moved more than two
    // deviations from the shift (the central moments would cancel).
    bool cancels(const Moments& moments) const noexcept {
        return sums_.spent2 > spent_limit * sums_.s2 || sums_.spent4 > spent_limit * sums_.s4 ||
               moments.offset * moments.offset > drift_limit * moments.m2;
    }
    static constexpr double spent_limit = 16.0;
    static constexpr double drift_limit = 4.0;

    void rebuild() noexcept {
        double sum = 0.0;
        window_.for_each_oldest_first([&](double value) { sum += value; });
        shift_ = sum / length_;
        sums_ = Sums{};
        window_.for_each_oldest_first([&](double value) { include(value, 1.0); });
    }

    SummedWindow window_;  // of max(period, 4) inputs
    std::size_t period_;
    double length_;       // the window's length, converted once
    double factor_;       // (n - 1) / ((n - 2) * (n - 3))
    double shift_ = 0.0;  // the mean at the last rebuild
    Sums sums_;
    EqualRun equal_;  // the last inputs equal to the newest
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::RollingKurtosis>
    : tavrel::Named<"RollingKurtosis", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* lookback = "max(period,4)-1";
    static constexpr const char* summary =
        "Rolling sample excess kurtosis, TA-Lib's KURTOSIS, from power sums that never drift.";
    static constexpr const char* definition =
        R"text(Equivalent to, once n = max(period, 4) inputs have come (NaN before;
lookback n - 1), over the window x of the last n inputs:
    m2 = mean((x - mean(x))**2);  m4 = mean((x - mean(x))**4)
    g2 = m4 / (m2 * m2) - 3
    result = (n - 1) / ((n - 2) * (n - 3)) * ((n + 1) * g2 + 6)
the bias-corrected sample excess kurtosis (0 for a normal distribution),
as TA-Lib computes it. The sample correction needs four values: TA-Lib
refuses a period below 4; here a period of 1, 2 or 3 takes the last four
inputs (period() still says what was asked). The moments come from running
sums of d, d**2, d**3 and d**4, with d = x - shift and the shift the mean
at the last rebuild, updated by adding the new input's terms and taking
away the old one's:
    a = s1 / n;  q_k = s_k / n
    m2 = q2 - a * a
    m4 = ((q4 - 4 * a * q3) + 6 * (a * a) * q2) - 3 * ((a * a) * (a * a))
and rebuilt from the window (shift = (0.0 + oldest + ... + newest) / n,
then the sums in that order) every n inputs, when the last NaN or infinity
leaves it, and before the result is taken when they have lost digits:
when the d**2 or d**4 added and taken away since the rebuild is more than
16 times what the sum holds (values far larger than the rest have left),
or the mean is more than two deviations from the shift. So the result is
right to the rounding of the window's own spread however long the stream
and whatever it held before; TA-Lib's running sums lose digits where
values far larger than the window's have passed through it (then ours is
the one that agrees with exact arithmetic). A window of equal inputs, or
whose m2 is 0, gives NaN (0 / 0), as TA-Lib's does; so does a window
holding a NaN or an infinity, and deviations beyond about 1e77 overflow
the fourth powers. Inputs of NaN before the first number are warm-up.
reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "KURTOSIS";
    static constexpr Request request{
        .name = "kurtosis",
        .text = "rolling sample excess kurtosis, never drifting (TA-Lib's KURTOSIS)",
        .pane = &panes::kurtosis,
    };
    static constexpr const char* saved =
        R"text(a summed window; the shift (the mean at the last rebuild); the sums of d, d**2,
d**3 and d**4, and the d**2 and d**4 added and taken away since the rebuild
(all +0.0 until the window is full); the length of the run of equal inputs
ending with the newest, and the newest input, as RollingStandardDeviation
saves them)text";
};
