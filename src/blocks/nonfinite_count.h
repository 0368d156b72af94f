// How many of a window's values are not finite: what the standard family's
// running sums keep, since no non-finite value is ever added to one
// (summed_window.h, trailing_mean.h, money_flow_index.h).
#pragma once

#include <array>
#include <cstddef>

namespace tavrel::standard {

// The counts of `kinds` kinds of non-finite value in a window, kept as values
// enter and leave it. A value's kind is its index; a finite value's is
// `kinds`, counted nowhere.
template <std::size_t kinds>
class NonfiniteCount {
public:
    static constexpr std::size_t finite_kind = kinds;

    // A value of kind `entering` replaced one of kind `leaving` (an unwritten
    // slot holds a finite value); returns whether the window just became all
    // finite again, when sums skipped while it was not must be taken afresh.
    bool replace(std::size_t entering, std::size_t leaving) noexcept {
        // The common case, finite for finite, changes no count.
        if (entering == finite_kind && leaving == finite_kind) return false;
        const bool was_finite = finite();
        if (entering < kinds) ++counts_[entering];
        if (leaving < kinds) --counts_[leaving];
        return finite() && !was_finite;
    }

    bool finite() const noexcept {
        std::size_t total = 0;
        for (const std::size_t count : counts_) total += count;
        return total == 0;
    }
    std::size_t operator[](std::size_t kind) const noexcept { return counts_[kind]; }
    const std::array<std::size_t, kinds>& counts() const noexcept { return counts_; }

    void clear() noexcept { counts_ = {}; }

    // Its saved state (core/saved_state.h): each count, at most `limit` (the
    // window's length). The core checks them against its window.
    template <class Fields>
    void state(Fields& fields, std::size_t limit) noexcept {
        for (std::size_t& count : counts_) fields.count(count, limit);
    }

private:
    std::array<std::size_t, kinds> counts_{};
};

}  // namespace tavrel::standard
