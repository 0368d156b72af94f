// Bill Williams' awesome and accelerator oscillators (TA-Lib's AO and AC):
// simple averages of the bar's median price, and of their difference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/trailing_mean.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below. Both averages are TA-Lib's
// simple ones (trailing_mean.h), fed the same median prices from the first
// bar of numbers on.
class AwesomeOscillator {
public:
    using Fields = HighLow;

    // The periods are neither compared nor swapped, so fast_period may be the larger one; the rest
    // of the class asks longer() instead of assuming that the slow mean is.
    static Expected<AwesomeOscillator> create(std::size_t fast_period,
                                              std::size_t slow_period) noexcept {
        auto fast = TrailingMean::create(fast_period);
        if (!fast) return fast.error();
        auto slow = TrailingMean::create(slow_period);
        if (!slow) return slow.error();
        return AwesomeOscillator(std::move(*fast), std::move(*slow));
    }

    // Feeds the median price to both means, holding the shorter one back so that both give their
    // first value on the same bar, and returns their difference.
    double next(const Fields& bar) noexcept {
        // Leading NaN bars are dropped before either mean sees them. Afterwards a NaN price makes
        // the median NaN and enters the windows.
        if (!started() && any_nan(bar.high, bar.low)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double median = (bar.high + bar.low) / 2.0;
        // Each mean starts where its first value falls on the longer one's.
        const std::size_t seen = longer().full() ? lookback() : longer().count();
        // With periods 5 and 34 the lookback is 33, so the fast mean starts once 29 bars have been
        // seen. It takes bars 30 to 34, and its first value falls on bar 34 with the slow one's.
        // The count in seen was taken before either mean advances, so both tests refer to the same
        // bar.
        const double fast = seen + fast_.period() > lookback() ? fast_.next(median) : nan;
        // The same test for the other mean. For whichever is longer it holds from the first bar,
        // and with equal periods it holds for both.
        const double slow = seen + slow_.period() > lookback() ? slow_.next(median) : nan;
        // While either mean is warming up its NaN makes the difference NaN, so no separate warm-up
        // test is needed.
        return fast - slow;
    }

    // Whether the last next() gave a value rather than the warm-up's NaN.
    bool full() const noexcept { return fast_.full() && slow_.full(); }

    // Both means are cleared together, which keeps the offset between their starts intact for the
    // next stream.
    void reset() noexcept {
        fast_.reset();
        slow_.reset();
    }

    // The longer mean decides: 33 for periods 5 and 34. next() also uses this as the threshold for
    // starting the shorter mean.
    std::size_t lookback() const noexcept { return std::max(fast_.period(), slow_.period()) - 1; }

    auto parameters() const noexcept { return std::tuple{fast_.period(), slow_.period()}; }
    // The shorter mean has seen the bars since its start on the longer one's.
    template <class Saved>
    void state(Saved& fields) noexcept {
        // Both means go through the fields before the check below compares their counts.
        fast_.state(fields);
        slow_.state(fields);
        // longer() returns a reference to one of the two members, so comparing addresses tells
        // which one it chose. With equal periods it is the slow one, and the fast one counts as
        // the shorter.
        const TrailingMean& shorter = &longer() == &fast_ ? slow_ : fast_;
        // How many bars later the shorter mean starts: 34 - 5 = 29 for the default periods.
        const std::size_t offset = longer().period() - shorter.period();
        // Repeats the rule next() follows. While the longer mean is filling, a count of 31 with
        // offset 29 requires 2 in the shorter one, and a count of 20 requires 0; the comparison
        // with offset keeps the unsigned subtraction from wrapping. Once the longer mean is full,
        // the shorter must be full too.
        fields.require(
            longer().full()
                ? shorter.full()
                : shorter.count() == (longer().count() > offset ? longer().count() - offset : 0),
            "the means disagree on the bars seen");
    }

private:
    AwesomeOscillator(TrailingMean fast, TrailingMean slow) noexcept
        : fast_(std::move(fast)), slow_(std::move(slow)) {}

    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    // Equal periods select the slow mean; the offset is then 0, so the choice makes no difference
    // to the results.
    const TrailingMean& longer() const noexcept {
        return fast_.period() > slow_.period() ? fast_ : slow_;
    }
    // The longer mean takes every bar from the first counted one, so its count shows the start;
    // the shorter one's can stay at 0 for many bars more.
    bool started() const noexcept { return longer().count() > 0; }

    TrailingMean fast_;
    TrailingMean slow_;
};

// Its definition is its description's, below.
class AcceleratorOscillator {
public:
    using Fields = HighLow;

    // The oscillator is made before the signal mean, so an error in the fast or slow period is
    // reported ahead of one in the signal period.
    static Expected<AcceleratorOscillator> create(std::size_t fast_period, std::size_t slow_period,
                                                  std::size_t signal_period) noexcept {
        auto awesome = AwesomeOscillator::create(fast_period, slow_period);
        if (!awesome) return awesome.error();
        auto signal = TrailingMean::create(signal_period);
        if (!signal) return signal.error();
        return AcceleratorOscillator(std::move(*awesome), std::move(*signal));
    }

    // Chains the two stages: the bar goes through the awesome oscillator, and each of its values
    // goes into the signal mean, which is then taken off that same value.
    double next(const Fields& bar) noexcept {
        const double awesome = awesome_.next(bar);
        // Asks full() instead of testing for NaN, so warm-up results are kept out of the signal
        // mean while a NaN that comes later still enters it. Leading NaN bars need no test here,
        // as the oscillator does not count them.
        if (!awesome_.full()) return std::numeric_limits<double>::quiet_NaN();
        // The mean includes the current value: after oscillator values 1, 2, 3, 4 and 5 with
        // signal period 5 the mean is 3 and the result 2. Until the signal mean is full, its NaN
        // makes the result NaN.
        return awesome - signal_.next(awesome);
    }

    // The signal mean must be emptied along with the oscillator, or values of the old stream would
    // stay in its window.
    void reset() noexcept {
        awesome_.reset();
        signal_.reset();
    }

    // The signal's first input falls on the oscillator's first value, so one bar is shared. For 5,
    // 34 and 5 this is 33 + 5 - 1 = 37, and the first result comes at bar 38.
    std::size_t lookback() const noexcept { return awesome_.lookback() + signal_.period() - 1; }

    auto parameters() const noexcept {
        // Unpacked in the order AwesomeOscillator::parameters() gives them, to keep all three in
        // the order of create()'s arguments.
        const auto [fast, slow] = awesome_.parameters();
        return std::tuple{fast, slow, signal_.period()};
    }
    template <class Saved>
    void state(Saved& fields) noexcept {
        // The oscillator's fields go first, so the check that follows can ask it whether it is
        // full.
        awesome_.state(fields);
        signal_.state(fields);
        // next() does not feed the signal mean before the oscillator is full, so a count in it
        // beside an unfinished oscillator is refused.
        fields.require(awesome_.full() || signal_.count() == 0,
                       "a signal average before the first oscillator value");
    }

private:
    AcceleratorOscillator(AwesomeOscillator awesome, TrailingMean signal) noexcept
        : awesome_(std::move(awesome)), signal_(std::move(signal)) {}

    AwesomeOscillator awesome_;
    // Takes the oscillator's values, not prices, and starts with the first one after its warm-up.
    TrailingMean signal_;
};

}  // namespace tavrel::standard

namespace tavrel {

template <>
struct Description<standard::AwesomeOscillator>
    : Named<"AwesomeOscillator", "fast_period", "slow_period">, Takes<"high", "low"> {
    static constexpr bool windowed = true;
    // In the order of create()'s arguments, fast before slow.
    static constexpr std::tuple defaults{std::size_t{5}, std::size_t{34}};
    static constexpr const char* summary =
        "Awesome oscillator (Bill Williams), TA-Lib's AO: a fast simple average of the "
        "median price less a slow one.";
    static constexpr const char* definition =
        R"text(Equivalent to, for each bar from the first whose high and low are numbers:
    median = (high + low) / 2
    fast   = the mean of the last fast_period medians
    slow   = the mean of the last slow_period medians
    result = fast - slow
Each mean is TA-Lib's simple average: total = older + median, mean =
total / period, older = total - the oldest median, where older is a
running sum begun at the mean's first median (so it carries the rounding
of the whole stream, as TA-Lib's does; it is summed afresh from the window when
a non-finite median leaves it, and while the window holds one the mean is
the window's plain sum over the period). The longer mean takes every bar;
the shorter one starts at the bar that makes its first value fall on the
longer one's, the longer period less the shorter one bars later, as in
TA-Lib (its running sum then differs in the last bits from one begun at
the first bar). The periods are taken as given:
fast_period larger than slow_period gives the negated oscillator of the
swapped pair, as TA-Lib's does (it does not swap them). Williams drew it
with 5 and 34 on the median price; TA-Lib's defaults are his. NaN until
both means have a value: lookback max(fast_period, slow_period) - 1. A
NaN or infinity reaches the result while it is in a window. Bars with a
NaN high or low before the first bar of numbers are warm-up. reset()
forgets every bar; the periods stay.)text";
    static constexpr const char* talib = "AO";
    static constexpr Request request{
        .name = "ao",
        .text = "awesome oscillator: fast less slow mean of the median price (TA-Lib's AO)",
        .pane = &panes::awesome,
    };
    static constexpr const char* saved =
        R"text(the fast mean's window, running sum and non-finite count, then the slow
mean's)text";
};

template <>
struct Description<standard::AcceleratorOscillator>
    : Named<"AcceleratorOscillator", "fast_period", "slow_period", "signal_period">,
      Takes<"high", "low"> {
    static constexpr bool windowed = true;
    // Fast, slow and signal period, as create() takes them; the first two are the awesome
    // oscillator's own defaults.
    static constexpr std::tuple defaults{std::size_t{5}, std::size_t{34}, std::size_t{5}};
    static constexpr const char* summary =
        "Accelerator/decelerator oscillator (Bill Williams), TA-Lib's AC: the awesome "
        "oscillator less its own simple average.";
    static constexpr const char* definition =
        R"text(Equivalent to, with ao = AwesomeOscillator(fast_period, slow_period) fed
every bar:
    value  = ao's result
    signal = the mean of the last signal_period values, from ao's first
             value on (TA-Lib's simple average, as AwesomeOscillator's)
    result = value - signal
NaN until the signal has a value: lookback max(fast_period, slow_period)
- 1 + signal_period - 1. Williams smoothed with 5 bars; TA-Lib's defaults
(5, 34, 5) are his. A NaN or infinity reaches the result while it is in
one of the windows. Bars with a NaN high or low before the first bar of
numbers are warm-up. reset() forgets every bar; the periods stay.)text";
    static constexpr const char* talib = "AC";
    static constexpr Request request{
        .name = "ac",
        .text = "accelerator oscillator: the awesome oscillator less its mean (TA-Lib's AC)",
        .pane = &panes::awesome,
    };
    // The order matches state(), which writes the oscillator before the signal mean.
    static constexpr const char* saved =
        R"text(the awesome oscillator's fields, then the signal mean's window, running sum
and non-finite count)text";
};

}  // namespace tavrel
