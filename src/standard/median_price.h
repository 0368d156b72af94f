// Median price of each bar (TA-Lib's MEDPRICE).
#pragma once

#include <cstddef>
#include <tuple>

#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below. It keeps nothing between bars.
class MedianPrice {
public:
    using Fields = HighLow;

    // Returns the object itself, not an Expected, as there is no parameter that could be refused.
    static MedianPrice create() noexcept { return MedianPrice(); }

    // The sum is rounded once, and halving it adds no further rounding outside the subnormal
    // range. High 12 and low 9 give 10.5.
    double next(const Fields& bar) noexcept { return (bar.high + bar.low) / 2.0; }

    // Empty because no result depends on an earlier bar.
    void reset() noexcept {}

    // The first bar already gives a result.
    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    // The parameter is called Saved because Fields already names the bar type in this class.
    // Nothing is written to it, in keeping with the description's `saved` text.
    template <class Saved>
    void state(Saved&) noexcept {}

private:
    // Private, so that objects are made through create(), as with the other classes here.
    MedianPrice() noexcept = default;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::MedianPrice> : tavrel::Named<"MedianPrice">,
                                                            tavrel::Takes<"high", "low"> {
    static constexpr const char* summary =
        "Median price, TA-Lib's MEDPRICE: halfway between the bar's high and low.";
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    (high + low) / 2
No warm-up (lookback 0) and no state: a NaN or infinity gives what the
arithmetic gives, for its own bar only.)text";
    static constexpr const char* talib = "MEDPRICE";
    static constexpr Request request{
        .name = "medprice",
        .text = "the bar's median price, halfway between high and low (TA-Lib's MEDPRICE)",
    };
    static constexpr const char* saved = "nothing";
};
