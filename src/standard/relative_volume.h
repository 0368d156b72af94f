// Relative volume (TA-Lib's RVOL): the bar's volume over the mean volume of
// the bars before it.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/rolling_sum.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class RelativeVolume {
public:
    using Fields = Volume;

    // An error for the period comes from RollingSum::create and is passed on as it is; nothing
    // here checks the period a second time.
    static Expected<RelativeVolume> create(std::size_t period) noexcept {
        auto sum = RollingSum::create(period);
        if (!sum) return sum.error();
        return RelativeVolume(std::move(*sum));
    }

    // Divides before it updates, so that mean_ still covers just the bars before this one. With
    // period 2 and volumes 10, 30 and 40, the first two calls divide by NaN and give NaN, the
    // second leaves mean_ at 20, and the third gives 40 / 20 = 2.0 and then moves mean_ to 35.
    double next(const Fields& bar) noexcept {
        const double relative = bar.volume / mean_;
        const double sum = sum_.next(bar.volume);
        // While the window fills, mean_ keeps its NaN, and that NaN alone makes the warm-up
        // results NaN; there is no separate test for it in the division.
        if (sum_.full()) mean_ = sum / length_;
        return relative;
    }

    // The mean must go back to NaN together with the sum: an old mean would give numbers during
    // the new warm-up and break the rule that state() requires.
    void reset() noexcept {
        sum_.reset();
        mean_ = std::numeric_limits<double>::quiet_NaN();
    }

    std::size_t period() const noexcept { return sum_.period(); }
    // The whole period, not period - 1, because a bar is not part of the mean it is measured
    // against: period 20 gives its first number on bar 21.
    std::size_t lookback() const noexcept { return sum_.period(); }

    auto parameters() const noexcept { return sum_.parameters(); }
    template <class Saved>
    void state(Saved& fields) noexcept {
        sum_.state(fields);
        fields.number(mean_);
        // Compared by bits, since a NaN is unequal even to itself and == would turn down every
        // window still filling. Just the one quiet NaN pattern passes, not other NaNs.
        fields.require(sum_.full() || std::bit_cast<std::uint64_t>(mean_) ==
                                          std::bit_cast<std::uint64_t>(
                                              std::numeric_limits<double>::quiet_NaN()),
                       "a mean before the window is full");
    }

private:
    // The period is read from the member sum_, as the parameter has been moved from by then. This
    // relies on sum_ being declared before length_, because members are initialised in the order
    // of their declaration.
    explicit RelativeVolume(RollingSum sum) noexcept
        : sum_(std::move(sum)), length_(static_cast<double>(sum_.period())) {}

    RollingSum sum_;  // of the last period volumes
    double length_;   // the divisor: the period, converted once
    // The mean of the last period volumes, the quiet NaN until there are period.
    double mean_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::RelativeVolume>
    : tavrel::Named<"RelativeVolume", "period">, tavrel::Takes<"volume"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* summary =
        "Relative volume, TA-Lib's RVOL: the bar's volume over the mean volume of the "
        "period bars before it.";
    static constexpr const char* definition =
        R"text(Equivalent to, from bar period + 1 on:
    mean = sum / period      # sum: the last period volumes before this bar
    result = volume / mean
NaN for the first period bars (lookback period): the bar's own volume is
not in the mean. The sum is RollingSum's, (sum - old) + volume, rebuilt
from the window (0.0 + oldest + ... + newest) every period bars, so it
never drifts; TA-Lib's is the same running sum without the rebuilds, so
the two agree bit for bit while the volumes are whole numbers and to the
rounding of one pass over the window otherwise. No volume before gives
volume / 0.0: infinity, or NaN for a bar of no volume, as in TA-Lib.
Volumes of NaN before the first number are warm-up; after that a NaN or
infinite volume gives NaN or what the arithmetic gives for its own bar,
and for the period bars after it in the mean (TA-Lib's running sum keeps
a NaN for ever). reset() forgets every volume; the period stays.)text";
    static constexpr const char* talib = "RVOL";
    static constexpr Request request{
        .name = "rvol",
        .text =
            "relative volume: volume over the mean of the period volumes before (TA-Lib's RVOL)",
        .pane = &panes::relative_volume,
    };
    static constexpr const char* saved =
        R"text(the sum's fields, as RollingSum saves them; the mean of the last period
volumes (the quiet NaN until the window is full))text";
};
