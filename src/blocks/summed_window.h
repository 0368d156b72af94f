// The ring window of the standard family's running sums: it says when the
// sums must be rebuilt from the window's values, and what the window's
// non-finite values make of a result.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "blocks/nonfinite_count.h"
#include "core/error.h"
#include "core/inline.h"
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
    // The kinds of non-finite value the window counts, in their saved order.
    enum Kind : std::size_t { nan, positive, negative, kinds };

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
        return {old, pushed(x, old, ring_)};
    }

    // The window's values as its sums read them: the ring's, or while a run
    // is pushed by push_each those of the run (Ring::RunValues); with what
    // its non-finite values make of a sum.
    template <class Values>
    class View {
    public:
        View(const Values& values, const NonfiniteCount<kinds>& nonfinite) noexcept
            : values_(values), nonfinite_(nonfinite) {}

        std::size_t length() const noexcept { return values_.length(); }
        // How many values the window holds, and the one pushed `ago` pushes
        // before the newest (ago < count()).
        std::size_t count() const noexcept { return values_.count(); }
        double newest(std::size_t ago) const noexcept { return values_.newest(ago); }
        bool finite() const noexcept { return nonfinite_.finite(); }
        // The window's values from the oldest to the newest.
        template <class Visit>
        void for_each_oldest_first(Visit&& visit) const noexcept {
            values_.for_each_oldest_first(visit);
        }
        // What a positively weighted sum of a window that is not all finite
        // is: NaN if it holds a NaN or both infinities, else the infinity it
        // holds.
        double nonfinite_sum() const noexcept {
            if (nonfinite_[nan] > 0 || (nonfinite_[positive] > 0 && nonfinite_[negative] > 0)) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            return nonfinite_[positive] > 0 ? std::numeric_limits<double>::infinity()
                                            : -std::numeric_limits<double>::infinity();
        }

    private:
        const Values& values_;
        const NonfiniteCount<kinds>& nonfinite_;
    };
    View<Ring> view() const noexcept { return {ring_, nonfinite_}; }

    // push() over x[0, n), calling step(i, pushed, view) after each push
    // with what push() gives and a View of the window (Ring::push_each).
    template <class Step>
    TAVREL_ALWAYS_INLINE void push_each(const double* x, std::size_t n, Step&& step) noexcept {
        ring_.push_each(x, n, [&](std::size_t i, double old, const auto& values) {
            step(i, Pushed{old, pushed(x[i], old, values)}, View(values, nonfinite_));
        });
    }

    std::size_t length() const noexcept { return ring_.length(); }
    bool full() const noexcept { return ring_.full(); }
    std::size_t count() const noexcept { return ring_.count(); }
    double newest(std::size_t ago) const noexcept { return ring_.newest(ago); }
    bool finite() const noexcept { return nonfinite_.finite(); }
    template <class Visit>
    void for_each_oldest_first(Visit&& visit) const noexcept {
        ring_.for_each_oldest_first(visit);
    }
    double nonfinite_sum() const noexcept { return view().nonfinite_sum(); }

    void clear() noexcept {
        ring_.clear(0.0);
        nonfinite_.clear();
    }

    // Its saved state (core/saved_state.h). The counts of non-finite values must be
    // the window's own: a value leaving decrements its count.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(ring_);
        nonfinite_.state(fields, ring_.length());
        std::array<std::size_t, kinds> counted{};
        for (const double x : ring_) {
            if (kind(x) < kinds) ++counted[kind(x)];
        }
        fields.require(nonfinite_.counts() == counted,
                       "non-finite counts disagree with the window");
    }

private:
    explicit SummedWindow(Ring ring) noexcept : ring_(std::move(ring)) {}

    // Whether the sums must be rebuilt after x replaced old: the ring
    // wrapped round, or the last non-finite value left.
    template <class Values>
    bool pushed(double x, double old, const Values& values) noexcept {
        const bool refinite = nonfinite_.replace(kind(x), kind(old));
        return values.position() == 0 || refinite;
    }

    static std::size_t kind(double x) noexcept {
        if (std::isnan(x)) return nan;
        if (std::isinf(x)) return x > 0 ? positive : negative;
        return kinds;
    }

    Ring ring_;
    NonfiniteCount<kinds> nonfinite_;
};

}  // namespace tavrel::standard
