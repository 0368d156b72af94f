// Relative strength index over a window of price changes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "core/description.h"
#include "core/ring.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class RelativeStrengthIndex {
public:
    static Expected<RelativeStrengthIndex> create(std::size_t period) noexcept {
        auto changes = Ring::allocate(period, 0.0);
        if (!changes) return changes.error();
        return RelativeStrengthIndex(std::move(*changes));
    }

    double next(double x) noexcept {
        const double change = x - previous_;
        previous_ = x;
        changes_.push(change);

        // A change that is not a gain (NaN included) is a loss. Each slot is
        // split by a bit mask into a gain part and a loss part, one of them
        // +0.0, and both sums take one add: no branch on the data. Adding +0.0
        // leaves a sum unchanged, since neither sum can be -0.0.
        double gains = 0.0;
        double losses = 0.0;
        for (const double t : changes_) {
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
            const std::uint64_t gain_mask = -static_cast<std::uint64_t>(t > 0);
            gains = gains + std::bit_cast<double>(bits & gain_mask);
            losses = losses - std::bit_cast<double>(bits & ~gain_mask);
        }
        const double n = static_cast<double>(changes_.count());
        const double average_loss = losses / n;
        const double average_gain = gains / n;
        const double rs = average_gain / average_loss;
        return 100.0 - 100.0 / (rs + 1.0);
    }

    void reset() noexcept {
        changes_.clear(0.0);
        previous_ = 0.0;
    }

    std::size_t period() const noexcept { return changes_.length(); }

    // The inputs before its window holds period changes after the first,
    // which is against the starting 0.0.
    std::size_t lookback() const noexcept { return period(); }
    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(changes_);
        fields.number(previous_);
    }

private:
    explicit RelativeStrengthIndex(Ring changes) noexcept : changes_(std::move(changes)) {}

    Ring changes_;
    double previous_ = 0.0;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::RelativeStrengthIndex>
    : tavrel::Named<"RelativeStrengthIndex", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Relative strength index, 0 to 100, from plain means of the gains and "
        "losses over a window of period changes (not Wilder's smoothing).";
    static constexpr const char* definition = R"text(Equivalent to:
    changes.append(x - previous); previous = x      # previous starts at 0.0
    rs = mean(gains in changes) / mean(losses in changes)
    return 100 - 100 / (rs + 1)
Both sums are recomputed over the whole window on every call, in storage
order, so a NaN or infinity is forgotten once its slot is overwritten.)text";
    static constexpr Request request{
        .name = "rsi-mean",
        .text =
            "relative strength index, 0 to 100, from plain means of the last "
            "period's gains and losses (not Wilder's smoothing)",
        .pane = &panes::relative_strength,
    };
    static constexpr const char* saved = "window of changes; previous price";
};
