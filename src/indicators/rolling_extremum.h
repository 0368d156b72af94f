// The rolling minimum and maximum: one ring window that tracks the slot of
// its extreme, parameterised by which way "more extreme" points.
#pragma once

#include <cstddef>
#include <limits>

#include "../window.h"

namespace tavrel::indicators {

// Each observation costs one comparison with the tracked extreme; the whole
// window is searched only when the tracked slot itself is overwritten.
// Comparisons are ordered (false against NaN), so a NaN never becomes the
// tracked extreme by comparison, and a NaN sitting in the tracked slot stays
// the result until that slot is overwritten.
template <class Order>
class RollingExtremum {
public:
    static Expected<RollingExtremum> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        auto buffer = Window::allocate(period, Order::fill);
        if (!buffer) return buffer.error();
        return RollingExtremum(std::move(*buffer));
    }

    double next(double x) noexcept {
        const std::size_t slot = index_;
        buffer_[slot] = x;
        if (Order::beats(x, buffer_[tracked_])) {
            tracked_ = slot;
        } else if (tracked_ == slot) {
            tracked_ = search();
        }
        index_ = next_slot(slot, buffer_.size());
        return buffer_[tracked_];
    }

    // Empties the window; the write position and the tracked slot carry on.
    void reset() noexcept { buffer_.fill(Order::fill); }

    std::size_t period() const noexcept { return buffer_.size(); }

    // The lowest-numbered slot holding the window's extreme, 0 if none does.
    std::size_t find_index() const noexcept { return search(); }

private:
    explicit RollingExtremum(Window buffer) noexcept : buffer_(std::move(buffer)) {}

    std::size_t search() const noexcept {
        double best = Order::fill;
        std::size_t position = 0;
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
            if (Order::beats(buffer_[i], best)) {
                best = buffer_[i];
                position = i;
            }
        }
        return position;
    }

    Window buffer_;
    std::size_t tracked_ = 0;
    std::size_t index_ = 0;
};

struct Lowest {
    static constexpr double fill = std::numeric_limits<double>::infinity();
    static constexpr bool beats(double a, double b) noexcept { return a < b; }
};

struct Highest {
    static constexpr double fill = -std::numeric_limits<double>::infinity();
    static constexpr bool beats(double a, double b) noexcept { return a > b; }
};

}  // namespace tavrel::indicators
