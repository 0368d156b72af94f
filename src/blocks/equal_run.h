// How many of a window's last values equal its newest: a window whose values
// are all equal has no spread, which its running sums need not say exactly.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "blocks/summed_window.h"

namespace tavrel::standard {

struct EqualRun {
    std::size_t run = 0;  // 0 only before the first value
    double last = std::numeric_limits<double>::quiet_NaN();

    void follow(double value) noexcept {
        run = value == last ? run + 1 : 1;
        last = value;
    }
    // Whether the last `length` values are all equal.
    bool level(std::size_t length) const noexcept { return run >= length; }

    // Its saved state (core/saved_state.h): the run ends with the window's newest value.
    template <class Fields>
    void state(Fields& fields, const SummedWindow& window) noexcept {
        fields.count(run, std::numeric_limits<std::size_t>::max());
        fields.number(last);
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        const std::size_t held = window.count();
        if (held == 0) {
            fields.require(run == 0 && bits(last) == bits(std::numeric_limits<double>::quiet_NaN()),
                           "a value before the first");
            return;
        }
        fields.require(run >= 1 && (window.full() || run <= held),
                       "run of equal values out of range");
        fields.require(bits(last) == bits(window.newest(0)), "last value is not the newest");
        fields.require(last == last || run == 1, "a NaN repeated in the run");
        for (std::size_t ago = 1; ago < std::min(run, held); ++ago) {
            fields.require(window.newest(ago) == last, "run of equal values disagrees");
        }
    }
};

}  // namespace tavrel::standard
