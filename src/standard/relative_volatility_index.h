// Dorsey's relative volatility index (TA-Lib's RVI) and its refined form of
// the highs and the lows (TA-Lib's RVIR).
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/wilder_average.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/rolling_standard_deviation.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class RelativeVolatilityIndex {
public:
    static Expected<RelativeVolatilityIndex> create(std::size_t period,
                                                    std::size_t deviation_period) noexcept {
        // Tested first, so that period - 1 below cannot wrap round.
        if (period == 0) return Error::zero_period;
        // Comes before the overflow test, so that RollingMoments has judged deviation_period by
        // the time 1 is taken from it.
        auto moments = RollingMoments::create(deviation_period);
        if (!moments) return moments.error();
        // Keeps the lookback, the sum of both periods less 2, within size_t. It is written as a
        // subtraction because the sum itself could wrap. If size_t ended at 255 and
        // deviation_period were 10, the limit would be 246: a period of 247 passes and 248 is
        // refused.
        if (period - 1 > std::numeric_limits<std::size_t>::max() - (deviation_period - 1)) {
            return Error::capacity_overflow;
        }
        return RelativeVolatilityIndex(period, std::move(*moments));
    }

    // With both periods 2, inputs of 1, 3 and 2 give NaN, NaN and about 66.7. The 3 has deviation
    // 1 and goes up, the 2 has deviation 0.5 and goes down, so the averages are 0.5 and 0.25, and
    // 0.5 / 0.75 is two thirds.
    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Returns before the moments see x, so leading NaNs use up none of the warm-up.
        if (!started_ && any_nan(x)) return nan;
        // Must run for every input taken, including those that return NaN below, since they fill
        // the window.
        const double deviation = moments_.update(x).deviation();
        // The first input has no move: it counts as neither up nor down.
        const double change = started_ ? x - previous_ : 0.0;
        // Both are set before the returns below, so that the first input with a full window is
        // compared with the one just before it.
        started_ = true;
        previous_ = x;
        if (!moments_.full()) return nan;
        // An unchanged input, or one whose change is NaN, fails both comparisons and puts 0.0 into
        // both averages. Once they are warm this shrinks them by the same factor, so the index
        // holds still but for rounding.
        const double up = change > 0.0 ? deviation : 0.0;
        const double down = change < 0.0 ? deviation : 0.0;
        // Both averages are given the same count, of the values taken before this one, so they
        // become ready on the same input and the answer of one serves for both.
        const bool ready = up_.add(up, taken_);
        down_.add(down, taken_);
        // Stops at the period, so it cannot overflow however long the stream is, and keeps to the
        // bound that state() gives for it.
        if (taken_ < period_) ++taken_;
        // While warming up the averages hold sums, so their values are not used until they are
        // ready.
        if (!ready) return nan;
        const double total = up_.value() + down_.value();
        // Both averages are 0 when, say, the input has never moved; 0 / 0 would give NaN, so the
        // midpoint is returned.
        return total == 0.0 ? 50.0 : up_.value() / total * 100.0;
    }

    // Puts each field back to its starting value, so the next input again counts as having no
    // move. The periods stay.
    void reset() noexcept {
        moments_.reset();
        started_ = false;
        previous_ = 0.0;
        taken_ = 0;
        up_.reset();
        down_.reset();
    }

    // Periods of 14 and 10 give 9 + 13 = 22, so the 23rd input has the first result. The averages
    // take nothing until the window is full, which is why the two waits add up.
    std::size_t lookback() const noexcept { return moments_.period() - 1 + period_ - 1; }

    // In the order of create()'s arguments. The deviation period is kept only in the moments.
    auto parameters() const noexcept { return std::tuple{period_, moments_.period()}; }
    // The order of these calls is the order told in saved below, so change both together.
    template <class Fields>
    void state(Fields& fields) noexcept {
        moments_.state(fields);
        fields.flag(started_);
        fields.number(previous_);
        fields.count(taken_, period_);
        up_.state(fields);
        down_.state(fields);
    }

private:
    RelativeVolatilityIndex(std::size_t period, RollingMoments moments) noexcept
        : period_(period), moments_(std::move(moments)), up_(period), down_(period) {}

    std::size_t period_;
    RollingMoments moments_;  // of the inputs
    bool started_ = false;
    double previous_ = 0.0;  // the last input (+0.0 before the first)
    std::size_t taken_ = 0;  // deviations the averages have taken, up to the period
    BasicWilderAverage<Stepped> up_;
    BasicWilderAverage<Stepped> down_;
};

// Its definition is its description's, below.
class RefinedRelativeVolatilityIndex {
public:
    using Fields = HighLow;

    // Each index needs its own window and averages, so two are made from the same periods.
    static Expected<RefinedRelativeVolatilityIndex> create(std::size_t period,
                                                           std::size_t deviation_period) noexcept {
        auto high = RelativeVolatilityIndex::create(period, deviation_period);
        if (!high) return high.error();
        auto low = RelativeVolatilityIndex::create(period, deviation_period);
        if (!low) return low.error();
        return RefinedRelativeVolatilityIndex(std::move(*high), std::move(*low));
    }

    double next(const Fields& bar) noexcept {
        // A bar with either field NaN is kept from both indexes, so that they start on the same
        // bar and warm up together. Were they to start apart, lookback() could not speak for both.
        if (!started_ && any_nan(bar.high, bar.low)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        started_ = true;
        const double high = high_.next(bar.high);
        // An index of 60 for the highs and 40 for the lows gives 50; a NaN from either makes the
        // mean NaN.
        return (high + low_.next(bar.low)) / 2.0;
    }

    void reset() noexcept {
        started_ = false;
        high_.reset();
        low_.reset();
    }

    // Either index would do, as both have the same periods and start together.
    std::size_t lookback() const noexcept { return high_.lookback(); }

    auto parameters() const noexcept { return high_.parameters(); }
    // Inside this method Fields is the template's parameter and hides the bar type of the same
    // name.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        high_.state(fields);
        low_.state(fields);
    }

private:
    RefinedRelativeVolatilityIndex(RelativeVolatilityIndex high,
                                   RelativeVolatilityIndex low) noexcept
        : high_(std::move(high)), low_(std::move(low)) {}

    bool started_ = false;
    RelativeVolatilityIndex high_;  // of the highs
    RelativeVolatilityIndex low_;   // of the lows
};

}  // namespace tavrel::standard

namespace tavrel {

// What the two share: TA-Lib's defaults and the window of the deviation.
struct RelativeVolatilityDescription {
    static constexpr bool windowed = true;
    // The period, then the deviation period, as create() takes them; with these the lookback is
    // 22.
    static constexpr std::tuple defaults{std::size_t{14}, std::size_t{10}};
};

template <>
struct Description<standard::RelativeVolatilityIndex>
    : Named<"RelativeVolatilityIndex", "period", "deviation_period">,
      RelativeVolatilityDescription {
    static constexpr const char* summary =
        "Dorsey's relative volatility index, TA-Lib's RVI: the RSI's formula with the "
        "standard deviation of the window in place of the move.";
    static constexpr const char* definition =
        R"text(With deviation the population standard deviation of the last
deviation_period inputs, as RollingStandardDeviation computes it, and
change = x - the previous input (the first input counts as no move):
    up = deviation if change > 0 else 0.0
    down = deviation if change < 0 else 0.0
each averaged as Wilder does over `period` values, from the first input
that has a deviation on: the first period values summed in order and
divided by period, then
    average = average + (value - average) * (1 / period)
and then
    50.0 if up_average + down_average == 0 (no deviation: TA-Lib's answer)
    else up_average / (up_average + down_average) * 100.0
evaluated so. NaN for the first (deviation_period - 1) + (period - 1)
inputs (the lookback), as TA-Lib's RVI (defaults period 14,
deviation_period 10, TA-Lib's timeperiod and stddevperiod; TA-Lib refuses a
deviation_period of 1, whose deviation is always 0 and the result 50).
Dorsey's 1993 article smoothed with 14-period exponential averages; his
1995 revision, which TA-Lib follows, takes Wilder's smoothing. TA-Lib's
default unstable period adds no inputs, so the first average still weighs
in: its weight (1 - 1/period)^n falls below 2^-53 after about 37 * period
inputs. A NaN input gives no move up or down, and NaN deviations while it
is in the window; a NaN deviation that moves an average stays in it until
reset. Inputs of NaN before the first number are warm-up. reset() forgets
every input; the periods stay.)text";
    static constexpr const char* talib = "RVI";
    // Shares its pane with the refined form below, as both run from 0 to 100.
    static constexpr Request request{
        .name = "rvi",
        .text = "Dorsey's relative volatility index: RSI of standard deviations (TA-Lib's RVI)",
        .pane = &panes::relative_strength,
    };
    static constexpr const char* saved =
        R"text(the fields of its moments, as RollingStandardDeviation's; flag "started"; the
previous input (+0.0 before the first); the deviations averaged (at most the
period); the up and the down average (sums while warming up))text";
};

template <>
struct Description<standard::RefinedRelativeVolatilityIndex>
    : Named<"RefinedRelativeVolatilityIndex", "period", "deviation_period">,
      Takes<"high", "low">,
      RelativeVolatilityDescription {
    static constexpr const char* summary =
        "Dorsey's refined relative volatility index, TA-Lib's RVIR: the mean of the relative "
        "volatility indexes of the highs and of the lows.";
    static constexpr const char* definition =
        R"text(Equivalent to, with RelativeVolatilityIndex(period, deviation_period) fed
the highs and another fed the lows:
    (rvi_of_highs + rvi_of_lows) / 2.0
NaN for the first (deviation_period - 1) + (period - 1) bars (the
lookback), as TA-Lib's RVIR (defaults 14 and 10). Dorsey's 1995 revision
of his index averages the two so. A NaN high or low does to its own index
what it does in RelativeVolatilityIndex. Bars with a NaN high or low before
the first bar are warm-up. reset() forgets every bar; the periods stay.)text";
    static constexpr const char* talib = "RVIR";
    static constexpr Request request{
        .name = "rvir",
        .text = "Dorsey's refined RVI: mean of the RVIs of highs and lows (TA-Lib's RVIR)",
        .pane = &panes::relative_strength,
    };
    // The flag comes first and the highs before the lows, as in state().
    static constexpr const char* saved =
        R"text(flag "started"; the index of the highs, then the index of the lows, each as
RelativeVolatilityIndex saves it)text";
};

}  // namespace tavrel
