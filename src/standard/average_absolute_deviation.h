// The average absolute deviation from the mean (TA-Lib's AVGDEV).
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/mean_deviation.h"
#include "core/description.h"
#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class AverageAbsoluteDeviation {
public:
    // The window is the one thing that can fail to be made; its error is passed on unchanged.
    static Expected<AverageAbsoluteDeviation> create(std::size_t period) noexcept {
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        return AverageAbsoluteDeviation(std::move(*window));
    }

    // Pushes the input, then measures the whole window again. The mean shifts with each input, and
    // with it every distance, so there is no running sum that could simply be updated.
    double next(double x) noexcept {
        // An empty window means no number has come yet. NaNs are dropped until then, so they do
        // not use up the warm-up; later ones enter the window and count.
        if (window_.count() == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        window_.push(x);
        // Tested after the push, so the input that fills the window already gives a result.
        if (!window_.full()) return std::numeric_limits<double>::quiet_NaN();
        // For a window of 1, 2, 3 and 6 the mean is 3, the distances are 2, 1, 0 and 3, and the
        // result is 6 / 4 = 1.5.
        return mean_deviation(window_).deviation;
    }

    // Emptying the window also brings back the skipping of leading NaNs, which depends on its
    // count.
    void reset() noexcept { window_.clear(0.0); }

    // The window's length serves as the period, so the two cannot disagree.
    std::size_t period() const noexcept { return window_.length(); }
    std::size_t lookback() const noexcept { return window_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The window is all there is to save; the mean and the deviation are worked out from it at
        // each input.
        fields.ring(window_);
    }

private:
    explicit AverageAbsoluteDeviation(Ring window) noexcept : window_(std::move(window)) {}

    Ring window_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::AverageAbsoluteDeviation>
    : tavrel::Named<"AverageAbsoluteDeviation", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Average absolute deviation, TA-Lib's AVGDEV: the mean distance of the last "
        "period inputs from their mean.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1), with w[k] the window's slot k (slot k holds the inputs k,
k + period, ... counted from 0 since creation or reset):
    mean = (0.0 + w[0] + ... + w[period - 1]) / period
    result = (0.0 + |w[0] - mean| + ... + |w[period - 1] - mean|) / period
summed in that order, as CommodityChannelIndex sums its window. Every
deviation moves with the mean, so each window is summed afresh: period
steps per input. A NaN in the window, or
infinities, make the result NaN while they are in it. NaN inputs before the
first number are warm-up. reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "AVGDEV";
    static constexpr Request request{
        .name = "avgdev",
        .text = "average absolute deviation from the window's mean (TA-Lib's AVGDEV)",
        .pane = &panes::absolute_deviation,
    };
    static constexpr const char* saved = "the window";
};
