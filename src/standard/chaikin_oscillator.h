// Chaikin's accumulation/distribution oscillator (TA-Lib's ADOSC).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/accumulation_distribution.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ChaikinOscillator {
public:
    using Fields = HighLowCloseVolume;

    static Expected<ChaikinOscillator> create(std::size_t fast_period,
                                              std::size_t slow_period) noexcept {
        // Zero is refused because lookback subtracts one from the longer period, which for two
        // zeros would wrap round to a huge count. The periods may come in either order.
        if (fast_period == 0 || slow_period == 0) return Error::zero_period;
        return ChaikinOscillator(fast_period, slow_period);
    }

    double next(const Fields& bar) noexcept {
        // The test applies until the first bar is taken. Such a bar leaves the line, the averages
        // and the count untouched, so it does not use up any of the lookback.
        if (seen_ == 0 && any_nan(bar.high, bar.low, bar.close, bar.volume)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        // The line moves before the averages, which both read its new value. It starts from 0.0,
        // so after the first bar it holds that bar's own money flow volume.
        line_ = AccumulationDistribution::step(line_, bar);
        if (seen_ == 0) {
            // Both averages start from the first value of the line.
            fast_ = slow_ = line_;
        } else {
            // Each average moves by its share of the gap to the line. With periods 3 and 10 the
            // shares are 0.5 and 2 / 11: if both stand at 100 and the line comes to 110, fast
            // becomes 105 and slow about 101.82, a result of about 3.18.
            fast_ = (line_ - fast_) * fast_alpha_ + fast_;
            slow_ = (line_ - slow_) * slow_alpha_ + slow_;
        }
        // The averages have already been updated here, so warm-up withholds the result but not the
        // work. With periods 3 and 10 the lookback is 9: bars 1 to 9 raise the count to 9 and give
        // NaN, and bar 10 is the first with a value.
        if (seen_ < lookback()) {
            ++seen_;
            return std::numeric_limits<double>::quiet_NaN();
        }
        // The count stops here however long the series runs. The step past the lookback matters
        // when both periods are 1: the lookback is then 0, and without it the count would stay 0
        // and each bar would be treated as the first.
        seen_ = lookback() + 1;
        return fast_ - slow_;
    }

    // Clearing the count makes the next accepted bar seed the averages again. The three numbers
    // must return to +0.0 as well, because state requires that of an object without bars.
    void reset() noexcept {
        seen_ = 0;
        line_ = fast_ = slow_ = 0.0;
    }

    // The longer period less one.
    std::size_t lookback() const noexcept { return std::max(fast_period_, slow_period_) - 1; }

    auto parameters() const noexcept { return std::tuple{fast_period_, slow_period_}; }
    // Its saved state (core/saved_state.h): nothing is held before the first bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The bound is the largest value next can leave in the count, so it must follow any change
        // to how bars are counted there.
        fields.count(seen_, lookback() + 1);
        fields.number(line_);
        fields.number(fast_);
        fields.number(slow_);
        // Comparing the bits accepts +0.0 alone; a comparison with == would let -0.0 through as
        // well.
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        fields.require(seen_ > 0 || (zero(line_) && zero(fast_) && zero(slow_)),
                       "averages before the first bar");
    }

private:
    // The period is turned into a double before one is added, so the sum cannot wrap round as an
    // integer. Period 1 gives a share of 1, an average that follows the line itself.
    ChaikinOscillator(std::size_t fast_period, std::size_t slow_period) noexcept
        : fast_period_(fast_period),
          slow_period_(slow_period),
          fast_alpha_(2.0 / (static_cast<double>(fast_period) + 1.0)),
          slow_alpha_(2.0 / (static_cast<double>(slow_period) + 1.0)) {}

    std::size_t fast_period_;
    std::size_t slow_period_;
    double fast_alpha_;
    double slow_alpha_;
    std::size_t seen_ = 0;  // bars seen, counted up to the lookback + 1
    double line_ = 0.0;     // the accumulation/distribution line
    double fast_ = 0.0;     // its two exponential averages
    double slow_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ChaikinOscillator>
    : tavrel::Named<"ChaikinOscillator", "fast_period", "slow_period">,
      tavrel::Takes<"high", "low", "close", "volume"> {
    static constexpr std::tuple defaults{std::size_t{3}, std::size_t{10}};
    static constexpr const char* summary =
        "Chaikin's A/D oscillator, TA-Lib's ADOSC: the fast exponential average of "
        "the accumulation/distribution line less its slow one.";
    static constexpr const char* definition =
        R"text(With line the result of AccumulationDistribution fed the same bars, and
alpha = 2 / (period + 1) for each period:
    first bar:  fast = slow = line
    after it:   fast = (line - fast) * fast_alpha + fast
                slow = (line - slow) * slow_alpha + slow
    result = fast - slow
Both averages are seeded with the line's first value, as TA-Lib's ADOSC
seeds them (not with a mean, as StandardExponentialMovingAverage is). The
result is NaN for the first max(fast_period, slow_period) - 1 bars (the
lookback), as TA-Lib's; its default unstable period adds none, so the
seed still weighs in: its weight (1 - alpha)^n falls below 2^-53 after
n = 53 ln 2 / ln((period + 1) / (period - 1)) bars, about 183 for period
10. A fast period above the slow one gives the negated oscillator, as in
TA-Lib. Bars with a NaN before the first bar are warm-up; after it a NaN
close or volume on a bar with a range stays in the line and the averages
until reset (a bar without a positive range adds nothing). reset() forgets
every bar; the periods stay.)text";
    static constexpr const char* talib = "ADOSC";
    static constexpr Request request{
        .name = "adosc",
        .text = "Chaikin A/D oscillator: fast less slow EMA of the A/D line (TA-Lib's ADOSC)",
        .pane = &panes::chaikin,
    };
    static constexpr const char* saved =
        R"text(bars counted (at most the longer period); the accumulation/distribution
line; the fast and the slow average (all +0.0 before the first bar))text";
};
