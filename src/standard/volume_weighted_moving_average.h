// The volume-weighted moving average (TA-Lib's VWMA): the window's traded
// value over its volume.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/rolling_sum.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class VolumeWeightedMovingAverage {
public:
    using Fields = CloseVolume;

    // Makes two sums of one period, so that value_ and volume_ always cover the same bars. If the
    // second fails, the first is released on return.
    static Expected<VolumeWeightedMovingAverage> create(std::size_t period) noexcept {
        auto value = RollingSum::create(period);
        if (!value) return value.error();
        auto volume = RollingSum::create(period);
        if (!volume) return volume.error();
        return VolumeWeightedMovingAverage(std::move(*value), std::move(*volume));
    }

    double next(const Fields& bar) noexcept {
        // The product is formed before the warm-up test because it can be NaN when neither factor
        // is, as with an infinite close on a volume of 0.
        const double traded = bar.close * bar.volume;
        // Both sums start at one bar: one whose traded value is a number.
        if (!volume_.started() && any_nan(traded, bar.volume)) {
            // Neither sum sees the bar, so both windows begin on the same later one.
            return std::numeric_limits<double>::quiet_NaN();
        }
        // Both sums take every bar from the start on, even one that holds a NaN. Feeding only one
        // of them would shift its window, and the quotient would then set the value of some bars
        // against the volume of others.
        const double value = value_.next(traded);
        const double volume = volume_.next(bar.volume);
        // With a period of 2, closes 10 and 20 on volumes 1 and 3 give (10 + 60) / (1 + 3) = 17.5.
        // A zero volume sum is left to the division and needs no branch.
        return value / volume;
    }

    // The sums are reset together so that they start on the same bar again; next() asks only
    // volume_ whether they have.
    void reset() noexcept {
        value_.reset();
        volume_.reset();
    }

    // Either sum could answer here and in lookback(), since create() gave both the same period.
    std::size_t period() const noexcept { return volume_.period(); }
    std::size_t lookback() const noexcept { return volume_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The traded value comes first and the volume second, the order the saved text gives.
        value_.state(fields);
        volume_.state(fields);
    }

private:
    // Private, so the only way in is create(), which is what keeps the two periods equal.
    VolumeWeightedMovingAverage(RollingSum value, RollingSum volume) noexcept
        : value_(std::move(value)), volume_(std::move(volume)) {}

    RollingSum value_;   // of close * volume
    RollingSum volume_;  // of volume
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::VolumeWeightedMovingAverage>
    : tavrel::Named<"VolumeWeightedMovingAverage", "period">, tavrel::Takes<"close", "volume"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Volume-weighted moving average, TA-Lib's VWMA: the sum of close * volume "
        "over the last period bars divided by their volume.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` bars have come (NaN before; lookback
period - 1):
    sum(close * volume) / sum(volume)
over the last period bars, each product rounded once, each sum a running
sum as RollingSum keeps it (rebuilt from its window so it never drifts).
A window without volume gives 0 / 0, NaN, as TA-Lib's does; negative
volumes are taken as given. Bars before the first whose close, volume and
their product are all numbers are warm-up. After it a NaN or infinity is in
the sums while it is in their window: the result is what the sums' NaN or
infinities divide to. reset forgets every bar; the period stays.)text";
    static constexpr const char* talib = "VWMA";
    static constexpr Request request{
        .name = "vwma",
        .text = "volume-weighted moving average, sum(close volume) / sum(volume) (TA-Lib's VWMA)",
    };
    // A single value, for the one parameter that create() takes.
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* saved =
        "a summed window of close * volume and its running sum; a summed window of the "
        "volumes and its running sum";
};
