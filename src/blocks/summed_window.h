// The ring window of the standard family's running sums: it says when the
// sums must be rebuilt from the window's values, and what the window's
// non-finite values make of a result.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// Running sums drift: each update rounds, and the roundings add up over a
// long stream. So a core's sums are rebuilt from the window, in slot order,
// every time the ring wraps round (every `period` inputs: constant work per
// input on average) and when the last non-finite value leaves the window;
// between rebuilds they are updated. A non-finite value is never added to a
// sum: while the window holds one, the core's result is what its non-finite
// values alone decide (nonfinite_result), and the sums wait for the rebuild.
class SummedWindow {
public:
    struct Pushed {
        double old;    // the value the new one replaced (0.0 while filling)
        bool rebuild;  // the sums must be rebuilt from the window, not updated
    };

    static Expected<SummedWindow> create(std::size_t period) noexcept {
        auto ring = Ring::allocate(period, 0.0);
        if (!ring) return ring.error();
        return SummedWindow(std::move(*ring));
    }

    Pushed push(double x) noexcept {
        const double old = ring_.push(x);
        const bool was_finite = finite();
        count(x, +1);
        count(old, -1);
        return {old, ring_.position() == 0 || (finite() && !was_finite)};
    }

    std::size_t length() const noexcept { return ring_.length(); }
    bool full() const noexcept { return ring_.full(); }
    // How many values the window holds, and the one pushed `ago` pushes
    // before the newest (ago < count()).
    std::size_t count() const noexcept { return ring_.count(); }
    double newest(std::size_t ago) const noexcept {
        const std::size_t back = ago + 1;
        const std::size_t at = ring_.position();
        return ring_[at >= back ? at - back : at + ring_.length() - back];
    }
    bool finite() const noexcept { return nans_ + positive_ + negative_ == 0; }
    // The window's values from the oldest to the newest, once it is full.
    template <class Visit>
    void for_each(Visit&& visit) const noexcept {
        const std::size_t start = ring_.position();
        for (std::size_t i = start; i < ring_.length(); ++i) visit(ring_[i]);
        for (std::size_t i = 0; i < start; ++i) visit(ring_[i]);
    }

    // What a positively weighted sum of a window that is not all finite is:
    // NaN if it holds a NaN or both infinities, else the infinity it holds.
    double nonfinite_sum() const noexcept {
        if (nans_ > 0 || (positive_ > 0 && negative_ > 0)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        return positive_ > 0 ? std::numeric_limits<double>::infinity()
                             : -std::numeric_limits<double>::infinity();
    }

    void clear() noexcept {
        ring_.clear(0.0);
        nans_ = positive_ = negative_ = 0;
    }

    // Its saved state (core/saved_state.h). The counts of non-finite values must be
    // the window's own: a value leaving decrements its count.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(ring_);
        fields.count(nans_, ring_.length());
        fields.count(positive_, ring_.length());
        fields.count(negative_, ring_.length());
        std::size_t nans = 0, positive = 0, negative = 0;
        for (const double x : ring_) {
            nans += std::isnan(x) ? 1 : 0;
            positive += std::isinf(x) && x > 0 ? 1 : 0;
            negative += std::isinf(x) && x < 0 ? 1 : 0;
        }
        fields.require(nans_ == nans && positive_ == positive && negative_ == negative,
                       "non-finite counts disagree with the window");
    }

private:
    explicit SummedWindow(Ring ring) noexcept : ring_(std::move(ring)) {}

    void count(double x, int direction) noexcept {
        if (std::isnan(x)) {
            nans_ += static_cast<std::size_t>(direction);
        } else if (std::isinf(x)) {
            (x > 0 ? positive_ : negative_) += static_cast<std::size_t>(direction);
        }
    }

    Ring ring_;
    std::size_t nans_ = 0;
    std::size_t positive_ = 0;
    std::size_t negative_ = 0;
};

}  // namespace tavrel::standard
