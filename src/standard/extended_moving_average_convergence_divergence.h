// MACD of moving averages of any type (TA-Lib's MACDEXT): each average's
// type chosen by TA-Lib's type number (moving_average.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/average_type.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/moving_average.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ExtendedMovingAverageConvergenceDivergence {
public:
    // The swap is settled here once, so that next can treat fast_ as the shorter average
    // throughout. Each of the three averages may refuse its arguments, and the first error in the
    // order fast, slow, signal is returned.
    static Expected<ExtendedMovingAverageConvergenceDivergence> create(
        std::size_t fast_period, AverageType fast_type, std::size_t slow_period,
        AverageType slow_type, std::size_t signal_period, AverageType signal_type) noexcept {
        // As TA-Lib, the shorter period is the fast one, with its type.
        const bool swapped = fast_period > slow_period;
        // Period and type move together: (26, type a, 12, type b) is built as fast 12 with type b
        // and slow 26 with type a. Equal periods are not swapped, so each type stays where it was
        // given.
        auto fast = MovingAverage::create(swapped ? slow_period : fast_period,
                                          swapped ? slow_type : fast_type);
        if (!fast) return fast.error();
        auto slow = MovingAverage::create(swapped ? fast_period : slow_period,
                                          swapped ? fast_type : slow_type);
        if (!slow) return slow.error();
        auto signal = MovingAverage::create(signal_period, signal_type);
        if (!signal) return signal.error();
        const std::size_t both = std::max((*fast).lookback(), (*slow).lookback());
        // lookback() adds these two numbers without a check, so a sum that would wrap is refused
        // here. The limit is reduced instead of the sum being formed, because the sum itself could
        // overflow.
        if (both > std::numeric_limits<std::size_t>::max() - (*signal).lookback()) {
            return Error::capacity_overflow;
        }
        return ExtendedMovingAverageConvergenceDivergence(std::move(*fast), std::move(*slow),
                                                          std::move(*signal), swapped);
    }

    std::array<double, 3> next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (seen_ == 0 && any_nan(x)) return {nan, nan, nan};
        // The position is taken before the count goes up, so the first input is at 0. The count
        // stops at the lookback, which is as far as the tests below need to tell inputs apart and
        // keeps it from overflowing on a long run.
        const std::size_t at = seen_;
        if (seen_ < lookback()) ++seen_;
        // Each average starts so that both give their first value on the same input.
        const double fast = at >= both_ - fast_.lookback() ? fast_.next(x) : nan;
        // With simple averages of 12 and 26 the lookbacks are 11 and 25, so both_ is 25. The slow
        // average is fed from position 0 and the fast one from 25 - 11 = 14, and each gives its
        // first value at position 25.
        const double slow = at >= both_ - slow_.lookback() ? slow_.next(x) : nan;
        // Returning here keeps the signal average from being fed before both averages have a
        // value. Its first input is the macd at position both_.
        if (at < both_) return {nan, nan, nan};
        const double macd = fast - slow;
        const double signal = signal_.next(macd);
        // The macd exists by now but is held back until the signal has a value, so all three
        // results start on the same input. With a signal lookback of 8 that is position 33.
        if (at < lookback()) return {nan, nan, nan};
        return {macd, signal, macd - signal};
    }

    // The count must go back with the averages. It decides which of them are fed, so leaving it
    // high would start all of them at once.
    void reset() noexcept {
        seen_ = 0;
        fast_.reset();
        slow_.reset();
        signal_.reset();
    }

    std::size_t lookback() const noexcept { return both_ + signal_.lookback(); }

    // Undoes the swap, so the caller sees the arguments in the order given to create. An object
    // made with 26 and 12 holds 12 as fast_ but reports 26 first.
    auto parameters() const noexcept {
        const MovingAverage& first = swapped_ ? slow_ : fast_;
        const MovingAverage& second = swapped_ ? fast_ : slow_;
        return std::tuple{first.period(), first.type(),     second.period(),
                          second.type(),  signal_.period(), signal_.type()};
    }
    // The count is visited with the lookback as its upper bound, the same cap that next keeps.
    // both_ and swapped_ are left out because create works them out again from the parameters.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, lookback());
        fast_.state(fields);
        slow_.state(fields);
        signal_.state(fields);
    }

private:
    // both_ is worked out from the members, not from the arguments, which have been moved from by
    // then. This relies on fast_ and slow_ being declared before both_, since members are
    // initialised in order of declaration.
    ExtendedMovingAverageConvergenceDivergence(MovingAverage fast, MovingAverage slow,
                                               MovingAverage signal, bool swapped) noexcept
        : fast_(std::move(fast)),
          slow_(std::move(slow)),
          signal_(std::move(signal)),
          both_(std::max(fast_.lookback(), slow_.lookback())),
          swapped_(swapped) {}

    MovingAverage fast_;
    MovingAverage slow_;
    MovingAverage signal_;
    std::size_t both_;      // the inputs before both averages have a value
    bool swapped_;          // the slow average's parameters were given first
    std::size_t seen_ = 0;  // inputs counted, up to the lookback
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ExtendedMovingAverageConvergenceDivergence>
    : tavrel::Named<"ExtendedMovingAverageConvergenceDivergence", "fast_period", "fast_type",
                    "slow_period", "slow_type", "signal_period", "signal_type">,
      tavrel::Gives<"macd", "signal", "histogram"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "MACD of moving averages of TA-Lib's type numbers, TA-Lib's MACDEXT: (macd, "
        "signal, histogram).";
    static constexpr const char* definition =
        R"text(fast = MovingAverage(fast_period, fast_type), slow =
MovingAverage(slow_period, slow_type), signal = MovingAverage(signal_period,
signal_type); if fast_period > slow_period the two swap, each with its type,
as TA-Lib swaps them. With both = max(fast's lookback, slow's lookback),
each of fast and slow is fed the inputs from the (both - its lookback)-th
on, so that both give their first value on the same input; then
    macd      = fast - slow
    signal    = the signal average of macd, fed from that input on
    histogram = macd - signal
All three are NaN until the signal's first value: lookback both + the
signal average's lookback (33 at the defaults; MovingAverage gives each
type's). With types 1 (EMA) this is MACD's arithmetic: the fast average
starts slow - fast inputs later. NaN inputs before the first number are
warm-up; after it a NaN reaches the results as it reaches the averages.
reset forgets all but the parameters.)text";
    static constexpr const char* talib = "MACDEXT";
    static constexpr Request request{
        .name = "macdext",
        .text =
            "MACD line, signal line and histogram of averages of TA-Lib's type numbers "
            "(TA-Lib's MACDEXT), e.g. macdext:12,26,9,1,1,1",
        .pane = &panes::macd,
        .style = Style::histogram,
    };
    static constexpr std::tuple defaults{std::size_t{12}, AverageType::simple,
                                         std::size_t{26}, AverageType::simple,
                                         std::size_t{9},  AverageType::simple};
    static constexpr const char* saved =
        R"text(inputs counted (at most the lookback), then the fast, the slow and the
signal average's fields, each as MovingAverage saves them)text";
};
