// Moving average convergence/divergence (TA-Lib's MACD and MACDFIX): the
// difference of a fast and a slow seeded exponential average
// (seeded_average.h), its signal line and their difference.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/seeded_average.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class StandardMovingAverageConvergenceDivergence {
public:
    // The lookback, slow + signal - 2, must fit a size.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 2 + 1;

    // The order decides which error is given: periods of 0 and 0 fail as fast not less than slow,
    // while 0 and 26 fail as a zero period. After the first two checks fast is at least 1 and slow
    // at least 2.
    static Expected<StandardMovingAverageConvergenceDivergence> create(
        std::size_t fast, std::size_t slow, std::size_t signal) noexcept {
        if (fast >= slow) return Error::fast_period_not_less;
        if (fast == 0 || signal == 0) return Error::zero_period;
        // The fast period needs no check of its own, being less than slow. With a 64-bit size both
        // limits are 2^63, and the lookback of two such periods, 2^64 - 2, still fits.
        if (slow > largest_period || signal > largest_period) return Error::capacity_overflow;
        // The three results are dereferenced without a test, which relies on the checks above
        // having turned away every period SeededAverage would refuse.
        return StandardMovingAverageConvergenceDivergence(*SeededAverage::create(fast),
                                                          *SeededAverage::create(slow),
                                                          *SeededAverage::create(signal));
    }
    // The fast average 12 at 0.15, the slow 26 at 0.075: TA-Lib's MACDFIX.
    static StandardMovingAverageConvergenceDivergence fixed(SeededAverage signal) noexcept {
        // The constants replace 2 / 13 and 2 / 27, about 0.1538 and 0.0741. With both averages at
        // 100, an input of 110 moves the fast one to 101.5 and the slow one to 100.75, a macd of
        // 0.75. The signal average comes ready made, so its period must already have been checked
        // by the caller.
        return StandardMovingAverageConvergenceDivergence(
            *SeededAverage::create(12, 0.15), *SeededAverage::create(26, 0.075), signal);
    }

    std::array<double, 3> next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The slow average takes every input from the first number on, so its count tells whether
        // anything has come yet.
        if (slow_.seen() == 0 && any_nan(x)) return {nan, nan, nan};
        // This must be read before the slow average counts x. With periods 12 and 26 the fast one
        // starts on the 15th input, when 14 have been seen, and so has its 12 seeding inputs on
        // the 26th, just as the slow one has its 26. Read afterwards, it would start one input
        // early.
        const bool fast_started = slow_.seen() >= fast_start();
        const double slow = slow_.next(x);
        // The NaN stands in only while the slow average is still seeding, and the return below
        // comes before it could be used.
        const double fast = fast_started ? fast_.next(x) : nan;
        // Both averages give their first value on the same input, so testing the slow one is
        // enough. Returning here also keeps the signal average from counting inputs that have no
        // macd yet.
        if (!slow_.ready()) return {nan, nan, nan};
        const double macd = fast - slow;
        const double signal = signal_.next(macd);
        // The macd already exists during these inputs but is held back until the signal does, so
        // that the three results begin together. With 12, 26 and 9 the macd starts on the 26th
        // input and the results on the 34th.
        if (!signal_.ready()) return {nan, nan, nan};
        return {macd, signal, macd - signal};
    }

    // All three must be cleared together, because the fast average's start is judged from the slow
    // one's count.
    void reset() noexcept {
        fast_.reset();
        slow_.reset();
        signal_.reset();
    }

    // For 26 and 9 this is 33. At the largest periods the sum wraps to 0 and the subtraction wraps
    // it back, which unsigned arithmetic defines, so the result is still right.
    std::size_t lookback() const noexcept { return slow_.period() + signal_.period() - 2; }

    auto parameters() const noexcept {
        return std::tuple{fast_.period(), slow_.period(), signal_.period()};
    }
    // The fast average has seen the inputs since its start, the signal
    // nothing before the slow average's first value.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fast_.state(fields);
        slow_.state(fields);
        signal_.state(fields);
        // The comparison guards the unsigned subtraction, which would wrap while the fast average
        // has not started. With 12 and 26, a slow count of 10 calls for a fast count of 0, a count
        // of 20 for 6, and a count of 26 for 12.
        const std::size_t fast_seen = slow_.seen() > fast_start() ? slow_.seen() - fast_start() : 0;
        fields.require(fast_.seen() == fast_seen, "a fast average out of step with the slow one");
        // Only one direction is checked: a signal that has counted something needs a ready slow
        // average.
        fields.require(signal_.seen() == 0 || slow_.ready(),
                       "a signal line before the slow average's first value");
    }

private:
    StandardMovingAverageConvergenceDivergence(SeededAverage fast, SeededAverage slow,
                                               SeededAverage signal) noexcept
        : fast_(fast), slow_(slow), signal_(signal) {}

    // How many inputs the slow average has seen when the fast one starts.
    std::size_t fast_start() const noexcept { return slow_.period() - fast_.period(); }

    // Fed only from fast_start() on, so its count runs behind the slow one's.
    SeededAverage fast_;
    SeededAverage slow_;
    // Averages the macd values, not the inputs.
    SeededAverage signal_;
};

// Its definition is its description's, below.
class FixedMovingAverageConvergenceDivergence {
public:
    // The lookback, 26 + signal - 2, must fit a size.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() - 24;

    static Expected<FixedMovingAverageConvergenceDivergence> create(std::size_t signal) noexcept {
        // The lookback is signal + 24, so this limit is the largest signal period for which it
        // does not overflow.
        if (signal > largest_period) return Error::capacity_overflow;
        // The signal period is the caller's, so unlike the fixed 12 and 26 its average is tested,
        // and an error is returned, before it is handed on.
        auto average = SeededAverage::create(signal);
        if (!average) return average.error();
        return FixedMovingAverageConvergenceDivergence(
            StandardMovingAverageConvergenceDivergence::fixed(*average));
    }

    std::array<double, 3> next(double x) noexcept { return macd_.next(x); }
    void reset() noexcept { macd_.reset(); }
    std::size_t lookback() const noexcept { return macd_.lookback(); }

    // Only the signal period, third in the inner tuple, is a parameter here; 12 and 26 are fixed
    // and are not reported.
    auto parameters() const noexcept { return std::tuple{std::get<2>(macd_.parameters())}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The fields and checks are those of the inner class, with a fast start of 26 - 12 = 14.
        macd_.state(fields);
    }

private:
    explicit FixedMovingAverageConvergenceDivergence(
        StandardMovingAverageConvergenceDivergence macd) noexcept
        : macd_(macd) {}

    StandardMovingAverageConvergenceDivergence macd_;
};

}  // namespace tavrel::standard

// The three names under Gives are in the order of the array next() returns, so a change to one
// needs the same change to the other.
template <>
struct tavrel::Description<tavrel::standard::StandardMovingAverageConvergenceDivergence>
    : tavrel::Named<"StandardMovingAverageConvergenceDivergence", "fast", "slow", "signal">,
      tavrel::Gives<"macd", "signal", "histogram"> {
    static constexpr const char* summary =
        "Moving average convergence/divergence, TA-Lib's MACD: (macd, signal, "
        "histogram), fast period first.";
    static constexpr const char* definition =
        R"text(Periods fast < slow and signal, written in that order as everywhere else.
Both averages give their first value on the slow-th input: the slow one is
seeded with the mean of the first slow inputs, the fast one with the mean
of the last fast of those (it starts slow - fast inputs later). Then
    macd      = fast average - slow average
    signal    = the signal-period seeded average of macd
    histogram = macd - signal
All three are NaN until the signal's first value, after
slow + signal - 2 inputs (the lookback). NaN inputs before the first
number are warm-up; after it a NaN stays in the averages.)text";
    static constexpr const char* talib = "MACD";
    static constexpr Request request{
        .name = "macd",
        .text =
            "MACD line, signal line and histogram of SMA-seeded averages (TA-Lib's "
            "MACD), e.g. macd:12,26,9",
        .pane = &panes::macd,
        .style = Style::histogram,
    };
    // In the order create() takes them, with the fast period less than the slow one as it
    // requires.
    static constexpr std::tuple defaults{std::size_t{12}, std::size_t{26}, std::size_t{9}};
    static constexpr const char* saved =
        R"text(the fast, the slow and the signal average, each as inputs counted (at most
its period) then the value (the sum while seeding); the fast average counts
only the inputs since it started (slow − fast inputs after the first), the
signal nothing before the slow average's first value)text";
};

template <>
struct tavrel::Description<tavrel::standard::FixedMovingAverageConvergenceDivergence>
    : tavrel::Named<"FixedMovingAverageConvergenceDivergence", "signal">,
      tavrel::Gives<"macd", "signal", "histogram"> {
    // One value for the one parameter, giving a lookback of 33, the same as the standard form with
    // its own defaults.
    static constexpr std::tuple defaults{std::size_t{9}};
    static constexpr const char* summary =
        "Moving average convergence/divergence of fixed 12 and 26 averages, TA-Lib's "
        "MACDFIX: (macd, signal, histogram), smoothing constants 0.15 and 0.075.";
    static constexpr const char* definition =
        R"text(StandardMovingAverageConvergenceDivergence(12, 26, signal) with the fast
average's smoothing constant 0.15 and the slow one's 0.075 in place of
2 / 13 and 2 / 27 (the signal's stays 2 / (signal + 1)). Both averages
give their first value on the 26th input: the slow one is seeded with the
mean of the first 26 inputs, the fast one with the mean of the last 12 of
those. Then, each average stepping as
    value = (x - value) * alpha + value
    macd      = fast average - slow average
    signal    = the signal-period seeded average of macd
    histogram = macd - signal
All three are NaN until the signal's first value, after 24 + signal
inputs (the lookback). NaN inputs before the first number are warm-up;
after it a NaN stays in the averages. reset() forgets every input; the
signal period stays.)text";
    static constexpr const char* talib = "MACDFIX";
    static constexpr Request request{
        .name = "macdfix",
        .text =
            "MACD of fixed 12 and 26 averages at 0.15 and 0.075, signal line and "
            "histogram (TA-Lib's MACDFIX), e.g. macdfix:9",
        .pane = &panes::macd,
        .style = Style::histogram,
    };
    static constexpr const char* saved =
        R"text(the fast, the slow and the signal average, each as inputs counted (at most
its period) then the value (the sum while seeding); the fast average counts
only the inputs since it started (14 inputs after the first), the signal
nothing before the slow average's first value)text";
};
