// The window of the rolling order statistics (TA-Lib's MEDIAN, PERCENTILE
// and PERCENTRANK): its values in arrival order and in sorted order, kept
// up to date in O(log period) per input.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// A Ring of the last `period` values, and the same values (NaN left out) in
// a treap: a binary search tree ordered by value, ties by arrival, balanced
// by a fixed pseudo-random priority per node, each node counting the nodes
// under it. So the k-th smallest value and the count of values below a
// number are found in one descent, and a new value replaces the oldest with
// one removal and one insertion: O(log period) expected, whatever the
// values. Node i + 1 holds the ring's slot i; 0 is no node. The tree is
// derived from the ring, never saved: state() rebuilds it from the ring,
// oldest first, which keeps the order of equal values (a -0.0 and a 0.0)
// as it was.
class SortedWindow {
public:
    static Expected<SortedWindow> create(std::size_t period) noexcept {
        auto ring = Ring::allocate(period, 0.0);
        if (!ring) return ring.error();
        if (period >= std::numeric_limits<std::size_t>::max() / sizeof(Node)) {
            return Error::out_of_memory;
        }
        auto* nodes = static_cast<Node*>(std::calloc(period + 1, sizeof(Node)));
        if (nodes == nullptr) return Error::out_of_memory;
        return SortedWindow(std::move(*ring), nodes);
    }

    // Puts x in the window, in place of its oldest value once it is full.
    void push(double x) noexcept {
        // The oldest value leaves the tree while its slot still holds it.
        const std::size_t node = ring_.position() + 1;
        if (ring_.full()) {
            if (std::isnan(ring_[node - 1])) {
                --nans_;
            } else {
                root_ = erase(root_, node);
            }
        }
        ring_.push(x);
        enter(node, x);
    }

    std::size_t length() const noexcept { return ring_.length(); }
    std::size_t count() const noexcept { return ring_.count(); }
    bool full() const noexcept { return ring_.full(); }
    // Whether the window holds a NaN.
    bool has_nan() const noexcept { return nans_ > 0; }

    // The k-th smallest of the window's values (k from 0), when it holds no NaN.
    double smallest(std::size_t k) const noexcept {
        std::size_t t = root_;
        for (;;) {
            const std::size_t left = size(nodes_[t].left);
            if (k < left) {
                t = nodes_[t].left;
            } else if (k == left) {
                return ring_[t - 1];
            } else {
                k -= left + 1;
                t = nodes_[t].right;
            }
        }
    }

    // How many of the window's values are below x (NaN is below nothing).
    std::size_t count_below(double x) const noexcept {
        std::size_t below = 0;
        for (std::size_t t = root_; t != 0;) {
            if (ring_[t - 1] < x) {
                below += size(nodes_[t].left) + 1;
                t = nodes_[t].right;
            } else {
                t = nodes_[t].left;
            }
        }
        return below;
    }

    void clear() noexcept {
        ring_.clear(0.0);
        root_ = 0;
        nans_ = 0;
        arrivals_ = 0;
    }

    // Its saved state (core/saved_state.h): the ring alone; the tree is
    // rebuilt from it.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(ring_);
        root_ = 0;
        nans_ = 0;
        arrivals_ = 0;
        ring_.for_each_slot_oldest_first([&](std::size_t slot) { enter(slot + 1, ring_[slot]); });
    }

private:
    struct Node {
        std::size_t left;
        std::size_t right;
        std::size_t size;        // nodes in the subtree rooted here
        std::uint64_t arrival;   // the order of arrival, which breaks ties
        std::uint64_t priority;  // a parent's is at least its children's
    };
    struct Free {
        void operator()(Node* p) const noexcept { std::free(p); }
    };

    SortedWindow(Ring ring, Node* nodes) noexcept : ring_(std::move(ring)), nodes_(nodes) {
        // splitmix64 of the node's number: fixed, and unrelated to any values.
        for (std::uint64_t i = 1; i <= ring_.length(); ++i) {
            std::uint64_t z = i * 0x9E3779B97F4A7C15u;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            nodes_[i].priority = z ^ (z >> 31);
        }
    }

    // Records node's arrival and puts it in the tree, unless its value is NaN.
    void enter(std::size_t node, double x) noexcept {
        nodes_[node].arrival = arrivals_++;
        if (std::isnan(x)) {
            ++nans_;
            return;
        }
        nodes_[node].left = nodes_[node].right = 0;
        nodes_[node].size = 1;
        auto [below, above] = split(root_, node);
        root_ = merge(merge(below, node), above);
    }

    std::size_t size(std::size_t t) const noexcept { return t == 0 ? 0 : nodes_[t].size; }
    void resize(std::size_t t) noexcept {
        nodes_[t].size = size(nodes_[t].left) + size(nodes_[t].right) + 1;
    }
    // Whether node a comes before node b: by value, then by arrival.
    bool before(std::size_t a, std::size_t b) const noexcept {
        const double x = ring_[a - 1], y = ring_[b - 1];
        return x < y || (x == y && nodes_[a].arrival < nodes_[b].arrival);
    }

    // The tree t as the nodes before `key` and the rest.
    std::pair<std::size_t, std::size_t> split(std::size_t t, std::size_t key) noexcept {
        if (t == 0) return {0, 0};
        if (before(t, key)) {
            auto [below, above] = split(nodes_[t].right, key);
            nodes_[t].right = below;
            resize(t);
            return {t, above};
        }
        auto [below, above] = split(nodes_[t].left, key);
        nodes_[t].left = above;
        resize(t);
        return {below, t};
    }
    // The trees a and b as one, every node of a before every node of b.
    std::size_t merge(std::size_t a, std::size_t b) noexcept {
        if (a == 0) return b;
        if (b == 0) return a;
        if (nodes_[a].priority >= nodes_[b].priority) {
            nodes_[a].right = merge(nodes_[a].right, b);
            resize(a);
            return a;
        }
        nodes_[b].left = merge(a, nodes_[b].left);
        resize(b);
        return b;
    }
    // The tree t without `node`, which it holds.
    std::size_t erase(std::size_t t, std::size_t node) noexcept {
        if (t == node) return merge(nodes_[t].left, nodes_[t].right);
        if (before(node, t)) {
            nodes_[t].left = erase(nodes_[t].left, node);
        } else {
            nodes_[t].right = erase(nodes_[t].right, node);
        }
        --nodes_[t].size;
        return t;
    }

    Ring ring_;
    std::unique_ptr<Node[], Free> nodes_;
    std::size_t root_ = 0;
    std::size_t nans_ = 0;        // NaN values in the window
    std::uint64_t arrivals_ = 0;  // values pushed since the tree was built
};

}  // namespace tavrel::standard
