// Dreiss' choppiness index (TA-Lib's CHOP and CHOPTR): how much of the
// window's range its bars' true ranges cover, on a log scale of the period;
// one class template, the range of the bars or of their true ranges each.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "blocks/pair_summed_window.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is each class's description, below. The first bar of
// numbers gives only its close: each later bar a true range, into both
// windows. TrueRangeBox: the window's range is that of the true ranges'
// tops and bottoms, not of the bars' highs and lows.
template <bool TrueRangeBox>
class Choppiness {
public:
    using Fields = HighLowClose;

    // Both windows get the same period and next() pushes both on the same bars, so they fill
    // together and the count of one answers for the other.
    static Expected<Choppiness> create(std::size_t period) noexcept {
        auto ranges = PairSummedWindow::create(period);
        if (!ranges) return ranges.error();
        auto bars = HighLowWindows::create(period);
        if (!bars) return bars.error();
        return Choppiness(std::move(*ranges), std::move(*bars));
    }

    // Each bar after the first becomes a top and a bottom, feeds their difference to the sum and
    // an upper and a lower edge to the extremes, and the result compares the two. With a period of
    // 14 the first result comes on the fifteenth bar of numbers, since the first one only supplies
    // a close.
    double next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (!started_) {
            // Leading bars are dropped until one has all three prices. Once started_ is set a NaN
            // is no longer skipped but enters the windows.
            if (any_nan(bar.high, bar.low, bar.close)) return nan;
            started_ = true;
            previous_close_ = bar.close;
            return nan;
        }
        // The bar's span with the gap from the previous close (a NaN close widens nothing).
        const double top = previous_close_ > bar.high ? previous_close_ : bar.high;
        // A previous close of 98 before a bar from 100 to 103 gives a top of 103, a bottom of 98
        // and a true range of 5, where the bar alone spans 3.
        const double bottom = previous_close_ < bar.low ? previous_close_ : bar.low;
        // The sum returned already includes this bar. It is pushed even while the windows are
        // filling, so that it covers the same bars as the extremes.
        const double total = ranges_.push(top - bottom);
        // Only now may the close be replaced: top and bottom above needed that of the bar before.
        previous_close_ = bar.close;
        // The one place where the two classes store different things. For a bar from 100 to 103
        // after a close of 105, the plain index stores 103 and 100 and leaves the gap out of its
        // box, while the true range box stores 105 and 100.
        bars_.push(TrueRangeBox ? top : bar.high, TrueRangeBox ? bottom : bar.low);
        if (bars_.pushes() < bars_.period()) return nan;
        // Asked before the extremes are used, so a NaN high or low in the window gives NaN and
        // cannot be hidden by the numbers beside it.
        if (bars_.has_nan()) return nan;
        const double range = bars_.highs.extreme() - bars_.lows.extreme();
        // A range of 0 would divide by zero and a negative one would take the logarithm of a
        // negative ratio. A NaN range, such as infinity less infinity, fails the comparison and
        // goes on to the formula.
        if (range <= 0.0) return 100.0;
        // The window's true ranges cover the box once: of period 1 every bar's does.
        if (TrueRangeBox && total == range) return 0.0;
        // With a period of 10 the divisor is 1, so a total of 20 over a range of 5 gives log10(4),
        // about 0.602, and a result of about 60.2. A total equal to the range gives 0, and one of
        // period times the range gives 100.
        return std::log10(total / range) / log_period_ * 100.0;
    }

    void reset() noexcept {
        ranges_.clear();
        bars_.clear();
        // Without this the next bar would take its true range from the close of the series before;
        // now it only supplies a close again.
        started_ = false;
        previous_close_ = 0.0;
    }

    std::size_t period() const noexcept { return bars_.period(); }
    // The full period and not one less, because the first bar of numbers has no previous close and
    // so puts nothing into the windows.
    std::size_t lookback() const noexcept { return bars_.period(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        // The order is that of the saved text: flag, close, true ranges, extremes. The logarithm
        // is left out, since it follows from the period.
        fields.flag(started_);
        fields.number(previous_close_);
        ranges_.state(fields);
        bars_.state(fields);
    }

private:
    // The logarithm is taken from the member bars_, as the parameter has been moved from by then.
    // This works because bars_ is declared before log_period_, and members are initialized in the
    // order of their declaration.
    Choppiness(PairSummedWindow ranges, HighLowWindows bars) noexcept
        : ranges_(std::move(ranges)),
          bars_(std::move(bars)),
          log_period_(std::log10(static_cast<double>(bars_.period()))) {}

    PairSummedWindow ranges_;  // the last period true ranges and their sum
    HighLowWindows bars_;      // the extremes of the same bars (or of their true ranges)
    // The divisor that puts results in parts of the period's logarithm, worked out once. It is 0
    // for a period of 1.
    double log_period_;
    bool started_ = false;
    // Read only once started_ is set; until then the 0.0 is no price.
    double previous_close_ = 0.0;
};

using ChoppinessIndex = Choppiness<false>;
using TrueRangeChoppinessIndex = Choppiness<true>;

}  // namespace tavrel::standard

namespace tavrel {

// What the two share: TA-Lib's default period, and what they keep.
struct ChoppinessDescription : Takes<"high", "low", "close"> {
    // Both classes inherit this and the defaults, so a change here reaches the two of them.
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}};
};

template <>
struct Description<standard::ChoppinessIndex> : Named<"ChoppinessIndex", "period">,
                                                ChoppinessDescription {
    static constexpr const char* summary =
        "Choppiness index (Dreiss), TA-Lib's CHOP: the log of the window's summed true "
        "ranges over its high-low range, in parts of the log of the period, 0 to 100.";
    static constexpr const char* definition =
        R"text(Equivalent to, for each bar after the first bar of numbers, with
previous_close the close of the bar before:
    top        = previous_close if previous_close > high else high
    bottom     = previous_close if previous_close < low else low
    true_range = top - bottom   (a NaN previous close widens nothing)
    total  = the sum of the last period true ranges, to twice a double's
             precision and rounded once (carried in pair arithmetic,
             rebuilt from the window each time it has been replaced once
             over and when the last non-finite range leaves it)
    range  = max(highs) - min(lows) of the same period bars
    100.0 if range <= 0 (a window without range, as TA-Lib answers)
    else log10(total / range) / log10(period) * 100.0
TA-Lib takes the true range so, as the span of the bar and the previous
close (for a bar whose high is below its low it differs from TRANGE's),
and sums each window afresh: the results differ from its in the last
bits. The first bar gives only its close: NaN for the first period bars
(lookback period). Dreiss' index is this, 100 times the base-period log of
the summed true ranges over the range; TA-Lib refuses period 1, which here
divides by log10(1) = 0 (an infinity, or NaN where a bar's true range is
its range). NaN while a NaN high or low is in the window or a NaN true
range in the sum; an infinity gives what the arithmetic gives while it is
there. Bars with a NaN before the first bar of numbers are warm-up. reset()
forgets every bar; the period stays.)text";
    static constexpr const char* talib = "CHOP";
    static constexpr Request request{
        .name = "chop",
        .text = "choppiness index: log of summed true ranges over the range (TA-Lib's CHOP)",
        .pane = &panes::choppiness,
    };
    // Follows the order of state() in the class template; the other class's text refers back to
    // this one.
    static constexpr const char* saved =
        R"text(whether a bar of numbers has come (a flag); the previous close (+0.0 before
the first bar); a summed window of the true ranges; their sum as a pair of numbers (high,
low); the highs' queue, then
the lows' (both have seen the same bars))text";
};

template <>
struct Description<standard::TrueRangeChoppinessIndex>
    : Named<"TrueRangeChoppinessIndex", "period">, ChoppinessDescription {
    static constexpr const char* summary =
        "Choppiness index of the true range box, TA-Lib's CHOPTR: the log of the window's "
        "summed true ranges over the range of their tops and bottoms, in parts of the log of "
        "the period, 0 to 100.";
    static constexpr const char* definition =
        R"text(As ChoppinessIndex's, its top, bottom, true_range and total alike,
with the window's range taken over the true ranges' tops and bottoms:
    range  = max(tops) - min(bottoms) of the last period bars
    100.0 if range <= 0 (a window without range, as TA-Lib answers)
    0.0 if total == range (the true ranges cover the box once)
    else log10(total / range) / log10(period) * 100.0
Over bars whose close is within their range each bar's top and bottom
overlap the bar before's, so the total is from the range to period times
it: the index is from 0 to 100 (ChoppinessIndex's box leaves out the gaps
from the previous closes, and its index can pass 100). TA-Lib sums each window afresh: the results differ from its in the
last bits. The first bar gives only its close: NaN for the first period
bars (lookback period). The 0.0 of a total equal to the range is the
formula's own value for period 2 and above (log10(1) = 0); TA-Lib refuses
period 1, whose bar's true range is always its box: 0.0 here, where the
formula would divide 0 by log10(1) = 0 (two equal infinities give 0.0 too).
NaN while a NaN high or low is in the window or a NaN true range in the
sum; an infinity gives what the arithmetic gives while it is there. Bars
with a NaN before the first bar of numbers are warm-up. reset() forgets
every bar; the period stays.)text";
    static constexpr const char* talib = "CHOPTR";
    static constexpr Request request{
        .name = "choptr",
        .text =
            "choppiness index of the true range box: log of summed true ranges over "
            "their range (TA-Lib's CHOPTR)",
        .pane = &panes::choppiness,
    };
    // The fields and their order are the same as the plain index's because both come from one
    // template; only what the queues mean differs.
    static constexpr const char* saved =
        R"text(as ChoppinessIndex's, the queues holding the true ranges' tops, then their
bottoms)text";
};

}  // namespace tavrel
