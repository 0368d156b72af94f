// Relative strength index over a window of price changes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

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

        double gains = 0.0;
        double losses = 0.0;
        for (const double t : changes_) add(t, gains, losses);
        return index(gains, losses, static_cast<double>(changes_.count()));
    }

    // next() over inputs[0, count), the results to results[0, count). The
    // window sums of consecutive inputs are independent chains of additions,
    // so `lanes` of them run side by side, each lane adding its own window in
    // storage order, as next() adds it.
    void next_span(const double* inputs, double* results, std::size_t count) noexcept {
        constexpr std::size_t lanes = 4;
        const std::size_t length = changes_.length();
        std::size_t i = 0;
        // Shorter windows would see one slot written twice in a group.
        for (; length >= lanes && i + lanes <= count; i += lanes) {
            // Each lane's push: the slot it wrote, what was there, what it wrote.
            struct Write {
                std::size_t lane, slot;
                double stale, fresh;
            };
            std::array<Write, lanes> writes;
            std::array<double, lanes> counted;
            for (std::size_t j = 0; j < lanes; ++j) {
                const double change = inputs[i + j] - previous_;
                previous_ = inputs[i + j];
                const std::size_t slot = changes_.position();
                writes[j] = {j, slot, changes_.push(change), change};
                counted[j] = static_cast<double>(changes_.count());
            }
            // The window now holds the last lane's changes; lane j still sees
            // the stale value in the slots that the lanes after it wrote.
            std::sort(writes.begin() + 1, writes.end(),
                      [](const Write& a, const Write& b) { return a.slot < b.slot; });
            std::array<double, lanes> gains{}, losses{};
            std::size_t s = 0;
            const auto add_to_all = [&](std::size_t end) {
                for (; s < end; ++s) {
                    const double t = changes_[s];
                    const auto [gain, loss] = split(t);
                    for (std::size_t j = 0; j < lanes; ++j) {
                        gains[j] = gains[j] + gain;
                        losses[j] = losses[j] - loss;
                    }
                }
            };
            for (auto write = writes.begin() + 1; write != writes.end(); ++write) {
                add_to_all(write->slot);
                for (std::size_t j = 0; j < lanes; ++j) {
                    add(j < write->lane ? write->stale : write->fresh, gains[j], losses[j]);
                }
                s = write->slot + 1;
            }
            add_to_all(length);
            for (std::size_t j = 0; j < lanes; ++j) {
                results[i + j] = index(gains[j], losses[j], counted[j]);
            }
        }
        for (; i < count; ++i) results[i] = next(inputs[i]);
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

    // A change that is not a gain (NaN included) is a loss. Each slot is
    // split by a bit mask into a gain part and a loss part, one of them
    // +0.0, and both sums take one add: no branch on the data. Adding +0.0
    // leaves a sum unchanged, since neither sum can be -0.0.
    static std::pair<double, double> split(double t) noexcept {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
        const std::uint64_t gain_mask = -static_cast<std::uint64_t>(t > 0);
        return {std::bit_cast<double>(bits & gain_mask), std::bit_cast<double>(bits & ~gain_mask)};
    }
    static void add(double t, double& gains, double& losses) noexcept {
        const auto [gain, loss] = split(t);
        gains = gains + gain;
        losses = losses - loss;
    }

    static double index(double gains, double losses, double n) noexcept {
        const double average_loss = losses / n;
        const double average_gain = gains / n;
        const double rs = average_gain / average_loss;
        return 100.0 - 100.0 / (rs + 1.0);
    }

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
        .defaults = {14},
    };
    static constexpr const char* saved = "window of changes; previous price";
};
