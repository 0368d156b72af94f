// Typical price of each bar (TA-Lib's TYPPRICE).
#pragma once

#include <cstddef>
#include <tuple>

#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below. It keeps nothing between bars.
class TypicalPrice {
public:
    using Fields = HighLowClose;

    // There is no parameter to refuse, so this returns the object itself and not an Expected.
    static TypicalPrice create() noexcept { return TypicalPrice(); }

    // High 12, low 9 and close 9 give 30 / 3 = 10. The order of the additions is part of the
    // definition, since another order can round differently. Nothing checks that high is at least
    // low.
    double next(const Fields& bar) noexcept { return (bar.high + bar.low + bar.close) / 3.0; }

    // No bar leaves anything behind, so there is nothing to forget.
    void reset() noexcept {}

    // The first bar already has a result.
    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    // Writes and reads nothing, in line with the saved text below; a member added to this class
    // would have to be passed on here.
    template <class Saved>
    void state(Saved&) noexcept {}

private:
    TypicalPrice() noexcept = default;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::TypicalPrice> : tavrel::Named<"TypicalPrice">,
                                                             tavrel::Takes<"high", "low", "close"> {
    static constexpr const char* summary =
        "Typical price, TA-Lib's TYPPRICE: the mean of the bar's high, low and close.";
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    (high + low + close) / 3          # added left to right
No warm-up (lookback 0) and no state: a NaN or infinity gives what the
arithmetic gives, for its own bar only.)text";
    static constexpr const char* talib = "TYPPRICE";
    static constexpr Request request{
        .name = "typprice",
        .text = "the bar's typical price, the mean of high, low and close (TA-Lib's TYPPRICE)",
    };
    static constexpr const char* saved = "nothing";
};
