// Kaufman's adaptive moving average (TA-Lib's KAMA): an exponential average
// whose smoothing follows the efficiency of the window's movement.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/efficiency_window.h"
#include "blocks/leading_nan.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class KaufmanAdaptiveMovingAverage {
public:
    static Expected<KaufmanAdaptiveMovingAverage> create(std::size_t period) noexcept {
        auto efficiency = EfficiencyWindow::create(period);
        if (!efficiency) return efficiency.error();
        return KaufmanAdaptiveMovingAverage(std::move(*efficiency));
    }

    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // With period 1 the input goes straight through, a NaN included, and neither the window
        // nor average_ is touched.
        if (efficiency_.period() == 1) return x;  // TA-Lib's period 1: no smoothing
        // Only NaN inputs before the first accepted one are dropped. A later one is pushed and
        // makes the average NaN for good, since each average is built on the one before.
        if (efficiency_.empty() && any_nan(x)) return nan;
        const double efficiency = efficiency_.push(x);
        if (!efficiency_.ready()) {
            // Each warm-up input overwrites the last, so the value left when the window becomes
            // ready is the seed. No averaging takes place until then, and the efficiency just
            // computed is not used.
            average_ = x;  // the seed, once the period-th input has come
            return nan;
        }
        // The efficiency slides the constant between slowest and fastest, and squaring then slows
        // flat stretches far more than trending ones. Efficiency 0 gives (2/31)**2 = 0.0042, 0.5
        // gives 0.366**2 = 0.134, and 1 gives (2/3)**2 = 0.444.
        double smoothing = efficiency * (fastest - slowest) + slowest;
        smoothing = smoothing * smoothing;
        // The average moves by a share of its distance from x: at 10 with x = 13 and efficiency 1
        // it goes to 10 + 0.444 * 3 = 11.33.
        average_ = average_ + smoothing * (x - average_);
        return average_;
    }

    void reset() noexcept {
        efficiency_.clear();
        // The 0.0 does not reach a result: the cleared window is not ready, so next puts a seed
        // here first.
        average_ = 0.0;
    }

    std::size_t period() const noexcept { return efficiency_.period(); }
    // One more than the period - 1 usual for a window, because period moves need period + 1
    // inputs. Period 30 gives its first average on input 31.
    std::size_t lookback() const noexcept { return period() == 1 ? 0 : period(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        efficiency_.state(fields);
        // The average has to be saved beside the window: it depends on the inputs since the seed,
        // and those that have left the window cannot be had back.
        fields.number(average_);
    }

private:
    // The smoothing constants of Kaufman's fastest and slowest averages, of
    // periods 2 and 30.
    static constexpr double fastest = 2.0 / 3.0;
    // Both constants are 2 / (n + 1), for n = 2 and n = 30, and are meant to be squared after
    // mixing, as next does.
    static constexpr double slowest = 2.0 / 31.0;

    explicit KaufmanAdaptiveMovingAverage(EfficiencyWindow efficiency) noexcept
        : efficiency_(std::move(efficiency)) {}

    EfficiencyWindow efficiency_;
    double average_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::KaufmanAdaptiveMovingAverage>
    : tavrel::Named<"KaufmanAdaptiveMovingAverage", "period"> {
    static constexpr bool windowed = true;
    // The default window also makes the lookback 30.
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* summary =
        "Kaufman adaptive moving average, TA-Lib's KAMA: an exponential average "
        "smoothing between periods 2 and 30 as the efficiency of the last period "
        "moves says.";
    static constexpr const char* definition =
        R"text(Seeded with the period-th input itself; from the next input on, with
x_n the input period inputs before x:
    change     = |x - x_n|
    volatility = the sum of |x_i - x_(i-1)| over the last period moves
    efficiency = 1.0 if volatility <= change else change / volatility
    c          = efficiency * (2/3 - 2/31) + 2/31;  c = c * c
    average    = average + c * (x - average)
The volatility is computed to twice a double's precision and rounded once:
carried from input to input in pair arithmetic and rebuilt from the window
of moves each time it has been replaced once over and when the last
non-finite move leaves it. NaN for the first period inputs (the lookback,
TA-Lib's with no unstable period); period 1 gives each input as it is
(lookback 0), as TA-Lib's does. The seed's weight in the average is the
product of (1 - c) over the inputs since, at most (1 - (2/31)**2)**k: it
is below 1e-10 after 5521 inputs where the efficiency stays 0, after 40
where it stays 1. A NaN input after the first number leaves the average
NaN from then on; so does an infinity, from the input after it on. NaN
inputs before the first number are warm-up. reset() forgets every input;
the period stays.)text";
    static constexpr const char* talib = "KAMA";
    static constexpr Request request{
        .name = "kama",
        .text = "Kaufman adaptive moving average, efficiency-driven smoothing (TA-Lib's KAMA)",
    };
    static constexpr const char* saved =
        R"text(window of the last period inputs; a summed window of the last period moves;
their sum as a pair of numbers (high, low); the average (the seed until the
first result))text";
};
