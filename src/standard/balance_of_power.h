// The balance of power (TA-Lib's BOP): how far the bar closed from its open,
// in parts of its range.
#pragma once

#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below. A bar without range gives 0
// whatever its open and close are, so the core keeps whether a bar of
// numbers has come: bars with a NaN before it are warm-up, as elsewhere in
// the family.
class BalanceOfPower {
public:
    using Fields = OpenHighLowClose;

    static BalanceOfPower create() noexcept { return BalanceOfPower(); }

    double next(const Fields& bar) noexcept {
        if (!started_ && any_nan(bar.open, bar.high, bar.low, bar.close)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        started_ = true;
        const double range = bar.high - bar.low;
        return range <= 0.0 ? 0.0 : (bar.close - bar.open) / range;
    }

    void reset() noexcept { started_ = false; }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        fields.flag(started_);
    }

private:
    BalanceOfPower() noexcept = default;

    bool started_ = false;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::BalanceOfPower>
    : tavrel::Named<"BalanceOfPower">, tavrel::Takes<"open", "high", "low", "close"> {
    static constexpr const char* summary =
        "Balance of power, TA-Lib's BOP: the bar's close less its open, over its high less its "
        "low.";
    static constexpr const char* definition = R"text(Equivalent to, for each bar:
    range = high - low
    0.0 if range <= 0 (a bar without range, or a high below the low:
        TA-Lib's answer, whatever the open and close are)
    else (close - open) / range
No warm-up (lookback 0). Bars with a NaN before the first bar of four
numbers are warm-up: NaN out. After it a NaN or infinity gives what the
arithmetic gives, for its own bar only: a NaN range (a NaN high or low, or
high and low the same infinity) gives NaN; a NaN open or close gives NaN
unless the range is zero or less. reset() forgets that a bar has come.)text";
    static constexpr const char* talib = "BOP";
    static constexpr Request request{
        .name = "bop",
        .text = "balance of power: close less open over high less low (TA-Lib's BOP)",
        .pane = &panes::balance_of_power,
    };
    static constexpr const char* saved = "whether a bar of numbers has come (a flag)";
};
