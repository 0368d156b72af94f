// Weighted close price of each bar (TA-Lib's WCLPRICE).
#pragma once

#include <cstddef>
#include <tuple>

#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below. It keeps nothing between bars.
class WeightedClosePrice {
public:
    using Fields = HighLowClose;

    // With no period to refuse, this can't fail, so it returns the object itself and not an
    // Expected as the indicators with periods do.
    static WeightedClosePrice create() noexcept { return WeightedClosePrice(); }

    // A bar with high 12, low 8 and close 11 gives (12 + 8 + 22) / 4 = 10.5. The order of the
    // additions decides how the sum is rounded, so regrouping them can change the last digit.
    double next(const Fields& bar) noexcept { return (bar.high + bar.low + bar.close * 2.0) / 4.0; }

    // Empty because next() reads only its own bar.
    void reset() noexcept {}

    // The first bar already has a result; a NaN price is not held back as warm-up but comes out as
    // NaN for that bar.
    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    // Touches no field, in line with the saved text "nothing".
    template <class Saved>
    void state(Saved&) noexcept {}

private:
    WeightedClosePrice() noexcept = default;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WeightedClosePrice>
    : tavrel::Named<"WeightedClosePrice">, tavrel::Takes<"high", "low", "close"> {
    static constexpr const char* summary =
        "Weighted close price, TA-Lib's WCLPRICE: the bar's high, low and twice its close, over "
        "four.";
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    (high + low + close * 2) / 4      # added left to right
No warm-up (lookback 0) and no state: a NaN or infinity gives what the
arithmetic gives, for its own bar only.)text";
    static constexpr const char* talib = "WCLPRICE";
    static constexpr Request request{
        .name = "wclprice",
        .text =
            "the bar's weighted close, high, low and twice the close over four (TA-Lib's WCLPRICE)",
    };
    static constexpr const char* saved = "nothing";
};
