// Arms' ease of movement (TA-Lib's EMV).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/moving_average.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class EaseOfMovement {
public:
    using Fields = HighLowVolume;

    // The divisor is checked before the period, so when both are bad the caller gets the divisor's
    // error.
    static Expected<EaseOfMovement> create(std::size_t period, double volume_divisor) noexcept {
        // The test is written as a negation so that a NaN, which fails every ordering comparison,
        // is refused along with zero, negative and infinite divisors.
        if (!(volume_divisor > 0.0 && std::isfinite(volume_divisor))) {
            return Error::volume_divisor_out_of_range;
        }
        auto average = SimpleAverage::create(period);
        if (!average) return average.error();
        return EaseOfMovement(std::move(*average), period, volume_divisor);
    }

    double next(const Fields& bar) noexcept {
        const double midpoint = (bar.high + bar.low) / 2.0;
        // The first complete bar only supplies a midpoint to measure from. It returns before the
        // average is touched, so the average never sees a made-up move.
        if (!started_) {
            if (any_nan(bar.high, bar.low, bar.volume)) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            started_ = true;
            previous_midpoint_ = midpoint;
            return std::numeric_limits<double>::quiet_NaN();
        }
        // The move must be taken before the stored midpoint is replaced, or it would come out as
        // 0. Because the midpoint is kept, a NaN high or low spoils the next bar's move as well as
        // its own.
        const double move = midpoint - previous_midpoint_;
        previous_midpoint_ = midpoint;
        const double range = bar.high - bar.low;
        // With high 14, low 12, volume 20000, divisor 10000 and a previous midpoint of 11, the
        // move is 13 - 11 = 2, the box ratio (20000 / 10000) / 2 = 1 and the ease 2. Zero volume
        // would make the box ratio 0 and divide the move by it, hence the test first.
        const double ease = range == 0.0 || bar.volume == 0.0
                                ? 0.0
                                : move / ((bar.volume / volume_divisor_) / range);
        return average_.next(ease);
    }

    // The midpoint goes back to 0.0 although started_ already keeps it from being read, so that
    // the saved fields match those of a fresh object.
    void reset() noexcept {
        started_ = false;
        previous_midpoint_ = 0.0;
        average_.reset();
    }

    std::size_t period() const noexcept { return period_; }
    // The extra 1 is the first bar, which has no move. For period 14 the simple average waits 13
    // eases, which makes 14 bars.
    std::size_t lookback() const noexcept { return 1 + average_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period_, volume_divisor_}; }
    // The order of these calls is the saved layout, which the description's saved text spells out.
    // The period and divisor are not visited, as they come from create.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_midpoint_);
        average_.state(fields);
    }

private:
    EaseOfMovement(SimpleAverage average, std::size_t period, double volume_divisor) noexcept
        : average_(std::move(average)), period_(period), volume_divisor_(volume_divisor) {}

    bool started_ = false;
    double previous_midpoint_ = 0.0;
    SimpleAverage average_;  // of each bar's ease
    std::size_t period_;
    // Finite and above 0, as create has checked, so next divides by it without a test.
    double volume_divisor_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::EaseOfMovement>
    : tavrel::Named<"EaseOfMovement", "period", "volume_divisor">,
      tavrel::Takes<"high", "low", "volume"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}, 10000.0};
    static constexpr const char* summary =
        "Arms' ease of movement, TA-Lib's EMV: the simple average of each bar's "
        "midpoint move over its box ratio.";
    static constexpr const char* definition =
        R"text(Equivalent to, from the second bar on:
    midpoint = (high + low) / 2
    move = midpoint - previous midpoint
    range = high - low
    ease = 0.0 if range == 0.0 or volume == 0.0
           else move / ((volume / volume_divisor) / range)
    result = the mean of the last period eases (MovingAverage's SMA)
NaN for the first period bars (lookback period): the first bar has no
move. Arms scales the volume so that the box ratio is near 1 (TA-Lib's
default divisor, 10000, is one choice; others scale by 1e6 or 1e8, which
changes only the result's scale); a bar without range or
volume counts as no ease, as in TA-Lib, where the box ratio would divide
by zero. volume_divisor must be a finite number > 0. Bars with a NaN field
before the first bar without one are warm-up, and so is a NaN ease before
the average's first number; after that a NaN ease is in the mean while it
is in the window. reset() forgets every bar; the parameters stay.)text";
    static constexpr const char* talib = "EMV";
    static constexpr Request request{
        .name = "emv",
        .text = "ease of movement: SMA of midpoint move over box ratio (TA-Lib's EMV)",
        .pane = &panes::ease_of_movement,
    };
    static constexpr const char* saved =
        R"text(flag "started"; previous midpoint (+0.0 until started); the average's fields,
as MovingAverage's SMA saves them)text";
};
