// The window of the rolling order statistics (TA-Lib's MEDIAN, PERCENTILE
// and PERCENTRANK): its values in arrival order and in sorted order, kept
// up to date in O(sqrt(period)) per input.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// A Ring of the last `period` values, and the same values (NaN left out) in
// sorted blocks: each of at most `capacity` values (2 to 4 times sqrt(period),
// and at least 256, so that a short window is one sorted array,
// whose values come and go in one move), each sorted, and every value of a
// block at most every value of the next. A new value goes into the first block
// whose largest value is above it, after the values equal to it (so equal
// values keep their order of arrival), and a full block splits in two halves.
// The leaving value is taken from the first block that can hold it; a block
// left empty goes, and one that with a neighbour holds no more than half a
// capacity joins it. So any two neighbouring blocks hold more than half a
// capacity, a value comes or goes with one scan of the blocks and one move
// within a block, and the k-th smallest value or the count below a number is
// one scan and one binary search: O(sqrt(period)) each. The blocks are derived
// from the ring, never saved: state() rebuilds them from it, oldest first,
// which keeps the order of equal values (a -0.0 and a 0.0) as it was.
class SortedWindow {
public:
    static Expected<SortedWindow> create(std::size_t period) noexcept {
        auto ring = Ring::allocate(period, 0.0);
        if (!ring) return ring.error();
        // 2**ceil(bits / 2): from sqrt(period) to twice that.
        const std::size_t root = std::size_t{1} << ((std::bit_width(period) + 1) / 2);
        const std::size_t capacity = std::max<std::size_t>(256, 2 * root);
        // Any two neighbouring blocks hold more than half a capacity between
        // them, so at most 4 * period / capacity + 2 are ever in use.
        const std::size_t blocks = 4 * (period / capacity) + 4;
        if (blocks > std::numeric_limits<std::size_t>::max() / (capacity * sizeof(double))) {
            return Error::out_of_memory;
        }
        auto* values = static_cast<double*>(std::malloc(blocks * capacity * sizeof(double)));
        auto* sizes = static_cast<std::size_t*>(std::calloc(blocks, sizeof(std::size_t)));
        auto* order = static_cast<std::size_t*>(std::calloc(blocks, sizeof(std::size_t)));
        auto* spare = static_cast<std::size_t*>(std::calloc(blocks, sizeof(std::size_t)));
        SortedWindow window(std::move(*ring), capacity, blocks, values, sizes, order, spare);
        if (values == nullptr || sizes == nullptr || order == nullptr || spare == nullptr) {
            return Error::out_of_memory;
        }
        window.empty_blocks();
        return window;
    }

    // Puts x in the window, in place of its oldest value once it is full.
    void push(double x) noexcept {
        const bool full = ring_.full();
        const double old = ring_.push(x);
        if (!full) {
            enter(x);
            return;
        }
        if (used_ == 1 && !std::isnan(old) && !std::isnan(x)) {
            replace(old, x);
            return;
        }
        leave(old);
        enter(x);
    }

    std::size_t length() const noexcept { return ring_.length(); }
    std::size_t count() const noexcept { return ring_.count(); }
    bool full() const noexcept { return ring_.full(); }
    // Whether the window holds a NaN.
    bool has_nan() const noexcept { return nans_ > 0; }

    // The k-th smallest of the window's values (k from 0), when it holds no NaN.
    double smallest(std::size_t k) const noexcept {
        for (std::size_t i = 0;; ++i) {
            const std::size_t b = order_[i];
            if (k < sizes_[b]) return block(b)[k];
            k -= sizes_[b];
        }
    }

    // How many of the window's values are below x (NaN is below nothing).
    std::size_t count_below(double x) const noexcept {
        std::size_t below = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            const std::size_t b = order_[i];
            const double* first = block(b);
            const double* last = first + sizes_[b];
            if (first == last) break;  // the one block of an empty window
            if (last[-1] < x) {
                below += sizes_[b];
                continue;
            }
            return below + static_cast<std::size_t>(std::lower_bound(first, last, x) - first);
        }
        return below;
    }

    void clear() noexcept {
        ring_.clear(0.0);
        empty_blocks();
    }

    // Its saved state (core/saved_state.h): the ring alone; the blocks are
    // rebuilt from it.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(ring_);
        empty_blocks();
        ring_.for_each_oldest_first([&](double value) { enter(value); });
    }

private:
    struct Free {
        void operator()(void* p) const noexcept { std::free(p); }
    };

    SortedWindow(Ring ring, std::size_t capacity, std::size_t blocks, double* values,
                 std::size_t* sizes, std::size_t* order, std::size_t* spare) noexcept
        : ring_(std::move(ring)),
          capacity_(capacity),
          blocks_(blocks),
          values_(values),
          sizes_(sizes),
          order_(order),
          spare_(spare) {}

    double* block(std::size_t b) noexcept { return values_.get() + b * capacity_; }
    const double* block(std::size_t b) const noexcept { return values_.get() + b * capacity_; }

    // No values: one empty block in use, the others spare.
    void empty_blocks() noexcept {
        nans_ = 0;
        for (std::size_t b = 0; b < blocks_; ++b) {
            sizes_[b] = 0;
            spare_[b] = blocks_ - 1 - b;
        }
        spares_ = blocks_ - 1;
        order_[0] = 0;
        used_ = 1;
    }

    // The place in order_ of the first block whose largest value is not below
    // x (Strict: is above x), or the last block where there is none.
    template <bool Strict>
    std::size_t find(double x) const noexcept {
        std::size_t i = 0;
        for (; i + 1 < used_; ++i) {
            const double largest = block(order_[i])[sizes_[order_[i]] - 1];
            if (Strict ? x < largest : !(largest < x)) break;
        }
        return i;
    }

    void enter(double x) noexcept {
        if (std::isnan(x)) {
            ++nans_;
            return;
        }
        const std::size_t i = find<true>(x);
        const std::size_t b = order_[i];
        double* first = block(b);
        double* at = std::upper_bound(first, first + sizes_[b], x);
        std::memmove(at + 1, at, static_cast<std::size_t>(first + sizes_[b] - at) * sizeof(double));
        *at = x;
        if (++sizes_[b] == capacity_) split(i);
    }

    // The first value with x's bits in [first, last), the oldest of them.
    static double* oldest(double* first, double* last, double x) noexcept {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        double* at = std::lower_bound(first, last, x);
        while (std::bit_cast<std::uint64_t>(*at) != bits) ++at;
        return at;
    }

    // leave(old) then enter(x) in the one block, as one move of the values between.
    void replace(double old, double x) noexcept {
        double* first = block(order_[0]);
        double* last = first + sizes_[order_[0]];
        double* from = oldest(first, last, old);
        double* to = std::upper_bound(first, last, x);
        if (from < to) {
            std::memmove(from, from + 1, static_cast<std::size_t>(to - 1 - from) * sizeof(double));
            to[-1] = x;
        } else {
            std::memmove(to + 1, to, static_cast<std::size_t>(from - to) * sizeof(double));
            *to = x;
        }
    }

    void leave(double x) noexcept {
        if (std::isnan(x)) {
            --nans_;
            return;
        }
        // The first value with x's bits, the oldest of them: equal values
        // may run on into the blocks after the first that can hold them.
        const auto bits = std::bit_cast<std::uint64_t>(x);
        for (std::size_t i = find<false>(x);; ++i) {
            const std::size_t b = order_[i];
            double* first = block(b);
            double* last = first + sizes_[b];
            for (double* at = std::lower_bound(first, last, x); at != last && !(x < *at); ++at) {
                if (std::bit_cast<std::uint64_t>(*at) != bits) continue;
                std::memmove(at, at + 1, static_cast<std::size_t>(last - at - 1) * sizeof(double));
                shrunk(i);
                return;
            }
        }
    }

    // The full block at order_[i] as two, its upper half in a spare block after it.
    void split(std::size_t i) noexcept {
        const std::size_t b = order_[i];
        const std::size_t fresh = spare_[--spares_];
        const std::size_t half = capacity_ / 2;
        std::memcpy(block(fresh), block(b) + half, (capacity_ - half) * sizeof(double));
        sizes_[fresh] = capacity_ - half;
        sizes_[b] = half;
        std::memmove(order_.get() + i + 2, order_.get() + i + 1,
                     (used_ - i - 1) * sizeof(std::size_t));
        order_[i + 1] = fresh;
        ++used_;
    }

    // The block at order_[i] after a value left it: gone if empty, else
    // joined with a neighbour where the two hold no more than half a capacity
    // (one join restores that for every pair: a block is never empty).
    void shrunk(std::size_t i) noexcept {
        const std::size_t half = capacity_ / 2;
        if (--sizes_[order_[i]] == 0) {
            if (used_ > 1) release(i);
        } else if (i > 0 && sizes_[order_[i - 1]] + sizes_[order_[i]] <= half) {
            join(i - 1);
        } else if (i + 1 < used_ && sizes_[order_[i]] + sizes_[order_[i + 1]] <= half) {
            join(i);
        }
    }

    // The blocks at order_[i] and order_[i + 1] as one.
    void join(std::size_t i) noexcept {
        const std::size_t b = order_[i];
        const std::size_t next = order_[i + 1];
        std::memcpy(block(b) + sizes_[b], block(next), sizes_[next] * sizeof(double));
        sizes_[b] += sizes_[next];
        sizes_[next] = 0;
        release(i + 1);
    }

    // The block at order_[i], empty, back to the spares.
    void release(std::size_t i) noexcept {
        spare_[spares_++] = order_[i];
        std::memmove(order_.get() + i, order_.get() + i + 1, (used_ - i - 1) * sizeof(std::size_t));
        --used_;
    }

    Ring ring_;
    std::size_t capacity_;                        // values a block holds before it splits
    std::size_t blocks_;                          // blocks allocated
    std::unique_ptr<double[], Free> values_;      // blocks_ blocks of capacity_ values
    std::unique_ptr<std::size_t[], Free> sizes_;  // values in each block
    std::unique_ptr<std::size_t[], Free> order_;  // the blocks in use, in value order
    std::unique_ptr<std::size_t[], Free> spare_;  // the blocks not in use
    std::size_t used_ = 0;
    std::size_t spares_ = 0;
    std::size_t nans_ = 0;  // NaN values in the window
};

}  // namespace tavrel::standard
