// TRIX (TA-Lib's TRIX): the one-input rate of change, in percent, of a
// triple chain of seeded averages (chained_averages.h).
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <tuple>

#include "blocks/chained_averages.h"
#include "blocks/leading_nan.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class TripleExponentialRateOfChange {
public:
    // The lookback, 3 * (period - 1) + 1, must fit a size.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 3;

    // The bound is tested before the chain is built, so lookback() can add 1 to the warm-up
    // without wrapping. At the largest period, a third of the size range, 3 * (period - 1) + 1
    // still fits. Any other refusal comes from the chain's own create and is passed on unchanged.
    static Expected<TripleExponentialRateOfChange> create(std::size_t period) noexcept {
        if (period > largest_period) return Error::capacity_overflow;
        auto chain = ChainedAverages<3>::create(period);
        if (!chain) return chain.error();
        return TripleExponentialRateOfChange(*chain);
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A NaN is skipped only until the chain has started. After that it must go into the
        // averages, as dropping it would hide a gap in the input.
        if (!chain_.started() && any_nan(x)) return nan;
        std::array<double, 3> e;
        // While the third average is still seeding, this returns before previous_ is touched, so
        // previous_ stays empty until there is a real average to keep.
        if (!chain_.next(x, e)) return nan;
        // The old average is copied out before e[2] replaces it. The first third average has
        // nothing to be compared with: it is stored, and NaN is returned once more.
        const std::optional<double> previous = previous_;
        previous_ = e[2];
        if (!previous) return nan;
        // A previous average of 50 followed by 51 gives (51 / 50 - 1) * 100 = 2. An exact zero, of
        // either sign, gives 0 instead of a division by zero. A NaN previous is not equal to 0, so
        // it goes through the arithmetic and stays NaN.
        return *previous == 0.0 ? 0.0 : (e[2] / *previous - 1.0) * 100.0;
    }

    // Both parts must be cleared together: a previous_ left over would be compared with the first
    // average of the new series.
    void reset() noexcept {
        chain_.reset();
        previous_.reset();
    }

    std::size_t period() const noexcept { return chain_.period(); }
    // The extra 1 is the input whose average only fills previous_. With period 30 the chain warms
    // up over 87 inputs, so 88 results are NaN and the 89th is the first number.
    std::size_t lookback() const noexcept { return chain_.warm_up() + 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // The last average is kept from the chain's first one on.
    template <class Fields>
    void state(Fields& fields) noexcept {
        chain_.state(fields);
        fields.maybe_number(previous_);
        // next() fills previous_ in the same call in which the chain first gives a result, so the
        // two flags must be equal, in both directions.
        fields.require(previous_.has_value() == chain_.ready(),
                       "a last average kept before the chain gave one");
    }

private:
    explicit TripleExponentialRateOfChange(ChainedAverages<3> chain) noexcept : chain_(chain) {}

    ChainedAverages<3> chain_;
    std::optional<double> previous_;  // the chain's last average
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::TripleExponentialRateOfChange>
    : tavrel::Named<"TripleExponentialRateOfChange", "period"> {
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* summary =
        "TRIX, TA-Lib's TRIX: the rate of change in percent from one input to the "
        "next of a triple exponential average (an EMA of an EMA of an EMA).";
    static constexpr const char* definition =
        R"text(Three exponential averages of one period in a chain, each as
StandardExponentialMovingAverage computes it: e1 averages the inputs, e2
averages e1's results from its first one on, e3 e2's. Then, with p the
e3 of the input before:
    result = 0.0 if p == 0.0 else (e3 / p - 1.0) * 100.0
NaN until e3 has given two averages, after 3 * (period - 1) + 1 inputs
(the lookback). A NaN input after the first number stays in the averages:
NaN from then on; an infinity gives NaN or an infinity at once and NaN
from the next input on. NaN inputs before the first number are warm-up.
reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "TRIX";
    static constexpr Request request{
        .name = "trix",
        .text = "TRIX: the one-input rate of change, in percent, of a triple EMA (TA-Lib's TRIX)",
        .pane = &panes::rate_of_change,
    };
    static constexpr const char* saved =
        R"text(for each of its 3 chained averages: inputs counted (at most the period),
then the value (the sum while seeding), an average having counted nothing
until the one before it is seeded; the last average's latest result, once
it has one (a flag, then the number))text";
};
