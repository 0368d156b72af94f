// Wilder's average directional index and directional indicators (TA-Lib's
// ADX, PLUS_DI and MINUS_DI).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/directional_movement.h"
#include "blocks/leading_nan.h"
#include "blocks/wilder_average.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class AverageDirectionalIndex {
public:
    using Fields = HighLowClose;

    // Period 0 is refused here, before the constructor hands the period to both smoothing members;
    // lookback()'s 2 * period - 1 would also wrap round for it.
    static Expected<AverageDirectionalIndex> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        return AverageDirectionalIndex(period);
    }

    // Runs in two stages. Every counted bar goes into the directional sums; once those are warm,
    // each bar's dx also goes into the adx average. With period 14, bars 1 to 14 give three NaNs,
    // bar 15 the first indicators, and bar 28, with the 14th dx, the first adx.
    std::array<double, 3> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The skipping ends with the first counted bar, since seen_ does not return to 0 until
        // reset().
        if (seen_ == 0 && any_nan(bar.high, bar.low, bar.close)) {
            return {nan, nan, nan};
        }
        // add() gets the number of bars before this one, so the count must be raised after the
        // call; the first bar passes 0, having no previous bar to compare with.
        indicators_.add(bar, seen_);
        // The count stops at the period, so it cannot overflow however long the stream is, and
        // from then on each bar falls through to the second stage.
        if (seen_ < period_) {
            ++seen_;
            return {nan, nan, nan};
        }
        const std::array<double, 2> di = indicators_.indicators();
        // As with the bars, the count passed is that of the dx values before this one, which is
        // why dx_seen_ is raised on the line after.
        const bool ready = adx_.add(directional_index(di), dx_seen_);
        if (dx_seen_ < period_) ++dx_seen_;
        // The two indicators are given while the adx is still warming up; just the first element
        // is NaN.
        if (!ready) return {nan, di[0], di[1]};
        return {adx_.value(), di[0], di[1]};
    }

    // Counts and sums must be cleared together, since the counts tell the smoothing members which
    // bar of the warm-up they are on.
    void reset() noexcept {
        seen_ = dx_seen_ = 0;
        indicators_.reset();
        adx_.reset();
    }

    // Whether the adx has its value: the last next() gave one.
    bool ready() const noexcept { return dx_seen_ == period_; }
    std::size_t period() const noexcept { return period_; }
    // 2 * period - 1, or the largest size where that would not fit.
    std::size_t lookback() const noexcept {
        constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
        // Comparing with half the largest size finds the overflow before the multiplication could
        // wrap. For period 14 the result is 27.
        return period_ > largest / 2 ? largest : 2 * period_ - 1;
    }

    auto parameters() const noexcept { return std::tuple{period_}; }
    // Its saved state (core/saved_state.h): the numbers are reset's zeros until the
    // bars that set them, and dx is averaged only once the sums are warm.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // Both counts are saved with the period as their upper bound, the value next() stops them
        // at.
        fields.count(seen_, period_);
        fields.count(dx_seen_, period_);
        // With period 1 the count stops at 1 and the sums go on: dx shows they began.
        indicators_.state(fields, seen_ > 0, seen_ > 1 || dx_seen_ > 0);
        adx_.state(fields);
        // next() reaches the dx stage only after seen_ has come to the period, so a dx count
        // beside a smaller bar count cannot come from a real stream.
        fields.require(dx_seen_ == 0 || seen_ == period_, "dx before the sums are warm");
        // Compares bits, so the value must be exactly +0.0 while no dx has been added; -0.0 and
        // NaN do not pass.
        fields.require(dx_seen_ > 0 || std::bit_cast<std::uint64_t>(adx_.value()) == 0,
                       "an average before the first dx");
    }

private:
    explicit AverageDirectionalIndex(std::size_t period) noexcept
        : period_(period), indicators_(period), adx_(period) {}

    std::size_t period_;
    std::size_t seen_ = 0;     // bars seen, counted up to period
    std::size_t dx_seen_ = 0;  // dx values seen, counted up to period
    DirectionalIndicators indicators_;
    // Holds the sum of dx while warming up, so value() is the adx only once ready() is true.
    BasicWilderAverage<Stepped> adx_;  // of dx
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::AverageDirectionalIndex>
    : tavrel::Named<"AverageDirectionalIndex", "period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"adx", "plus_di", "minus_di"> {
    static constexpr const char* summary =
        "Wilder's directional movement, TA-Lib's ADX, PLUS_DI and MINUS_DI: "
        "(adx, plus_di, minus_di), 0 to 100.";
    static constexpr const char* definition =
        R"text(From the second bar on, with the previous bar's high, low and close:
    up, down = high - previous_high, previous_low - low
    plus_dm = up if up > 0 and up > down else 0.0
    minus_dm = down if down > 0 and down > up else 0.0
    range = the true range
Each of the three is smoothed as a Wilder sum: the first period - 1 summed
in order, then every bar
    sum = sum - sum * (1 / period) + value
and from the (period + 1)-th bar on
    plus_di = 100 * (plus_sum / range_sum)      (0.0 if range_sum == 0)
    minus_di = 100 * (minus_sum / range_sum)
    dx = 100 * (|plus_di - minus_di| / (plus_di + minus_di))   (0.0 if the sum is 0)
The adx is Wilder's average of dx: the first period summed in order and
divided by period, then adx = adx + (dx - adx) * (1 / period).
plus_di and minus_di are NaN for the first period bars, as TA-Lib's
PLUS_DI and MINUS_DI; adx until it has its first value: lookback (the
adx's) 2 * period - 1, the largest size if that does not fit. Bars with a
NaN price before the first bar are warm-up: NaN out, not counted. After it
a NaN input stays in the sums until reset.)text";
    static constexpr const char* talib = "ADX, PLUS_DI, MINUS_DI";
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr Request request{
        .name = "adx",
        .text =
            "average directional index with +DI and -DI, 0 to 100 (TA-Lib's ADX, "
            "PLUS_DI, MINUS_DI)",
        .pane = &panes::directional,
    };
    static constexpr const char* saved =
        R"text(bars counted (at most the period); dx values counted (at most the period,
none before the bars reach it); previous high, low and close; the +DM, -DM
and true-range sums; the ADX (the sum of dx while warming up). The previous
prices are +0.0 before the first bar, the sums before the second (or the
first dx for period 1), the ADX before the first dx)text";
};
