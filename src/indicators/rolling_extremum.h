// The rolling minimum and maximum: one ring window that tracks the slot of
// its extreme, parameterised by which way "more extreme" points.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "core/description.h"
#include "core/ring.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
template <class Order>
class RollingExtremum {
public:
    static Expected<RollingExtremum> create(std::size_t period) noexcept {
        auto window = Ring::allocate(period, Order::fill);
        if (!window) return window.error();
        return RollingExtremum(std::move(*window));
    }

    double next(double x) noexcept {
        const std::size_t slot = window_.position();
        window_.push(x);
        if (Order::beats(x, window_[tracked_])) {
            tracked_ = slot;
        } else if (tracked_ == slot) {
            tracked_ = search();
        }
        return window_[tracked_];
    }

    // Empties the window; the write position and the tracked slot carry on.
    void reset() noexcept { window_.fill(Order::fill); }

    std::size_t period() const noexcept { return window_.length(); }

    // The lowest-numbered slot holding the window's extreme, 0 if none does.
    std::size_t find_index() const noexcept { return search(); }

    // The inputs before its window is full.
    std::size_t lookback() const noexcept { return period() - 1; }
    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(window_);
        fields.index(tracked_, window_.length());
        fields.require(tracks_extreme(), "the tracked slot does not hold the window's extreme");
    }

private:
    explicit RollingExtremum(Ring window) noexcept : window_(std::move(window)) {}

    std::size_t search() const noexcept {
        double best = Order::fill;
        std::size_t position = 0;
        for (std::size_t i = 0; i < window_.length(); ++i) {
            if (Order::beats(window_[i], best)) {
                best = window_[i];
                position = i;
            }
        }
        return position;
    }

    // What next() keeps true: no slot beats the tracked one, unless that
    // holds a NaN, which stays the result until it is overwritten.
    bool tracks_extreme() const noexcept {
        const double tracked = window_[tracked_];
        if (std::isnan(tracked)) return true;
        for (const double x : window_) {
            if (Order::beats(x, tracked)) return false;
        }
        return true;
    }

    Ring window_;
    std::size_t tracked_ = 0;
};

// Which way is more extreme, and what the class and its slot query are called.
struct Lowest {
    static constexpr Text class_name = "Minimum";
    static constexpr const char* query_name = "find_min_index";
    static constexpr double fill = std::numeric_limits<double>::infinity();
    static constexpr bool beats(double a, double b) noexcept { return a < b; }
};

struct Highest {
    static constexpr Text class_name = "Maximum";
    static constexpr const char* query_name = "find_max_index";
    static constexpr double fill = -std::numeric_limits<double>::infinity();
    static constexpr bool beats(double a, double b) noexcept { return a > b; }
};

}  // namespace tavrel::indicators

namespace tavrel {

template <class Order>
struct ExtremumDescription : Named<Order::class_name, "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple queries{
        Query<&indicators::RollingExtremum<Order>::find_index>{Order::query_name}};
    // The comparison is the same both ways, only its direction differs.
    static constexpr const char* definition =
        R"text(The extreme of a ring window of the last period inputs, filled with the
infinity no input can beat. Each input costs one comparison with the
tracked extreme; the whole window is searched only when the tracked slot
itself is overwritten. Comparisons are ordered (false against NaN), so a NaN
never becomes the extreme by comparison, and a NaN sitting in the tracked
slot stays the result until that slot is overwritten.)text";
    static constexpr const char* saved =
        R"text(window; the tracked slot (less than the period; no slot may beat the value
in it unless that is NaN))text";
};

template <>
struct Description<indicators::RollingExtremum<indicators::Lowest>>
    : ExtremumDescription<indicators::Lowest> {
    static constexpr const char* summary =
        "Rolling minimum: the smallest of the last period inputs.";
    static constexpr Request request{
        .name = "min",
        .text = "rolling minimum",
        .defaults = {30},
    };
};

template <>
struct Description<indicators::RollingExtremum<indicators::Highest>>
    : ExtremumDescription<indicators::Highest> {
    static constexpr const char* summary =
        "Rolling maximum: the largest of the last period inputs.";
    static constexpr Request request{
        .name = "max",
        .text = "rolling maximum",
        .defaults = {30},
    };
};

}  // namespace tavrel
