// Keltner channels as TA-Lib's KC draws them: an exponential average of the
// typical price, with bands a multiple of Wilder's average true range away.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/seeded_average.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/price_transforms.h"
#include "standard/wilder_average_true_range.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class KeltnerChannels {
public:
    using Fields = HighLowClose;

    // The same limit serves both periods. The true range is the tighter of the two, since its
    // lookback is the whole of its period and the average's is one less.
    static constexpr std::size_t largest_period = WilderAverageTrueRange::largest_period;

    // The arguments are checked in the order multiplier, period, atr_period, and the first failure
    // is the error returned. The constructor then takes two finished parts and has nothing left to
    // refuse.
    static Expected<KeltnerChannels> create(std::size_t period, std::size_t atr_period,
                                            double multiplier) noexcept {
        // An infinite multiplier times a range of zero would be NaN, and a NaN one would spoil
        // both bands. Zero and negative numbers pass: zero lays all three lines on the middle.
        if (!std::isfinite(multiplier)) return Error::multiplier_out_of_range;
        auto middle = SeededAverage::create(period);
        if (!middle) return middle.error();
        auto range = WilderAverageTrueRange::create(atr_period);
        if (!range) return range.error();
        return KeltnerChannels(*middle, *range, multiplier);
    }

    std::array<double, 3> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A bar passed over here leaves seen_ at 0, so bar 0 is the first one whose three prices
        // are all numbers.
        if (seen_ == 0 && any_nan(bar.high, bar.low, bar.close)) return {nan, nan, nan};
        // The index of this bar, counted from 0. It stops at lookback_, so it can't overflow on a
        // long series, and the two start tests below stay true from then on.
        const std::size_t at = seen_;
        if (seen_ < lookback_) ++seen_;
        // Each average starts as late as it can and still be warm at the
        // lookback, as TA-Lib starts them.
        double middle = nan;
        // The two values stay NaN until their averages are fed, but the test on lookback_ returns
        // before either could reach a band unfed.
        double range = nan;
        // lookback_ is the larger of the two lookbacks, so neither subtraction can wrap below
        // zero. With periods 20 and 10 it is max(19, 10) = 19, and the average takes bars from 19
        // - 19 = 0 on.
        if (at >= lookback_ - (middle_.period() - 1)) middle = middle_.next(Typical::price(bar));
        // With the same periods the true range starts at bar 19 - 10 = 9. Bars 9 to 19 are eleven,
        // one more than its period, because the first gives just its close.
        if (at >= lookback_ - range_.lookback()) range = range_.next(bar);
        // This return comes after both averages have been fed: returning sooner would leave them
        // cold at the lookback.
        if (at < lookback_) return {nan, nan, nan};
        // With a multiplier of 2.0, a range of 1.5 and a middle of 100, the width is 3 and the
        // result is (103, 100, 97).
        const double width = multiplier_ * range;
        return {middle + width, middle, middle - width};
    }

    // The count and both averages go back together, since seen_ decides when each average is fed.
    void reset() noexcept {
        seen_ = 0;
        middle_.reset();
        range_.reset();
    }

    std::size_t lookback() const noexcept { return lookback_; }

    auto parameters() const noexcept {
        return std::tuple{middle_.period(), range_.period(), multiplier_};
    }
    // The template parameter hides the class's own Fields, the bar type. The order of the calls is
    // the layout of the saved state, as the description's saved text gives it. The parameters and
    // lookback_ aren't in it, so the object must already have been built with the same ones.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, lookback_);
        middle_.state(fields);
        range_.state(fields);
    }

private:
    KeltnerChannels(SeededAverage middle, WilderAverageTrueRange range, double multiplier) noexcept
        : middle_(middle),
          range_(range),
          multiplier_(multiplier),
          lookback_(std::max(middle.period() - 1, range.lookback())) {}

    SeededAverage middle_;  // of the typical price
    WilderAverageTrueRange range_;
    double multiplier_;
    // fixed at construction; both start bars are worked out from it
    std::size_t lookback_;
    std::size_t seen_ = 0;  // bars seen, counted up to the lookback
};

}  // namespace tavrel::standard

// The names follow the order of create's arguments, of the fields in next's bar and of the values
// it returns. A change to one of these orders has to be made here too.
template <>
struct tavrel::Description<tavrel::standard::KeltnerChannels>
    : tavrel::Named<"KeltnerChannels", "period", "atr_period", "multiplier">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"upper", "middle", "lower"> {
    static constexpr const char* summary =
        "Keltner channels, TA-Lib's KC: (upper, middle, lower), the EMA of the typical "
        "price plus and minus multiplier times Wilder's ATR.";
    static constexpr const char* definition =
        R"text(lookback = max(period - 1, atr_period). The middle line is an exponential
average, as StandardExponentialMovingAverage computes it, of each bar's
typical price (high + low + close) / 3.0; the width is Wilder's average
true range over atr_period bars, as WilderAverageTrueRange computes it.
Each starts as late as it can and still give its first value at bar
lookback (counted from 0 at the first bar): the average takes the bars from
lookback - (period - 1) on, the true range those from lookback -
atr_period on (that bar only gives its close). Then, from bar lookback on
(NaN before),
    width = multiplier * atr
    (middle + width, middle, middle - width)
Keltner's own channel is a 10-day simple average of the typical price with
bands the 10-day average of high - low; Linda Raschke's, which charting
platforms draw, is an EMA of the close with bands of ATRs. TA-Lib
(followed here) averages the typical price exponentially and widens by
Wilder's ATR, with defaults (20, 10, 2.0). multiplier must be a finite
number (a negative one swaps the bands, as in TA-Lib); TA-Lib refuses a
period of 1, which here averages nothing: the middle is the typical price.
Bars with a NaN price before the first bar are warm-up. After it a NaN
stays in the average it enters until reset (where the true range is yet
to start, a bar with a NaN price is passed over as its warm-up); reset
forgets all but the parameters.)text";
    static constexpr const char* talib = "KC";
    static constexpr const char* lookback = "max(period-1,atr_period)";
    static constexpr Request request{
        .name = "kc",
        .text = "Keltner channels, EMA of the typical price +- multiplier ATRs (TA-Lib's KC)",
        .rate = 2.0,
    };
    // In create's order, with the periods as std::size_t to match its parameters. They give a
    // lookback of 19.
    static constexpr std::tuple defaults{std::size_t{20}, std::size_t{10}, 2.0};
    static constexpr const char* saved =
        R"text(bars counted (at most the lookback); the average's inputs counted (at most the
period), then its value (the sum while seeding); the true range's fields, as
WilderAverageTrueRange's)text";
};
