// Simple moving average over a ring window, kept as a running sum.
#pragma once

#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "core/ring.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class SimpleMovingAverage {
public:
    static Expected<SimpleMovingAverage> create(std::size_t period) noexcept {
        // The zero fill matters to next(): until the window is full, the value pushed out is this
        // 0.0, so subtracting it leaves the running sum right.
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        return SimpleMovingAverage(std::move(*window));
    }

    // With period 3, the inputs 3, 6, 9 give sums 3, 9, 18 and results 3, 4.5, 6. The input 12
    // then pushes out 3, so the sum is (12 - 3) + 18 = 27 and the result 9.
    double next(double x) noexcept {
        const double old = window_.push(x);
        // Keep this grouping: StandardDeviation::update() uses the same one so that both means
        // agree to the last bit. A NaN that enters the sum stays after it has left the window.
        sum_ = (x - old) + sum_;
        return sum_ / static_cast<double>(window_.count());
    }

    // Window and sum must be zeroed together, or later subtractions would not match what was
    // added. This also drops any rounding or NaN the sum carried.
    void reset() noexcept {
        window_.clear(0.0);
        sum_ = 0.0;
    }

    std::size_t period() const noexcept { return window_.length(); }

    // The inputs before its window is full.
    std::size_t lookback() const noexcept { return period() - 1; }
    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(window_);
        // Saved rather than summed again from the window, because it carries rounding from values
        // that have already left.
        fields.number(sum_);
    }

private:
    explicit SimpleMovingAverage(Ring window) noexcept : window_(std::move(window)) {}

    Ring window_;
    double sum_ = 0.0;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::SimpleMovingAverage>
    : tavrel::Named<"SimpleMovingAverage", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Simple moving average: the mean of the last period inputs, of all so "
        "far while warming up.";
    static constexpr const char* definition = R"text(Equivalent to:
    window.append(x)             # the oldest value falls out once full
    return sum(window) / len(window)
except that the sum runs on from call to call, `sum = (x - old) + sum`,
and is never recomputed, so results carry the rounding of the whole stream.)text";
    static constexpr Request request{
        .name = "sma",
        .text = "simple moving average",
        .defaults = {30},
    };
    static constexpr const char* saved = "window; running sum";
};
