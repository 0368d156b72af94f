// Wilder's smoothed directional movement, upward and downward (TA-Lib's
// PLUS_DM and MINUS_DM): one class template, a side each.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/directional_movement.h"
#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is each class's description, below.
template <class Side>
class DirectionalMovement {
public:
    using Fields = HighLow;

    // The count of bars seen goes up to period + 1, which must fit a size.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() - 1;

    static Expected<DirectionalMovement> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        if (period > largest_period) return Error::capacity_overflow;
        return DirectionalMovement(period);
    }

    double next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (seen_ == 0 && any_nan(bar.high, bar.low)) return nan;
        const HighLow previous = previous_;
        previous_ = bar;
        if (seen_ == 0) {
            seen_ = 1;
            return nan;
        }
        const Movement movement =
            directional_movement(bar.high, bar.low, previous.high, previous.low);
        // The first bar set the previous one: seen_ - 1 movements came before.
        sum_.add({Side::of(movement)}, seen_ - 1);
        // The sum is given from its seed on: from the (period - 1)-th
        // movement, or the first for period 1, whose seed is empty.
        const bool ready = seen_ + 1 >= period_;
        if (seen_ <= period_) ++seen_;
        return ready ? sum_[0] : nan;
    }

    void reset() noexcept {
        seen_ = 0;
        previous_ = {};
        sum_.reset();
    }

    std::size_t period() const noexcept { return period_; }
    // period - 1, or 1 for period 1.
    std::size_t lookback() const noexcept { return period_ > 1 ? period_ - 1 : 1; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    // Its saved state (core/saved_state.h): the previous prices are reset's zeros
    // before the first bar, the sum before the second.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, period_ + 1);
        fields.number(previous_.high);
        fields.number(previous_.low);
        sum_.state(fields);
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        fields.require(seen_ > 0 || (zero(previous_.high) && zero(previous_.low)),
                       "a bar before the first");
        fields.require(seen_ > 1 || sum_.zero(), "a sum before the second bar");
        fields.require(!(sum_[0] < 0.0), "a negative directional sum");
    }

private:
    explicit DirectionalMovement(std::size_t period) noexcept : period_(period), sum_(period) {}

    std::size_t period_;
    std::size_t seen_ = 0;  // bars seen, counted up to period + 1
    HighLow previous_{};
    WilderSums<1> sum_;
};

using PlusDirectionalMovement = DirectionalMovement<Upward>;
using MinusDirectionalMovement = DirectionalMovement<Downward>;

}  // namespace tavrel::standard

namespace tavrel {

// What the two share: their parameter, warm-up, definition and state.
struct DirectionalMovementDescription : Takes<"high", "low"> {
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* definition =
        R"text(From the second bar on, with the previous bar's high and low:
    up, down = high - previous_high, previous_low - low
    plus_dm = up if up > 0 and up > down else 0.0
    minus_dm = down if down > 0 and down > up else 0.0
The class's movement is smoothed as a Wilder sum: the first period - 1
summed in order, then every bar
    sum = sum - sum * (1 / period) + movement
The result is the sum from its seed on: NaN for the first period - 1 bars
(lookback period - 1); for period 1, whose seed is empty, the bar's own
movement from the second bar on (lookback 1), as TA-Lib gives it. Bars with
a NaN high or low before the first bar are warm-up: NaN out, not counted.
After it a NaN high or low moves neither way (its comparisons are false);
an infinite movement makes the sum infinite, and NaN from the next bar on
(inf - inf) until reset. reset() forgets every bar; the period stays.)text";
    static constexpr const char* saved =
        R"text(bars counted (at most period + 1); previous high and low (+0.0 before the
first bar); the sum (+0.0 before the second bar))text";
};

template <>
struct Description<standard::PlusDirectionalMovement> : Named<"PlusDirectionalMovement", "period">,
                                                        DirectionalMovementDescription {
    static constexpr const char* summary =
        "Wilder's upward directional movement, TA-Lib's PLUS_DM: the smoothed sum of +DM.";
    static constexpr const char* talib = "PLUS_DM";
    static constexpr Request request{
        .name = "plus-dm",
        .text = "Wilder's smoothed upward directional movement, +DM (TA-Lib's PLUS_DM)",
        .pane = &panes::directional_movement,
    };
};

template <>
struct Description<standard::MinusDirectionalMovement>
    : Named<"MinusDirectionalMovement", "period">, DirectionalMovementDescription {
    static constexpr const char* summary =
        "Wilder's downward directional movement, TA-Lib's MINUS_DM: the smoothed sum of -DM.";
    static constexpr const char* talib = "MINUS_DM";
    static constexpr Request request{
        .name = "minus-dm",
        .text = "Wilder's smoothed downward directional movement, -DM (TA-Lib's MINUS_DM)",
        .pane = &panes::directional_movement,
    };
};

}  // namespace tavrel
