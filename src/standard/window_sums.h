// The standard family's running sums over a window (TA-Lib's SUM and WMA):
// one class template, the sums and what they give each.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/summed_window.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is each class's description. Sums is built from the period
// and keeps the running sums: rebuild() sums them afresh from the window,
// oldest first; update(old, x) carries them on as x replaces old; value()
// is the result of a finite window.
template <class Sums>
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
        if (!window_.finite()) return window_.nonfinite_sum();
        if (pushed.rebuild) {
            sums_.rebuild(window_);
        } else {
            sums_.update(pushed.old, x);
        }
        return sums_.value();
    }

    void reset() noexcept {
        window_.clear();
        sums_.clear();
    }

    std::size_t period() const noexcept { return window_.length(); }
    std::size_t lookback() const noexcept { return window_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        sums_.state(fields);
    }

private:
    explicit WindowSums(SummedWindow window) noexcept
        : window_(std::move(window)), sums_(window_.length()) {}

    SummedWindow window_;
    Sums sums_;
};

}  // namespace tavrel::standard
