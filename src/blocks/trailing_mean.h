// TA-Lib's simple moving average, as its STOCH smooths with: a running sum of
// the window's older values, to which each new value is added.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "blocks/nonfinite_count.h"
#include "core/error.h"
#include "core/inline.h"
#include "core/ring.h"

namespace tavrel::standard {

// Equivalent to, once `period` values have come (NaN before):
//     total = older + x;  mean = total / period;  older = total - oldest
// where `older` is the sum of the window's newest period - 1 values, begun as
// 0.0 + x1 + x2 + ... in order, and `oldest` the value about to leave. So the
// sum carries the rounding of the whole stream, as TA-Lib's does. A
// non-finite value is never added to `older`: while the window holds one,
// the mean is the window's plain sum, oldest first, over the period, and
// when the last one leaves, `older` is summed afresh from the window.
class TrailingMean {
public:
    static Expected<TrailingMean> create(std::size_t period) noexcept {
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        return TrailingMean(std::move(*window));
    }

    double next(double x) noexcept {
        const double old = window_.push(x);
        const std::size_t entering = kind(x);
        const std::size_t leaving = kind(old);
        // Nearly always two finite values, which leave the counts as they are.
        const bool refinite = entering != leaving && nonfinite_.replace(entering, leaving);
        if (!window_.full()) {
            if (nonfinite_.finite()) older_ += x;
            return std::numeric_limits<double>::quiet_NaN();
        }
        return mean(window_, x, refinite);
    }

    // next() over x[0, n), the results to y[0, n): once the window is full,
    // the same steps with the window read from x (Ring::push_each).
    TAVREL_ALWAYS_INLINE void next_span(const double* x, double* y, std::size_t n) noexcept {
        std::size_t i = 0;
        for (; i < n && !window_.full(); ++i) y[i] = next(x[i]);
        window_.push_each(x + i, n - i,
                          [&, x = x + i, y = y + i](std::size_t k, double old, const auto& window) {
                              const bool refinite = nonfinite_.replace(kind(x[k]), kind(old));
                              y[k] = mean(window, x[k], refinite);
                          });
    }

    void reset() noexcept {
        window_.clear(0.0);
        older_ = 0.0;
        nonfinite_.clear();
    }

    std::size_t period() const noexcept { return window_.length(); }
    // Whether the last next() gave a mean rather than the warm-up's NaN.
    bool full() const noexcept { return window_.full(); }
    // How many values the window holds.
    std::size_t count() const noexcept { return window_.count(); }

    // Its saved state (core/saved_state.h). The count of non-finite values must be
    // the window's own, or a value leaving would drive it below zero.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(window_);
        fields.number(older_);
        nonfinite_.state(fields, window_.length());
        std::size_t counted = 0;
        for (const double value : window_) counted += std::isfinite(value) ? 0 : 1;
        fields.require(nonfinite_[0] == counted, "non-finite count disagrees with the window");
    }

private:
    explicit TrailingMean(Ring window) noexcept
        : window_(std::move(window)), length_(static_cast<double>(window_.length())) {}

    // The mean of a full window, x its newest value (Ring or Ring::RunValues).
    template <class Window>
    TAVREL_ALWAYS_INLINE double mean(const Window& window, double x, bool refinite) noexcept {
        if (!nonfinite_.finite()) {
            double total = 0.0;
            window.for_each_oldest_first([&](double value) { total += value; });
            return total / length_;
        }
        if (refinite) {
            // Sum the values before x afresh, as a stream that began with them.
            older_ = 0.0;
            std::size_t left = window.length() - 1;
            window.for_each_oldest_first([&](double value) {
                if (left > 0) {
                    older_ += value;
                    --left;
                }
            });
        }
        const double total = older_ + x;
        older_ = total - window.newest(window.length() - 1);
        return total / length_;
    }

    static std::size_t kind(double x) noexcept {
        return std::isfinite(x) ? NonfiniteCount<1>::finite_kind : 0;
    }

    Ring window_;
    double length_;                // the divisor: the period, converted once
    double older_ = 0.0;           // the sum of the window's newest period - 1 values
    NonfiniteCount<1> nonfinite_;  // non-finite values in the window
};

}  // namespace tavrel::standard
