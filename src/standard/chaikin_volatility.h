// Chaikin's volatility (TA-Lib's CVI): how far the exponential average of
// the bars' ranges has moved over rocperiod bars, in percent.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/seeded_average.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/rates_of_change.h"

namespace tavrel::standard {

// The change of the average in percent: TA-Lib's CVI divides by the earlier
// average and then scales, not as ROC does.
struct ChaikinChange {
    // An earlier average of 0.0 (or -0.0, which compares equal) is answered before the division,
    // so no infinity comes out of it. A NaN passes the test and goes on into the arithmetic. From
    // an earlier average of 4 to one of 5 the fraction is 0.25 and the result 25.
    static double of(double x, double earlier) noexcept {
        return earlier == 0.0 ? 0.0 : FractionalChange::of(x, earlier) * 100.0;
    }
};

// Its definition is its description's, below.
class ChaikinVolatility {
public:
    using Fields = HighLow;

    // The first part that cannot be made gives its error back, so an object exists only with both
    // periods accepted.
    static Expected<ChaikinVolatility> create(std::size_t period,
                                              std::size_t change_period) noexcept {
        auto average = SeededAverage::create(period);
        if (!average) return average.error();
        auto change = PeriodChange<ChaikinChange>::create(change_period);
        if (!change) return change.error();
        // lookback() adds period - 1 and change_period, and the sum must fit a size. Comparing
        // with the maximum less change_period asks this without a sum that could itself wrap.
        if (period - 1 > std::numeric_limits<std::size_t>::max() - change_period) {
            return Error::capacity_overflow;
        }
        return ChaikinVolatility(*average, std::move(*change));
    }

    // Two stages in a row: the bar's range goes into the average, and each finished average into
    // the change. With periods 10 and 10 the tenth bar gives the first average and the twentieth
    // the first result, which compares it with the average ten bars before.
    double next(const Fields& bar) noexcept {
        // Only bars ahead of the first accepted one are skipped, and they leave no trace in the
        // count. Later a NaN must go through, so that the two stages stay in step with the bars.
        if (average_.seen() == 0 && any_nan(bar.high, bar.low)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double average = average_.next(bar.high - bar.low);
        // Leaving here keeps change_ unfed while the average is seeding; otherwise its count of
        // change_period would start too early and later averages would be compared with unfinished
        // ones.
        if (!average_.ready()) return std::numeric_limits<double>::quiet_NaN();
        return change_.next(average);
    }

    void reset() noexcept {
        // Both stages are cleared together: averages left in change_ would be compared with those
        // of the next series.
        average_.reset();
        change_.reset();
    }

    // Periods 10 and 10 give 9 + 10 = 19 bars without a result. create() has made sure that this
    // sum does not wrap.
    std::size_t lookback() const noexcept { return average_.period() - 1 + change_.period(); }

    auto parameters() const noexcept { return std::tuple{average_.period(), change_.period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The order, average before change, is the one the description's saved text gives, so the
        // two must be altered together.
        average_.state(fields);
        change_.state(fields);
    }

private:
    ChaikinVolatility(SeededAverage average, PeriodChange<ChaikinChange> change) noexcept
        : average_(average), change_(std::move(change)) {}

    SeededAverage average_;               // of high - low
    PeriodChange<ChaikinChange> change_;  // of the average
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ChaikinVolatility>
    : tavrel::Named<"ChaikinVolatility", "period", "change_period">, tavrel::Takes<"high", "low"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Chaikin's volatility, TA-Lib's CVI: the change in percent of the exponential average "
        "of the bars' ranges over change_period bars.";
    static constexpr const char* definition =
        R"text(With average the exponential average of high - low over `period` bars, as
StandardExponentialMovingAverage computes it (seeded with the mean of the
first period ranges, then average = (range - average) * alpha + average,
alpha = 2 / (period + 1)), and earlier the average change_period bars
before:
    0.0 if earlier == 0 (either zero: TA-Lib's answer)
    else (average - earlier) / earlier * 100.0
evaluated so, left to right. NaN for the first (period - 1) + change_period
bars (the lookback), as TA-Lib's CVI (defaults period 10, change_period 10,
TA-Lib's timeperiod and rocperiod). Chaikin's own text takes the same 10-day
average of the ranges and its change over 10 days. TA-Lib refuses a period
of 1, which here averages nothing: the average is the range itself. Bars
with a NaN high or low before the first bar are warm-up; after it a NaN
range stays in the average until reset, as in any exponential average.
reset() forgets every bar; the periods stay.)text";
    static constexpr const char* talib = "CVI";
    static constexpr const char* lookback = "period-1+change_period";
    static constexpr Request request{
        .name = "cvi",
        .text = "Chaikin's volatility: change in percent of the EMA of high - low (TA-Lib's CVI)",
        .pane = &panes::chaikin_volatility,
    };
    // In the order of the names above and of create()'s parameters: period, then change_period.
    static constexpr std::tuple defaults{std::size_t{10}, std::size_t{10}};
    static constexpr const char* saved =
        R"text(the average's ranges counted (at most the period), then its value (the sum
while seeding); the window of the last change_period averages)text";
};
