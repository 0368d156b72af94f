// Connors' RSI (TA-Lib's CRSI): the mean of Wilder's RSI of the input, his
// RSI of the input's up and down streaks, and the percent rank of the
// input's rate of change among the ones before it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/rank_window.h"
#include "core/description.h"
#include "standard/wilder_relative_strength_index.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ConnorsRelativeStrengthIndex {
public:
    // The streak's RSI starts an input late: its lookback + 1 must fit a size.
    static constexpr std::size_t largest_period = WilderRelativeStrengthIndex::largest_period;

    // Three independent parts are made in the order of the parameters, and the first error ends
    // the attempt. rank_period counts rates of change, not inputs, so that window needs one input
    // more to fill.
    static Expected<ConnorsRelativeStrengthIndex> create(std::size_t period,
                                                         std::size_t streak_period,
                                                         std::size_t rank_period) noexcept {
        auto rsi = WilderRelativeStrengthIndex::create(period);
        if (!rsi) return rsi.error();
        auto streak_rsi = WilderRelativeStrengthIndex::create(streak_period);
        if (!streak_rsi) return streak_rsi.error();
        auto changes = RankWindow::create(rank_period);
        if (!changes) return changes.error();
        return ConnorsRelativeStrengthIndex(std::move(*rsi), std::move(*streak_rsi),
                                            std::move(*changes));
    }

    // Every input feeds three parts: its own RSI, the RSI of the streak it continues or breaks,
    // and the rank of its rate of change. The last two need a previous input and so begin with the
    // second one.
    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (!started_) {
            if (any_nan(x)) return nan;
            started_ = true;
            previous_ = x;
            // The first number goes into this RSI alone. Leaving it out would make the RSI start
            // an input late and lose the first change.
            rsi_.next(x);
            return nan;
        }
        const double rsi = rsi_.next(x);
        // Inputs 10, 11, 12, 12, 11, 10 give the streaks 1, 2, 0, -1, -2 from the second input on:
        // a turn starts again at 1 or -1 and does not pass through 0. A NaN on either side makes
        // both comparisons false, and the streak 0.
        if (x > previous_) {
            streak_ = streak_ > 0.0 ? streak_ + 1.0 : 1.0;
        } else if (x < previous_) {
            streak_ = streak_ < 0.0 ? streak_ - 1.0 : -1.0;
        } else {
            streak_ = 0.0;
        }
        // The streak is itself the price series of this RSI, so its gains and losses are the steps
        // between streaks: going from 2 to -1 counts as a loss of 3.
        const double streak_rsi = streak_rsi_.next(streak_);
        const double change = (x - previous_) / previous_;
        // Replaced only after the streak and the rate of change have used the old value.
        previous_ = x;
        // Asked before the push, because the push may be the one that fills the window, and that
        // change would have been ranked among fewer than rank_period others.
        const bool ranked = changes_.full();
        // The count is of the changes held before this one, and the change then joins the window
        // for later inputs. It is pushed during warm-up too, or the window would never fill.
        const std::size_t less = changes_.push(change);
        // With a rank_period of 100, 37 smaller changes give a rank of 37. Equal changes are not
        // counted.
        const double rank =
            ranked ? static_cast<double>(less) / static_cast<double>(changes_.length()) * 100.0
                   : nan;
        // A NaN in one part makes the sum NaN, so the result needs no warm-up test of its own: it
        // appears when the slowest part is ready. Parts of 60, 90 and 30 give 60.
        return (rsi + streak_rsi + rank) / 3.0;
    }

    void reset() noexcept {
        started_ = false;
        // The zeros must be +0.0, which state() demands of an object that has not started.
        previous_ = streak_ = 0.0;
        rsi_.reset();
        streak_rsi_.reset();
        changes_.clear();
    }

    // The parts warm up side by side, so the longest wait decides and they are not added up. The
    // streak's RSI and the rank each start an input late, hence the + 1. Periods 3, 2 and 100 give
    // waits of 3, 3 and 101, so the lookback is 101.
    std::size_t lookback() const noexcept {
        const std::size_t streak = streak_rsi_.lookback() + 1;
        const std::size_t rank = changes_.length() + 1;
        const std::size_t longer = streak > rank ? streak : rank;
        return rsi_.lookback() > longer ? rsi_.lookback() : longer;
    }

    auto parameters() const noexcept {
        return std::tuple{rsi_.period(), streak_rsi_.period(), changes_.length()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_);
        fields.number(streak_);
        rsi_.state(fields);
        streak_rsi_.state(fields);
        changes_.state(fields);
        // Compares the bits, as == would take -0.0 for zero too. Only +0.0 has all bits clear.
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        // Before the first number next() has touched none of these, so anything else in them
        // contradicts the flag. Once started, all values pass here.
        fields.require(started_ || (zero(previous_) && zero(streak_) && changes_.count() == 0),
                       "numbers before the first input");
    }

private:
    ConnorsRelativeStrengthIndex(WilderRelativeStrengthIndex rsi,
                                 WilderRelativeStrengthIndex streak_rsi,
                                 RankWindow changes) noexcept
        : rsi_(std::move(rsi)), streak_rsi_(std::move(streak_rsi)), changes_(std::move(changes)) {}

    bool started_ = false;
    double previous_ = 0.0;
    // Kept as a double because it is fed to an RSI as its input; the sign carries the direction
    // and the size the length.
    double streak_ =
        0.0;  // inputs in a row that rose (> 0) or fell (< 0); 0 after an unchanged one
    WilderRelativeStrengthIndex rsi_;
    WilderRelativeStrengthIndex streak_rsi_;
    RankWindow changes_;  // the last rank_period rates of change
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ConnorsRelativeStrengthIndex>
    : tavrel::Named<"ConnorsRelativeStrengthIndex", "period", "streak_period", "rank_period"> {
    static constexpr bool windowed = true;
    // In the order of the names: period, streak_period, rank_period.
    static constexpr std::tuple defaults{std::size_t{3}, std::size_t{2}, std::size_t{100}};
    static constexpr const char* summary =
        "Connors' RSI, TA-Lib's CRSI: the mean of Wilder's RSI of the input, his RSI of its "
        "up and down streaks, and the percent rank of its rate of change, 0 to 100.";
    static constexpr const char* definition =
        R"text(Equivalent to, for each input x after the first number, with previous
the input before it:
    rsi        = WilderRelativeStrengthIndex(period) of every input
    streak     = streak + 1 if x > previous and streak > 0, else 1   when
                 x > previous;
                 streak - 1 if x < previous and streak < 0, else -1  when
                 x < previous;
                 0 otherwise                          (0 before the first)
    streak_rsi = WilderRelativeStrengthIndex(streak_period) of the streaks,
                 from the second input's on
    change     = (x - previous) / previous
    rank       = (the count of the last rank_period changes before this
                 one that are less than it) / rank_period * 100.0
    result     = (rsi + streak_rsi + rank) / 3.0
NaN for the first max(period, streak_period + 1, rank_period + 1) inputs,
the lookback (TA-Lib's lookback function says streak_period where that is
the largest, but its first number comes an input later, as here). The
rank's count is a binary search of the window's changes kept in order,
log2(rank_period) comparisons, not rank_period; keeping them in order
moves the changes between the leaving one's place and the new one's by one
place, a single block move.
Larry Connors' indicator is this, with his periods 3, 2 and 100 (TA-Lib's
defaults). A NaN input after the first number stays in the RSI, and so in
the result, until reset; a NaN change (from a previous input of 0 and an
input of 0) is less than nothing and nothing is less than it. NaN inputs
before the first number are warm-up. reset() forgets every input; the
periods stay.)text";
    static constexpr const char* talib = "CRSI";
    static constexpr Request request{
        .name = "crsi",
        .text = "Connors' RSI: mean of RSI, streak RSI and percent rank of change (TA-Lib's CRSI)",
        .pane = &panes::relative_strength,
    };
    // Lists the fields in the order state() visits them, the flag first.
    static constexpr const char* saved =
        R"text(whether a number has come (a flag); the previous input; the streak (both +0.0
before the first input); WilderRelativeStrengthIndex's fields for the input's RSI,
then for the streak's; the window of the last rank_period changes)text";
};
