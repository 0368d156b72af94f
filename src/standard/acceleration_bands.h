// Headley's acceleration bands (TA-Lib's ACCBANDS): simple averages of the
// high and low pushed out by the bar's relative range, around that of the
// close.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/trailing_mean.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class AccelerationBands {
public:
    using Fields = HighLowClose;

    // Each average can fail to be made, so the first error goes back before anything is built. All
    // three get the same period, which the rest of the class relies on.
    static Expected<AccelerationBands> create(std::size_t period) noexcept {
        auto upper = TrailingMean::create(period);
        if (!upper) return upper.error();
        auto middle = TrailingMean::create(period);
        if (!middle) return middle.error();
        auto lower = TrailingMean::create(period);
        if (!lower) return lower.error();
        return AccelerationBands(std::move(*upper), std::move(*middle), std::move(*lower));
    }

    std::array<double, 3> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A bar skipped here reaches none of the averages, so the lookback starts at the first bar
        // with all three prices. The middle average's count can speak for all three, since a bar
        // that passes feeds each of them once.
        if (middle_.count() == 0 && any_nan(bar.high, bar.low, bar.close)) {
            return {nan, nan, nan};
        }
        // With high 12 and low 8 this is 4 * 4 / 20 = 0.8, so the upper average takes 12 * 1.8 =
        // 21.6 and the lower 8 * 0.2 = 1.6. When high equals a nonzero low it is 0 and both take
        // the plain price.
        const double spread = 4.0 * (bar.high - bar.low) / (bar.high + bar.low);
        return {upper_.next(bar.high * (1.0 + spread)), middle_.next(bar.close),
                lower_.next(bar.low * (1.0 - spread))};
    }

    // All three go back together: next() asks only the middle one whether a first bar has been
    // taken.
    void reset() noexcept {
        upper_.reset();
        middle_.reset();
        lower_.reset();
    }

    std::size_t period() const noexcept { return middle_.period(); }
    // With a period of 20 the first 19 results are NaN.
    std::size_t lookback() const noexcept { return middle_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // The template parameter hides the class's own Fields: here it is what the averages hand their
    // state to, not a bar. The order, upper, middle, lower, is the one the description's `saved`
    // text gives.
    template <class Fields>
    void state(Fields& fields) noexcept {
        upper_.state(fields);
        middle_.state(fields);
        lower_.state(fields);
    }

private:
    // Takes averages already made, so it cannot fail; create() sees to their equal periods.
    AccelerationBands(TrailingMean upper, TrailingMean middle, TrailingMean lower) noexcept
        : upper_(std::move(upper)), middle_(std::move(middle)), lower_(std::move(lower)) {}

    TrailingMean upper_;
    TrailingMean middle_;
    TrailingMean lower_;
};

}  // namespace tavrel::standard

// The names in Gives follow the order of the array next() returns.
template <>
struct tavrel::Description<tavrel::standard::AccelerationBands>
    : tavrel::Named<"AccelerationBands", "period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"upper", "middle", "lower"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Headley's acceleration bands, TA-Lib's ACCBANDS: (upper, middle, lower), "
        "simple averages of high * (1 + s), close and low * (1 - s).";
    static constexpr const char* definition =
        R"text(Each bar gives
    s = 4.0 * (high - low) / (high + low)
and three simple averages over period bars, as MovingAverage's SMA computes
them (TA-Lib's running sums), take high * (1.0 + s), close and
low * (1.0 - s): the results are (upper, middle, lower), NaN for the first
period - 1 bars (the lookback). These are Headley's bands as he publishes
them, and TA-Lib's. A bar whose high and low cancel (high + low = 0) makes
s infinite or NaN. Bars with a NaN price before the first bar are warm-up;
after it a NaN or infinity is in each average it enters while it is in the
window, as MovingAverage's SMA says. reset forgets all but the period.)text";
    static constexpr const char* talib = "ACCBANDS";
    static constexpr Request request{
        .name = "accbands",
        .text =
            "Headley's acceleration bands, SMAs of high (1+s), close, low (1-s) (TA-Lib's "
            "ACCBANDS)",
    };
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* saved =
        R"text(for the upper, middle and lower averages in turn: a window, the sum of its newer
values and its count of non-finite values)text";
};
