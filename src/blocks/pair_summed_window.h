// The sum of a window of values, rounded once: carried in pair arithmetic
// and rebuilt from the window, so it keeps no rounding of values gone.
#pragma once

#include <cstddef>
#include <limits>

#include "blocks/pair_sum.h"
#include "blocks/summed_window.h"
#include "core/error.h"

namespace tavrel::standard {

// NaN until `period` values have come, then the sum of the last period
// values to twice a double's precision, rounded once: moved on by each value
// in pair arithmetic, rebuilt from the window, oldest first, each time it has
// been replaced once over and when the last non-finite value leaves it.
// While the window holds a non-finite value the sum is what a positively
// weighted sum of it is (summed_window.h).
class PairSummedWindow {
public:
    static Expected<PairSummedWindow> create(std::size_t period) noexcept {
        auto window = SummedWindow::create(period);
        if (!window) return window.error();
        return PairSummedWindow(std::move(*window));
    }

    double push(double x) noexcept {
        const SummedWindow::Pushed pushed = window_.push(x);
        if (!window_.full()) return std::numeric_limits<double>::quiet_NaN();
        if (pushed.rebuild) {
            sum_ = PairSum{};
            window_.for_each_oldest_first([&](double value) { sum_.add(value, 0.0); });
        } else {
            sum_.add(x, 0.0);
            sum_.add(-pushed.old, 0.0);
        }
        return window_.finite() ? sum_.value() : window_.nonfinite_sum();
    }

    std::size_t length() const noexcept { return window_.length(); }
    std::size_t count() const noexcept { return window_.count(); }
    bool full() const noexcept { return window_.full(); }

    void clear() noexcept {
        window_.clear();
        sum_ = PairSum{};
    }

    // Its saved state (core/saved_state.h): the window, then the sum's two parts.
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        sum_.state(fields);
    }

private:
    explicit PairSummedWindow(SummedWindow window) noexcept : window_(std::move(window)) {}

    SummedWindow window_;
    PairSum sum_;
};

}  // namespace tavrel::standard
