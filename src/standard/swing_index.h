// Wilder's swing index and its running total, the accumulative swing index
// (TA-Lib's SI and ASI): one core of each bar and the bar before it, and a
// core built on it that sums it.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below. Of the bar before it keeps
// only the open and the close, all the index reads of it.
class WilderSwingIndex {
public:
    using Fields = OpenHighLowClose;

    // TA-Lib's range of the limit move.
    static constexpr double smallest_limit_move = 1e-8;
    static constexpr double largest_limit_move = 3e37;

    // The limit move is a divisor in swing(), so zero has to be refused.
    static Expected<WilderSwingIndex> create(double limit_move) noexcept {
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // as well.
        if (!(limit_move >= smallest_limit_move && limit_move <= largest_limit_move)) {
            return Error::limit_move_out_of_range;
        }
        return WilderSwingIndex(limit_move);
    }

    // The first bar without a NaN is only stored; each later one is scored against the stored bar
    // and then takes its place.
    double next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (!started_) {
            // Returning before started_ is set keeps the stored open and close at zero, as state()
            // requires of a core that has not begun.
            if (any_nan(bar.open, bar.high, bar.low, bar.close)) return nan;
            started_ = true;
            previous_open_ = bar.open;
            previous_close_ = bar.close;
            return nan;
        }
        // Must run before the two assignments below, because swing() reads the members as the bar
        // before. After them, the bar would be compared with itself.
        const double index = swing(bar);
        previous_open_ = bar.open;
        previous_close_ = bar.close;
        return index;
    }

    // Whether a bar of numbers has come.
    bool started() const noexcept { return started_; }

    // Clears the stored prices along with the flag, since state() accepts only +0.0 in both while
    // no bar has come.
    void reset() noexcept {
        started_ = false;
        previous_open_ = previous_close_ = 0.0;
    }

    double limit_move() const noexcept { return limit_move_; }
    std::size_t lookback() const noexcept { return 1; }

    auto parameters() const noexcept { return std::tuple{limit_move_}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_open_);
        fields.number(previous_close_);
        // Looks at the bits, so -0.0 does not pass for the +0.0 that reset() leaves.
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        fields.require(started_ || (zero(previous_open_) && zero(previous_close_)),
                       "a previous bar before the first");
    }

private:
    explicit WilderSwingIndex(double limit_move) noexcept : limit_move_(limit_move) {}

    // Scores one bar against the stored open and close and changes nothing. After an open of 9 and
    // a close of 10, take open 11, high 12, low 10.5 and close 11.5. The moves are 2 and 0.5, the
    // range 1.5 and the previous body 1, so reach is 2 - 0.25 + 0.25 = 2. The move is 1.5 + 0.25 +
    // 0.25 = 2, and with a limit of 3 the index is 50 * 1 * 2/3, about 33.3.
    double swing(const Fields& bar) const noexcept {
        const double high_move = std::fabs(bar.high - previous_close_);
        const double low_move = std::fabs(bar.low - previous_close_);
        const double range = std::fabs(bar.high - bar.low);
        const double previous_body = std::fabs(previous_close_ - previous_open_);
        const double largest_move = high_move > low_move ? high_move : low_move;
        double reach;
        // The largest of the two moves and the range picks the formula. When the two moves tie,
        // this branch and the next would give the same reach; a move that ties with the range wins
        // over it. A NaN high or low makes both tests false, and the last branch then carries the
        // NaN on through range.
        if (high_move >= low_move && high_move >= range) {
            reach = high_move - 0.5 * low_move + 0.25 * previous_body;
        } else if (low_move >= high_move && low_move >= range) {
            reach = low_move - 0.5 * high_move + 0.25 * previous_body;
        } else {
            reach = range + 0.25 * previous_body;
        }
        // None of the branches falls below half of the largest distance, so reach is zero only
        // when high, low and both stored prices coincide. The division below would then be by
        // zero.
        if (reach == 0.0) return 0.0;
        // Summed from left to right as the definition says; another grouping could round
        // differently. The sign of the index comes from this sum alone, as the other factors are
        // not negative.
        const double move = (bar.close - previous_close_) + 0.5 * (bar.close - bar.open) +
                            0.25 * (previous_close_ - previous_open_);
        // The second factor compares the larger move with the limit move and is not capped, so a
        // move of 6 under a limit of 3 doubles the index.
        return 50.0 * (move / reach) * (largest_move / limit_move_);
    }

    double limit_move_;
    bool started_ = false;
    double previous_open_ = 0.0;
    double previous_close_ = 0.0;
};

// Its definition is its description's, below.
class WilderAccumulativeSwingIndex {
public:
    using Fields = OpenHighLowClose;

    // Leaves the check of the limit move to WilderSwingIndex::create and passes its error on.
    static Expected<WilderAccumulativeSwingIndex> create(double limit_move) noexcept {
        auto swing = WilderSwingIndex::create(limit_move);
        if (!swing) return swing.error();
        return WilderAccumulativeSwingIndex(std::move(*swing));
    }

    // Tells three cases apart by asking swing_ whether it has started, before and after feeding it
    // the bar: still warming up, the first bar, and the bars after it.
    double next(const Fields& bar) noexcept {
        // Has to be read before swing_.next(), which sets the flag on the first bar of numbers.
        const bool first = !swing_.started();
        const double index = swing_.next(bar);
        // Still not started means that the bar held a NaN and was skipped; the index is NaN here
        // and the total is left alone.
        if (!swing_.started()) return index;
        // The first bar's index is NaN by design and must not be added, or the total would stay
        // NaN from then on. That bar returns the untouched 0.0; indexes of 30 and then -10 make
        // the next results 30 and 20.
        if (!first) total_ = total_ + index;
        return total_;
    }

    // Both parts go back together: a total kept over a restarted index would fail the check in
    // state() and carry old bars into the new sum.
    void reset() noexcept {
        swing_.reset();
        total_ = 0.0;
    }

    double limit_move() const noexcept { return swing_.limit_move(); }
    // Zero, though the index inside has a lookback of 1, because the first bar already answers
    // with a total of 0.0.
    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return swing_.parameters(); }
    template <class Saved>
    void state(Saved& fields) noexcept {
        // The index's fields are handled before the total, both to keep the saved layout and
        // because the check below asks swing_ whether it has started.
        swing_.state(fields);
        fields.number(total_);
        fields.require(swing_.started() || std::bit_cast<std::uint64_t>(total_) == 0,
                       "a total before the first bar");
    }

private:
    explicit WilderAccumulativeSwingIndex(WilderSwingIndex swing) noexcept : swing_(swing) {}

    WilderSwingIndex swing_;
    // The sum of the indexes since the first bar, exactly +0.0 until there is one to add.
    double total_ = 0.0;
};

}  // namespace tavrel::standard

namespace tavrel {

// What the two share: TA-Lib's limit move, and what is saved of the bar before.
struct SwingIndexDescription : Takes<"open", "high", "low", "close"> {
    // Both create() functions take the limit move as their one parameter, so a single default
    // serves the two descriptions.
    static constexpr std::tuple defaults{3.0};
};

template <>
struct Description<standard::WilderSwingIndex> : Named<"WilderSwingIndex", "limit_move">,
                                                 SwingIndexDescription {
    static constexpr const char* summary =
        "Wilder's swing index, TA-Lib's SI: each bar's close-to-close move, weighted by its "
        "body and the previous one, over its reach, in parts of the limit move.";
    static constexpr const char* definition =
        R"text(Equivalent to, for each bar after the first bar of numbers, with
previous_open, previous_close those of the bar before:
    high_move     = |high - previous_close|
    low_move      = |low - previous_close|
    range         = |high - low|
    previous_body = |previous_close - previous_open|
    largest_move  = high_move if high_move > low_move else low_move
    reach = high_move - 0.5 * low_move + 0.25 * previous_body
                if high_move >= low_move and high_move >= range
            low_move - 0.5 * high_move + 0.25 * previous_body
                elif low_move >= high_move and low_move >= range
            range + 0.25 * previous_body                       otherwise
    0.0 if reach == 0 (a bar without movement, as TA-Lib answers)
    else 50.0 * (move / reach) * (largest_move / limit_move), where
    move = (close - previous_close) + 0.5 * (close - open)
           + 0.25 * (previous_close - previous_open)   (summed left to right)
This is Wilder's index (New Concepts in Technical Trading Systems, 1978):
his K is largest_move, his R reach, his T the limit move, the most a
price may move in a day (3.0, TA-Lib's default, a parameter from 1e-8 to
3e37 as TA-Lib takes). Wilder's index stays within -100 and 100 as no
price moves beyond the limit; TA-Lib, and this class, cap nothing: a
move beyond the limit move gives more. The first bar
gives only its open and close: NaN (lookback 1). A NaN high or low gives
NaN on its bar; a NaN open or close gives NaN on its bar (0.0 where the
bar's reach is 0, whatever its open and close) and on the next; an
infinity gives what the arithmetic gives. Bars with a NaN field before the first bar without one
are warm-up. reset() forgets every bar; the limit move stays.)text";
    static constexpr const char* talib = "SI";
    static constexpr Request request{
        .name = "si",
        .text = "Wilder's swing index (TA-Lib's SI)",
        .pane = &panes::swing_index,
    };
    static constexpr const char* saved =
        R"text(whether a bar of numbers has come (a flag); the previous open; the previous
close (both +0.0 before the first bar))text";
};

template <>
struct Description<standard::WilderAccumulativeSwingIndex>
    : Named<"WilderAccumulativeSwingIndex", "limit_move">, SwingIndexDescription {
    static constexpr const char* summary =
        "Wilder's accumulative swing index, TA-Lib's ASI: the running total of "
        "WilderSwingIndex, from 0 at the first bar.";
    static constexpr const char* definition =
        R"text(Equivalent to:
    total = 0.0                                 on the first bar of numbers
    total = total + WilderSwingIndex(limit_move)'s value of the bar
                                                afterwards
No warm-up (lookback 0): the first bar gives 0.0, as in TA-Lib. This is
Wilder's accumulative swing index, the total of his swing index. A NaN or infinite index
stays in the total until reset. Bars with a NaN field before the first bar
without one are warm-up. reset() forgets every bar; the limit move
stays.)text";
    static constexpr const char* talib = "ASI";
    static constexpr Request request{
        .name = "asi",
        .text = "Wilder's accumulative swing index: the running total of SI (TA-Lib's ASI)",
        .pane = &panes::accumulative_swing_index,
    };
    static constexpr const char* saved =
        R"text(WilderSwingIndex's fields; the total (+0.0 before the first bar))text";
};

}  // namespace tavrel
