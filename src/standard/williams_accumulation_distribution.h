// Williams' accumulation/distribution (TA-Lib's WAD): the running total of
// each close's distance from the far end of its true range.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class WilliamsAccumulationDistribution {
public:
    using Fields = HighLowClose;

    static WilliamsAccumulationDistribution create() noexcept {
        return WilliamsAccumulationDistribution();
    }

    double next(const Fields& bar) noexcept {
        if (!started_) {
            if (any_nan(bar.high, bar.low, bar.close)) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            started_ = true;
        } else if (bar.close > previous_close_) {
            const double bottom = previous_close_ < bar.low ? previous_close_ : bar.low;
            total_ = total_ + (bar.close - bottom);
        } else if (bar.close < previous_close_) {
            const double top = previous_close_ > bar.high ? previous_close_ : bar.high;
            total_ = total_ + (bar.close - top);
        }
        previous_close_ = bar.close;
        return total_;
    }

    void reset() noexcept {
        started_ = false;
        previous_close_ = total_ = 0.0;
    }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_close_);
        fields.number(total_);
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        fields.require(started_ || (zero(previous_close_) && zero(total_)),
                       "numbers before the first bar");
    }

private:
    WilliamsAccumulationDistribution() noexcept = default;

    bool started_ = false;
    double previous_close_ = 0.0;
    double total_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WilliamsAccumulationDistribution>
    : tavrel::Named<"WilliamsAccumulationDistribution">, tavrel::Takes<"high", "low", "close"> {
    static constexpr const char* summary =
        "Williams' accumulation/distribution, TA-Lib's WAD: the running total of each close "
        "less the far end of its true range, on the side it moved away from.";
    static constexpr const char* definition =
        R"text(Equivalent to, with previous_close the close of the bar before:
    total = 0.0                                on the first bar of numbers
    afterwards:
    if close > previous_close:
        bottom = previous_close if previous_close < low else low
        total = total + (close - bottom)
    elif close < previous_close:
        top = previous_close if previous_close > high else high
        total = total + (close - top)
    (an unchanged close adds nothing)
No warm-up (lookback 0): the first bar gives 0.0, as in TA-Lib. This is
Larry Williams' line: the true range's low (high) is the lower (higher) of
the bar's low (high) and the previous close; some platforms weight each
bar's term by its volume, which TA-Lib's WAD, and this class, do not. A
NaN close compares neither way, so it adds nothing on its bar and the
next; a NaN high (low) on a bar whose close fell (rose) makes the total
NaN, and a NaN or infinity that reaches the total stays in it until
reset. Bars with a NaN
field before the first bar without one are warm-up. reset() forgets every
bar.)text";
    static constexpr const char* talib = "WAD";
    static constexpr Request request{
        .name = "wad",
        .text = "Williams' accumulation/distribution (TA-Lib's WAD)",
        .pane = &panes::williams_accumulation,
    };
    static constexpr const char* saved =
        R"text(whether a bar of numbers has come (a flag); the previous close; the total (both
+0.0 before the first bar))text";
};
