// The squeeze momentum and its level (TA-Lib's SQZMOM): the regression line's
// newest point of the close's distance from the middle of the channel and
// the average, and how far the Bollinger bands sit inside Keltner's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/pair_sum.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/donchian_channels.h"
#include "standard/linear_regression.h"
#include "standard/moving_average.h"
#include "standard/rolling_standard_deviation.h"
#include "standard/rolling_sum.h"
#include "standard/standard_true_range.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class SqueezeMomentum {
public:
    using Fields = HighLowClose;

    // The largest period whose lookback, 2 * (kc_period - 1), is a count.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 2;

    static Expected<SqueezeMomentum> create(std::size_t bb_period, double deviations,
                                            std::size_t kc_period, double wide_factor,
                                            double normal_factor, double narrow_factor) noexcept {
        if (!(narrow_factor >= 0.0 && normal_factor >= narrow_factor &&
              wide_factor >= normal_factor && std::isfinite(wide_factor))) {
            return Error::factors_out_of_range;
        }
        if (kc_period > largest_period) return Error::capacity_overflow;
        auto channel = DonchianChannels::create(kc_period);
        if (!channel) return channel.error();
        auto average = SimpleAverage::create(kc_period);
        if (!average) return average.error();
        auto line = LinearRegression::create(kc_period);
        if (!line) return line.error();
        if (!(deviations >= 0.0 && std::isfinite(deviations))) {
            return Error::deviations_out_of_range;
        }
        auto moments = RollingMoments::create(bb_period);
        if (!moments) return moments.error();
        auto middle = RollingSum::create(kc_period);
        if (!middle) return middle.error();
        auto range = RollingSum::create(kc_period);
        if (!range) return range.error();
        return SqueezeMomentum(std::move(*channel), std::move(*average), std::move(*line),
                               std::move(*moments), deviations, std::move(*middle),
                               std::move(*range), {wide_factor, normal_factor, narrow_factor},
                               kc_period);
    }

    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (seen_ == 0 && any_nan(bar.high, bar.low, bar.close)) return {nan, nan};
        const std::size_t at = seen_;
        if (seen_ < lookback_) ++seen_;
        // Each part starts as late as it can and still be warm at the
        // lookback, as TA-Lib starts them.
        double momentum = nan;
        if (at >= lookback_ - 2 * (period_ - 1)) {
            const std::array<double, 3> channel = channel_.next({bar.high, bar.low});
            const double average = average_.next(bar.close);
            momentum = line_.next(bar.close - (channel[1] + average) / 2.0);
        }
        RollingMoments::Moments moments{nan, nan};
        if (at >= lookback_ - (moments_.period() - 1)) moments = moments_.update(bar.close);
        double middle = nan;
        if (at >= lookback_ - (period_ - 1)) middle = middle_.next(bar.close) / length_;
        double width = nan;
        if (at >= lookback_ - period_) {
            // The true range's first bar only gives its close.
            const double range = true_range_.next(bar);
            if (at > lookback_ - period_) width = range_.next(range) / length_;
        }
        if (at < lookback_) return {nan, nan};
        return {momentum, level(moments, middle, width, bar.close)};
    }

    void reset() noexcept {
        seen_ = 0;
        channel_.reset();
        average_.reset();
        line_.reset();
        moments_.reset();
        middle_.reset();
        true_range_.reset();
        range_.reset();
    }

    std::size_t lookback() const noexcept { return lookback_; }

    auto parameters() const noexcept {
        return std::tuple{moments_.period(), deviations_, period_,
                          factors_[0],       factors_[1], factors_[2]};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, lookback_);
        channel_.state(fields);
        average_.state(fields);
        line_.state(fields);
        moments_.state(fields);
        middle_.state(fields);
        true_range_.state(fields);
        range_.state(fields);
    }

private:
    SqueezeMomentum(DonchianChannels channel, SimpleAverage average, LinearRegression line,
                    RollingMoments moments, double deviations, RollingSum middle, RollingSum range,
                    std::array<double, 3> factors, std::size_t period) noexcept
        : channel_(std::move(channel)),
          average_(std::move(average)),
          line_(std::move(line)),
          moments_(std::move(moments)),
          deviations_(deviations),
          middle_(std::move(middle)),
          range_(std::move(range)),
          factors_(factors),
          period_(period),
          length_(static_cast<double>(period)),
          lookback_(std::max({2 * (period - 1), moments_.period() - 1, period})) {}

    // 3, 2 or 1 where the bands lie inside the narrow, normal or wide
    // channel; -1 where both lie outside the wide one; else 0. The bands lie
    // inside a channel of half width reach where deviations * deviation <
    // reach - |offset| (offset the channel's middle less the bands'), outside
    // it on both sides where deviations * deviation > reach + |offset|.
    // Where a comparison is closer than the rounding of the doubles can
    // decide, the windows decide it in pair arithmetic (wide_level).
    double level(RollingMoments::Moments moments, double middle, double width,
                 double newest) const noexcept {
        const double half = deviations_ * moments.deviation();
        const double offset = moments_.period() == period_ ? 0.0 : std::fabs(middle - moments.mean);
        if (!(half == half && offset == offset && width == width)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double margin = (half + factors_[0] * width) * spread_rounding +
                              (std::fabs(middle) + std::fabs(moments.mean)) * level_rounding;
        const auto near = [&](double gap) { return std::fabs(gap) <= margin; };
        if (near(factors_[0] * width + offset - half)) return wide_level(newest);
        for (std::size_t i = factors_.size(); i-- > 0;) {
            const double gap = factors_[i] * width - offset - half;
            if (near(gap)) return wide_level(newest);
            if (gap > 0.0) return static_cast<double>(i + 1);
        }
        return half > factors_[0] * width + offset ? -1.0 : 0.0;
    }

    // A number as an unevaluated pair high + low, and the few operations the
    // comparisons take, each carrying about twice a double's precision.
    struct Wide {
        double high = 0.0;
        double low = 0.0;
        Wide plus(Wide other) const noexcept {
            PairSum sum{high, low};
            sum.add(other.high, other.low);
            return {sum.high, sum.low};
        }
        Wide minus(Wide other) const noexcept { return plus({-other.high, -other.low}); }
        Wide times(Wide other) const noexcept {
            Wide product;
            exact_product(high, other.high, product.high, product.low);
            product.low += high * other.low + low * other.high;
            return product;
        }
        double sign() const noexcept { return high + low; }
    };

    // level() from the windows, each value less the newest close (exactly,
    // as a pair) so that the sums hold the spread and not the price: with n
    // and k the two periods, S and Q the sums of the values and of their
    // squares over the bands' window, C the sum of the values and T of the
    // true ranges over the channels',
    //     V = n * Q - S * S                 (n^2 * variance)
    //     D = |n * C - k * S|               (n * k * |offset|)
    //     R = n * factor * T - D            (n * k * (reach - |offset|))
    //     inside:  R > 0 and deviations^2 * k^2 * V < R^2
    //     outside: deviations^2 * k^2 * V > (n * wide * T + D)^2
    double wide_level(double newest) const noexcept {
        const auto centred = [newest](double x) {
            PairSum difference{x, 0.0};
            difference.add(-newest, 0.0);
            return Wide{difference.high, difference.low};
        };
        Wide sum, squares, channel_sum, ranges;
        moments_.for_each_oldest_first([&](double x) {
            const Wide y = centred(x);
            sum = sum.plus(y);
            squares = squares.plus(y.times(y));
        });
        middle_.for_each_oldest_first(
            [&](double x) { channel_sum = channel_sum.plus(centred(x)); });
        range_.for_each_oldest_first([&](double x) { ranges = ranges.plus({x, 0.0}); });
        const Wide n{static_cast<double>(moments_.period()), 0.0};
        const Wide k{length_, 0.0};
        const Wide variance = n.times(squares).minus(sum.times(sum));
        Wide offset = n.times(channel_sum).minus(k.times(sum));
        if (offset.sign() < 0.0) offset = {-offset.high, -offset.low};
        const Wide spread = Wide{deviations_ * deviations_, 0.0}.times(k).times(k).times(variance);
        for (std::size_t i = factors_.size(); i-- > 0;) {
            const Wide reach = n.times({factors_[i], 0.0}).times(ranges).minus(offset);
            if (reach.sign() > 0.0 && spread.minus(reach.times(reach)).sign() < 0.0) {
                return static_cast<double>(i + 1);
            }
        }
        const Wide reach = n.times({factors_[0], 0.0}).times(ranges).plus(offset);
        return spread.minus(reach.times(reach)).sign() > 0.0 ? -1.0 : 0.0;
    }

    // The relative rounding of a deviation or an average range, and of a
    // window's mean, that the comparisons of doubles allow for.
    static constexpr double spread_rounding = 0x1p-30;
    static constexpr double level_rounding = 0x1p-46;

    DonchianChannels channel_;  // of the highs and lows
    SimpleAverage average_;     // of the closes, for the momentum
    LinearRegression line_;     // of the close's distance
    RollingMoments moments_;    // of the closes, the bands' mean and deviation
    double deviations_;
    RollingSum middle_;  // of the closes, the channels' middle
    StandardTrueRange true_range_ = StandardTrueRange::create();
    RollingSum range_;               // of the true ranges
    std::array<double, 3> factors_;  // wide, normal, narrow
    std::size_t period_;             // the channels' period, kc_period
    double length_;                  // the same, as a number
    std::size_t lookback_;
    std::size_t seen_ = 0;  // bars seen, counted up to the lookback
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::SqueezeMomentum>
    : tavrel::Named<"SqueezeMomentum", "bb_period", "deviations", "kc_period", "wide_factor",
                    "normal_factor", "narrow_factor">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"momentum", "squeeze"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Squeeze momentum and level, TA-Lib's SQZMOM: (momentum, squeeze), the regression of "
        "the close's distance from the channel's and the average's middle, and how far the "
        "Bollinger bands lie inside Keltner channels of three widths.";
    static constexpr const char* definition =
        R"text(lookback = max(2 * (kc_period - 1), bb_period - 1, kc_period), which is
TA-Lib's max(2 * (kc_period - 1), bb_period - 1) for kc_period > 1. Each
part starts as late as it can and still give its first value at bar
lookback (counted from 0 at the first bar), as TA-Lib starts them:
  momentum, from bar lookback - 2 * (kc_period - 1): with upper and lower
    the highest high and lowest low of the last kc_period bars
    (DonchianChannels) and average the simple average of the closes
    (MovingAverage's SMA),
        distance = close - ((upper + lower) / 2.0 + average) / 2.0
        momentum = LinearRegression(kc_period) of the distances
  the Bollinger bands: mean and deviation of the last bb_period closes, as
    RollingMoments computes them (BollingerBands), from bar
    lookback - (bb_period - 1), half = deviations * deviation;
  the Keltner channels: middle the mean of the last kc_period closes and
    width the mean of the last kc_period true ranges (StandardTrueRange,
    whose first bar, lookback - kc_period, only gives its close), each
    RollingSum / kc_period (rebuilt from the window, so it never drifts),
    middle from bar lookback - (kc_period - 1). Then, with
    offset = |middle - mean| (0 where bb_period == kc_period: one window)
    and reach = factor * width for each factor, in the order narrow,
    normal, wide:
        squeeze = 3, 2, 1 for the first with half < reach - offset (both
                  bands strictly inside that channel)
        else -1 if half > wide_reach + offset (both strictly outside)
        else 0
  A comparison closer than 2^-30 of (half + wide_reach) plus 2^-46 of
  |middle| + |mean| is decided again from the windows in pair arithmetic
  (about 106 bits), each value less the newest close: with n = bb_period,
  k = kc_period, S and Q the sums of the bands' window's values and
  squares, C of the channels' window's values, T of its true ranges,
      V = n*Q - S*S,  D = |n*C - k*S|,  R = n*factor*T - D
      inside: R > 0 and deviations^2 * k^2 * V < R^2
      outside: deviations^2 * k^2 * V > (n*wide*T + D)^2
  so that bands on a channel's line (cents prices whose deviation equals
  the average range) are judged as exact arithmetic judges them.
So 3 is the tightest squeeze (the bands inside the narrow channel), 1 the
loosest, -1 the squeeze released (the bands outside the wide channel on
both sides) and 0 neither (a band on or outside the wide channel's line,
the other not outside). Both are NaN before bar
lookback. The momentum is LazyBear's; the three channel widths are John
Carter's squeeze levels. TA-Lib (followed here) takes simple averages for
both middles and the average true range for the width, with defaults
(20, 2.0, 20, 2.0, 1.5, 1.0), and gives 0 for its integer squeeze during
the warm-up; its running sums keep the rounding of the stream, so where
bands lie on a channel's line its level is that rounding's. The momentum's
average is TA-Lib's running one, so the momentum is TA-Lib's bit for bit.
deviations must be finite and >= 0; the factors finite with wide_factor >=
normal_factor >= narrow_factor >= 0. TA-Lib refuses periods of 1. Bars with a NaN field before the first bar are warm-up;
after it a NaN stays in each window it enters for its period (the squeeze
is NaN while any of the bands, middle and width is). reset() forgets every
bar; the parameters stay.)text";
    static constexpr const char* talib = "SQZMOM";
    static constexpr const char* lookback = "max(2*(kc_period-1),bb_period-1,kc_period)";
    static constexpr Request request{
        .name = "sqzmom",
        .text = "squeeze momentum and level: Bollinger inside Keltner (TA-Lib's SQZMOM)",
        .pane = &panes::squeeze,
    };
    static constexpr std::tuple defaults{std::size_t{20}, 2.0, std::size_t{20}, 2.0, 1.5, 1.0};
    static constexpr const char* saved =
        R"text(bars counted (at most the lookback); the fields of the highs' and lows'
channel, the momentum's average of the closes and its regression, the
bands' moments, the channels' sum of closes, the true range and the sum of
the true ranges, each as its own class saves them)text";
};
