// The fixed ring of doubles shared by every windowed indicator.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/error.h"
#include "core/inline.h"

namespace tavrel {

// `length` slots allocated once and never resized, a write position that
// steps round them, and a count of the values written, which stops at the
// length. A ring of no slots is refused: it is the period-0 error of every
// windowed indicator.
class Ring {
public:
    // While one lives, allocate() hands out at most `slots` slots in all on
    // this thread. A snapshot pays for its windows with its own bytes (one
    // number per slot), so restoring one allows only as many slots as it has
    // numbers: a forged period is refused before anything is allocated.
    class Allowance {
    public:
        explicit Allowance(std::size_t slots) noexcept : previous_(left_) { left_ = slots; }
        ~Allowance() { left_ = previous_; }
        Allowance(const Allowance&) = delete;
        Allowance& operator=(const Allowance&) = delete;

        // Whether an allocation was refused for want of slots.
        static bool exceeded() noexcept { return left_ == exhausted; }

        static bool take(std::size_t slots) noexcept {
            if (left_ == unlimited) return true;
            if (left_ == exhausted || slots > left_) {
                left_ = exhausted;
                return false;
            }
            left_ -= slots;
            return true;
        }

    private:
        static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
        static constexpr std::size_t exhausted = unlimited - 1;
        static inline thread_local std::size_t left_ = unlimited;
        std::size_t previous_;
    };

    // Largest length whose size in bytes stays within the largest signed size
    // value rounded down to a multiple of 8. Dividing instead of multiplying
    // keeps the test exact for lengths whose byte count would wrap.
    static constexpr std::size_t max_length =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double);

    static Expected<Ring> allocate(std::size_t length, double fill) noexcept {
        if (length == 0) return Error::zero_period;
        if (length > max_length) return Error::capacity_overflow;
        if (!Allowance::take(length)) return Error::out_of_memory;
        // Zero-filled rings come from calloc, which can hand out untouched
        // zero pages; any other fill value has to be written slot by slot.
        const bool positive_zero = fill == 0.0 && !std::signbit(fill);
        double* slots = positive_zero ? static_cast<double*>(std::calloc(length, sizeof(double)))
                                      : static_cast<double*>(std::malloc(length * sizeof(double)));
        if (slots == nullptr) return Error::out_of_memory;
        Ring ring(slots, length);
        if (!positive_zero) ring.fill(fill);
        return ring;
    }

    std::size_t length() const noexcept { return length_; }
    // The slot the next value goes to.
    std::size_t position() const noexcept { return position_; }
    // Values written since allocation or the last clear, up to the length.
    std::size_t count() const noexcept { return count_; }
    bool full() const noexcept { return count_ == length_; }

    // Writes `x` at the position, steps the position and the count, and
    // returns the value `x` replaced.
    double push(double x) noexcept {
        const std::size_t slot = position_;
        position_ = slot + 1 < length_ ? slot + 1 : 0;
        if (count_ < length_) ++count_;
        const double replaced = slots_[slot];
        slots_[slot] = x;
        return replaced;
    }

    // The last `length` values of a run being pushed by push_each, read from
    // the run itself: what the ring would hold, with the ring's position.
    class RunValues {
    public:
        RunValues(const double* newest, std::size_t length, std::size_t position) noexcept
            : newest_(newest), length_(length), position_(position) {}
        std::size_t length() const noexcept { return length_; }
        std::size_t count() const noexcept { return length_; }
        std::size_t position() const noexcept { return position_; }
        double newest(std::size_t ago) const noexcept {
            return newest_[-static_cast<std::ptrdiff_t>(ago)];
        }
        template <class Visit>
        void for_each_oldest_first(Visit&& visit) const noexcept {
            for (std::size_t ago = length_; ago-- > 0;) visit(newest(ago));
        }

    private:
        const double* newest_;
        std::size_t length_;
        std::size_t position_;
    };

    // Pushes x[0, n) as n calls of push() would, calling
    // step(i, replaced, values) after each with the value it replaced and the
    // values held, the ring or RunValues; or step(i, replaced), for a step
    // that reads no other value. Once the value replaced is one of x's own,
    // the ring's slots are not written: it is read from x rather than stored
    // and loaded back, which costs more than the rest of a simple core's
    // step, and the slots take the last values at the end. So step reads the
    // values through `values` only, and x must not be written during the call.
    template <class Step>
    TAVREL_ALWAYS_INLINE void push_each(const double* x, std::size_t n, Step&& step) noexcept {
        constexpr bool reads_values =
            std::is_invocable_v<Step&, std::size_t, double, const RunValues&>;
        const std::size_t first = std::min(n, length_);
        for (std::size_t i = 0; i < first; ++i) {
            const double replaced = push(x[i]);
            if constexpr (reads_values) {
                step(i, replaced, std::as_const(*this));
            } else {
                step(i, replaced);
            }
        }
        if (n == first) return;
        if constexpr (reads_values) {
            for (std::size_t i = first; i < n; ++i) {
                position_ = position_ + 1 < length_ ? position_ + 1 : 0;
                step(i, x[i - length_], RunValues(x + i, length_, position_));
            }
        } else {
            // Without the position to step, the loop is free to run several
            // inputs at once.
            for (std::size_t i = first; i < n; ++i) step(i, x[i - length_]);
            const std::size_t moved = (n - first) % length_;
            position_ += moved < length_ - position_ ? moved : moved - length_;
        }
        // The ring is full: the slots from the position on take the last
        // length values, oldest first.
        const double* last = x + (n - length_);
        const std::size_t to_end = length_ - position_;
        std::copy_n(last, to_end, slots_.get() + position_);
        std::copy_n(last + to_end, position_, slots_.get());
    }

    // The value pushed `ago` pushes before the newest (ago < count()).
    double newest(std::size_t ago) const noexcept {
        const std::size_t back = ago + 1;
        return slots_[position_ >= back ? position_ - back : position_ + length_ - back];
    }

    double operator[](std::size_t i) const noexcept { return slots_[i]; }
    const double* begin() const noexcept { return slots_.get(); }
    const double* end() const noexcept { return slots_.get() + length_; }

    // Calls visit(slot) for each slot holding a value, from the oldest value
    // to the newest: the order sums over the window are taken in, so that
    // rings stepping together can be read side by side.
    template <class Visit>
    void for_each_slot_oldest_first(Visit&& visit) const noexcept {
        // Until the ring is full its values fill the slots from 0 on.
        const std::size_t oldest = full() ? position_ : 0;
        for (std::size_t i = oldest; i < count_; ++i) visit(i);
        for (std::size_t i = 0; i < oldest; ++i) visit(i);
    }
    // Calls visit(value) for each value, from the oldest to the newest.
    template <class Visit>
    void for_each_oldest_first(Visit&& visit) const noexcept {
        for_each_slot_oldest_first([&](std::size_t i) { visit(slots_[i]); });
    }

    // Every slot set to `value`; position and count carry on.
    void fill(double value) noexcept { std::fill_n(slots_.get(), length_, value); }
    // Back to the state of a new ring filled with `value`.
    void clear(double value) noexcept {
        fill(value);
        position_ = 0;
        count_ = 0;
    }

    // Its saved state (saved_state.h): the length, which a restored ring must
    // already have, the position and count, and every slot. Until the ring
    // is full the position is the count: both step together from 0.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.length(length_, length_);
        fields.index(position_, length_);
        fields.count(count_, length_);
        fields.require(count_ == length_ || position_ == count_,
                       "window position disagrees with its count");
        fields.numbers(slots_.get(), length_);
    }

private:
    struct Free {
        void operator()(double* p) const noexcept { std::free(p); }
    };

    Ring(double* slots, std::size_t length) noexcept : slots_(slots), length_(length) {}

    std::unique_ptr<double[], Free> slots_;
    std::size_t length_;
    std::size_t position_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tavrel
