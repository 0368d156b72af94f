// The rolling order statistics (TA-Lib's MEDIAN, PERCENTILE and
// PERCENTRANK): one sorted window each (blocks/sorted_window.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/sorted_window.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class RollingMedian {
public:
    // A period that SortedWindow refuses comes back as its error, so the other methods can count
    // on a window that was made.
    static Expected<RollingMedian> create(std::size_t period) noexcept {
        auto window = SortedWindow::create(period);
        if (!window) return window.error();
        return RollingMedian(std::move(*window));
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Nothing is pushed until the first number comes, so leading NaNs take no slot and do not
        // delay the first result beyond the lookback counted from that number. A later NaN does go
        // into the window.
        if (window_.count() == 0 && any_nan(x)) return nan;
        // Pushed before the tests below, so the median is of a window that includes x, and inputs
        // are gathered while the result is still NaN.
        window_.push(x);
        // A NaN has no place in an ascending order, so positions are asked for only when the full
        // window holds none.
        if (!window_.full() || window_.has_nan()) return nan;
        const std::size_t n = window_.length();
        // smallest() counts from 0: for n = 5, n / 2 is 2, the third smallest, with two values on
        // each side. The value is returned without arithmetic, so it is exactly one of the inputs.
        if (n % 2 == 1) return window_.smallest(n / 2);
        // For the window 1, 2, 4, 9 the positions are 1 and 2, giving (2 + 4) / 2 = 3. The sum is
        // taken before the halving, so two huge middles can reach infinity, and middles of
        // -infinity and +infinity give NaN though no input was NaN.
        return (window_.smallest(n / 2 - 1) + window_.smallest(n / 2)) / 2.0;
    }

    void reset() noexcept { window_.clear(); }
    std::size_t period() const noexcept { return window_.length(); }
    // The nth input completes the window and is itself part of it, so n - 1 inputs pass without a
    // result.
    std::size_t lookback() const noexcept { return window_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
    }

private:
    explicit RollingMedian(SortedWindow window) noexcept : window_(std::move(window)) {}

    SortedWindow window_;
};

// Its definition is its description's, below.
class RollingPercentile {
public:
    static Expected<RollingPercentile> create(std::size_t period, double percentile) noexcept {
        // Written as a negated range test so that a NaN percentile, for which both comparisons are
        // false, is refused too. It comes before the window is made, so a bad percentile is the
        // error reported even if the period is also bad.
        if (!(percentile >= 0.0 && percentile <= 100.0)) return Error::percentile_out_of_range;
        auto window = SortedWindow::create(period);
        if (!window) return window.error();
        return RollingPercentile(std::move(*window), percentile);
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (window_.count() == 0 && any_nan(x)) return nan;
        window_.push(x);
        if (!window_.full() || window_.has_nan()) return nan;
        // rank_ counts from 1 and smallest() from 0. rank() never returns 0, so the subtraction
        // cannot wrap around.
        return window_.smallest(rank_ - 1);
    }

    void reset() noexcept { window_.clear(); }
    std::size_t period() const noexcept { return window_.length(); }
    std::size_t lookback() const noexcept { return window_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period(), percentile_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // Only the window is written: the percentile is a parameter, and rank_ follows from it and
        // the length at creation.
        window_.state(fields);
    }

private:
    // Members are initialised in the order they are declared, and rank() reads percentile_, so
    // percentile_ must stay declared before rank_. The length is read from the member window_,
    // since the argument has been moved from by then.
    RollingPercentile(SortedWindow window, double percentile) noexcept
        : window_(std::move(window)), percentile_(percentile), rank_(rank(window_.length())) {}

    // The nearest rank: ceil(percentile * n / 100), at least 1 and at most n.
    std::size_t rank(std::size_t n) const noexcept {
        // Multiplying before dividing keeps whole ranks whole: 7 per cent of 100 is 700 / 100 = 7
        // exactly, while 0.07 * 100 rounds to just above 7 and would be raised to 8. With 50 per
        // cent of 5, 2.5 is raised to 3, the middle value.
        const double ranked = std::ceil(percentile_ * static_cast<double>(n) / 100.0);
        // Percentile 0 gives 0 here, and is lifted to rank 1, the smallest value.
        if (!(ranked >= 1.0)) return 1;
        // The comparison is made in double before the cast, so what is converted is always below n
        // and fits a size_t.
        return ranked >= static_cast<double>(n) ? n : static_cast<std::size_t>(ranked);
    }

    SortedWindow window_;
    double percentile_;
    std::size_t rank_;  // of the result in the sorted window, from 1
};

// Its definition is its description's, below.
class RollingPercentRank {
public:
    static Expected<RollingPercentRank> create(std::size_t period) noexcept {
        auto window = SortedWindow::create(period);
        if (!window) return window.error();
        return RollingPercentRank(std::move(*window));
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (window_.count() == 0 && any_nan(x)) return nan;
        // Taken before x is pushed, so x is ranked against the inputs before it and never against
        // itself. x needs its own NaN test because has_nan() cannot know of it yet. For the window
        // 1, 2, 2, 5 and x = 2, one value is strictly below, giving 1 / 4 * 100 = 25.
        const double rank = !window_.full() || window_.has_nan() || std::isnan(x)
                                ? nan
                                : static_cast<double>(window_.count_below(x)) / length_ * 100.0;
        // Reached whatever the rank was: without it the window would never fill. A NaN x goes in
        // as well, and makes the following results NaN until it leaves.
        window_.push(x);
        return rank;
    }

    void reset() noexcept { window_.clear(); }
    std::size_t period() const noexcept { return window_.length(); }
    // One more than for the median and the percentile, whose windows include the newest input:
    // here a full window must already stand before the input being ranked.
    std::size_t lookback() const noexcept { return window_.length(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
    }

private:
    // length_ is taken from the member window_, declared before it, and not from the argument,
    // which has been moved from.
    explicit RollingPercentRank(SortedWindow window) noexcept
        : window_(std::move(window)), length_(static_cast<double>(window_.length())) {}

    SortedWindow window_;  // the last period inputs before the newest
    double length_;        // the divisor: the period, converted once
};

}  // namespace tavrel::standard

namespace tavrel {

// What they share: their snapshot.
struct SortedWindowDescription {
    // The three descriptions below inherit both members, as each class's state() writes its window
    // and nothing else. A class that began to save a further field would need its own `saved`.
    static constexpr bool windowed = true;
    static constexpr const char* saved =
        "the window: its length, position, count and every slot, as a ring saves them (the "
        "sorted order is rebuilt from it)";
};

template <>
struct Description<standard::RollingMedian> : Named<"RollingMedian", "period">,
                                              SortedWindowDescription {
    // 30 is even, so by default the result is the mean of the values at positions 14 and 15.
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* summary =
        "Rolling median, TA-Lib's MEDIAN: the middle value of the last period inputs, or the "
        "mean of the two middle ones.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1), with s the window sorted ascending and n = period:
    s[n // 2]                            if n is odd
    (s[n // 2 - 1] + s[n // 2]) / 2      if n is even
as TA-Lib gives it (the odd middle is taken as it is, so it never
overflows; two even middles near the largest double sum to infinity). The
window is kept sorted as inputs come and go (sorted blocks of about
sqrt(period) values, O(sqrt(period)) per input), not sorted afresh.
Infinities sort as they are; while the window holds a NaN the result is
NaN. Inputs of NaN before the first number are warm-up. TA-Lib refuses a
period of 1; here it gives each input as it is. reset() forgets every
input; the period stays.)text";
    static constexpr const char* talib = "MEDIAN";
    static constexpr Request request{
        .name = "median",
        .text = "rolling median of the last period inputs (TA-Lib's MEDIAN)",
    };
};

template <>
struct Description<standard::RollingPercentile>
    : Named<"RollingPercentile", "period", "percentile">, SortedWindowDescription {
    // In the order of create()'s arguments, period then percentile. These defaults give rank 50 *
    // 100 / 100 = 50, the value at position 49, not its mean with the next one.
    static constexpr std::tuple defaults{std::size_t{100}, 50.0};
    static constexpr const char* summary =
        "Rolling percentile by nearest rank, TA-Lib's PERCENTILE: the smallest window value "
        "with at least percentile per cent of the window at or below it.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1), with s the window sorted ascending and n = period:
    rank = ceil(percentile * n / 100)    # taken once, at creation
    s[min(max(rank, 1), n) - 1]
the nearest-rank percentile, always one of the window's own values
(percentile 0 gives the smallest, 100 the largest; 50 on an even window
the lower middle, where RollingMedian averages the two). percentile must
be a number from 0 to 100. The window is kept sorted as inputs come and go
(O(sqrt(period)) per input). Infinities sort as they are; while the window
holds a NaN the result is NaN. Inputs of NaN before the first number are
warm-up. TA-Lib refuses a period of 1; here it gives each input as it is.
reset() forgets every input; the parameters stay.)text";
    static constexpr const char* talib = "PERCENTILE";
    static constexpr Request request{
        .name = "percentile",
        .text = "nearest-rank percentile of the last period inputs (TA-Lib's PERCENTILE)",
    };
};

template <>
struct Description<standard::RollingPercentRank> : Named<"RollingPercentRank", "period">,
                                                   SortedWindowDescription {
    // With 100 inputs in the window, each value below x adds one per cent, and the first rank
    // comes with input 101.
    static constexpr std::tuple defaults{std::size_t{100}};
    static constexpr const char* summary =
        "Rolling percent rank, TA-Lib's PERCENTRANK: the share of the period inputs before "
        "this one that are below it, in per cent.";
    static constexpr const char* definition =
        R"text(Equivalent to, from input period + 1 on (NaN before; lookback period):
    below = the number of the last period inputs before x that are < x
    result = below / period * 100
The input itself is not in its window, and equal values are not below
(strictly less, as TA-Lib counts): a new high gives 100, a value equal to
or below all the window gives 0. The window is kept sorted as inputs come
and go (O(sqrt(period)) per input). Infinities compare as they are; while
the input or its window is NaN the result is NaN. Inputs of NaN before the
first number are warm-up. TA-Lib refuses a period of 1; here each input is
ranked against the one before it (0 or 100). reset() forgets every input;
the period stays.)text";
    static constexpr const char* talib = "PERCENTRANK";
    static constexpr Request request{
        .name = "percentrank",
        .text = "percent of the period inputs before each that are below it (TA-Lib's PERCENTRANK)",
        .pane = &panes::percent_rank,
    };
};

}  // namespace tavrel
