// Klinger's volume oscillator (TA-Lib's KVO): the fast less the slow
// exponential average of the volume force, and its signal line.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class KlingerVolumeOscillator {
public:
    using Fields = HighLowCloseVolume;

    // The largest period whose lookback + 1, the bars counted, is a count.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() - 1;

    // Zero is the one period refused. A fast period above the slow one is let through and turns
    // the sign of the oscillator.
    static Expected<KlingerVolumeOscillator> create(std::size_t fast_period,
                                                    std::size_t slow_period,
                                                    std::size_t signal_period) noexcept {
        if (fast_period == 0 || slow_period == 0 || signal_period == 0) return Error::zero_period;
        return KlingerVolumeOscillator(fast_period, slow_period, signal_period);
    }

    // Each bar updates the trend, then the summed range, then the force, and the force feeds the
    // averages. The stored values of the last bar are read before they are overwritten, so the
    // order of the steps matters.
    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A NaN volume also keeps a bar from being the first, though the first bar's volume is
        // never used. Such a bar changes nothing.
        if (seen_ == 0 && any_nan(bar.high, bar.low, bar.close, bar.volume)) return {nan, nan};
        const double sum = bar.high + bar.low + bar.close;
        const double range = bar.high - bar.low;
        // The first bar has no earlier sum to compare with, so it gives no force and just fills
        // the stored values. Its trend of +1 is what the second bar inherits if the two sums are
        // equal.
        if (seen_ == 0) {
            seen_ = 1;
            trend_ = 1.0;
            cumulative_ = range;
            sum_ = sum;
            range_ = range;
            return {nan, nan};
        }
        // A sum equal to the last keeps the trend.
        const double trend = sum > sum_ ? 1.0 : sum < sum_ ? -1.0 : trend_;
        // While the trend holds, the ranges add up; at a turn the sum restarts from the last bar's
        // range plus this one's. Ranges of 2 and 3 in a rising trend give 2, then 5; a turn with a
        // range of 4 gives 3 + 4 = 7. trend_ and range_ must still be the last bar's here, so they
        // are set below.
        cumulative_ = (trend == trend_ ? cumulative_ : range_) + range;
        trend_ = trend;
        sum_ = sum;
        range_ = range;
        // Bars with no range can leave cumulative_ at zero, and 0 / 0 would put a NaN in the
        // averages that stays until reset. Otherwise, a range of 3 in a sum of 5 gives |2 * 0.6 -
        // 1| = 0.2, which with a volume of 1000 in a rising trend makes a force of about 20000.
        const double force =
            cumulative_ == 0.0
                ? 0.0
                : bar.volume * std::fabs(2.0 * (range / cumulative_) - 1.0) * trend * 100.0;
        // seen_ is 1 on the second bar, the first with a force. That force seeds both averages, so
        // the signal starts at 0 unless the force isn't finite.
        if (seen_ == 1) {
            fast_ = slow_ = force;
            signal_ = fast_ - slow_;
        } else {
            // A period of 3 has an alpha of 0.5, so an average of 10 moves to 15 on a force of 20.
            // A period of 1 has an alpha of 1, and the average follows the force.
            fast_ = (force - fast_) * fast_alpha_ + fast_;
            slow_ = (force - slow_) * slow_alpha_ + slow_;
            // This uses the fast and slow averages just updated, so it has to come after them.
            signal_ = ((fast_ - slow_) - signal_) * signal_alpha_ + signal_;
        }
        // Here seen_ is the number of bars before this one. With a lookback of 55, bars 1 to 55
        // return NaN and bar 56 gives the first result. The averages have been updated all the
        // same.
        if (seen_ < lookback()) {
            ++seen_;
            return {nan, nan};
        }
        // The count rests one above the lookback, not at it. With all periods 1 the lookback is 1,
        // and a count left at 1 would seed the averages afresh on every bar.
        seen_ = lookback() + 1;
        return {fast_ - slow_, signal_};
    }

    // The values must go back to +0.0 along with the count, because state() accepts nothing else
    // while seen_ is 0.
    void reset() noexcept {
        seen_ = 0;
        trend_ = cumulative_ = sum_ = range_ = fast_ = slow_ = signal_ = 0.0;
    }

    // The whole of the longest period, not one less, since the first bar gives no force.
    std::size_t lookback() const noexcept {
        return std::max({fast_period_, slow_period_, signal_period_});
    }

    auto parameters() const noexcept {
        return std::tuple{fast_period_, slow_period_, signal_period_};
    }
    // Its saved state (core/saved_state.h): nothing is held before the first bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, lookback() + 1);
        fields.number(trend_);
        fields.number(cumulative_);
        fields.number(sum_);
        fields.number(range_);
        fields.number(fast_);
        fields.number(slow_);
        fields.number(signal_);
        // Compared as bits because -0.0 == 0.0 holds for doubles, while the layout asks for +0.0
        // exactly. The patterns joined by | are zero just when all seven are.
        const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
        fields.require(seen_ > 0 || (bits(trend_) | bits(cumulative_) | bits(sum_) | bits(range_) |
                                     bits(fast_) | bits(slow_) | bits(signal_)) == 0,
                       "values before the first bar");
        // next() multiplies the force by the stored trend when two sums are equal, so a value such
        // as 0 or 0.5 would scale the force and not just sign it.
        fields.require(seen_ == 0 || trend_ == 1.0 || trend_ == -1.0, "a trend other than +-1");
    }

private:
    // Each period is made a double before 1 is added, so the sum can't wrap as an integer. The
    // default fast period of 34 gives 2 / 35.
    KlingerVolumeOscillator(std::size_t fast_period, std::size_t slow_period,
                            std::size_t signal_period) noexcept
        : fast_period_(fast_period),
          slow_period_(slow_period),
          signal_period_(signal_period),
          fast_alpha_(2.0 / (static_cast<double>(fast_period) + 1.0)),
          slow_alpha_(2.0 / (static_cast<double>(slow_period) + 1.0)),
          signal_alpha_(2.0 / (static_cast<double>(signal_period) + 1.0)) {}

    std::size_t fast_period_;
    std::size_t slow_period_;
    std::size_t signal_period_;
    // The three alphas follow from the periods, so neither parameters() nor the saved state
    // carries them.
    double fast_alpha_;
    double slow_alpha_;
    double signal_alpha_;
    std::size_t seen_ = 0;     // bars seen, counted up to the lookback + 1
    double trend_ = 0.0;       // +1 or -1, the last bar's
    double cumulative_ = 0.0;  // the ranges summed since the trend turned
    double sum_ = 0.0;         // the last bar's high + low + close
    double range_ = 0.0;       // the last bar's high - low
    double fast_ = 0.0;        // the volume force's two averages
    double slow_ = 0.0;
    double signal_ = 0.0;  // the average of fast - slow
};

}  // namespace tavrel::standard

// The four inputs are in the order of the bar's fields as the class tests them, and the two
// outputs in the order next() returns them.
template <>
struct tavrel::Description<tavrel::standard::KlingerVolumeOscillator>
    : tavrel::Named<"KlingerVolumeOscillator", "fast_period", "slow_period", "signal_period">,
      tavrel::Takes<"high", "low", "close", "volume">,
      tavrel::Gives<"kvo", "signal"> {
    // In create's order: fast, slow, signal. The largest, 55, is the lookback.
    static constexpr std::tuple defaults{std::size_t{34}, std::size_t{55}, std::size_t{13}};
    static constexpr const char* summary =
        "Klinger's volume oscillator, TA-Lib's KVO: (kvo, signal), the fast less the slow "
        "exponential average of the volume force, and the average of that.";
    static constexpr const char* definition =
        R"text(Each bar's sum = high + low + close and range = high - low. The first bar
sets trend = +1 and cm = its range, and gives no force. Each later bar:
    trend = +1 if sum > the last sum, -1 if sum < it, else the last trend
    cm = (cm if trend is the last trend else the last range) + range
    force = 0.0 if cm == 0
            else volume * |2 * (range / cm) - 1| * trend * 100
evaluated so, left to right. With alpha = 2 / (period + 1) for each period,
the second bar seeds fast = slow = force and signal = fast - slow; each bar
after it
    fast = (force - fast) * fast_alpha + fast
    slow = (force - slow) * slow_alpha + slow
    signal = ((fast - slow) - signal) * signal_alpha + signal
and the results are (fast - slow, signal). NaN (both) for the first
max(fast_period, slow_period, signal_period) bars (the lookback), as
TA-Lib's KVO (defaults 34, 55, 13). Klinger's volume force is this; TA-Lib
(followed here) seeds all three averages with their first value, not a
mean, and gives 0 force where cm is 0 (bars of no range). Its default
unstable period adds none, so the seed still weighs in: its weight (1 -
alpha)^n falls below 2^-53 after about 18 * period bars. A fast period
above the slow one negates the oscillator, as in TA-Lib (which refuses
periods of 1: here they average nothing). Bars with a NaN field before the
first bar are warm-up; after it a NaN field makes its bar's force NaN
(a NaN sum keeps the trend; a NaN range stays in cm until the trend turns),
and a NaN force stays in the averages until reset. reset() forgets every
bar; the periods stay.)text";
    static constexpr const char* talib = "KVO";
    static constexpr Request request{
        .name = "kvo",
        .text = "Klinger volume oscillator and its signal line (TA-Lib's KVO)",
        .pane = &panes::klinger,
    };
    static constexpr const char* saved =
        R"text(bars counted (at most the lookback + 1); the last trend (+1 or -1); cm; the
last bar's sum and range; the fast, slow and signal averages (all +0.0 before
the first bar))text";
};
