// Blau's true strength index (TA-Lib's TSI): the doubly smoothed momentum in
// parts of the doubly smoothed absolute momentum.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/input_change.h"
#include "blocks/seeded_average.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class TrueStrengthIndex {
public:
    // Periods beyond it would overflow the lookback.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 2 + 1;

    // Each period is checked once, by building one average from it. The constructor then copies
    // that average for the momentum and for its magnitude, so the two sides of the ratio cannot
    // differ in period.
    static Expected<TrueStrengthIndex> create(std::size_t first_period,
                                              std::size_t second_period) noexcept {
        auto first = SeededAverage::create(first_period);
        if (!first) return first.error();
        auto second = SeededAverage::create(second_period);
        if (!second) return second.error();
        return TrueStrengthIndex(*first, *second);
    }

    // Each change in the input goes through two parallel chains, one for the signed change and one
    // for its magnitude. Both are fed in every call that gets that far, so asking the signed chain
    // whether it is ready answers for both.
    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        double momentum;
        // The first number has no predecessor and so gives no change; nothing reaches the averages
        // in that call.
        if (!changes_.next(x, momentum)) return nan;
        const double moved = first_moved_.next(momentum);
        const double absolute = first_absolute_.next(std::fabs(momentum));
        // The second averages are not fed until the first ones are seeded, otherwise their seeds
        // would include unfinished values. With 25 and 13 the first pair is ready at the 26th
        // input, which also supplies the second pair's first value.
        if (!first_moved_.ready()) return nan;
        const double numerator = second_moved_.next(moved);
        const double denominator = second_absolute_.next(absolute);
        if (!second_moved_.ready()) return nan;
        // The denominator is zero when the averaged changes were all zero, and the result is then
        // 0 instead of 0 / 0. A numerator of -1.5 over a denominator of 2 gives -75. As both
        // chains use the same positive weights, finite results stay within -100 to 100, apart from
        // rounding.
        return denominator == 0.0 ? 0.0 : 100.0 * numerator / denominator;
    }

    // All five parts go back together. If one average kept its count, the pairs would fall out of
    // step and the readiness tests in next() would no longer speak for both.
    void reset() noexcept {
        first_moved_.reset();
        first_absolute_.reset();
        second_moved_.reset();
        second_absolute_.reset();
        changes_.clear();
    }

    std::size_t lookback() const noexcept {
        // The first input gives no change, which adds one, and one input serves both as the last
        // of the first seed and the first of the second, which takes one off the total needed.
        // With 25 and 13 that makes 37 NaN results, and the 38th input gives the first number.
        return first_moved_.period() + second_moved_.period() - 1;
    }

    auto parameters() const noexcept {
        return std::tuple{first_moved_.period(), second_moved_.period()};
    }
    // The averages of the momentum and of its magnitude see the same inputs.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The order of these calls is the order of the saved values, which the saved text of the
        // description also gives, so a change here must be made there too.
        changes_.state(fields);
        first_moved_.state(fields);
        first_absolute_.state(fields);
        second_moved_.state(fields);
        second_absolute_.state(fields);
        // These are the rules next() relies on: each pair has counted the same inputs, the second
        // pair is empty until the first is seeded, and nothing is averaged before a number has
        // come.
        fields.require(first_moved_.seen() == first_absolute_.seen() &&
                           second_moved_.seen() == second_absolute_.seen() &&
                           (first_moved_.ready() || second_moved_.seen() == 0) &&
                           (changes_.started() || first_moved_.seen() == 0),
                       "the averages disagree on the inputs seen");
    }

private:
    // Each argument is copied into two members, so four averages start from two fresh ones and
    // then run independently.
    TrueStrengthIndex(SeededAverage first, SeededAverage second) noexcept
        : first_moved_(first),
          first_absolute_(first),
          second_moved_(second),
          second_absolute_(second) {}

    SeededAverage first_moved_;      // of x - previous x
    SeededAverage first_absolute_;   // of |x - previous x|
    SeededAverage second_moved_;     // of first_moved_'s averages
    SeededAverage second_absolute_;  // of first_absolute_'s averages
    InputChange changes_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::TrueStrengthIndex>
    : tavrel::Named<"TrueStrengthIndex", "first_period", "second_period"> {
    // In the order of create's arguments: the longer smoothing comes first, the shorter one is
    // applied to its results.
    static constexpr std::tuple defaults{std::size_t{25}, std::size_t{13}};
    static constexpr const char* summary =
        "True strength index (Blau), TA-Lib's TSI: the momentum smoothed twice "
        "exponentially, in percent of its magnitude smoothed alike.";
    static constexpr const char* definition =
        R"text(Equivalent to, for each input after the first number:
    momentum    = x - previous x
    numerator   = EMA(EMA(momentum, first_period), second_period)
    denominator = EMA(EMA(|momentum|, first_period), second_period)
    result      = 0.0 if denominator == 0 else 100.0 * numerator / denominator
Each EMA is TA-Lib's: seeded with the plain mean of its first period
inputs, then average = (x - average) * 2 / (period + 1) + average (period
1 gives each input itself); the second EMA starts at the first one's first
value. Blau's smoothings (25, then 13) are TA-Lib's defaults. NaN for the
first first_period + second_period - 1 inputs (the lookback, TA-Lib's with
no unstable period): the seeds' weight then falls by (1 - 2 / (period + 1))
an input, below 1e-10 within 11.5 * (period + 1) inputs for each
average (after 288 for 25, 150 for 13). A NaN or infinity after the first number
leaves the averages NaN or infinite from then on; a window without
movement gives 0, TA-Lib's answer. NaN inputs before the first number are
warm-up. reset() forgets every input; the periods stay.)text";
    static constexpr const char* talib = "TSI";
    static constexpr Request request{
        .name = "tsi",
        .text = "true strength index: doubly smoothed momentum over its magnitude (TA-Lib's TSI)",
        .pane = &panes::true_strength,
    };
    static constexpr const char* saved =
        R"text(whether a number has come (a flag); the previous input (+0.0 before the first);
the four averages (inputs counted, value): of the momentum, of its
magnitude, then their second smoothings)text";
};
