// Dorsey's mass index (TA-Lib's MASSI).
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/multiple_exponential_moving_average.h"
#include "standard/rolling_sum.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class MassIndex {
public:
    using Fields = HighLow;

    // The largest period whose lookback, 2 * (fast - 1) + slow - 1, is a count.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 4;

    // A period of 0 is not tested here: whatever error the parts' own create functions return for
    // it is passed on, the fast period's before the slow one's.
    static Expected<MassIndex> create(std::size_t fast_period, std::size_t slow_period) noexcept {
        // Tested before any part is built. With both periods at most a quarter of the size_t
        // range, 2 * (fast - 1) + slow - 1 stays below three quarters of it, so the additions in
        // lookback() cannot wrap.
        if (fast_period > largest_period || slow_period > largest_period) {
            return Error::capacity_overflow;
        }
        auto single = StandardExponentialMovingAverage::create(fast_period);
        if (!single) return single.error();
        // A second object of the same period, not a copy in use twice: each average carries its
        // own running state, and this one is fed the first one's results.
        auto twice = StandardExponentialMovingAverage::create(fast_period);
        if (!twice) return twice.error();
        auto sum = RollingSum::create(slow_period);
        if (!sum) return sum.error();
        return MassIndex(std::move(*single), std::move(*twice), std::move(*sum), fast_period);
    }

    double next(const Fields& bar) noexcept {
        // Only bars before the first one without NaN stop here, and they leave all three parts
        // untouched. Once started_ is set, a NaN range goes through to the averages.
        if (!started_ && any_nan(bar.high, bar.low)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        started_ = true;
        const double single = single_.next(bar.high - bar.low);
        // While single_ warms up it passes NaN on, which twice_ takes as its own warm-up, so its
        // seed is built from single_'s first numbers onwards.
        const double twice = twice_.next(single);
        // A range of 0 throughout gives averages of 0: their ratio counts as 1, as in TA-Lib.
        return sum_.next(twice == 0.0 ? 1.0 : single / twice);
    }

    // The flag and the three parts have to be cleared together: with started_ left set, NaN bars
    // at the start of the next run would reach the averages instead of being skipped.
    void reset() noexcept {
        started_ = false;
        single_.reset();
        twice_.reset();
        sum_.reset();
    }

    // The warm-ups add up because each stage starts counting at the first number of the stage
    // before it: periods 9 and 25 give 8 + 8 + 24 = 40.
    std::size_t lookback() const noexcept {
        return single_.lookback() + twice_.lookback() + sum_.lookback();
    }

    // In the order create() takes them; the slow period is read back from the sum, which holds it.
    auto parameters() const noexcept { return std::tuple{fast_period_, sum_.period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The order of these calls is the layout of the saved state and has to agree with the
        // description's `saved` text.
        fields.flag(started_);
        single_.state(fields);
        twice_.state(fields);
        sum_.state(fields);
    }

private:
    MassIndex(StandardExponentialMovingAverage single, StandardExponentialMovingAverage twice,
              RollingSum sum, std::size_t fast_period) noexcept
        : single_(std::move(single)),
          twice_(std::move(twice)),
          sum_(std::move(sum)),
          fast_period_(fast_period) {}

    bool started_ = false;
    StandardExponentialMovingAverage single_;  // of the ranges
    StandardExponentialMovingAverage twice_;   // of single_'s results
    RollingSum sum_;                           // of their ratios
    std::size_t fast_period_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::MassIndex>
    : tavrel::Named<"MassIndex", "fast_period", "slow_period">, tavrel::Takes<"high", "low"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{9}, std::size_t{25}};
    static constexpr const char* summary =
        "Dorsey's mass index, TA-Lib's MASSI: the sum over slow_period bars of the "
        "range's exponential average over that average's own average.";
    static constexpr const char* definition =
        R"text(Equivalent to, with EMA = StandardExponentialMovingAverage(fast_period),
each seeded with the mean of its first fast_period inputs, as TA-Lib's:
    single = EMA of (high - low)
    twice = EMA of single (from single's first value)
    ratio = 1.0 if twice == 0.0 else single / twice
    result = RollingSum(slow_period) of the ratios
NaN for the first 2 * (fast_period - 1) + slow_period - 1 bars (the
lookback, 40 at Dorsey's and TA-Lib's 9 and 25). Bars without range give
averages of 0, whose ratio counts as 1 (TA-Lib's, where 0 / 0 would be NaN).
Dorsey's bulge reading (a rise above 27, then a fall below 26.5) is drawn
as the pane's lines. The sum is RollingSum's, rebuilt from the window; the
averages take TA-Lib's default unstable period, none: the seed weighs
(1 - alpha)^n after n bars, below 2^-53 after about 165 bars for period 9.
Bars with a NaN field before the first bar without one are warm-up; after
it a NaN range makes both averages NaN until reset. reset() forgets every
bar; the periods stay.)text";
    static constexpr const char* talib = "MASSI";
    static constexpr Request request{
        .name = "massi",
        .text = "mass index: sum of the range's EMA over its EMA of it (TA-Lib's MASSI)",
        .pane = &panes::mass,
    };
    static constexpr const char* saved =
        R"text(flag "started"; the two averages' fields, as StandardExponentialMovingAverage
saves them; the ratios' summed window and sum, as RollingSum saves them)text";
};
