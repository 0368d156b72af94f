// Exponential average of the true range.
#pragma once

#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "indicators/exponential_moving_average.h"
#include "indicators/true_range.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class AverageTrueRange {
public:
    // A zero period is refused by the average's own create, and that error is passed on unchanged,
    // so no AverageTrueRange is built with period 0.
    static Expected<AverageTrueRange> create(std::size_t period) noexcept {
        auto average = ExponentialMovingAverage::create(period);
        if (!average) return average.error();
        return AverageTrueRange(*average);
    }

    // The true range comes first because it is the average's input. With period 3, alpha is 2 / 4
    // = 0.5, so true ranges of 4 and then 2 return 4 and then 4 * 0.5 + 2 * 0.5 = 3.
    double next(const Bar& bar) noexcept { return average_.next(true_range_.next(bar)); }

    // The next true range seeds the average again, so it is returned unsmoothed.
    void reset() noexcept { average_.reset(); }

    std::size_t period() const noexcept { return average_.period(); }

    // The inputs before it counts as warm, as a window of its period would be
    // full: by then the first bar's weight is under 14%.
    std::size_t lookback() const noexcept { return period() - 1; }
    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // This order is part of the saved form that `saved` describes, so swapping the two calls
        // would change its layout.
        true_range_.state(fields);
        average_.state(fields);
    }

private:
    // Private, so that an instance is built through create(), from an average whose period has
    // been checked.
    explicit AverageTrueRange(ExponentialMovingAverage average) noexcept
        : true_range_(TrueRange::create()), average_(average) {}

    TrueRange true_range_;
    ExponentialMovingAverage average_;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::AverageTrueRange>
    : tavrel::Named<"AverageTrueRange", "period"> {
    static constexpr const char* summary =
        "Average true range: an exponential average of the true range, alpha 2 "
        "/ (period + 1) (not Wilder's 1 / period).";
    static constexpr const char* definition =
        R"text(The true range of each bar fed to an exponential moving average. A reset
restarts the average only: the previous close is kept, so the first bar
after it is still measured against the last bar before it.)text";
    // At the default period of 14, each new true range weighs 2 / 15, about 13%.
    static constexpr Request request{
        .name = "atr-ema",
        .text =
            "average true range, exponential with alpha 2/(period+1) (not Wilder's "
            "1/period)",
        .pane = &panes::true_range,
        .defaults = {14},
    };
    static constexpr const char* saved =
        R"text(previous close, an optional number; then the fields of its
`ExponentialMovingAverage`)text";
};
