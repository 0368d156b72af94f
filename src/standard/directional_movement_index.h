// Wilder's directional movement index (TA-Lib's DX).
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/directional_movement.h"
#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class DirectionalMovementIndex {
public:
    using Fields = HighLowClose;

    // The count of bars seen goes up to period + 1, which must fit a size.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() - 1;

    // The upper limit matters to next(), which sets the count to period + 1. With the largest size
    // that would wrap to 0, and the following bar would be taken for a first one.
    static Expected<DirectionalMovementIndex> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        if (period > largest_period) return Error::capacity_overflow;
        return DirectionalMovementIndex(period);
    }

    double next(const Fields& bar) noexcept {
        // A first bar needs all three prices, since the next bar is measured against them. Once a
        // bar has been counted, a NaN price is passed on to the indicators.
        if (seen_ == 0 && any_nan(bar.high, bar.low, bar.close)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        // Gives the number of bars before this one, so it must come before the count is raised: 0
        // marks a first bar, which has no previous one to move from. The bars that return NaN
        // below are added too, as the sums are built from them.
        indicators_.add(bar, seen_);
        // For a period of 14, bars 1 to 14 return here and leave the count at 14. The 15th finds
        // it there and gives the first result.
        if (seen_ < period_) {
            ++seen_;
            return std::numeric_limits<double>::quiet_NaN();
        }
        // An assignment and not an increment, so the count stays put however many bars follow.
        seen_ = period_ + 1;
        // Works from the sums as they now stand and smooths nothing further. With +DI at 30 and
        // -DI at 10 the index is 100 * (20 / 40) = 50.
        return directional_index(indicators_.indicators());
    }

    // Count and indicators go back together, since the count tells the indicators whether a
    // previous bar exists.
    void reset() noexcept {
        seen_ = 0;
        indicators_.reset();
    }

    std::size_t period() const noexcept { return period_; }
    // The whole period and not one less, because the first bar gives no movement: it takes period
    // + 1 bars to have period movements.
    std::size_t lookback() const noexcept { return period_; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    // Its saved state (core/saved_state.h): the count passes the period with the
    // first dx, so that a period of 1 still tells a first bar from later ones.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, period_ + 1);
        // The two flags say whether a previous bar is held and whether the sums have taken a
        // movement. They turn true with the first and the second bar, and before that the fields
        // they cover are +0.0.
        indicators_.state(fields, seen_ > 0, seen_ > 1);
    }

private:
    explicit DirectionalMovementIndex(std::size_t period) noexcept
        : period_(period), indicators_(period) {}

    std::size_t period_;
    std::size_t seen_ = 0;  // bars seen, counted up to period + 1
    DirectionalIndicators indicators_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::DirectionalMovementIndex>
    : tavrel::Named<"DirectionalMovementIndex", "period">, tavrel::Takes<"high", "low", "close"> {
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Wilder's directional movement index, TA-Lib's DX: how far +DI and -DI "
        "part, 0 to 100.";
    static constexpr const char* definition =
        R"text(Equivalent to, with plus_di and minus_di the last two results of
AverageDirectionalIndex(period) fed the same bars (Wilder's sums of +DM,
-DM and the true range, from the second bar on):
    dx = 100 * (|plus_di - minus_di| / (plus_di + minus_di))   (0.0 if the sum is 0)
NaN for the first period bars (lookback period; TA-Lib takes periods from
2, and period 1 gives each bar's own movements over its own true range).
Bars with a NaN price before the first bar are warm-up: NaN out, not
counted. After it a NaN high or low moves neither way but makes the true
range NaN, a NaN close drops the next bar's gap from its true range, and a
NaN or infinity in a sum stays there until reset. reset() forgets every
bar; the period stays.)text";
    static constexpr const char* talib = "DX";
    static constexpr Request request{
        .name = "dx",
        .text = "directional movement index, 0 to 100 (TA-Lib's DX)",
        .pane = &panes::directional,
    };
    static constexpr const char* saved =
        R"text(bars counted (at most period + 1); previous high, low and close (+0.0
before the first bar); the +DM, -DM and true-range sums (+0.0 before the
second bar))text";
};
