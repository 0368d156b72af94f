// Blau's stochastic momentum index (TA-Lib's SMI): the close's distance from
// the middle of the recent range, doubly smoothed, in percent of half the
// range smoothed alike.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "blocks/seeded_average.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class StochasticMomentumIndex {
public:
    using Fields = HighLowClose;

    // Periods beyond it would overflow the lookback.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 4;

    // Takes the fast period before the slow one, while the constructor takes the slow average
    // first. Both averages have the same type, so the compiler would not notice a swap.
    static Expected<StochasticMomentumIndex> create(std::size_t period, std::size_t fast_period,
                                                    std::size_t slow_period,
                                                    std::size_t signal_period) noexcept {
        // Three periods of at most a quarter of the size_t range add up to less than three
        // quarters of it, so their part of lookback()'s sum cannot wrap. The window's period goes
        // to HighLowWindows::create instead.
        if (fast_period > largest_period || slow_period > largest_period ||
            signal_period > largest_period) {
            return Error::capacity_overflow;
        }
        // The parts are built one at a time and the first to fail decides the error returned, so
        // with several bad periods the order of these checks shows in the result.
        auto bars = HighLowWindows::create(period);
        if (!bars) return bars.error();
        auto slow = SeededAverage::create(slow_period);
        if (!slow) return slow.error();
        auto fast = SeededAverage::create(fast_period);
        if (!fast) return fast.error();
        auto signal = SeededAverage::create(signal_period);
        if (!signal) return signal.error();
        // The windows are moved, the averages copied: the constructor makes two separate averages
        // out of slow and two out of fast.
        return StochasticMomentumIndex(std::move(*bars), *slow, *fast, *signal);
    }

    // A bar passes through a chain of stages: windows, slow averages, fast averages, signal. Each
    // stage is fed only once the one before it has a value, and the early returns do the holding
    // back. Moving a return below the next stage's call would seed that stage with warm-up values.
    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The windows' push count doubles as the started flag. Once one bar has been pushed, a
        // later bar with a NaN is pushed too and not skipped.
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low, bar.close)) return {nan, nan};
        bars_.push(bar.high, bar.low);
        // With a period of 13 the first 12 bars end here, and the 13th is the first to reach the
        // slow averages.
        if (bars_.pushes() < bars_.period()) return {nan, nan};
        // Both stay NaN when the window holds one. They are still passed on, so the averages count
        // one input a bar whatever its value.
        double relative = nan;
        double range = nan;
        if (!bars_.has_nan()) {
            const double highest = bars_.highs.extreme();
            const double lowest = bars_.lows.extreme();
            // With a highest of 12, a lowest of 8 and a close of 11, the middle is 10, so relative
            // is 1 and range is 4.
            relative = bar.close - (highest + lowest) / 2.0;
            range = highest - lowest;
        }
        // Both averages of a pair must advance before the return below. They share a period and an
        // input count, so asking one of them whether it is ready answers for both.
        const double slow_relative = slow_relative_.next(relative);
        const double slow_range = slow_range_.next(range);
        if (!slow_relative_.ready()) return {nan, nan};
        const double numerator = fast_relative_.next(slow_relative);
        const double denominator = fast_range_.next(slow_range);
        if (!fast_relative_.ready()) return {nan, nan};
        // A smoothed range of zero, as when prices have not moved, would divide by zero and gives
        // 0.0 instead. A NaN denominator is not equal to zero, so it takes the division and stays
        // NaN. A numerator of 1 over a denominator of 4 gives 100 * 1 / 2 = 50.
        const double index = denominator == 0.0 ? 0.0 : 100.0 * numerator / (0.5 * denominator);
        const double signal = signal_.next(index);
        if (!signal_.ready()) return {nan, nan};
        return {index, signal};
    }

    // All six parts go back together; leaving one out would break the agreement between their
    // counts that state() requires and next() relies on.
    void reset() noexcept {
        bars_.clear();
        slow_relative_.reset();
        slow_range_.reset();
        fast_relative_.reset();
        fast_range_.reset();
        signal_.reset();
    }

    // Each stage starts on the bar that gives the one before it its first value, so each adds its
    // period less one. The defaults give 12 + 24 + 1 + 8 = 45.
    std::size_t lookback() const noexcept {
        return (bars_.period() - 1) + (slow_relative_.period() - 1) +
               (fast_relative_.period() - 1) + (signal_.period() - 1);
    }

    // The order is create()'s, fast before slow, and not that of the members.
    auto parameters() const noexcept {
        return std::tuple{bars_.period(), fast_relative_.period(), slow_relative_.period(),
                          signal_.period()};
    }
    // The averages of the distance and of the range see the same values, each
    // pair from the first value of the one before it on.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The order of these calls is the layout that the description's saved text gives, so the
        // two must change together.
        bars_.state(fields);
        slow_relative_.state(fields);
        slow_range_.state(fields);
        fast_relative_.state(fields);
        fast_range_.state(fields);
        signal_.state(fields);
        // These are the counts that next() can produce: equal within a pair, and zero in a later
        // stage until the one before it is ready. A state that breaks them would let one ready()
        // answer wrongly for its partner.
        fields.require(slow_relative_.seen() == slow_range_.seen() &&
                           fast_relative_.seen() == fast_range_.seen() &&
                           (slow_relative_.ready() || fast_relative_.seen() == 0) &&
                           (fast_relative_.ready() || signal_.seen() == 0),
                       "the averages disagree on the bars seen");
    }

private:
    StochasticMomentumIndex(HighLowWindows bars, SeededAverage slow, SeededAverage fast,
                            SeededAverage signal) noexcept
        : bars_(std::move(bars)),
          slow_relative_(slow),
          slow_range_(slow),
          fast_relative_(fast),
          fast_range_(fast),
          signal_(signal) {}

    HighLowWindows bars_;
    SeededAverage slow_relative_;  // of close - the range's middle
    SeededAverage slow_range_;     // of the range
    SeededAverage fast_relative_;  // of slow_relative_'s averages
    SeededAverage fast_range_;     // of slow_range_'s averages
    SeededAverage signal_;         // of the index
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::StochasticMomentumIndex>
    : tavrel::Named<"StochasticMomentumIndex", "period", "fast_period", "slow_period",
                    "signal_period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"smi", "signal"> {
    static constexpr bool windowed = true;
    // In the order of create()'s parameters and of the names above: window 13, fast 2, slow 25,
    // signal 9.
    static constexpr std::tuple defaults{std::size_t{13}, std::size_t{2}, std::size_t{25},
                                         std::size_t{9}};
    static constexpr const char* summary =
        "Stochastic momentum index (Blau), TA-Lib's SMI: (smi, signal), the close's "
        "distance from the middle of the range, doubly smoothed, in percent of half "
        "the range.";
    static constexpr const char* definition =
        R"text(Equivalent to, from the first bar whose high, low and close are numbers:
    highest, lowest = max(highs), min(lows) of the last period bars
    relative    = close - (highest + lowest) / 2.0
    range       = highest - lowest
    numerator   = EMA(EMA(relative, slow_period), fast_period)
    denominator = EMA(EMA(range, slow_period), fast_period)
    smi    = 0.0 if denominator == 0
             else 100.0 * numerator / (0.5 * denominator)
    signal = EMA(smi, signal_period)
Each EMA is TA-Lib's: seeded with the plain mean of its first period
inputs, then average = (x - average) * 2 / (period + 1) + average (period
1 gives each input itself); each takes the one before it's values from its
first one on. The slow smoothing comes first, as TA-Lib's: Blau's 25 then
2 (and Lane's window of 13), with a signal of 9, are its defaults. Both
results are NaN until the signal's first value: lookback (period - 1) +
(slow_period - 1) + (fast_period - 1) + (signal_period - 1), TA-Lib's with
no unstable period. The seeds' weight then falls by (1 - 2 / (p + 1)) a
bar for each average of period p, below 1e-10 within 11.5 * (p + 1) bars
(after 288 for 25). A NaN high or low makes relative and range NaN while
it is in the window, and a NaN reaching the averages leaves them NaN from
then on, as an infinity does (or infinite). Bars with a NaN before the
first bar of numbers are warm-up. reset() forgets every bar; the periods
stay.)text";
    static constexpr const char* talib = "SMI";
    static constexpr Request request{
        .name = "smi",
        .text = "stochastic momentum index and its signal line (TA-Lib's SMI)",
        .pane = &panes::stochastic_momentum,
    };
    static constexpr const char* saved =
        R"text(the highs' queue, the lows' queue; then the five averages (inputs counted,
value): of relative and of range over slow_period, their averages over
fast_period, the signal)text";
};
