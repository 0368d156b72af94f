// A window of the last `period` values, kept in order too: how many of them
// are less than a new value, by binary search.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/error.h"
#include "core/ring.h"
#include "core/saved_state.h"

namespace tavrel::standard {

// The window's values are in a Ring, and those that are not NaN also in an
// ascending array. The count of the values less than a new one is a binary
// search as it is pushed, log2(period) comparisons; the push then moves the
// values between the leaving one's place and the new one's by one place, a
// single block move (a third of the window on average for values in random
// order). That is cheaper than a balanced tree's pointer walks for windows
// up to some thousands, where a treap of the same values measured several
// times slower. NaN is less than nothing, nor is anything less than it: a
// NaN value is held in the ring only. Equal values are interchangeable in
// the array (-0.0 stands for 0.0 and back), as they are to the counts. The
// array is no part of the saved state: it is rebuilt from the ring when a
// snapshot is read.
class RankWindow {
public:
    static Expected<RankWindow> create(std::size_t period) noexcept {
        auto ring = Ring::allocate(period, 0.0);
        if (!ring) return ring.error();
        auto* sorted = static_cast<double*>(std::malloc(period * sizeof(double)));
        if (sorted == nullptr) return Error::out_of_memory;
        return RankWindow(std::move(*ring), sorted);
    }

    // x into the window, in place of its oldest value once it is full; how
    // many of the values before it (the one it replaces too) are less than x.
    std::size_t push(double x) noexcept {
        const double old = ring_[ring_.position()];
        const bool leaving = ring_.full() && old == old;
        const bool entering = x == x;
        ring_.push(x);
        double* values = sorted_.get();
        const std::size_t to = place(x);
        if (leaving && entering) {
            const std::size_t from = place(old);
            if (to > from) {
                std::memmove(values + from, values + from + 1, (to - 1 - from) * sizeof(double));
                values[to - 1] = x;
            } else {
                std::memmove(values + to + 1, values + to, (from - to) * sizeof(double));
                values[to] = x;
            }
        } else if (leaving) {
            const std::size_t from = place(old);
            std::memmove(values + from, values + from + 1, (size_ - 1 - from) * sizeof(double));
            --size_;
        } else if (entering) {
            std::memmove(values + to + 1, values + to, (size_ - to) * sizeof(double));
            values[to] = x;
            ++size_;
        }
        return to;
    }

    std::size_t length() const noexcept { return ring_.length(); }
    std::size_t count() const noexcept { return ring_.count(); }
    bool full() const noexcept { return ring_.full(); }

    void clear() noexcept {
        ring_.clear(0.0);
        size_ = 0;
    }

    // Its saved state (core/saved_state.h): the ring; a snapshot read rebuilds the array.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(ring_);
        if constexpr (std::is_same_v<Fields, state::Reader>) {
            size_ = 0;
            ring_.for_each_slot_oldest_first([&](std::size_t slot) {
                if (ring_[slot] == ring_[slot]) sorted_[size_++] = ring_[slot];
            });
            std::sort(sorted_.get(), sorted_.get() + size_);
        }
    }

private:
    struct Free {
        void operator()(double* p) const noexcept { std::free(p); }
    };

    RankWindow(Ring ring, double* sorted) noexcept : ring_(std::move(ring)), sorted_(sorted) {}

    // The count of the ordered values less than x: the place x would go in.
    // The halving steps choose without a branch (the choice is a conditional
    // move), which the values' order could not predict.
    std::size_t place(double x) const noexcept {
        if (size_ == 0) return 0;
        const double* values = sorted_.get();
        const double* base = values;
        for (std::size_t left = size_; left > 1; left -= left / 2) {
            base = base[left / 2] < x ? base + left / 2 : base;
        }
        return static_cast<std::size_t>(base - values) + (*base < x ? 1 : 0);
    }

    Ring ring_;
    std::unique_ptr<double[], Free> sorted_;  // the values of the ring that are not NaN, ascending
    std::size_t size_ = 0;
};

}  // namespace tavrel::standard
