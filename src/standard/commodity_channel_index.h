// Lambert's commodity channel index (TA-Lib's CCI).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/mean_deviation.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class CommodityChannelIndex {
public:
    using Fields = HighLowClose;

    static Expected<CommodityChannelIndex> create(std::size_t period) noexcept {
        // The slots start at 0.0, but these fillers never reach a result, as next() waits for a
        // full ring.
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        return CommodityChannelIndex(std::move(*window));
    }

    // The new typical price is stored first and then measured against a mean that includes it.
    // Nothing but the ring is carried from bar to bar.
    double next(const Fields& bar) noexcept {
        // An empty ring means that no bar has been accepted yet, so leading bars with a NaN take
        // up no slot. Later ones do, and are NaN in the mean until they are overwritten.
        if (window_.count() == 0 && any_nan(bar.high, bar.low, bar.close)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        // A high of 12, a low of 9 and a close of 9 give 10.
        const double typical = (bar.high + bar.low + bar.close) / 3.0;
        window_.push(typical);
        if (!window_.full()) return std::numeric_limits<double>::quiet_NaN();
        const MeanDeviation window = mean_deviation(window_);
        const double difference = typical - window.mean;
        // The limit grows with the price level: a mean of 100 gives 1e-12. For a mean of 0 it is
        // 0, and the <= below still catches an exact zero.
        const double negligible = 1e-14 * std::fabs(window.mean);
        // A flat window would otherwise divide by a deviation of 0 or magnify rounding noise.
        // Comparisons with NaN are false, so a NaN in the window is not turned into 0.0 but goes
        // through the formula.
        if (std::fabs(difference) <= negligible || window.deviation <= negligible) return 0.0;
        // A price 3 above the mean with a mean deviation of 2 gives 3 / 0.03 = 100.
        return difference / (0.015 * window.deviation);
    }

    void reset() noexcept { window_.clear(0.0); }

    std::size_t period() const noexcept { return window_.length(); }
    // The bar that fills the ring already gives a result, so a period of 14 has 13 bars without
    // one.
    std::size_t lookback() const noexcept { return window_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The ring is the whole state: mean and deviation are worked out from it at every bar.
        fields.ring(window_);
    }

private:
    explicit CommodityChannelIndex(Ring window) noexcept : window_(std::move(window)) {}

    Ring window_;  // the typical prices
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::CommodityChannelIndex>
    : tavrel::Named<"CommodityChannelIndex", "period">, tavrel::Takes<"high", "low", "close"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Lambert's commodity channel index, TA-Lib's CCI: the typical price's "
        "distance from its mean, in mean deviations / 0.015.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` bars have come (NaN before):
    typical = (high + low + close) / 3, kept in a ring of `period` slots
    mean = (sum of the slots) / period
    mean_deviation = (sum of |slot - mean|) / period
    0.0 if |typical - mean| <= 1e-14 * |mean| or mean_deviation <= 1e-14 * |mean|
    else (typical - mean) / (0.015 * mean_deviation)
Both sums run over the ring in slot order (slot k holds the inputs k,
k + period, ... counted from 0 since creation or reset), as TA-Lib's do;
they are taken afresh every bar, so the cost is proportional to the
period, and a NaN or infinity counts only while it is in the window (bars
with a NaN before the first bar are warm-up). The
two near-zero tests are TA-Lib's: a difference within rounding of the
mean counts as none.)text";
    static constexpr const char* talib = "CCI";
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr Request request{
        .name = "cci",
        .text = "commodity channel index (TA-Lib's CCI)",
        .pane = &panes::commodity_channel,
    };
    static constexpr const char* saved = "window of typical prices";
};
