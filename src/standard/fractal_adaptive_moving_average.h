// Ehlers' fractal adaptive moving average (TA-Lib's FRAMA): an exponential
// average of the median price whose smoothing follows the fractal dimension
// of the last period bars.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class FractalAdaptiveMovingAverage {
public:
    static Expected<FractalAdaptiveMovingAverage> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        // Refused as a window of period bars would be, though each of its windows keeps half.
        if (period > Ring::max_length) return Error::capacity_overflow;
        // An odd period is taken as the even one above it.
        const std::size_t half = period / 2 + period % 2;
        auto highs = Ring::allocate(half, 0.0);
        if (!highs) return highs.error();
        auto lows = Ring::allocate(half, 0.0);
        if (!lows) return lows.error();
        auto newer = HighLowWindows::create(half);
        if (!newer) return newer.error();
        return FractalAdaptiveMovingAverage(period, std::move(*highs), std::move(*lows),
                                            std::move(*newer));
    }

    double next(const HighLow& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (seen_ == 0 && any_nan(bar.high, bar.low)) return nan;
        const double median = (bar.high + bar.low) / 2.0;
        newer_.push(bar.high, bar.low);
        // A half of NaN bars alone has no extremes.
        const double newer_high = newer_.highs.empty() ? nan : newer_.highs.extreme();
        const double newer_low = newer_.lows.empty() ? nan : newer_.lows.extreme();
        // The older half is the newer one of half a window ago.
        const double older_high = newer_highs_.push(newer_high);
        const double older_low = newer_lows_.push(newer_low);
        if (seen_ < lookback()) {
            ++seen_;
            average_ = median;  // the seed, once it is the last bar before the first result
            return nan;
        }
        const double newer_range = newer_high - newer_low;
        const double older_range = older_high - older_low;
        const double range = std::max(newer_high, older_high) - std::min(newer_low, older_low);
        // Ehlers' dimension needs every range above 0; without it, no smoothing.
        double alpha = 1.0;
        if (newer_range > 0.0 && older_range > 0.0 && range > 0.0) {
            const double ratio = (newer_range + older_range) / range;
            alpha = std::min(std::exp(std::log(ratio) * exponent), 1.0);
        }
        average_ = std::fma(1.0 - alpha, average_, alpha * median);
        return average_;
    }

    void reset() noexcept {
        newer_highs_.clear(0.0);
        newer_lows_.clear(0.0);
        newer_.clear();
        seen_ = 0;
        average_ = 0.0;
    }

    std::size_t period() const noexcept { return period_; }
    std::size_t lookback() const noexcept { return 2 * newer_highs_.length(); }

    auto parameters() const noexcept { return std::tuple{period_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, lookback());
        newer_.state(fields);
        fields.ring(newer_highs_);
        fields.ring(newer_lows_);
        fields.number(average_);
        const std::uint64_t bars = newer_.pushes();
        const std::size_t kept = newer_highs_.count();
        fields.require(newer_lows_.count() == kept &&
                           kept == std::min<std::uint64_t>(bars, newer_highs_.length()) &&
                           seen_ == std::min<std::uint64_t>(bars, lookback()),
                       "the windows disagree on the bars seen");
    }

private:
    // -4.6 * (D - 1) of Ehlers' alpha = exp(-4.6 * (D - 1)), with the dimension
    // D = 1 + log2(ratio), as a factor of log(ratio).
    static constexpr double exponent = -4.6 / std::numbers::ln2;

    FractalAdaptiveMovingAverage(std::size_t period, Ring newer_highs, Ring newer_lows,
                                 HighLowWindows newer) noexcept
        : period_(period),
          newer_(std::move(newer)),
          newer_highs_(std::move(newer_highs)),
          newer_lows_(std::move(newer_lows)) {}

    std::size_t period_;
    HighLowWindows newer_;  // the extremes of the last half of the window's bars
    Ring newer_highs_;      // and theirs at each of the last half bars
    Ring newer_lows_;
    std::size_t seen_ = 0;  // bars taken, counted up to the lookback
    double average_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::FractalAdaptiveMovingAverage>
    : tavrel::Named<"FractalAdaptiveMovingAverage", "period">, tavrel::Takes<"high", "low"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{16}};
    static constexpr const char* summary =
        "Ehlers' fractal adaptive moving average, TA-Lib's FRAMA: an exponential average of the "
        "median price, its smoothing set by the fractal dimension of the last period bars.";
    static constexpr const char* lookback = "2*((period+1)//2)";
    static constexpr const char* definition =
        R"text(With n = period / 2 (an odd period taken as the even one above it, which
TA-Lib refuses) and each bar's median p = (high + low) / 2: NaN for the
first 2n bars (the lookback, 16 at the default period); then for each bar,
over its last n bars (the newer half, the bar itself the newest) and the n
bars before them (the older half):
    d1 = highest high - lowest low of the newer half
    d2 = highest high - lowest low of the older half
    d3 = highest high - lowest low of both
    alpha = min(exp(log((d1 + d2) / d3) * (-4.6 / ln 2)), 1)
            if d1 > 0 and d2 > 0 and d3 > 0 else 1
    average = fma(1 - alpha, average, alpha * p)
fma(a, b, c) being a * b + c rounded once, -4.6 / ln 2 the double nearest
-4.6 over the double nearest ln 2. This is Ehlers' alpha = exp(-4.6 *
(D - 1)) of the dimension D = (log(N1 + N2) - log(N3)) / log 2, N1 = d1 /
n, N2 = d2 / n, N3 = d3 / (2n), taken only where all three are above 0, as
he does (elsewhere TA-Lib and this class take alpha = 1; he keeps the last
dimension), with 1 as the ceiling, which windows whose halves do not
overlap reach; his floor of 0.01 is never reached, as (d1 + d2) / d3 is at
most 2 and alpha at least exp(-4.6). The seed is the median of the bar
before the first result, so the first bar only counts toward the warm-up,
as in TA-Lib. The seed's weight is the product of (1 - alpha) over the
bars since, at most (1 - exp(-4.6))**k: below 1e-10 after 2280 bars of the
roughest window, at once when a window's halves do not overlap. Each
half's extremes leave NaN out (a half of NaN bars alone has none, and
alpha is 1); a NaN median from the seed's bar on makes every later result
NaN, and an infinite one makes every later result infinite or NaN. It
agrees with TA-Lib bit for bit. Bars with a NaN before the first bar of
numbers are warm-up. reset() forgets every bar; the period stays.)text";
    static constexpr const char* talib = "FRAMA";
    static constexpr tavrel::Request request{
        .name = "frama",
        .text = "Ehlers' fractal adaptive moving average of the median price (TA-Lib's FRAMA)",
    };
    static constexpr const char* saved =
        R"text(bars counted (at most the lookback); the newer half's extremes, a queue of
highs and one of lows; its highest high and lowest low at each of the last
n bars, two windows of n slots (NaN where the half held no number); the
average (the seed until the first result))text";
};
