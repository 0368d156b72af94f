// The extreme of a sliding window in amortised constant time: a monotonic
// queue of the window's candidates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// The largest (Order = Greater) or smallest (Order = Less) of the last
// `period` values pushed, and how many pushes ago it came. The queue holds
// the values that can still become the extreme, from the oldest to the
// newest; a push drops those the new value beats or ties (so among equal
// values the newest is the extreme) and those that left the window: every
// value enters and leaves once.
//
// NaN is never queued: it is not ordered against anything. The window's last
// NaN is remembered instead, and has_nan() says whether it is still inside.
template <class Order>
class MonotonicWindow {
public:
    // The window of the last period + extra values (extra: a few more than
    // the period the user gave, which alone meets the ring's limit on periods).
    static Expected<MonotonicWindow> create(std::size_t period, std::size_t extra = 0) noexcept {
        if (period == 0) return Error::zero_period;
        if (period > Ring::max_length) return Error::capacity_overflow;
        const std::size_t length = period + extra;
        // More bytes than the largest object: no allocation can succeed, and
        // the byte count could wrap round to a small one.
        constexpr auto largest_object = static_cast<std::size_t>(PTRDIFF_MAX);
        if (length > largest_object / sizeof(Entry)) return Error::out_of_memory;
        auto* slots = static_cast<Entry*>(std::malloc(length * sizeof(Entry)));
        if (slots == nullptr) return Error::out_of_memory;
        return MonotonicWindow(slots, length);
    }

    void push(double x) noexcept {
        const std::uint64_t now = pushes_++;
        // The value leaving the window goes first, so the new one finds room.
        if (size_ > 0 && now - slots_[head_].pushed >= period_) {
            head_ = head_ + 1 < period_ ? head_ + 1 : 0;
            --size_;
        }
        if (x != x) {
            last_nan_ = pushes_;
            return;
        }
        while (size_ > 0 && !Order{}(back().value, x)) --size_;
        slots_[slot(size_)] = {now, x};
        ++size_;
    }

    // The extreme of the window's ordered values; meaningless when empty.
    double extreme() const noexcept { return slots_[head_].value; }
    // How many pushes ago the extreme came: 0 for the newest value.
    std::size_t age() const noexcept {
        return static_cast<std::size_t>(pushes_ - 1 - slots_[head_].pushed);
    }
    bool empty() const noexcept { return size_ == 0; }
    // Whether no other value of the window equals the extreme, for a queue
    // that keeps equal values (Order std::greater_equal or std::less_equal:
    // the oldest of them is the extreme, and the next candidate ties it).
    bool lone() const noexcept { return size_ < 2 || slots_[slot(1)].value != extreme(); }
    bool has_nan() const noexcept { return last_nan_ != 0 && pushes_ - last_nan_ < period_; }
    std::size_t period() const noexcept { return period_; }
    std::uint64_t pushes() const noexcept { return pushes_; }

    void clear() noexcept {
        head_ = size_ = 0;
        pushes_ = last_nan_ = 0;
    }

    // Its saved state (core/saved_state.h): the push counts, then the queue from
    // the oldest candidate. A queue a real window can hold is in the window,
    // strictly ordered by push and by value, free of NaN, and ends with the
    // last push unless that push was a NaN.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.integer(pushes_);
        fields.integer(last_nan_);
        fields.require(last_nan_ <= pushes_, "last NaN after the last push");
        fields.index(head_, period_);
        fields.count(size_, period_);
        fields.require(size_ <= pushes_, "more candidates than pushes");
        for (std::size_t k = 0; k < size_; ++k) {
            Entry& entry = slots_[slot(k)];
            fields.integer(entry.pushed);
            fields.number(entry.value);
            fields.require(entry.pushed < pushes_ && pushes_ - 1 - entry.pushed < period_,
                           "a candidate outside the window");
            fields.require(entry.value == entry.value, "a NaN candidate");
            fields.require(last_nan_ == 0 || entry.pushed != last_nan_ - 1,
                           "a candidate pushed as NaN");
            if (k > 0) {
                const Entry& before = slots_[slot(k - 1)];
                fields.require(before.pushed < entry.pushed && Order{}(before.value, entry.value),
                               "candidates out of order");
            }
        }
        fields.require(
            pushes_ == 0 || last_nan_ == pushes_ || (size_ > 0 && back().pushed == pushes_ - 1),
            "the last push is missing from the candidates");
    }

private:
    struct Entry {
        std::uint64_t pushed;  // the push count when it came
        double value;
    };
    struct Free {
        void operator()(Entry* p) const noexcept { std::free(p); }
    };

    MonotonicWindow(Entry* slots, std::size_t period) noexcept : slots_(slots), period_(period) {}

    // The slot `offset` places after the head.
    std::size_t slot(std::size_t offset) const noexcept {
        const std::size_t i = head_ + offset;
        return i < period_ ? i : i - period_;
    }
    const Entry& back() const noexcept { return slots_[slot(size_ - 1)]; }

    std::unique_ptr<Entry[], Free> slots_;
    std::size_t period_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::uint64_t pushes_ = 0;
    std::uint64_t last_nan_ = 0;  // pushes_ just after the last NaN came, 0 for none
};

// The highest high and the lowest low of the same bars, the pair every
// range-based indicator keeps.
struct HighLowWindows {
    static Expected<HighLowWindows> create(std::size_t period, std::size_t extra = 0) noexcept {
        auto highs = MonotonicWindow<std::greater<double>>::create(period, extra);
        if (!highs) return highs.error();
        auto lows = MonotonicWindow<std::less<double>>::create(period, extra);
        if (!lows) return lows.error();
        return HighLowWindows{std::move(*highs), std::move(*lows)};
    }

    void push(double high, double low) noexcept {
        highs.push(high);
        lows.push(low);
    }
    bool has_nan() const noexcept { return highs.has_nan() || lows.has_nan(); }
    std::uint64_t pushes() const noexcept { return highs.pushes(); }
    std::size_t period() const noexcept { return highs.period(); }

    void clear() noexcept {
        highs.clear();
        lows.clear();
    }

    // Both windows take every bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        highs.state(fields);
        lows.state(fields);
        fields.require(highs.pushes() == lows.pushes(), "the windows disagree on the bars seen");
    }

    MonotonicWindow<std::greater<double>> highs;
    MonotonicWindow<std::less<double>> lows;
};

}  // namespace tavrel::standard
