// Tillson's T3 (TA-Lib's T3): a generalized double exponential average
// applied three times, as six chained seeded averages (chained_averages.h).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/chained_averages.h"
#include "blocks/leading_nan.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class TillsonMovingAverage {
public:
    // The limit belongs to the chain, which is what checks the period in create().
    static constexpr std::size_t largest_period = ChainedAverages<6>::largest_period;

    // Refuses only a NaN or infinite vfactor; a finite one outside 0 to 1 is let through. The
    // period is left to the chain, whose error is passed on as it is.
    static Expected<TillsonMovingAverage> create(std::size_t period, double vfactor) noexcept {
        if (!std::isfinite(vfactor)) return Error::vfactor_out_of_range;
        auto chain = ChainedAverages<6>::create(period);
        if (!chain) return chain.error();
        return TillsonMovingAverage(*chain, vfactor);
    }

    // Feeds x through the six averages, then mixes the last four. NaN is turned away only until
    // the chain has started; later it goes into the averages like any other input.
    double next(double x) noexcept {
        if (!chain_.started() && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        // Left uninitialized: it is read only after chain_.next() has returned true.
        std::array<double, 6> e;
        if (!chain_.next(x, e)) return std::numeric_limits<double>::quiet_NaN();
        // Tested after the chain has taken x, so its counts and values advance at period 1 too.
        // Returning x avoids the rounding of the weighted sum, and a NaN from weights that
        // overflowed.
        if (period() == 1) return x;  // TA-Lib's period 1: no smoothing, exactly
        // The first two averages have no weight of their own and act only by feeding the later
        // ones. The parentheses fix the order of the additions, and with it the rounding.
        return ((c1_ * e[5] + c2_ * e[4]) + c3_ * e[3]) + c4_ * e[2];
    }

    // The weights follow from vfactor_ and stay valid, so only the chain is cleared.
    void reset() noexcept { chain_.reset(); }

    std::size_t period() const noexcept { return chain_.period(); }
    std::size_t lookback() const noexcept { return chain_.warm_up(); }

    auto parameters() const noexcept { return std::tuple{period(), vfactor_}; }
    // Only the chain changes between inputs; vfactor_ and the weights are fixed at construction.
    template <class Fields>
    void state(Fields& fields) noexcept {
        chain_.state(fields);
    }

private:
    // The weights are the expansion of ((1 + v) - v * ema)**3, so c4 is (1 + v)**3 and c1 is
    // -v**3. At v = 0.7 they are -0.343, 2.499, -6.069 and 4.913, which sum to 1 and so keep a
    // constant input unchanged. At v = 0 only c4 = 1 remains and the result is the third average.
    TillsonMovingAverage(ChainedAverages<6> chain, double v) noexcept
        : chain_(chain),
          vfactor_(v),
          c1_(-(v * v * v)),
          c2_(3.0 * (v * v) + 3.0 * (v * v * v)),
          c3_((-6.0 * (v * v) - 3.0 * v) - 3.0 * (v * v * v)),
          c4_(((1.0 + 3.0 * v) + v * v * v) + 3.0 * (v * v)) {}

    ChainedAverages<6> chain_;
    // Kept for parameters(); next() uses only the weights made from it.
    double vfactor_;
    // The weights of the sixth, fifth, fourth and third averages.
    double c1_, c2_, c3_, c4_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::TillsonMovingAverage>
    : tavrel::Named<"TillsonMovingAverage", "period", "vfactor"> {
    // The types match parameters(): a std::size_t and a double, in the order of create()'s
    // arguments.
    static constexpr std::tuple defaults{std::size_t{5}, 0.7};
    static constexpr const char* summary =
        "Tillson's T3 moving average, TA-Lib's T3: a generalized double exponential "
        "average, (1 + v) * ema - v * ema of ema, applied three times.";
    static constexpr const char* definition =
        R"text(Six exponential averages of one period in a chain, each as
StandardExponentialMovingAverage computes it (alpha 2 / (period + 1),
seeded with the mean of its first period inputs): e1 averages the inputs,
e2 averages e1's results from its first one on, and so on to e6. With
v = vfactor (TA-Lib takes 0 to 1; any finite number is taken, the same
formula extrapolating), v2 = v * v and v3 = v * v * v:
    c1 = -v3
    c2 = 3.0 * v2 + 3.0 * v3
    c3 = (-6.0 * v2 - 3.0 * v) - 3.0 * v3
    c4 = ((1.0 + 3.0 * v) + v3) + 3.0 * v2
    result = ((c1 * e6 + c2 * e5) + c3 * e4) + c4 * e3
the expansion of GD(GD(GD(x))), GD(x) = (1 + v) * ema(x) - v * ema(ema(x)).
Period 1 gives each input as it is (the weights sum to 1), as TA-Lib's does.
NaN until e6 gives its first average, after 6 * (period - 1) inputs (the
lookback), TA-Lib's with no unstable period. The seeds' weight in the
result falls below 1e-10 after 79 results at period 5, after 497 at
period 30. Coefficients or products that overflow (a vfactor far from 0
to 1) give NaN or infinities. A NaN input after the first number stays in
the averages: NaN from then on; an infinity gives NaN or an infinity at
once and NaN from the next input on. NaN inputs before the first number
are warm-up. reset() forgets every input; the period and vfactor stay.)text";
    static constexpr const char* talib = "T3";
    static constexpr Request request{
        .name = "t3",
        .text = "Tillson's T3 moving average, six chained EMAs (TA-Lib's T3), e.g. t3:5,0.7",
    };
    static constexpr const char* saved =
        R"text(for each of its 6 chained averages: inputs counted (at most the period),
then the value (the sum while seeding); an average has counted nothing until
the one before it is seeded)text";
};
