// Coppock's curve (TA-Lib's COPPOCK): a weighted moving average of the sum
// of two rates of change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "standard/rates_of_change.h"
#include "standard/weighted_moving_average.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class CoppockCurve {
public:
    // Builds the average before the rates, so when more than one period is refused, the error
    // returned is that of the earliest argument. Nothing is kept on a failure: a curve is made
    // only from three parts that were all created.
    static Expected<CoppockCurve> create(std::size_t wma_period, std::size_t first_roc_period,
                                         std::size_t second_roc_period) noexcept {
        auto average = WeightedMovingAverage::create(wma_period);
        if (!average) return average.error();
        auto first = RateOfChangePercent::create(first_roc_period);
        if (!first) return first.error();
        auto second = RateOfChangePercent::create(second_roc_period);
        if (!second) return second.error();
        return CoppockCurve(std::move(*average), std::move(*first), std::move(*second));
    }

    // Both rates take x first, then their sum goes to the average, which relies on skipping the
    // NaN sums of the warm-up. With the default rates of 11 and 14, the sum is first a number at
    // the 15th input, when the slower rate has its earlier value. The average then needs 10 such
    // sums, so the first result comes at the 24th input.
    double next(double x) noexcept {
        const double first = first_.next(x);
        // The second rate is fed even while the first still gives NaN. Skipping a call would leave
        // the two windows on different inputs, and the sum would mix rates of different bars.
        const double second = second_.next(x);
        // The average starts at the first sum of two numbers.
        return average_.next(first + second);
    }

    // The three parts are reset together. An average left with old sums would blend them into the
    // results of the next stream.
    void reset() noexcept {
        average_.reset();
        first_.reset();
        second_.reset();
    }

    std::size_t lookback() const noexcept {
        // The rates warm up side by side on the same inputs, so the longer one counts and not
        // their sum. The average starts after them, so its lookback is added: max(11, 14) + 9 = 23
        // for the defaults.
        return std::max(first_.lookback(), second_.lookback()) + average_.lookback();
    }

    // In the order of create()'s arguments and of the names in the description, with the average's
    // period first.
    auto parameters() const noexcept {
        return std::tuple{average_.period(), first_.period(), second_.period()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The average comes before the rates, as `saved` tells below. Another order would read one
        // part's fields as another's.
        average_.state(fields);
        first_.state(fields);
        second_.state(fields);
    }

private:
    // Private, so that a curve comes from create(), which has checked the periods by building the
    // parts.
    CoppockCurve(WeightedMovingAverage average, RateOfChangePercent first,
                 RateOfChangePercent second) noexcept
        : average_(std::move(average)), first_(std::move(first)), second_(std::move(second)) {}

    WeightedMovingAverage average_;
    RateOfChangePercent first_;
    RateOfChangePercent second_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::CoppockCurve>
    : tavrel::Named<"CoppockCurve", "wma_period", "first_roc_period", "second_roc_period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{10}, std::size_t{11}, std::size_t{14}};
    static constexpr const char* summary =
        "Coppock curve, TA-Lib's COPPOCK: a weighted moving average of the sum of two "
        "rates of change in percent.";
    static constexpr const char* definition =
        R"text(Equivalent to, with RateOfChangePercent and WeightedMovingAverage (see
them) fed from the first number on:
    roc    = RateOfChangePercent(first_roc_period)(x)
             + RateOfChangePercent(second_roc_period)(x)
    result = WeightedMovingAverage(wma_period) of roc, from the first roc
             that is a number on (so a NaN input during the warm-up
             delays the first result)
The average's sums are rebuilt from its window (WeightedMovingAverage's);
TA-Lib's run on and carry the rounding of large rates of change into
later small ones, so where the two differ the exact sums are the judge.
Coppock's curve is this with 10, 11 and 14 on monthly closes, TA-Lib's
defaults. NaN for the first max(first_roc_period, second_roc_period) +
wma_period - 1 inputs (the lookback). A NaN or infinity reaches the
result as it reaches the rates of change and then the average's window.
NaN inputs before the first number are warm-up. reset() forgets every
input; the periods stay.)text";
    static constexpr const char* talib = "COPPOCK";
    static constexpr Request request{
        .name = "coppock",
        .text = "Coppock curve: weighted average of two rates of change (TA-Lib's COPPOCK)",
        .pane = &panes::rate_of_change,
    };
    static constexpr const char* saved =
        R"text(the weighted average's fields, as WeightedMovingAverage saves them; the
first rate of change's window, then the second's)text";
};
