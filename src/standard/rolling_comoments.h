// Beta and Pearson's correlation of two series over a window (TA-Lib's BETA
// and CORREL), accurate on streams of any length.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/equal_run.h"
#include "blocks/leading_nan.h"
#include "blocks/summed_window.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// The centred sums of a window of pairs (x, y), once it is full:
//     xx = sum((x - mean_x)**2), yy = sum((y - mean_y)**2),
//     xy = sum((x - mean_x) * (y - mean_y))
// summed about shifts, as RollingMoments sums its squares (in plain doubles,
// which the shifts make enough): each series less its shift (its mean at
// the last rebuild) is summed, and the products of the deviations, updated by adding the new pair's
// terms and subtracting the old one's, and rebuilt with new shifts from the window, oldest first,
// whenever summed_window.h says for either series, and when a mean has moved
// more than four deviations from its shift. Then
//     xx = sxx - sx * (sx / n), yy = syy - sy * (sy / n),
//     xy = sxy - sx * (sy / n)
// with xx and yy at least 0: sx * (sx / n) is at most 16 times xx, so the
// rounding is relative to the window's own spread, not to the size of its
// values. xx (and xy) are exactly 0.0 once the last n values of x are all
// equal, and likewise for y. NaN (all three) before the window is full and
// while it holds a non-finite value.
class RollingComoments {
public:
    struct Comoments {
        double xx;
        double yy;
        double xy;
    };

    static Expected<RollingComoments> create(std::size_t period) noexcept {
        auto xs = SummedWindow::create(period);
        if (!xs) return xs.error();
        auto ys = SummedWindow::create(period);
        if (!ys) return ys.error();
        return RollingComoments(std::move(*xs), std::move(*ys));
    }

    Comoments update(double x, double y) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        const SummedWindow::Pushed pushed_x = xs_.push(x);
        const SummedWindow::Pushed pushed_y = ys_.push(y);
        x_.follow(x);
        y_.follow(y);
        if (!xs_.full()) return {nan, nan, nan};
        if (!xs_.finite() || !ys_.finite()) return {nan, nan, nan};
        const bool rebuilt = pushed_x.rebuild || pushed_y.rebuild;
        if (rebuilt) {
            rebuild();
        } else {
            const double dx = x - x_shift_, old_dx = pushed_x.old - x_shift_;
            const double dy = y - y_shift_, old_dy = pushed_y.old - y_shift_;
            sx_ = (sx_ - old_dx) + dx;
            sy_ = (sy_ - old_dy) + dy;
            sxx_ = (sxx_ - old_dx * old_dx) + dx * dx;
            syy_ = (syy_ - old_dy * old_dy) + dy * dy;
            sxy_ = (sxy_ - old_dx * old_dy) + dx * dy;
        }
        Centred centred = centre();
        if (!rebuilt && (centred.xx * cancellation_limit < centred.x_product ||
                         centred.yy * cancellation_limit < centred.y_product)) {
            rebuild();
            centred = centre();
        }
        const bool level_x = x_.level(xs_.length());
        const bool level_y = y_.level(ys_.length());
        return {level_x ? 0.0 : std::max(centred.xx, 0.0),
                level_y ? 0.0 : std::max(centred.yy, 0.0), level_x || level_y ? 0.0 : centred.xy};
    }

    std::size_t period() const noexcept { return xs_.length(); }
    bool empty() const noexcept { return xs_.count() == 0; }

    // Its saved state (core/saved_state.h). The sums start once the windows are
    // full; each run of equal values ends with the series' newest.
    template <class Fields>
    void state(Fields& fields) noexcept {
        xs_.state(fields);
        ys_.state(fields);
        fields.require(xs_.count() == ys_.count(), "windows of different lengths");
        std::uint64_t sums = 0;
        for (double* sum : {&x_shift_, &y_shift_, &sx_, &sy_, &sxx_, &syy_, &sxy_}) {
            fields.number(*sum);
            sums |= std::bit_cast<std::uint64_t>(*sum);
        }
        fields.require(xs_.full() || sums == 0, "sums before the window is full");
        x_.state(fields, xs_);
        y_.state(fields, ys_);
    }

    void reset() noexcept {
        xs_.clear();
        ys_.clear();
        x_shift_ = y_shift_ = sx_ = sy_ = sxx_ = syy_ = sxy_ = 0.0;
        x_ = y_ = EqualRun{};
    }

private:
    RollingComoments(SummedWindow xs, SummedWindow ys) noexcept
        : xs_(std::move(xs)), ys_(std::move(ys)), length_(static_cast<double>(xs_.length())) {}

    // The centred sums, and the terms sx * (sx / n) and sy * (sy / n) taken
    // from the square sums for them.
    struct Centred {
        double xx;
        double yy;
        double xy;
        double x_product;
        double y_product;
    };
    Centred centre() const noexcept {
        const double x_product = sx_ * (sx_ / length_);
        const double y_product = sy_ * (sy_ / length_);
        return {sxx_ - x_product, syy_ - y_product, sxy_ - sx_ * (sy_ / length_), x_product,
                y_product};
    }

    // The most sx * (sx / n) may be of xx: a mean four deviations from its shift.
    static constexpr double cancellation_limit = 16.0;

    void rebuild() noexcept {
        // Any shift near the means serves: the sums below are about it.
        double x_sum = 0.0, y_sum = 0.0;
        xs_.for_each_oldest_first([&](double x) { x_sum += x; });
        ys_.for_each_oldest_first([&](double y) { y_sum += y; });
        x_shift_ = x_sum / length_;
        y_shift_ = y_sum / length_;
        const std::size_t n = xs_.length();
        sx_ = sy_ = sxx_ = syy_ = sxy_ = 0.0;
        for (std::size_t ago = n; ago-- > 0;) {
            const double dx = xs_.newest(ago) - x_shift_;
            const double dy = ys_.newest(ago) - y_shift_;
            sx_ += dx;
            sy_ += dy;
            sxx_ += dx * dx;
            syy_ += dy * dy;
            sxy_ += dx * dy;
        }
    }

    SummedWindow xs_;
    SummedWindow ys_;
    double length_;
    double x_shift_ = 0.0;  // the means at the last rebuild
    double y_shift_ = 0.0;
    double sx_ = 0.0;   // sum of (x - x_shift)
    double sy_ = 0.0;   // sum of (y - y_shift)
    double sxx_ = 0.0;  // sum of (x - x_shift)**2
    double syy_ = 0.0;  // sum of (y - y_shift)**2
    double sxy_ = 0.0;  // sum of (x - x_shift) * (y - y_shift)
    EqualRun x_;
    EqualRun y_;
};

// Pearson's correlation of the window of pairs that Pairs makes of each
// input: Pairs::pair(input) gives the pair (x, y), Pairs::leading(input)
// whether an input before the first is warm-up, and reset() and
// state(fields, comoments) as a core's. Its definition is each class's
// description.
template <class Pairs>
class PairCorrelation {
public:
    using Input = typename Pairs::Input;

    static Expected<PairCorrelation> create(std::size_t period) noexcept {
        auto comoments = RollingComoments::create(period);
        if (!comoments) return comoments.error();
        return PairCorrelation(std::move(*comoments));
    }

    double next(const Input& input) noexcept {
        if (comoments_.empty() && Pairs::leading(input)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const auto [x, y] = pairs_.pair(input);
        const RollingComoments::Comoments c = comoments_.update(x, y);
        if (c.xx == 0.0 || c.yy == 0.0) return 0.0;
        // Rounding could take it a little past +-1.
        return std::clamp(c.xy / (std::sqrt(c.xx) * std::sqrt(c.yy)), -1.0, 1.0);
    }

    void reset() noexcept {
        comoments_.reset();
        pairs_.reset();
    }
    std::size_t period() const noexcept { return comoments_.period(); }
    std::size_t lookback() const noexcept { return comoments_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        comoments_.state(fields);
        pairs_.state(fields, comoments_);
    }

private:
    explicit PairCorrelation(RollingComoments comoments) noexcept
        : comoments_(std::move(comoments)) {}

    RollingComoments comoments_;
    Pairs pairs_;
};

// The pairs of two series, a bar's high and low.
struct FieldPairs {
    using Input = HighLow;
    static bool leading(const HighLow& bar) noexcept { return any_nan(bar.high, bar.low); }
    static std::array<double, 2> pair(const HighLow& bar) noexcept { return {bar.high, bar.low}; }
    static void reset() noexcept {}
    template <class Fields>
    static void state(Fields&, const RollingComoments&) noexcept {}
};

using Correlation = PairCorrelation<FieldPairs>;

// Its definition is its description's, below.
class Beta {
public:
    static Expected<Beta> create(std::size_t period) noexcept {
        auto comoments = RollingComoments::create(period);
        if (!comoments) return comoments.error();
        return Beta(std::move(*comoments));
    }

    double next(const HighLow& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (!started_) {
            if (any_nan(bar.high, bar.low)) return nan;
            started_ = true;
            previous_ = bar;
            return nan;
        }
        const RollingComoments::Comoments c =
            comoments_.update(change(bar.high, previous_.high), change(bar.low, previous_.low));
        previous_ = bar;
        if (c.xx == 0.0) return 0.0;
        return c.xy / c.xx;
    }

    void reset() noexcept {
        comoments_.reset();
        started_ = false;
        previous_ = {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::quiet_NaN()};
    }
    std::size_t period() const noexcept { return comoments_.period(); }
    std::size_t lookback() const noexcept { return comoments_.period(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        comoments_.state(fields);
        fields.flag(started_);
        fields.number(previous_.high);
        fields.number(previous_.low);
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        const std::uint64_t nan = bits(std::numeric_limits<double>::quiet_NaN());
        fields.require(started_ || (bits(previous_.high) == nan && bits(previous_.low) == nan &&
                                    comoments_.empty()),
                       "returns before the first bar");
    }

private:
    explicit Beta(RollingComoments comoments) noexcept : comoments_(std::move(comoments)) {}

    // The simple return from `previous` to `value`, 0 from a previous 0.
    static double change(double value, double previous) noexcept {
        return previous != 0.0 ? (value - previous) / previous : 0.0;
    }

    RollingComoments comoments_;
    bool started_ = false;
    HighLow previous_{std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::quiet_NaN()};
};

// What a RollingComoments saves, in order.
inline constexpr const char* comoments_saved =
    R"text(the summed window of x (the high), then that of y (the low); the shifts of x
and y (their means at the last rebuild); the sums sx, sy, sxx, syy and sxy of
the deviations from them (all seven +0.0 until the windows are full); for x
and then y, the length of the run of equal values ending with the newest (0
only before the first pair; at most the count until the window is full; 1
after a NaN) and the newest value (the quiet NaN before the first))text";

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::Correlation> : tavrel::Named<"Correlation", "period">,
                                                            tavrel::Takes<"high", "low"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* summary =
        "Pearson's correlation of two series over the window, TA-Lib's CORREL, accurate on "
        "streams of any length.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` pairs have come (NaN before; lookback
period - 1), with the centred sums xx, yy and xy of the window of pairs
(x, y) = (high, low), as computed below:
    0.0 if xx == 0 or yy == 0, else xy / (sqrt(xx) * sqrt(yy))
held within -1 and 1, which rounding could leave.
The two series are the bar fields high and low, as TA-Lib's abstract
interface reads its real0 and real1: next(high, low); feed(c, high=x,
low=y) for any two series; the request `correl` reads the bars' high and
low. The centred sums are taken about shifts, the means at the last
rebuild: the deviations x - x_shift and y - y_shift are summed, and their
squares and products, each sum updated as (s - old term) + new term, and
    xx = sxx - sx * (sx / period), yy = syy - sy * (sy / period),
    xy = sxy - sx * (sy / period)
with xx and yy at least 0; the sums are rebuilt from the window, oldest
first, every `period` pairs, when the last NaN or infinity leaves it, and
when a mean has moved more than four deviations from its shift (sx * (sx /
period) above 16 * xx). So its rounding is relative to the window's own
spread (growing with the period), not to the size of its values, where
TA-Lib's sums of squares cancel; and it is 0.0 (as TA-Lib gives for a
series without variance) once the last `period` values of either series
are all equal. A NaN or infinity in either series gives NaN while it is in
the window, and so does a window whose squared deviations overflow
(deviations past about 1e154). Bars with a NaN before the first bar of two
numbers are warm-up. reset() forgets every pair; the period stays.)text";
    static constexpr const char* talib = "CORREL";
    static constexpr Request request{
        .name = "correl",
        .text = "Pearson's correlation of the high and the low over the window (TA-Lib's CORREL)",
        .pane = &panes::correlation,
    };
    static constexpr const char* saved = tavrel::standard::comoments_saved;
};

template <>
struct tavrel::Description<tavrel::standard::Beta> : tavrel::Named<"Beta", "period">,
                                                     tavrel::Takes<"high", "low"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{5}};
    static constexpr const char* summary =
        "Beta of one series' returns on another's over the window, TA-Lib's BETA: the "
        "low's returns regressed on the high's.";
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 bars have come (NaN before; lookback period),
over the window of the last `period` pairs of simple returns
    x = (high - previous high) / previous high    (0.0 where the previous is 0)
    y = (low - previous low) / previous low       (likewise)
with their centred sums xx and xy, as Correlation computes them:
    0.0 if xx == 0, else xy / xx
the least-squares slope of the low's returns on the high's: the covariance
of the two series' returns over the variance of the high's. The two series
are the bar fields high and low, as TA-Lib's abstract interface reads its
real0 and real1: next(high, low); feed(b, high=market, low=stock) for the
beta of a stock on a market; the request `beta` reads the bars' high and
low. The centred sums are Correlation's, of the returns: right to the
window's own spread where TA-Lib's sums of squares cancel, and xx is 0.0
once the last `period` returns of the high are all equal. A NaN or
infinity in either series makes NaN the returns it enters (but a return
from a previous 0, which is 0), and the results NaN while such a return is
in the window: period + 1 results for one NaN bar. Bars with a NaN before
the first bar of two numbers are warm-up. reset() forgets every bar; the
period stays.)text";
    static constexpr const char* talib = "BETA";
    static constexpr Request request{
        .name = "beta",
        .text = "beta of the low's returns on the high's over the window (TA-Lib's BETA)",
        .pane = &panes::beta,
    };
    static constexpr const char* saved =
        R"text(the fields of its comoments, as `Correlation`, of the returns; whether the
first bar has come; the previous bar's high and low (the quiet NaN before
it))text";
};
