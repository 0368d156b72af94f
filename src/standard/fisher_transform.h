// Ehlers' Fisher transform (TA-Lib's FISHER): where the bar's midpoint stands
// in the range of recent midpoints, smoothed and stretched by the inverse
// hyperbolic tangent.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class FisherTransform {
public:
    using Fields = HighLow;

    static Expected<FisherTransform> create(std::size_t period) noexcept {
        auto window = HighLowWindows::create(period);
        if (!window) return window.error();
        return FisherTransform(std::move(*window));
    }

    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (window_.pushes() == 0 && any_nan(bar.high, bar.low)) return {nan, nan};
        const double midpoint = (bar.high + bar.low) / 2.0;
        // The midpoint goes in as both high and low, so the highs' queue yields the greatest
        // midpoint and the lows' queue the least of the same values.
        window_.push(midpoint, midpoint);
        if (window_.pushes() < window_.period()) return {nan, nan};
        // Stays NaN when a NaN is in the window. It then passes into value_ and fisher_, which
        // feed on themselves, so only reset() brings numbers back.
        double place = nan;
        if (!window_.has_nan()) {
            const double highest = window_.highs.extreme();
            const double lowest = window_.lows.extreme();
            const double range = highest - lowest;
            // A range within the rounding of the prices is none, as TA-Lib's.
            const double least = 1e-14 * (std::fabs(highest) + std::fabs(lowest));
            // The comparison is strict, so midpoints that are all 0 give 0 > 0, which is false,
            // and the neutral 0.5 instead of 0 / 0.
            place = range > least ? (midpoint - lowest) / range : 0.5;
        }
        // With period 3 and midpoints 10, 11, 12 the place is 1, the value 0.66 * 0.5 = 0.33 and
        // the fisher 0.5 * log(1.33 / 0.67), about 0.343. A next midpoint of 13 gives a value of
        // 0.33 + 0.67 * 0.33 = 0.5511 and a fisher of about 0.791.
        value_ = 0.66 * (place - 0.5) + 0.67 * value_;
        // While the place stays at 1 the recursion tends to 0.33 / (1 - 0.67) = 1, where the
        // logarithm below would divide by zero. The clamped value is stored and so enters the next
        // step. A NaN fails both tests and passes through.
        if (value_ > 0.99) value_ = 0.999;
        if (value_ < -0.99) value_ = -0.999;
        // Must be read before fisher_ is replaced, or the trigger would equal the new result. On
        // the first result it is the starting 0.0.
        const double trigger = fisher_;
        fisher_ = 0.5 * std::log((1.0 + value_) / (1.0 - value_)) + 0.5 * fisher_;
        return {fisher_, trigger};
    }

    // Both running values go back to 0.0 with the window. Left as they were, they would weigh on
    // the first results of the new series.
    void reset() noexcept {
        window_.clear();
        value_ = 0.0;
        fisher_ = 0.0;
    }

    std::size_t period() const noexcept { return window_.period(); }
    std::size_t lookback() const noexcept { return window_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // The checks come after the fields have been visited, so they see whatever values the visit
    // leaves in the members. They are written as negations so that a NaN, which next can store, is
    // accepted.
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        fields.number(value_);
        fields.number(fisher_);
        // What the clamp lets the recursion reach (a NaN stays one): fisher is at most
        // 0.5 * log(1999) / (1 - 0.5) in magnitude.
        fields.require(!(std::fabs(value_) > 0.999), "a smoothed place beyond 0.999");
        fields.require(!(std::fabs(fisher_) > largest_fisher),
                       "a fisher beyond what the clamp reaches");
    }

private:
    explicit FisherTransform(HighLowWindows window) noexcept : window_(std::move(window)) {}

    // The clamp allows at most 0.5 * log(1.999 / 0.001), about 3.8002, to be added in a step.
    // Halving the old fisher each time, the sum stays below 3.8002 / 0.5 = 7.6004, and the bound
    // sits just above that to leave room for rounding.
    static constexpr double largest_fisher = 7.6005;

    HighLowWindows window_;  // the last period midpoints, as both highs and lows
    double value_ = 0.0;     // the smoothed place in the range, -0.999 to 0.999
    // The last result, which is both the next bar's trigger and half of its carry-over.
    double fisher_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::FisherTransform>
    : tavrel::Named<"FisherTransform", "period">,
      tavrel::Takes<"high", "low">,
      tavrel::Gives<"fisher", "trigger"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{10}};
    static constexpr const char* summary =
        "Ehlers' Fisher transform, TA-Lib's FISHER: (fisher, trigger), the midpoint's "
        "smoothed place in its recent range, stretched; trigger is the previous fisher.";
    static constexpr const char* definition =
        R"text(Equivalent to, from the first bar whose high and low are numbers, with
value and fisher 0.0 before the first result:
    midpoint        = (high + low) / 2.0
    highest, lowest = max, min of the last period midpoints
    range   = highest - lowest
    place   = (midpoint - lowest) / range
                  if range > 1e-14 * (|highest| + |lowest|)
              else 0.5 (a range within the prices' rounding is none, as
                  TA-Lib's: its bound lies between 1.9984e-14 and 2.0206e-14
                  for midpoints near 1)
    value   = 0.66 * (place - 0.5) + 0.67 * value
    value   = 0.999 if value > 0.99, -0.999 if value < -0.99 (and so kept)
    trigger = fisher
    fisher  = 0.5 * log((1.0 + value) / (1.0 - value)) + 0.5 * fisher
These are Ehlers' constants and clamp, TA-Lib's; TA-Lib rounds the value's
step otherwise by an ulp or so, which stays within 1e-13 of its results
(and the trigger of the first result is 0.0, as TA-Lib's). Both results
are NaN for the first period - 1 bars (the lookback, TA-Lib's with no
unstable period). The starting 0.0s weigh below 1e-10 after about 63
results (the value's weight falls by 0.67 a bar), more where the value
sits near the clamp, where the logarithm's slope reaches 500. A NaN high
or low after the first bar of numbers makes the value, and so both
results, NaN from then on (an infinity: NaN too). Bars with a NaN before
the first bar of numbers are warm-up. reset() forgets every bar; the
period stays.)text";
    static constexpr const char* talib = "FISHER";
    static constexpr Request request{
        .name = "fisher",
        .text = "Ehlers' Fisher transform of the midpoint and its trigger (TA-Lib's FISHER)",
        .pane = &panes::fisher,
    };
    // The order is that of the calls in state(): the window first, then value_, then fisher_.
    static constexpr const char* saved =
        R"text(the midpoints' queue of highest values and of lowest values; the smoothed
value; the last fisher (+0.0 before the first result))text";
};
