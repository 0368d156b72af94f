// A window of the last `period` values, kept in order: how many of them are
// less than a given value, in time logarithmic in the period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "core/error.h"
#include "core/ring.h"
#include "core/saved_state.h"

namespace tavrel::standard {

// The window's values are in a Ring; those that are not NaN are also the
// nodes of a treap, one per slot, ordered by value and then by slot (so that
// equal values are distinct keys) and each counting the nodes under it. A
// count of the values less than x walks one path from the root: expected
// depth about 2 ln(period), whatever the values, as each node's heap
// priority is drawn at random when its value comes. NaN is less than
// nothing, nor is anything less than it: a NaN value is held in the ring
// only. The treap is no part of the saved state: it is rebuilt from the
// ring when a snapshot is read.
class RankWindow {
public:
    static Expected<RankWindow> create(std::size_t period) noexcept {
        auto ring = Ring::allocate(period, 0.0);
        if (!ring) return ring.error();
        // One node per slot and the empty one, whose count is 0.
        constexpr auto largest_object = static_cast<std::size_t>(PTRDIFF_MAX);
        if (period >= largest_object / sizeof(Node)) return Error::out_of_memory;
        auto* nodes = static_cast<Node*>(std::calloc(period + 1, sizeof(Node)));
        if (nodes == nullptr) return Error::out_of_memory;
        return RankWindow(std::move(*ring), nodes);
    }

    // How many of the window's values are less than x.
    std::size_t count_less(double x) const noexcept {
        std::size_t less = 0;
        for (std::size_t at = root_; at != none();) {
            if (ring_[at] < x) {
                less += nodes_[nodes_[at].left].size + 1;
                at = nodes_[at].right;
            } else {
                at = nodes_[at].left;
            }
        }
        return less;
    }

    // x into the window, in place of its oldest value once it is full.
    void push(double x) noexcept {
        const std::size_t slot = ring_.position();
        if (ring_.full() && ring_[slot] == ring_[slot]) root_ = erase(root_, slot);
        ring_.push(x);
        if (x == x) insert(slot);
    }

    std::size_t length() const noexcept { return ring_.length(); }
    std::size_t count() const noexcept { return ring_.count(); }
    bool full() const noexcept { return ring_.full(); }

    void clear() noexcept {
        ring_.clear(0.0);
        root_ = none();
    }

    // Its saved state (core/saved_state.h): the ring; a snapshot read rebuilds the treap.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(ring_);
        if constexpr (std::is_same_v<Fields, state::Reader>) {
            root_ = none();
            ring_.for_each_slot_oldest_first([&](std::size_t slot) {
                if (ring_[slot] == ring_[slot]) insert(slot);
            });
        }
    }

private:
    struct Node {
        std::size_t left;
        std::size_t right;
        std::size_t size;  // the nodes under it, itself too
        std::uint64_t priority;
    };
    struct Free {
        void operator()(Node* p) const noexcept { std::free(p); }
    };

    RankWindow(Ring ring, Node* nodes) noexcept
        : ring_(std::move(ring)), nodes_(nodes), root_(ring_.length()) {}

    std::size_t none() const noexcept { return ring_.length(); }

    // Whether slot a's key is before slot b's.
    bool before(std::size_t a, std::size_t b) const noexcept {
        return ring_[a] < ring_[b] || (ring_[a] == ring_[b] && a < b);
    }

    std::size_t resized(std::size_t at) noexcept {
        nodes_[at].size = nodes_[nodes_[at].left].size + 1 + nodes_[nodes_[at].right].size;
        return at;
    }

    // The treap at `at` as the nodes before slot key's and the rest.
    void split(std::size_t at, std::size_t key, std::size_t& low, std::size_t& high) noexcept {
        if (at == none()) {
            low = high = none();
        } else if (before(at, key)) {
            split(nodes_[at].right, key, nodes_[at].right, high);
            low = resized(at);
        } else {
            split(nodes_[at].left, key, low, nodes_[at].left);
            high = resized(at);
        }
    }

    // The treaps low and high as one, every key of low before every one of high.
    std::size_t merge(std::size_t low, std::size_t high) noexcept {
        if (low == none()) return high;
        if (high == none()) return low;
        if (nodes_[low].priority > nodes_[high].priority) {
            nodes_[low].right = merge(nodes_[low].right, high);
            return resized(low);
        }
        nodes_[high].left = merge(low, nodes_[high].left);
        return resized(high);
    }

    void insert(std::size_t slot) noexcept {
        // xorshift64*: any well-spread sequence serves; it only shapes the tree.
        seed_ ^= seed_ >> 12;
        seed_ ^= seed_ << 25;
        seed_ ^= seed_ >> 27;
        nodes_[slot] = Node{none(), none(), 1, seed_ * 0x2545F4914F6CDD1DULL};
        std::size_t low;
        std::size_t high;
        split(root_, slot, low, high);
        root_ = merge(merge(low, slot), high);
    }

    std::size_t erase(std::size_t at, std::size_t slot) noexcept {
        if (at == slot) return merge(nodes_[at].left, nodes_[at].right);
        if (before(slot, at)) {
            nodes_[at].left = erase(nodes_[at].left, slot);
        } else {
            nodes_[at].right = erase(nodes_[at].right, slot);
        }
        return resized(at);
    }

    Ring ring_;
    std::unique_ptr<Node[], Free> nodes_;
    std::size_t root_;
    std::uint64_t seed_ = 0x9E3779B97F4A7C15ULL;
};

}  // namespace tavrel::standard
