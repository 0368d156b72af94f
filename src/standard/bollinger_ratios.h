// Bollinger's band width and %B (TA-Lib's BBW and PERCENTB): one class
// template, a ratio each, over the bands of a moving average of any type.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <utility>

#include "core/average_type.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/moving_average.h"
#include "standard/rolling_standard_deviation.h"

namespace tavrel::standard {

// Its definition is each class's description, below.
template <class Ratio>
class BollingerRatio {
public:
    // The same period goes to the average and to the moments. Checks run from the deviations to
    // the average to the moments, and the first failure is the one returned.
    static Expected<BollingerRatio> create(std::size_t period, double deviations_up,
                                           double deviations_down,
                                           AverageType average_type) noexcept {
        // Only finiteness is asked for, so zero and negative multipliers pass, unlike in
        // BollingerBands. The ratios below must therefore cope with an upper band that lies under
        // the lower one.
        if (!std::isfinite(deviations_up)) return Error::deviations_up_out_of_range;
        if (!std::isfinite(deviations_down)) return Error::deviations_down_out_of_range;
        auto middle = MovingAverage::create(period, average_type);
        if (!middle) return middle.error();
        auto moments = RollingMoments::create(period);
        if (!moments) return moments.error();
        return BollingerRatio(std::move(*middle), std::move(*moments), deviations_up,
                              deviations_down);
    }

    // Updates the moments first, picks the middle, sets the two bands about it and leaves the last
    // step to Ratio. The moments take every input whatever the average type, since the deviation
    // comes from them; middle_ is fed only when its type is not simple, and otherwise stays as it
    // was created or reset.
    double next(double x) noexcept {
        const RollingMoments::Moments moments = moments_.update(x);
        // A simple average is the window's own mean: the moments have it without the
        // rounding a running sum keeps from earlier, larger inputs, which the ratio of a
        // narrow band would magnify.
        const double middle =
            middle_.type() == AverageType::simple ? moments.mean : middle_.next(x);
        // This is the spread about the window's own mean, even when the middle is another kind of
        // average. The bands are then centred on that average but are as wide as the window's
        // spread makes them.
        const double deviation = moments.deviation();
        // The two sides have their own multipliers, so the bands need not be symmetric: a middle
        // of 10, a deviation of 2 and multipliers 2.0 and 1.0 give an upper band of 14 and a lower
        // one of 8.
        const double upper = middle + deviations_up_ * deviation;
        const double lower = middle - deviations_down_ * deviation;
        return Ratio::of(x, upper, middle, lower);
    }

    // Both parts must be cleared together. If one kept its old inputs, the middle and the
    // deviation would describe different stretches of the series.
    void reset() noexcept {
        middle_.reset();
        moments_.reset();
    }

    std::size_t period() const noexcept { return moments_.period(); }
    std::size_t lookback() const noexcept {
        // A result needs both parts, and a NaN in either spreads through the bands, so the slower
        // one decides. With period 20 the moments need 19 earlier inputs; an average with a
        // lookback of 30 would make the answer 30.
        return std::max(middle_.lookback(), moments_.period() - 1);
    }

    auto parameters() const noexcept {
        // The type is read back from the average, which is its one holder here, so it cannot
        // disagree with the branch taken in next.
        return std::tuple{period(), deviations_up_, deviations_down_, middle_.type()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The average's fields come before those of the moments, for the simple type too. This
        // order is the layout of the saved state: swapping the two calls would make older
        // snapshots unreadable or misread.
        middle_.state(fields);
        moments_.state(fields);
    }

private:
    BollingerRatio(MovingAverage middle, RollingMoments moments, double deviations_up,
                   double deviations_down) noexcept
        : middle_(std::move(middle)),
          moments_(std::move(moments)),
          deviations_up_(deviations_up),
          deviations_down_(deviations_down) {}

    MovingAverage middle_;
    RollingMoments moments_;
    double deviations_up_;
    double deviations_down_;
};

// The input is unnamed because this ratio does not use it; it stays in the signature so that next
// can call either ratio with the same four arguments.
struct BandWidthRatio {
    static double of(double, double upper, double middle, double lower) noexcept {
        // Bands of 14, 10 and 6 give (14 - 6) / 10 * 100 = 80. The middle keeps its sign, so bands
        // of -6, -10 and -14 give -80. The test catches a zero of either sign, while a NaN middle
        // is not equal to 0.0 and comes out as NaN, which keeps the warm-up visible.
        return middle == 0.0 ? 0.0 : (upper - lower) / middle * 100.0;
    }
};
struct PercentBRatio {
    static double of(double x, double upper, double, double lower) noexcept {
        // With bands 14 and 6 an input of 12 gives (12 - 6) / 8 = 0.75, and one of 16 gives 1.25,
        // as nothing is clamped. Equal bands arise from a zero deviation, but also from
        // multipliers that cancel, such as 1.0 up and -1.0 down. NaN bands do not compare equal,
        // so warm-up gives NaN and not 0.5.
        return upper == lower ? 0.5 : (x - lower) / (upper - lower);
    }
};

using BollingerBandWidth = BollingerRatio<BandWidthRatio>;
using BollingerPercentB = BollingerRatio<PercentBRatio>;

}  // namespace tavrel::standard

namespace tavrel {

// What the two share: their parameters, warm-up and snapshot.
struct BollingerRatioDescription {
    // Both descriptions inherit these static members, so a change here reaches the two classes at
    // once. It fits because they are one template and differ only in Ratio.
    static constexpr bool windowed = true;
    // The order is create's: period, deviations up, deviations down, average type.
    static constexpr std::tuple defaults{std::size_t{20}, 2.0, 2.0, AverageType::simple};
    static constexpr const char* saved =
        R"text(the middle average's fields, as MovingAverage saves them (a fresh one's for
type 0, whose middle is the moments' mean); then the fields of the
moments, as RollingStandardDeviation saves them)text";
};

template <>
struct Description<standard::BollingerBandWidth>
    : Named<"BollingerBandWidth", "period", "deviations_up", "deviations_down", "average_type">,
      BollingerRatioDescription {
    static constexpr const char* summary =
        "Bollinger's band width, TA-Lib's BBW: the distance between the bands in percent "
        "of the middle band.";
    static constexpr const char* definition =
        R"text(Equivalent to, with the window's mean and population standard deviation
from RollingMoments(period), as RollingStandardDeviation computes them,
and middle that mean for average_type 0 (SMA), else the value of
MovingAverage(period, average_type), each fed every input:
    upper = middle + deviations_up * deviation
    lower = middle - deviations_down * deviation
    result = 0.0 if middle == 0.0 else (upper - lower) / middle * 100.0
NaN until both have a value: the lookback is the larger of the average's
and period - 1 (period - 1 for the default SMA). Bollinger writes the
width as a fraction, (upper - lower) / middle; TA-Lib (and this class)
give it in percent. The deviation is the window's own (TA-Lib's sums
squares over a running sum and loses digits where the window is far from
0; this one is the exact deviation within a few units in the last
place), and so is the simple middle: TA-Lib's SMA is a running sum, which
keeps the rounding of earlier, larger inputs (after prices near 1000 fell
to 1e-7, some 1e-6 of the middle), and a narrow band's ratio magnifies it. The deviations may be any finite numbers, as TA-Lib takes them.
NaN inputs before the first number are warm-up; after it a NaN is in the
result while it is in the window (longer, as the average's class says,
for the exponential types). reset forgets all but the parameters.)text";
    static constexpr const char* talib = "BBW";
    static constexpr Request request{
        .name = "bbw",
        .text =
            "Bollinger band width: upper less lower band in percent of the middle one "
            "(TA-Lib's BBW)",
        .pane = &panes::band_width,
    };
};

template <>
struct Description<standard::BollingerPercentB>
    : Named<"BollingerPercentB", "period", "deviations_up", "deviations_down", "average_type">,
      BollingerRatioDescription {
    static constexpr const char* summary =
        "Bollinger's %B, TA-Lib's PERCENTB: where the input stands between the lower "
        "band (0) and the upper one (1).";
    static constexpr const char* definition =
        R"text(With upper and lower as BollingerBandWidth's (see it) and x the input:
    result = 0.5 if upper == lower else (x - lower) / (upper - lower)
NaN until both the average and the deviation have a value: the lookback is
the larger of the average's and period - 1. A window without spread gives
0.5, as TA-Lib's does. The deviation is the window's own, not TA-Lib's sum
of squares (see BollingerBandWidth): where the window's spread is a few
units in the last place of its values, TA-Lib's %B is off by up to the
whole band, this one is not. NaN inputs before the first number are
warm-up; after it a NaN is in the result while it is in the window.
reset forgets all but the parameters.)text";
    static constexpr const char* talib = "PERCENTB";
    static constexpr Request request{
        .name = "percentb",
        .text =
            "Bollinger %B: the input's place between the lower (0) and upper (1) band "
            "(TA-Lib's PERCENTB)",
        .pane = &panes::percent_b,
    };
};

}  // namespace tavrel
