// Heikin-Ashi candles (TA-Lib's HA).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class HeikinAshi {
public:
    using Fields = OpenHighLowClose;

    // There is no parameter to refuse, so this returns the object itself and not an Expected.
    static HeikinAshi create() noexcept { return HeikinAshi(); }

    std::array<double, 4> next(const Fields& bar) noexcept {
        if (!started_) {
            // One NaN field is enough to pass over a bar before the start. open_ and close_ stay
            // at +0.0 meanwhile, as state() requires of an object not yet started.
            if (any_nan(bar.open, bar.high, bar.low, bar.close)) {
                constexpr double nan = std::numeric_limits<double>::quiet_NaN();
                return {nan, nan, nan, nan};
            }
            started_ = true;
            // The first candle has no candle before it to take the midpoint of, so the bar's own
            // open and close stand in.
            open_ = (bar.open + bar.close) / 2.0;
        } else {
            // This must run before close_ is overwritten below, as it needs the previous candle's
            // close.
            open_ = (open_ + close_) / 2.0;
        }
        // Bars (10, 14, 8, 12) and then (12, 16, 12, 14) give a first candle with open 11 and
        // close 11. The second opens at (11 + 11) / 2 = 11 and closes at 54 / 4 = 13.5; its high
        // stays 16 and its low drops from 12 to the open, 11.
        close_ = (bar.open + bar.high + bar.low + bar.close) / 4.0;
        // Comparisons, not std::max: a NaN candle open or close does not hide the bar's
        // own high or low, as in TA-Lib.
        double high = bar.high;
        // If the bar's high is itself NaN, both comparisons are false and the NaN is returned as
        // the high; the low behaves the same way.
        if (open_ > high) high = open_;
        if (close_ > high) high = close_;
        double low = bar.low;
        if (open_ < low) low = open_;
        if (close_ < low) low = close_;
        return {open_, high, low, close_};
    }

    // Clearing the flag alone would be enough for next(), but state() refuses a candle left over
    // while started_ is false.
    void reset() noexcept {
        started_ = false;
        open_ = close_ = 0.0;
    }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    // Inside this template Fields is the template's parameter, which hides the class's alias for
    // the bar type.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        fields.number(open_);
        fields.number(close_);
        // Comparing bits is stricter than == 0.0: it turns down -0.0 as well, so an object not yet
        // started has just one valid form.
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        fields.require(started_ || (zero(open_) && zero(close_)), "a candle before the first bar");
    }

private:
    HeikinAshi() noexcept = default;

    bool started_ = false;
    double open_ = 0.0;  // the last candle's open and close
    double close_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::HeikinAshi>
    : tavrel::Named<"HeikinAshi">,
      tavrel::Takes<"open", "high", "low", "close">,
      tavrel::Gives<"open", "high", "low", "close"> {
    static constexpr const char* summary =
        "Heikin-Ashi candles, TA-Lib's HA: (open, high, low, close) of each bar's "
        "averaged candle.";
    static constexpr const char* definition = R"text(Equivalent to:
    ha_open = (open + close) / 2                          on the first bar
              (previous ha_open + previous ha_close) / 2  afterwards
    ha_close = (open + high + low + close) / 4, added left to right
    ha_high = high, raised to ha_open if ha_open > it, then to ha_close if
              ha_close > it
    ha_low = low, lowered to ha_open if ha_open < it, then to ha_close if
             ha_close < it
No warm-up (lookback 0). The first candle opens at the bar's (open +
close) / 2, as TA-Lib's does (charting platforms differ: some open it at
the bar's open). The comparisons pass over a NaN: a NaN candle open or
close leaves the bar's high and low as they are, and a NaN field makes
ha_open NaN from the next bar until reset. Bars with a NaN field before the
first bar without one are warm-up. reset() forgets every bar.)text";
    static constexpr const char* talib = "HA";
    static constexpr Request request{
        .name = "ha",
        .text = "Heikin-Ashi candles: open, high, low and close (TA-Lib's HA)",
    };
    static constexpr const char* saved =
        R"text(flag "started"; the last candle's open and close (both +0.0 until started))text";
};
