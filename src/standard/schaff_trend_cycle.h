// Schaff's trend cycle (TA-Lib's STC): a MACD line put through a smoothed
// stochastic twice.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/average_offset.h"
#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Where a value stands in the range of the last `period` values, in percent,
// halfway smoothed: NaN until the window is full, then
//     k     = (x - lowest) / (highest - lowest) * 100, or the last k (0
//             before the first) where highest - lowest is not above 0
//     value = k the first time, else value + 0.5 * (k - value)
// A NaN in the window makes k NaN.
class SmoothedStochastic {
public:
    static Expected<SmoothedStochastic> create(std::size_t period) noexcept {
        auto window = HighLowWindows::create(period);
        if (!window) return window.error();
        return SmoothedStochastic(std::move(*window));
    }

    // The value is pushed first, so it belongs to the range it is measured in and k stays within 0
    // to 100 for finite input. With period 3, the values 2, 6, 5 give k = (5 - 2) / (6 - 2) * 100
    // = 75, returned unsmoothed; a following 4 is the lowest of 6, 5, 4, so k = 0 and the result
    // is 75 + 0.5 * (0 - 75) = 37.5.
    double next(double x) noexcept {
        window_.push(x, x);
        // Returns before k_ and value_ are touched, so k_ is still 0 when the first full window
        // turns out flat.
        if (window_.pushes() < window_.period()) return std::numeric_limits<double>::quiet_NaN();
        // A NaN k_ goes into value_, and the recursion below keeps value_ NaN after the window is
        // clean again, until reset().
        if (window_.has_nan()) {
            k_ = std::numeric_limits<double>::quiet_NaN();
        } else {
            const double lowest = window_.lows.extreme();
            const double range = window_.highs.extreme() - lowest;
            // The test keeps a flat window from dividing by zero. It is false for a NaN range as
            // well, as when the highest and the lowest are the same infinity; in both cases k_
            // keeps its last value.
            if (range > 0.0) k_ = (x - lowest) / range * 100.0;
        }
        // The counts are equal on the push that fills the window, which seeds value_ with k_
        // itself rather than averaging it with the initial 0. This relies on pushes() counting on
        // past the period.
        value_ = window_.pushes() == window_.period() ? k_ : value_ + 0.5 * (k_ - value_);
        return value_;
    }

    // Callers need this to tell warm-up from a NaN result, because a full window can return NaN
    // too.
    bool ready() const noexcept { return window_.pushes() >= window_.period(); }
    bool started() const noexcept { return window_.pushes() != 0; }
    std::size_t period() const noexcept { return window_.period(); }

    // k_ has to go back to 0 along with the window: a flat first window would otherwise return the
    // k of the inputs before the reset.
    void reset() noexcept {
        window_.clear();
        k_ = 0.0;
        value_ = 0.0;
    }

    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        // k_ cannot be worked out from the window when that is flat, and value_ depends on every k
        // since the first, so both are saved.
        fields.number(k_);
        fields.number(value_);
    }

private:
    explicit SmoothedStochastic(HighLowWindows window) noexcept : window_(std::move(window)) {}

    HighLowWindows window_;  // the last period values, as both highs and lows
    double k_ = 0.0;
    double value_ = 0.0;
};

// Its definition is its description's, below.
class SchaffTrendCycle {
public:
    static Expected<SchaffTrendCycle> create(std::size_t fast_period, std::size_t slow_period,
                                             std::size_t cycle_period) noexcept {
        // Together with the limit on the slow period below, this keeps lookback() from
        // overflowing: 2 * (cycle_period - 1) stays under half the largest count, and slow_period
        // - 1 under the other half.
        if (cycle_period > std::numeric_limits<std::size_t>::max() / 4) {
            return Error::capacity_overflow;
        }
        // As TA-Lib, the shorter period is the fast one.
        auto fast = AverageOffset::create(std::min(fast_period, slow_period));
        if (!fast) return fast.error();
        auto slow = AverageOffset::create(std::max(fast_period, slow_period));
        if (!slow) return slow.error();
        // Checked on the longer period, so it bounds the fast one as well, whichever order the two
        // were given in.
        if ((*slow).period() > std::numeric_limits<std::size_t>::max() / 2) {
            return Error::capacity_overflow;
        }
        auto first = SmoothedStochastic::create(cycle_period);
        if (!first) return first.error();
        auto second = SmoothedStochastic::create(cycle_period);
        if (!second) return second.error();
        return SchaffTrendCycle(*fast, *slow, std::move(*first), std::move(*second),
                                fast_period > slow_period);
    }

    // Each stage is fed only once the one before it has a value. With periods 23, 50 and 10, the
    // averages are ready on input 50, the first stochastic on input 59 and the second, which gives
    // the result, on input 68.
    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Skips NaN only until the slow average has taken an input. A later NaN is passed on to
        // the averages, because dropping it would hide a gap in the stream.
        if (slow_.seen() == 0 && any_nan(x)) return nan;
        // The fast average starts so that both give their first value on the
        // same input.
        const double fast = slow_.seen() >= later() ? fast_.next(x) : nan;
        // Must come after the fast average's test, which reads seen() as it was before this input.
        // With 23 and 50, later() is 27: the slow average takes 27 inputs alone, the fast one
        // joins on the 28th, and both reach their period on the 50th. Stepping the slow one first
        // would start the fast one an input early.
        const double slow = slow_.next(x);
        // Warm-up NaNs must not reach the stochastic: they would take up places in its window and
        // could leave its smoothed value NaN for good.
        if (!slow_.ready()) return nan;
        // fast average - slow average, as the inputs' offsets from them.
        const double first = first_.next(slow - fast);
        // The value that fills the first window already goes on to the second, so the two warm-ups
        // overlap by one input.
        if (!first_.ready()) return nan;
        return second_.next(first);
    }

    // All four go together: the fast average's start is timed by the slow one's count, and neither
    // stochastic may hold values while its source is warming up.
    void reset() noexcept {
        fast_.reset();
        slow_.reset();
        first_.reset();
        second_.reset();
    }

    // Counts the NaN results from the first number on: 49 + 2 * 9 = 67 for periods 23, 50 and 10,
    // so input 68 gives the first value.
    std::size_t lookback() const noexcept {
        return (slow_.period() - 1) + 2 * (first_.period() - 1);
    }

    // Gives the periods back in the caller's order: create(50, 23, 10) stores 23 as fast and 50 as
    // slow, yet returns 50, 23, 10.
    auto parameters() const noexcept {
        return swapped_ ? std::tuple{slow_.period(), fast_.period(), first_.period()}
                        : std::tuple{fast_.period(), slow_.period(), first_.period()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fast_.state(fields);
        slow_.state(fields);
        first_.state(fields);
        second_.state(fields);
        // What the fast average should have taken, worked out from the slow one's count. With 23
        // and 50, a slow count of 40 means 13 for the fast one. The comparison comes first because
        // the counts are unsigned and 20 - 27 would wrap round.
        const std::size_t fed = slow_.seen() > later() ? slow_.seen() - later() : 0;
        fields.require(fast_.seen() == std::min(fed, fast_.period()),
                       "the averages disagree on the inputs seen");
        // Mirrors the early returns in next(): a stochastic may hold values only if the stage
        // feeding it is ready.
        fields.require(
            (slow_.ready() || !first_.started()) && (first_.ready() || !second_.started()),
            "a stochastic started before the one it follows");
    }

private:
    // The inputs the slow average takes before the fast one starts.
    std::size_t later() const noexcept { return slow_.period() - fast_.period(); }

    SchaffTrendCycle(AverageOffset fast, AverageOffset slow, SmoothedStochastic first,
                     SmoothedStochastic second, bool swapped) noexcept
        : fast_(fast),
          slow_(slow),
          first_(std::move(first)),
          second_(std::move(second)),
          swapped_(swapped) {}

    AverageOffset fast_;         // the input less the fast average
    AverageOffset slow_;         // the input less the slow average
    SmoothedStochastic first_;   // of fast - slow
    SmoothedStochastic second_;  // of first_'s values
    // Read by parameters() alone; the calculation uses the periods already sorted.
    bool swapped_;               // the slow period was given first
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::SchaffTrendCycle>
    : tavrel::Named<"SchaffTrendCycle", "fast_period", "slow_period", "cycle_period"> {
    static constexpr bool windowed = true;
    // These defaults give a lookback of 67 inputs.
    static constexpr std::tuple defaults{std::size_t{23}, std::size_t{50}, std::size_t{10}};
    static constexpr const char* summary =
        "Schaff trend cycle, TA-Lib's STC: a MACD line through a halfway smoothed "
        "stochastic twice, 0 to 100.";
    static constexpr const char* definition =
        R"text(Equivalent to, from the first number on:
    macd   = EMA(fast_period) - EMA(slow_period)
           = (x - EMA(slow_period)) - (x - EMA(fast_period))
    first  = SmoothedStochastic(cycle_period) of macd
    result = SmoothedStochastic(cycle_period) of first
where SmoothedStochastic(n) of values v is NaN until n have come, then
    lowest, highest = min, max of the last n v
    k     = (v - lowest) / (highest - lowest) * 100 if highest - lowest > 0,
            else the last k (0.0 before the first): Schaff's rule
    value = k the first time, else value + 0.5 * (k - value)
Each EMA is TA-Lib's: seeded with the plain mean of its first period
inputs, then average = (x - average) * 2 / (period + 1) + average (period
1 gives each input itself); each offset x - EMA is x - average on the
average's first value and after that follows the average's own recursion,
    offset = keep * (offset + (x - previous x)),  keep = (p - 1.0) / (p + 1.0)
so that it never cancels two prices near each other: TA-Lib subtracts its
two rounded averages, whose rounding a stochastic of a line that barely
moves magnifies (on cents ticks TA-Lib strays 3e-8 from exact arithmetic,
ours 3e-10). As in MACD the fast average starts slow_period - fast_period
inputs later, so that both give their first value on the same input, and if fast_period > slow_period the two swap, as TA-Lib swaps
them. NaN for the first (max(fast_period, slow_period) - 1) + 2 *
(cycle_period - 1) inputs (the lookback, TA-Lib's with no unstable
period). The seeds are forgotten slowly: each halving smoothing's first k
weighs below 1e-10 after 34 values, but the slow EMA's seed only after
11.5 * (slow_period + 1) inputs (576 for 50), and a stochastic magnifies
what remains. A NaN in a window makes k, and so the smoothed values from
then on, NaN; a NaN or infinity reaching the EMAs leaves them NaN or
infinite from then on. NaN inputs before the first number are warm-up.
reset() forgets every input; the periods stay.)text";
    static constexpr const char* talib = "STC";
    static constexpr Request request{
        .name = "stc",
        .text = "Schaff trend cycle: MACD through a smoothed stochastic twice (TA-Lib's STC)",
        .pane = &panes::stochastic,
    };
    // Follows the order in which state() visits the members; the two have to change together.
    static constexpr const char* saved =
        R"text(for the fast and the slow average: inputs counted (at most the period), the
value (which stops at the seed), the last input and the input's offset from
the average (+0.0 before the seed); then each stochastic's
window (a queue of its highest and of its lowest values), its last k and its
smoothed value)text";
};
