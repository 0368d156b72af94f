// Exponential moving averages and their double and triple chains (TA-Lib's
// EMA, DEMA and TEMA): chains of seeded averages (chained_averages.h).
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/chained_averages.h"
#include "blocks/leading_nan.h"
#include "core/description.h"

namespace tavrel::standard {

// `depth` averages of one period in a chain, each averaging the previous
// one's averages; the descriptions below define the three.
template <std::size_t depth>
class MultipleExponentialMovingAverage {
public:
    // Taken from the chain rather than written out again, so a limit changed there holds here too.
    static constexpr std::size_t largest_period = ChainedAverages<depth>::largest_period;

    // The period is judged in one place, the chain's own create, and its error is passed on
    // unchanged. The constructor is private, so a new average can only be built around a chain
    // that was created successfully.
    static Expected<MultipleExponentialMovingAverage> create(std::size_t period) noexcept {
        auto chain = ChainedAverages<depth>::create(period);
        if (!chain) return chain.error();
        return MultipleExponentialMovingAverage(*chain);
    }

    // Each input goes through the whole chain, which fills e with the averages from first to last;
    // the depth then decides how they are combined into one result. NaN is returned until the last
    // average of the chain has a value.
    double next(double x) noexcept {
        // Only NaNs ahead of the first number are dropped: once the chain has started, a NaN is
        // passed on to it like any other input. With period 3 and depth 1, the inputs NaN, 1, 2, 3
        // give NaN three times and then 2, as the first input is not counted.
        if (!chain_.started() && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        // Left uninitialised, so it may be read only after the chain's next has returned true.
        std::array<double, depth> e;
        if (!chain_.next(x, e)) return std::numeric_limits<double>::quiet_NaN();
        // The choice is made at compile time, so e is never indexed past its depth. The last
        // branch takes every depth other than 1 and 2; a further depth needs a branch of its own.
        if constexpr (depth == 1) {
            return e[0];
        } else if constexpr (depth == 2) {
            // The second average trails the first about as far as the first trails the input, so
            // adding the difference e[0] - e[1] makes up for the lag. Averages of 10 and 8 give
            // 12; on a constant input both are equal and the result is that constant.
            return 2.0 * e[0] - e[1];
        } else {
            // The weights 3, -3 and 1 add up to 1, so a constant input comes out unchanged;
            // averages of 10, 8 and 7 give 30 - 24 + 7 = 13. Keep the grouping: another order of
            // the operations can round differently in the last bits.
            return (3.0 * e[0] - 3.0 * e[1]) + e[2];
        }
    }

    void reset() noexcept { chain_.reset(); }

    std::size_t period() const noexcept { return chain_.period(); }
    // The number of inputs answered with NaN, counted from the first number: period - 1 for each
    // average in the chain, so 29, 58 and 87 for the three depths at period 30.
    std::size_t lookback() const noexcept { return chain_.warm_up(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // The chain is the only member, so its fields are the whole saved state. A new member that
    // changes from input to input would have to be saved here and cleared in reset().
    template <class Fields>
    void state(Fields& fields) noexcept {
        chain_.state(fields);
    }

private:
    explicit MultipleExponentialMovingAverage(ChainedAverages<depth> chain) noexcept
        : chain_(chain) {}

    ChainedAverages<depth> chain_;
};

using StandardExponentialMovingAverage = MultipleExponentialMovingAverage<1>;
using DoubleExponentialMovingAverage = MultipleExponentialMovingAverage<2>;
using TripleExponentialMovingAverage = MultipleExponentialMovingAverage<3>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::StandardExponentialMovingAverage>
    : tavrel::Named<"StandardExponentialMovingAverage", "period"> {
    static constexpr const char* summary =
        "Exponential moving average, TA-Lib's EMA: alpha 2 / (period + 1), "
        "seeded with the mean of the first period inputs.";
    // With period 3 alpha is 0.5: the inputs 1, 2, 3, 7 give NaN, NaN, 2 and then (7 - 2) * 0.5 +
    // 2 = 4.5.
    static constexpr const char* definition =
        R"text(alpha = 2 / (period + 1). The first period inputs are summed in order and
the sum divided by period, the first result; after that
    value = (x - value) * alpha + value
NaN for the first period - 1 inputs (the lookback). NaN inputs before the
first number are warm-up: NaN out, not counted.)text";
    static constexpr const char* talib = "EMA";
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr Request request{
        .name = "ema",
        .text =
            "exponential moving average, alpha 2/(period+1), seeded with the mean "
            "of the first period prices (TA-Lib's EMA)",
    };
    // The count tells how to read the value. With period 3, after the inputs 1 and 2 it is 2 and
    // the value is the sum 3; after a further 3 it is 3 and the value is the mean 2.
    static constexpr const char* saved =
        R"text(inputs counted (at most the period), then the value (the sum while seeding))text";
};

template <>
struct tavrel::Description<tavrel::standard::DoubleExponentialMovingAverage>
    : tavrel::Named<"DoubleExponentialMovingAverage", "period"> {
    static constexpr const char* summary =
        "Double exponential moving average, TA-Lib's DEMA: 2 * e1 - e2 of "
        "SMA-seeded averages.";
    // With period 2 the inputs 1, 2, 3 give e1 = 1.5 and 2.5 from the second input on, and e2 = 2
    // at the third, so the first result is 5 - 2 = 3: on a steady climb the lag is gone.
    static constexpr const char* definition =
        R"text(Two exponential averages of one period in a chain, each as
StandardExponentialMovingAverage computes it: e1 averages the inputs, e2
averages e1's results from its first one on. Then
    result = 2.0 * e1 - e2
NaN until e2 gives its first average, after 2 * (period - 1) inputs (the
lookback). NaN inputs before the first number are warm-up: NaN out, not
counted.)text";
    static constexpr const char* talib = "DEMA";
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr Request request{
        .name = "dema",
        .text = "double exponential moving average, SMA-seeded (TA-Lib's DEMA)",
    };
    static constexpr const char* saved =
        R"text(for each of its 2 chained averages: inputs counted (at most the period),
then the value (the sum while seeding); an average has counted nothing until
the one before it is seeded)text";
};

template <>
struct tavrel::Description<tavrel::standard::TripleExponentialMovingAverage>
    : tavrel::Named<"TripleExponentialMovingAverage", "period"> {
    static constexpr const char* summary =
        "Triple exponential moving average, TA-Lib's TEMA: 3 * e1 - 3 * e2 + "
        "e3.";
    // With period 2 the inputs 1, 2, 3, 4 end with e1 = 3.5, e2 = 3 and e3 = 2.5, so the first
    // result, at the fourth input, is 10.5 - 9 + 2.5 = 4.
    static constexpr const char* definition =
        R"text(Three exponential averages of one period in a chain, each as
StandardExponentialMovingAverage computes it: e1 averages the inputs, e2
averages e1's results from its first one on, e3 e2's. Then
    result = (3.0 * e1 - 3.0 * e2) + e3
NaN until e3 gives its first average, after 3 * (period - 1) inputs (the
lookback). NaN inputs before the first number are warm-up: NaN out, not
counted.)text";
    static constexpr const char* talib = "TEMA";
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr Request request{
        .name = "tema",
        .text = "triple exponential moving average, SMA-seeded (TA-Lib's TEMA)",
    };
    // With period 3, five inputs leave the counts at 3, 3 and 1: e2 is seeded by e1's results at
    // the third to fifth inputs, and its first average is at once the first input of e3.
    static constexpr const char* saved =
        R"text(for each of its 3 chained averages: inputs counted (at most the period),
then the value (the sum while seeding); an average has counted nothing until
the one before it is seeded)text";
};
