// Exponential average of the true range.
#pragma once

#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "indicators/exponential_moving_average.h"
#include "indicators/true_range.h"

namespace tavrel::indicators {

// The true range of each bar fed to an exponential moving average. A reset
// restarts the average only: the previous close is kept, so the first bar
// after it is still measured against the last bar before it.
class AverageTrueRange {
public:
    static Expected<AverageTrueRange> create(std::size_t period) noexcept {
        auto average = ExponentialMovingAverage::create(period);
        if (!average) return average.error();
        return AverageTrueRange(*average);
    }

    double next(const Bar& bar) noexcept { return average_.next(true_range_.next(bar)); }

    void reset() noexcept { average_.reset(); }

    std::size_t period() const noexcept { return average_.period(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        true_range_.state(fields);
        average_.state(fields);
    }

private:
    explicit AverageTrueRange(ExponentialMovingAverage average) noexcept
        : true_range_(TrueRange::create()), average_(average) {}

    TrueRange true_range_;
    ExponentialMovingAverage average_;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::AverageTrueRange>
    : tavrel::Named<"AverageTrueRange", "period"> {};
