// The WaveTrend oscillator (TA-Lib's WAVETREND): the typical price's distance
// from its exponential average, in units of its average distance, smoothed.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/average_offset.h"
#include "blocks/leading_nan.h"
#include "blocks/seeded_average.h"
#include "blocks/trailing_mean.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class WaveTrendOscillator {
public:
    using Fields = HighLowClose;

    // Periods beyond it would overflow the lookback.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 4;

    // Builds the four stages in the order the data passes through them and returns the first error
    // met. The signal period is left to TrailingMean::create to judge.
    static Expected<WaveTrendOscillator> create(std::size_t channel_period,
                                                std::size_t average_period,
                                                std::size_t signal_period) noexcept {
        // lookback() adds the channel period twice and the average period once. With each at most
        // a quarter of the largest size, that part stays within three quarters of it, leaving the
        // last quarter for the signal period.
        if (channel_period > largest_period || average_period > largest_period) {
            return Error::capacity_overflow;
        }
        // The channel period serves two stages, the average inside the offset and the average of
        // the offset's distance.
        auto offset = AverageOffset::create(channel_period);
        if (!offset) return offset.error();
        auto channel = SeededAverage::create(channel_period);
        if (!channel) return channel.error();
        auto wave = SeededAverage::create(average_period);
        if (!wave) return wave.error();
        auto signal = TrailingMean::create(signal_period);
        if (!signal) return signal.error();
        return WaveTrendOscillator(*offset, *channel, *wave, std::move(*signal));
    }

    // With periods 2, 1 and 1 and typical prices 10, 12, 15, the center is first known on the
    // second bar: 11, so the offset is 1. On the third the offset is (1 + 3) / 3 = 1.333, the
    // distance is the mean of 1 and 1.333, which is 1.167, and the channel is 1.333 / (0.015 *
    // 1.167) = 76.19. Averages of one value pass it through, so both results are 76.19.
    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Leading NaN bars are dropped before they reach the first stage, so seen() stays 0 and
        // the warm-up isn't shortened. After the first counted bar a NaN is let through and stays
        // in the recursive averages until reset().
        if (offset_.seen() == 0 && any_nan(bar.high, bar.low, bar.close)) return {nan, nan};
        const double offset = offset_.next((bar.high + bar.low + bar.close) / 3.0);
        // Each early return keeps the stages after it from being fed, so every average is seeded
        // with its predecessor's real values and not with warm-up placeholders. state() checks
        // this same order.
        if (!offset_.ready()) return {nan, nan};
        // The average takes the size of the offset without its sign; signed offsets would cancel
        // each other and the divisor could shrink to nothing.
        const double distance = distance_.next(std::fabs(offset));
        if (!distance_.ready()) return {nan, nan};
        // An offset equal to the average distance gives 1 / 0.015, about 66.7, with the offset's
        // sign. When prices have stood still both terms are 0, and the test gives 0.0 where the
        // division would give a NaN that wave_ could never shed. A NaN distance fails the test and
        // carries through.
        const double channel = distance == 0.0 ? 0.0 : offset / (0.015 * distance);
        const double wave = wave_.next(channel);
        if (!wave_.ready()) return {nan, nan};
        const double signal = signal_.next(wave);
        // The wave is already known here, but it is held back until the signal has its first value
        // too, so both results begin on the same bar.
        if (!signal_.full()) return {nan, nan};
        return {wave, signal};
    }

    // All four stages go back together: a later one that kept its inputs while an earlier one
    // started anew would break the order that state() requires.
    void reset() noexcept {
        offset_.reset();
        distance_.reset();
        wave_.reset();
        signal_.reset();
    }

    std::size_t lookback() const noexcept {
        // Each stage takes its first input on the bar where the one before it gives its first
        // value, so a stage of period n adds n - 1 bars. The defaults 10, 21 and 4 give 2 * 9 + 20
        // + 3 = 41, and the 42nd bar has the first results.
        return 2 * (offset_.period() - 1) + (wave_.period() - 1) + (signal_.period() - 1);
    }

    auto parameters() const noexcept {
        // In the order of create()'s arguments. The offset's period stands for the distance's as
        // well, since create() gives both the same one.
        return std::tuple{offset_.period(), wave_.period(), signal_.period()};
    }
    // Each average starts at the one before it's first value.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The stages go in the order of the data, as Description's saved text lists them.
        offset_.state(fields);
        distance_.state(fields);
        wave_.state(fields);
        signal_.state(fields);
        // Each line reads as an implication: if a stage isn't ready, the next one has taken no
        // input. next() can't produce anything else, because it returns at the first stage that
        // isn't ready.
        fields.require((offset_.ready() || distance_.seen() == 0) &&
                           (distance_.ready() || wave_.seen() == 0) &&
                           (wave_.ready() || signal_.count() == 0),
                       "an average started before the one it follows");
    }

private:
    WaveTrendOscillator(AverageOffset offset, SeededAverage channel, SeededAverage wave,
                        TrailingMean signal) noexcept
        : offset_(offset), distance_(channel), wave_(wave), signal_(std::move(signal)) {}

    AverageOffset offset_;    // typical price - its average
    SeededAverage distance_;  // of |offset_|
    SeededAverage wave_;      // of the channel index
    TrailingMean signal_;     // of wave_'s averages
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WaveTrendOscillator>
    : tavrel::Named<"WaveTrendOscillator", "channel_period", "average_period", "signal_period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"wave_trend", "signal"> {
    static constexpr bool windowed = true;
    // In the order of create()'s arguments: channel, average, signal.
    static constexpr std::tuple defaults{std::size_t{10}, std::size_t{21}, std::size_t{4}};
    static constexpr const char* summary =
        "WaveTrend oscillator, TA-Lib's WAVETREND: (wave_trend, signal), the typical "
        "price's distance from its average in units of the average distance, smoothed.";
    static constexpr const char* definition =
        R"text(Equivalent to, from the first bar whose high, low and close are numbers:
    typical  = (high + low + close) / 3.0
    center   = EMA(channel_period) of typical
    offset   = typical - center
    distance = EMA(channel_period) of |offset|
    channel  = 0.0 if distance == 0 else offset / (0.015 * distance)
    wave_trend = EMA(average_period) of channel
    signal     = mean of the last signal_period wave_trend
Each EMA is TA-Lib's: seeded with the plain mean of its first period
inputs, then average = (x - average) * 2 / (period + 1) + average (period
1 gives each input itself); each average takes the one before it's values
from its first one on. The offset is typical - center on the center's
first value and after that follows the center's own recursion,
    offset = keep * (offset + (typical - previous typical)),
    keep   = (channel_period - 1.0) / (channel_period + 1.0),
so that it never cancels two prices near each other: TA-Lib subtracts its
rounded center, whose rounding the ratio of two small differences
magnifies (to 1e-9 relative where prices stand still; ours stays within
1e-11 of exact arithmetic). The mean is MovingAverage's SMA (a running
sum of the window's newer values to which each input is added). These
are LazyBear's WaveTrend's steps (channel 10, average 21, signal 4),
TA-Lib's defaults; the charting platforms' EMAs start from the first
input instead of a mean, which changes the first few hundred values.
Both results are NaN until the signal's first value: lookback
2 * (channel_period - 1) + (average_period - 1) + (signal_period - 1),
TA-Lib's with no unstable period. The seeds' weight then falls by
(1 - 2 / (period + 1)) an input, below 1e-10 within 11.5 * (period + 1)
inputs for each average (after 115 for 10, 242 for 21). A NaN or
infinite price after the first number leaves the results NaN from then
on. Bars with a NaN before the first bar of numbers are warm-up. reset()
forgets every bar; the periods stay.)text";
    static constexpr const char* talib = "WAVETREND";
    static constexpr Request request{
        .name = "wavetrend",
        .text = "WaveTrend oscillator and its signal line (TA-Lib's WAVETREND)",
        .pane = &panes::wave_trend,
    };
    static constexpr const char* saved =
        R"text(the center's average (inputs counted, value); the last typical price and
the offset (+0.0 before the center's first value); the averages of the
distance and of the channel index (inputs counted, value); then the signal
mean's window, the sum of its newer values and its count of non-finite
values)text";
};
