// Prices made of each bar's own fields (TA-Lib's AVGPRICE, MEDPRICE, TYPPRICE
// and WCLPRICE): one class template, a formula each.
#pragma once

#include <cstddef>
#include <tuple>

#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is each class's description, below. It keeps nothing
// between bars.
template <class Formula>
class BarPrice {
public:
    using Fields = typename Formula::Fields;

    // Returns the object itself and not an Expected, since without parameters there is nothing to
    // refuse.
    static BarPrice create() noexcept { return BarPrice(); }

    // The formula sees this bar alone, so the same bar gives the same price wherever it stands in
    // the stream.
    double next(const Fields& bar) noexcept { return Formula::price(bar); }

    // Nothing to clear, as the class has no data members.
    void reset() noexcept {}

    // The first bar already has its price, so no result is held back.
    std::size_t lookback() const noexcept { return 0; }

    // Empty to match create(), which takes no arguments.
    auto parameters() const noexcept { return std::tuple<>{}; }
    // Hands over no field, and must stay in step with the text of saved below. The parameter is
    // called Saved because Fields already names the bar type in this class.
    template <class Saved>
    void state(Saved&) noexcept {}

private:
    // Private, so that other code makes one through create().
    BarPrice() noexcept = default;
};

// The open is added last. Floating-point sums depend on their order, so moving a term could change
// the last bit of a price. High 12, low 8, close 11 and open 9 sum to 40 and give 10.
struct Average {
    using Fields = OpenHighLowClose;
    static double price(const Fields& bar) noexcept {
        return (bar.high + bar.low + bar.close + bar.open) / 4.0;
    }
};
// Open and close are not read, so a bar closing at its low has the same median as one closing at
// its high: high 12 and low 8 give 20 / 2 = 10 either way.
struct Median {
    using Fields = HighLow;
    static double price(const Fields& bar) noexcept { return (bar.high + bar.low) / 2.0; }
};
// The three fields weigh alike: high 12, low 9 and close 12 sum to 33 and give 11.
struct Typical {
    using Fields = HighLowClose;
    static double price(const Fields& bar) noexcept {
        return (bar.high + bar.low + bar.close) / 3.0;
    }
};
// The close counts twice, hence the divisor of 4. High 12, low 9 and close 12 give (21 + 24) / 4 =
// 11.25, nearer the close than the typical price of 11.
struct WeightedClose {
    using Fields = HighLowClose;
    static double price(const Fields& bar) noexcept {
        return (bar.high + bar.low + bar.close * 2.0) / 4.0;
    }
};

using AveragePrice = BarPrice<Average>;
using MedianPrice = BarPrice<Median>;
using TypicalPrice = BarPrice<Typical>;
using WeightedClosePrice = BarPrice<WeightedClose>;

}  // namespace tavrel::standard

namespace tavrel {

// What they share: no parameters, no warm-up, nothing saved.
struct BarPriceDescription {
    // True only while BarPrice::state() stays empty.
    static constexpr const char* saved = "nothing";
};

// The names in Takes run from open to close, which is not the order of the addition: that starts
// at the high.
template <>
struct Description<standard::AveragePrice>
    : Named<"AveragePrice">, Takes<"open", "high", "low", "close">, BarPriceDescription {
    static constexpr const char* summary =
        "Average price, TA-Lib's AVGPRICE: the mean of the bar's open, high, low and close.";
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    (high + low + close + open) / 4   # added left to right, the open last
No warm-up (lookback 0) and no state: a NaN or infinity gives what the
arithmetic gives, for its own bar only.)text";
    static constexpr const char* talib = "AVGPRICE";
    // No pane is named here or in the three requests below, so that member keeps its default.
    static constexpr Request request{
        .name = "avgprice",
        .text =
            "the bar's average price, the mean of open, high, low and close (TA-Lib's "
            "AVGPRICE)",
    };
};

template <>
struct Description<standard::MedianPrice>
    : Named<"MedianPrice">, Takes<"high", "low">, BarPriceDescription {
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
};

template <>
struct Description<standard::TypicalPrice>
    : Named<"TypicalPrice">, Takes<"high", "low", "close">, BarPriceDescription {
    static constexpr const char* summary =
        "Typical price, TA-Lib's TYPPRICE: the mean of the bar's high, low and close.";
    // The order of addition is part of this definition, so regrouping the terms in
    // Typical::price() would make the text untrue.
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    (high + low + close) / 3          # added left to right
No warm-up (lookback 0) and no state: a NaN or infinity gives what the
arithmetic gives, for its own bar only.)text";
    static constexpr const char* talib = "TYPPRICE";
    static constexpr Request request{
        .name = "typprice",
        .text = "the bar's typical price, the mean of high, low and close (TA-Lib's TYPPRICE)",
    };
};

template <>
struct Description<standard::WeightedClosePrice>
    : Named<"WeightedClosePrice">, Takes<"high", "low", "close">, BarPriceDescription {
    static constexpr const char* summary =
        "Weighted close price, TA-Lib's WCLPRICE: the bar's high, low and twice its close, "
        "over four.";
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
};

}  // namespace tavrel
