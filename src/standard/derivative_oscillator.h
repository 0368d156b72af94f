// Brown's derivative oscillator (TA-Lib's DOSC): Wilder's RSI smoothed by two
// exponential averages, less the simple average of that.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/seeded_average.h"
#include "blocks/trailing_mean.h"
#include "core/description.h"
#include "standard/wilder_relative_strength_index.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class DerivativeOscillator {
public:
    // Four periods' warm-ups add up to the lookback, which must fit a size.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 4;

    // The stages are created in the order the data runs through them, and the first one refused
    // gives the error. The later stages are then not built.
    static Expected<DerivativeOscillator> create(std::size_t period, std::size_t first_period,
                                                 std::size_t second_period,
                                                 std::size_t signal_period) noexcept {
        auto rsi = WilderRelativeStrengthIndex::create(period);
        if (!rsi) return rsi.error();
        auto first = SeededAverage::create(first_period);
        if (!first) return first.error();
        auto second = SeededAverage::create(second_period);
        if (!second) return second.error();
        auto signal = TrailingMean::create(signal_period);
        if (!signal) return signal.error();
        return DerivativeOscillator(std::move(*rsi), *first, *second, std::move(*signal));
    }

    // Passes x down a chain of four stages and stops at the first one still warming up, so a later
    // stage is not fed until the one before it gives numbers. With 14, 5, 3 and 9, the RSI first
    // counts at the 15th input, the first average is ready at the 19th, the second at the 21st and
    // the signal at the 29th.
    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A count of 0 means no number has come yet, so the NaN is dropped before the RSI sees it.
        // From then on a NaN goes through to the RSI.
        if (rsi_seen_ == 0 && any_nan(x)) return nan;
        const double rsi = rsi_.next(x);
        // Warm-up is told by counting, not by testing the RSI for NaN, so that a NaN caused by a
        // later input still flows on to the result. The test comes before the increment: with a
        // lookback of 14, fourteen calls return here and the fifteenth passes. The count then
        // stays at 14, however long the stream.
        if (rsi_seen_ < rsi_.lookback()) {
            ++rsi_seen_;
            return nan;
        }
        const double first = first_.next(rsi);
        // The average is fed first and asked afterwards, since it needs the values of its warm-up
        // to build its seed. Until it is ready, what it returned must not reach the second
        // average.
        if (!first_.ready()) return nan;
        const double smoothed = second_.next(first);
        if (!second_.ready()) return nan;
        // The smoothed value enters the signal's window before the subtraction, so the mean
        // includes the value it is taken from. There is no test for readiness here: the NaN of the
        // signal's own warm-up comes through the subtraction.
        return smoothed - signal_.next(smoothed);
    }

    void reset() noexcept {
        rsi_.reset();
        // Must be cleared with the RSI. A count left at the lookback would let the fresh RSI's
        // warm-up values into the first average's seed.
        rsi_seen_ = 0;
        first_.reset();
        second_.reset();
        signal_.reset();
    }

    std::size_t lookback() const noexcept {
        // An average gives its first value on the same input that completes its seed or window, so
        // it adds its period less one. The RSI's lookback is added whole. The defaults make 14 + 4
        // + 2 + 8 = 28.
        return rsi_.lookback() + (first_.period() - 1) + (second_.period() - 1) +
               (signal_.period() - 1);
    }

    auto parameters() const noexcept {
        return std::tuple{rsi_.period(), first_.period(), second_.period(), signal_.period()};
    }
    // Each average has seen what the one before it gave after its warm-up.
    template <class Fields>
    void state(Fields& fields) noexcept {
        rsi_.state(fields);
        // The bound is the RSI's lookback, where next() stops counting.
        fields.count(rsi_seen_, rsi_.lookback());
        first_.state(fields);
        second_.state(fields);
        signal_.state(fields);
        // Each clause says that a stage is past its warm-up or the stage after it has seen
        // nothing, which is what the early returns in next() bring about. For example, a first
        // average of period 5 that has seen four values must stand beside a second average that
        // has seen none.
        fields.require((rsi_seen_ == rsi_.lookback() || first_.seen() == 0) &&
                           (first_.ready() || second_.seen() == 0) &&
                           (second_.ready() || signal_.count() == 0),
                       "the averages disagree on the inputs seen");
    }

private:
    DerivativeOscillator(WilderRelativeStrengthIndex rsi, SeededAverage first, SeededAverage second,
                         TrailingMean signal) noexcept
        : rsi_(std::move(rsi)), first_(first), second_(second), signal_(std::move(signal)) {}

    // The stages are declared in the order the data passes through them, which is also the order
    // of the saved fields.
    WilderRelativeStrengthIndex rsi_;
    std::size_t rsi_seen_ = 0;  // inputs the RSI has warmed up on, up to its lookback
    SeededAverage first_;
    SeededAverage second_;
    TrailingMean signal_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::DerivativeOscillator>
    : tavrel::Named<"DerivativeOscillator", "period", "first_period", "second_period",
                    "signal_period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}, std::size_t{5}, std::size_t{3},
                                         std::size_t{9}};
    static constexpr const char* summary =
        "Derivative oscillator (Brown), TA-Lib's DOSC: Wilder's RSI smoothed by two "
        "exponential averages, less the simple average of the smoothed line.";
    static constexpr const char* definition =
        R"text(Equivalent to, for each input x:
    rsi      = WilderRelativeStrengthIndex(period) of x
    first    = StandardExponentialMovingAverage(first_period) of rsi
    smoothed = StandardExponentialMovingAverage(second_period) of first
    signal   = the mean of the last signal_period smoothed values (MovingAverage's
               SMA)
    result   = smoothed - signal
each stage fed the one before it from that one's first number, each
exponential average seeded with the plain mean of its first inputs. NaN
for the first period + (first_period - 1) + (second_period - 1) +
(signal_period - 1) inputs, the lookback (each period at most a quarter of
the largest size, so that it fits). Constance Brown's oscillator is this
histogram of the double-smoothed RSI about its own average, with her
periods 14, 5, 3 and 9 (TA-Lib's defaults). TA-Lib refuses periods of 1,
which here pass their input on unsmoothed. A NaN input after the first
number stays in the RSI, and so in the result, until reset. NaN inputs
before the first number are warm-up. reset() forgets every input; the
periods stay.)text";
    static constexpr const char* talib = "DOSC";
    static constexpr Request request{
        .name = "dosc",
        .text = "derivative oscillator: double-smoothed RSI less its SMA (TA-Lib's DOSC)",
        .pane = &panes::derivative_oscillator,
    };
    static constexpr const char* saved =
        R"text(WilderRelativeStrengthIndex's fields; the inputs the RSI has warmed up on
(at most its lookback); the two exponential averages, each as inputs counted (at
most its period) then the value (the sum while seeding); the signal's window,
the sum of its newer values and its count of non-finite values)text";
};
