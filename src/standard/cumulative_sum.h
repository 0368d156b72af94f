// The sum of every input so far (TA-Lib's CUMSUM).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class CumulativeSum {
public:
    // With no period to check and no window to allocate there is nothing to fail, so this gives
    // the object itself and not an Expected.
    static CumulativeSum create() noexcept { return CumulativeSum(); }

    double next(double x) noexcept {
        // Returns before started_ is set, so a run of leading NaNs of whatever length is passed
        // over. Once a number has come, a NaN goes into the sum and stays there, as NaN plus a
        // number is NaN. Inputs NaN, 2 and 3 give NaN, 2 and 5.
        if (!started_ && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        started_ = true;
        sum_ = sum_ + x;
        return sum_;
    }

    void reset() noexcept {
        started_ = false;
        sum_ = 0.0;
    }

    // The first number is already a result, its own sum.
    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        fields.number(sum_);
        // Tests the bits and not the value, because -0.0 == 0.0 holds. Only +0.0, which reset()
        // leaves, passes before the start.
        fields.require(started_ || std::bit_cast<std::uint64_t>(sum_) == 0,
                       "a sum before the first input");
    }

private:
    CumulativeSum() noexcept = default;

    // The sum cannot tell this by itself: after 2 and -2 it is 0.0 again, yet a NaN must then
    // count.
    bool started_ = false;
    double sum_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::CumulativeSum> : tavrel::Named<"CumulativeSum"> {
    static constexpr const char* summary =
        "Cumulative sum, TA-Lib's CUMSUM: the sum of every input since the first.";
    static constexpr const char* definition = R"text(Equivalent to, from 0.0:
    sum = sum + x
    return sum
No warm-up (lookback 0). Each addition rounds once, as TA-Lib's does, so
the result is TA-Lib's to the bit; after a long stream it carries the
rounding of every addition (about one unit in the last place of the
running sum each). A NaN, or infinities of both signs, make the sum NaN
until reset; an infinity of one sign, that infinity. NaN inputs before the
first number are warm-up. reset() forgets every input.)text";
    static constexpr const char* talib = "CUMSUM";
    static constexpr Request request{
        .name = "cumsum",
        .text = "cumulative sum of every input since the first (TA-Lib's CUMSUM)",
        .pane = &panes::cumulative_sum,
    };
    static constexpr const char* saved = R"text(flag "started"; the sum (+0.0 until started))text";
};
