// Leibfarth's premier stochastic oscillator (TA-Lib's PSO): the fast %K,
// centred and scaled, smoothed by two exponential averages and squashed into
// -1 to 1.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/chained_averages.h"
#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "blocks/stochastic_k.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class PremierStochasticOscillator {
public:
    using Fields = HighLowClose;

    // The largest period whose lookback, (k_period - 1) + 2 * (ema_period - 1),
    // fits a size with the other period as large.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 3 + 1;

    // The windows are created first, so a bad k_period is reported before a bad ema_period. The
    // sum of the two warm-ups is checked only when each part has been accepted by itself.
    static Expected<PremierStochasticOscillator> create(std::size_t k_period,
                                                        std::size_t ema_period) noexcept {
        auto bars = HighLowWindows::create(k_period);
        if (!bars) return bars.error();
        auto averages = ChainedAverages<2>::create(ema_period);
        if (!averages) return averages.error();
        // The lookback must fit a size.
        if ((*averages).warm_up() > std::numeric_limits<std::size_t>::max() - (k_period - 1)) {
            // The test subtracts from the largest size instead of adding the two parts, since
            // their sum could wrap round to a small number and pass.
            return Error::capacity_overflow;
        }
        return PremierStochasticOscillator(std::move(*bars), *averages);
    }

    double next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Only bars ahead of the first one pushed are skipped; later NaNs go into the windows and
        // the averages.
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low, bar.close)) return nan;
        // Pushed before the count is tested, so the window includes the current bar and is full on
        // bar k_period itself.
        bars_.push(bar.high, bar.low);
        // The averages get nothing until the window is full. state() relies on this when it
        // compares the two.
        if (bars_.pushes() < bars_.period()) return nan;
        // The argument 50.0 is the %K of a window without range, which the subtraction then turns
        // into 0. With a lowest low of 10, a highest high of 20 and a close of 18, %K is 80 and
        // the normalized value 3.
        const double normalized = 0.1 * (stochastic_k(bars_, bar.close, 50.0) - 50.0);
        std::array<double, 2> smoothed;
        if (!averages_.next(normalized, smoothed)) return nan;
        // Uses the second average, the one smoothed twice. A value of 3 gives tanh(1.5), about
        // 0.905; the sign is kept and large values flatten out towards 1 or -1.
        return std::tanh(smoothed[1] / 2.0);
    }

    void reset() noexcept {
        // Both parts must be cleared together: averages still running beside an empty window would
        // break the rule that state() checks.
        bars_.clear();
        averages_.reset();
    }

    // The first value for the averages comes with bar k_period, so the two warm-ups add up: at the
    // defaults 8 and 5 it is 7 + 8 = 15, and bar 16 gives the first result.
    std::size_t lookback() const noexcept { return (bars_.period() - 1) + averages_.warm_up(); }

    auto parameters() const noexcept { return std::tuple{bars_.period(), averages_.period()}; }
    // The averages take a value a bar once the window is full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        bars_.state(fields);
        averages_.state(fields);
        // Holds in both directions: averages that have started need a full window, and a full
        // window needs averages that have started.
        fields.require(averages_.started() == (bars_.pushes() >= bars_.period()),
                       "the averages disagree with the bars seen");
    }

private:
    PremierStochasticOscillator(HighLowWindows bars, ChainedAverages<2> averages) noexcept
        : bars_(std::move(bars)), averages_(averages) {}

    HighLowWindows bars_;
    ChainedAverages<2> averages_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::PremierStochasticOscillator>
    : tavrel::Named<"PremierStochasticOscillator", "k_period", "ema_period">,
      tavrel::Takes<"high", "low", "close"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Premier stochastic oscillator (Lee Leibfarth), TA-Lib's PSO: the fast %K, centred, "
        "double-smoothed exponentially and squashed by tanh into -1 to 1.";
    static constexpr const char* definition =
        R"text(Equivalent to:
    highest, lowest = max(highs), min(lows) of the last k_period bars
    fast_k = 50.0 if highest - lowest == 0
             else (close - lowest) / (highest - lowest) * 100
    normalized = 0.1 * (fast_k - 50.0)
    smoothed = EMA(EMA(normalized)), both of ema_period, each as
               StandardExponentialMovingAverage computes it (seeded with
               the mean of its first ema_period inputs)
    tanh(smoothed / 2.0)
A window without range stands at the middle, 50 (TA-Lib's STOCH says 0
there). Leibfarth writes the last step (exp(smoothed) - 1) / (exp(smoothed) + 1),
the same number in exact arithmetic; TA-Lib computes the hyperbolic
tangent, followed here. NaN until the second average has its first value:
lookback (k_period - 1) + 2 * (ema_period - 1). As TA-Lib's default, no
extra bars are withheld for the seeds ("unstable period" 0): their weight
falls below a double's precision 100 bars after the second one, for an
ema_period of 5.
Leibfarth's 8 and 5 are TA-Lib's defaults. Bars with a NaN price before the
first bar are warm-up. After it fast_k is NaN while a NaN high or low is in
its window, and a NaN reaching the averages stays in them until reset.
reset() forgets every bar; the periods stay.)text";
    static constexpr const char* talib = "PSO";
    static constexpr Request request{
        .name = "pso",
        .text = "premier stochastic oscillator, -1 to 1 (TA-Lib's PSO)",
        .pane = &panes::premier,
    };
    static constexpr std::tuple defaults{std::size_t{8}, std::size_t{5}};
    // With the defaults, bar 10 leaves the first average with a count of 3, from bars 8 to 10, and
    // the sum of those three normalized values; the second average has counted nothing yet.
    static constexpr const char* saved =
        R"text(the highs' queue, the lows' queue, then each exponential average's inputs
counted (at most ema_period) and value (the sum while seeding))text";
};
