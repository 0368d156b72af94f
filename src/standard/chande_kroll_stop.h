// Chande and Kroll's stops (TA-Lib's CKSP): the highest high less a multiple
// of Wilder's average true range, and the lowest low plus it, each at its
// extreme over a second window.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/wilder_average_true_range.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ChandeKrollStop {
public:
    using Fields = HighLowClose;

    // The true range and the bars' windows share one period, and both stop windows share the
    // other; next() relies on this when it asks one of a pair for both. The first failure is
    // returned and nothing half made is left.
    static Expected<ChandeKrollStop> create(std::size_t period, double multiplier,
                                            std::size_t stop_period) noexcept {
        // An infinite multiplier times an average range of 0 would be NaN, and a NaN one would
        // spoil every stop. Zero and negative values pass: a negative one moves the stops to the
        // other side of the extremes.
        if (!std::isfinite(multiplier)) return Error::multiplier_out_of_range;
        auto range = WilderAverageTrueRange::create(period);
        if (!range) return range.error();
        auto bars = HighLowWindows::create(period);
        if (!bars) return bars.error();
        auto high_stops = MonotonicWindow<std::greater<double>>::create(stop_period);
        if (!high_stops) return high_stops.error();
        auto low_stops = MonotonicWindow<std::less<double>>::create(stop_period);
        if (!low_stops) return low_stops.error();
        return ChandeKrollStop(*range, std::move(*bars), std::move(*high_stops),
                               std::move(*low_stops), multiplier);
    }

    // A bar passes through three stages: the bars' windows and the true range, the first stops
    // made from these, and the stops' own windows. With the defaults 10, 1.0 and 9 the first stops
    // start at bar 10, counted from 0, and the results at bar 18, when nine of them have come.
    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The skipped bar is kept from every stage, so all of them count from the same first bar;
        // state() depends on that.
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low, bar.close)) return {nan, nan};
        // The push comes before the test of range_.ready(), because the highs and lows of the
        // warm-up bars are needed for the first stops.
        bars_.push(bar.high, bar.low);
        const double atr = range_.next(bar);
        if (!range_.ready()) return {nan, nan};
        const double width = multiplier_ * atr;
        // A NaN is pushed, not passed over, so that the window still moves on by one place a bar
        // and the NaN leaves after stop_period bars. Otherwise, a highest high of 110 with an
        // average range of 2 and a multiplier of 1.5 gives a width of 3 and a first high stop of
        // 107.
        high_stops_.push(bars_.has_nan() ? nan : bars_.highs.extreme() - width);
        // The mirror of the line above: a lowest low of 100 and a width of 3 give 103.
        low_stops_.push(bars_.has_nan() ? nan : bars_.lows.extreme() + width);
        // The low stops need no test of their own, being pushed on the same bars into a window of
        // the same length.
        if (high_stops_.pushes() < high_stops_.period()) return {nan, nan};
        return {extreme(high_stops_), extreme(low_stops_)};
    }

    void reset() noexcept {
        // All four parts go back together; clearing only some would break the agreement of counts
        // that state() requires.
        range_.reset();
        bars_.clear();
        high_stops_.clear();
        low_stops_.clear();
    }

    // The first stops start after range_.lookback() bars, and the bar that brings the first one
    // already counts towards stop_period, hence the - 1: 10 + 9 - 1 = 18.
    std::size_t lookback() const noexcept { return range_.lookback() + high_stops_.period() - 1; }

    auto parameters() const noexcept {
        return std::tuple{range_.period(), multiplier_, high_stops_.period()};
    }
    // The bars' windows take every bar, the stops' windows every bar from the
    // true range's first average on.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The parts are visited in the order the saved text lists them, and before the checks
        // below, which look at the counts as they stand afterwards.
        range_.state(fields);
        bars_.state(fields);
        high_stops_.state(fields);
        low_stops_.state(fields);
        const std::uint64_t seen = bars_.pushes();
        // The number of first stops that next() has pushed by now: with a lookback of 10, 11 bars
        // give 1 and 25 give 15. Up to the lookback it is 0, and the comparison keeps the unsigned
        // subtraction from wrapping.
        const std::uint64_t stops = seen > range_.lookback() ? seen - range_.lookback() : 0;
        fields.require(high_stops_.pushes() == stops && low_stops_.pushes() == stops,
                       "the stops' windows disagree with the bars seen");
        // next() pushes a first stop exactly on the bars where the true range is ready, so
        // readiness and a count above zero go together.
        fields.require(range_.ready() == (stops > 0),
                       "the true range disagrees with the bars seen");
    }

private:
    ChandeKrollStop(WilderAverageTrueRange range, HighLowWindows bars,
                    MonotonicWindow<std::greater<double>> high_stops,
                    MonotonicWindow<std::less<double>> low_stops, double multiplier) noexcept
        : range_(range),
          bars_(std::move(bars)),
          high_stops_(std::move(high_stops)),
          low_stops_(std::move(low_stops)),
          multiplier_(multiplier) {}

    // Asks about NaN first, so that a NaN anywhere in the window decides the answer whatever
    // extreme the window holds.
    template <class Window>
    static double extreme(const Window& window) noexcept {
        return window.has_nan() ? std::numeric_limits<double>::quiet_NaN() : window.extreme();
    }

    WilderAverageTrueRange range_;
    // Takes every bar that is not skipped, so its push count doubles as the count of bars seen.
    HighLowWindows bars_;
    MonotonicWindow<std::greater<double>> high_stops_;  // highest high - multiplier * atr
    MonotonicWindow<std::less<double>> low_stops_;      // lowest low + multiplier * atr
    // Finite, as create() has checked, and untouched by reset() and state().
    double multiplier_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ChandeKrollStop>
    : tavrel::Named<"ChandeKrollStop", "period", "multiplier", "stop_period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"high_stop", "low_stop"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Chande and Kroll's stops, TA-Lib's CKSP: (high_stop, low_stop), the highest of the "
        "highest highs less multiplier ATRs and the lowest of the lowest lows plus them.";
    static constexpr const char* definition =
        R"text(atr is Wilder's average true range over period bars, as
WilderAverageTrueRange computes it (its first value at bar period, counted
from 0 at the first bar). From that bar on:
    first_high = max(highs of the last period bars) - multiplier * atr
    first_low  = min(lows of the last period bars) + multiplier * atr
and, once stop_period of them have come,
    high_stop = max(first_high of the last stop_period bars)
    low_stop  = min(first_low of the last stop_period bars)
NaN before: lookback period + stop_period - 1. Chande and Kroll's
defaults, (10, 1.0, 9), are TA-Lib's. TA-Lib refuses a period of 1 and a
multiplier below 0; here any period and any finite multiplier are taken.
Bars with a NaN price before the first bar are warm-up. After it a NaN
high or low makes the first stops NaN while it is in the bars' window, and
a stop is NaN while a NaN first stop is in its window; a NaN price makes
the average true range NaN until reset, and with it every stop. reset
forgets all but the parameters.)text";
    static constexpr const char* talib = "CKSP";
    static constexpr Request request{
        .name = "cksp",
        .text = "Chande and Kroll's stops: extremes less/plus multiplier ATRs (TA-Lib's CKSP)",
        .rate = 1.0,
    };
    // The middle value is a double and the outer two are sizes, matching the types and order of
    // create()'s parameters.
    static constexpr std::tuple defaults{std::size_t{10}, 1.0, std::size_t{9}};
    static constexpr const char* saved =
        R"text(the average true range's fields, as WilderAverageTrueRange's; the highs' and
the lows' queues; the queues of the first high stops and of the first low
stops)text";
};
