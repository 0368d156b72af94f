// Running sums over a summed window with positive weights (TA-Lib's SUM,
// WMA and TRIMA): the window and its warm-up here, the sums, how they step
// and what they give in a Weighting.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/summed_window.h"
#include "core/error.h"
#include "core/inline.h"

namespace tavrel::standard {

// A Weighting, built from the period, carries the sums its result is taken
// from (its window a SummedWindow::View): rebuild(window) sums them afresh, step(window, x, old)
// moves them on by the input x that replaced `old`, result() is the sum or average, and reset() and
// state(fields) as a core's. While the window holds a non-finite value the result is what a
// positively weighted sum of it is (or the Weighting's nonfinite_result, where it has one: a ratio
// of such sums), and the sums wait for the rebuild that comes when the last one leaves
// (summed_window.h).
template <class Weighting>
class WindowSums {
public:
    static Expected<WindowSums> create(std::size_t period) noexcept {
        auto window = SummedWindow::create(period);
        if (!window) return window.error();
        return WindowSums(std::move(*window));
    }

    double next(double x) noexcept {
        if (window_.count() == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        const SummedWindow::Pushed pushed = window_.push(x);
        if (!window_.full()) return std::numeric_limits<double>::quiet_NaN();
        return summed(window_.view(), x, pushed);
    }

    // next() over x[0, n), the results to y[0, n): once the window is full,
    // the same steps with the window read from x (SummedWindow::push_each).
    TAVREL_ALWAYS_INLINE void next_span(const double* x, double* y, std::size_t n) noexcept {
        std::size_t i = 0;
        for (; i < n && !window_.full(); ++i) y[i] = next(x[i]);
        window_.push_each(
            x + i, n - i,
            [&, x = x + i, y = y + i](std::size_t k, SummedWindow::Pushed pushed,
                                      const auto& window) { y[k] = summed(window, x[k], pushed); });
    }

    void reset() noexcept {
        window_.clear();
        sums_.reset();
    }

    std::size_t period() const noexcept { return window_.length(); }
    std::size_t lookback() const noexcept { return window_.length() - 1; }
    // Whether an input has been taken, and whether `period` have: the warm-up is over.
    bool started() const noexcept { return window_.count() > 0; }
    bool full() const noexcept { return window_.full(); }
    // The window's inputs from the oldest to the newest.
    template <class Visit>
    void for_each_oldest_first(Visit&& visit) const noexcept {
        window_.for_each_oldest_first(visit);
    }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        sums_.state(fields);
    }

private:
    // The result once the window is full and x has replaced pushed.old.
    template <class Window>
    TAVREL_ALWAYS_INLINE double summed(const Window& window, double x,
                                       SummedWindow::Pushed pushed) noexcept {
        if (!window.finite()) {
            if constexpr (requires { Weighting::nonfinite_result; }) {
                return Weighting::nonfinite_result;
            } else {
                return window.nonfinite_sum();
            }
        }
        if (pushed.rebuild) {
            sums_.rebuild(window);
        } else {
            sums_.step(window, x, pushed.old);
        }
        return sums_.result();
    }

    explicit WindowSums(SummedWindow window) noexcept
        : window_(std::move(window)), sums_(window_.length()) {}

    SummedWindow window_;
    Weighting sums_;
};

}  // namespace tavrel::standard
