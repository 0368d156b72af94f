// A moving average of a type chosen at run time by TA-Lib's type number
// (TA-Lib's MA), and the cores that take one.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>
#include <variant>

#include "blocks/leading_nan.h"
#include "blocks/trailing_mean.h"
#include "core/average_type.h"
#include "core/description.h"
#include "core/error.h"
#include "core/inline.h"
#include "standard/arnaud_legoux_moving_average.h"
#include "standard/hull_moving_average.h"
#include "standard/kaufman_adaptive_moving_average.h"
#include "standard/mesa_adaptive_moving_average.h"
#include "standard/multiple_exponential_moving_average.h"
#include "standard/tillson_moving_average.h"
#include "standard/triangular_moving_average.h"
#include "standard/weighted_moving_average.h"
#include "standard/wilder_moving_average.h"
#include "standard/zero_lag_exponential_moving_average.h"

namespace tavrel::standard {

// TA-Lib's simple moving average: NaN until `period` inputs have come, then
// their mean (trailing_mean.h), NaN inputs before the first number warm-up.
class SimpleAverage {
public:
    // MovingAverage::create() comes here only with a period of 2 or more. Any error of
    // TrailingMean::create() is passed on as it is.
    static Expected<SimpleAverage> create(std::size_t period) noexcept {
        auto mean = TrailingMean::create(period);
        if (!mean) return mean.error();
        return SimpleAverage(std::move(*mean));
    }

    double next(double x) noexcept {
        // A NaN that comes while the mean is empty is answered here and never reaches it, so it
        // takes no place in the window. Later ones are handed to the mean like any number.
        if (mean_.count() == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        return mean_.next(x);
    }
    // next() over x[0, n), the results to y[0, n) (TrailingMean::next_span
    // once an input has come).
    TAVREL_ALWAYS_INLINE void next_span(const double* x, double* y, std::size_t n) noexcept {
        std::size_t i = 0;
        // The loop handles leading NaNs and the first number one at a time, then leaves the rest
        // to the mean. For NaN, NaN, 5, 6 it runs three times and the span starts at 6. If x holds
        // nothing but NaN the loop reaches n and the span is empty.
        for (; i < n && mean_.count() == 0; ++i) y[i] = next(x[i]);
        mean_.next_span(x + i, y + i, n - i);
    }
    // An empty mean also brings back the skipping of leading NaNs, since next() judges by its
    // count alone.
    void reset() noexcept { mean_.reset(); }
    // The period-th input already has a full window, so with a period of 5 the first four results
    // are NaN.
    std::size_t lookback() const noexcept { return mean_.period() - 1; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        mean_.state(fields);
    }

private:
    explicit SimpleAverage(TrailingMean mean) noexcept : mean_(std::move(mean)) {}

    TrailingMean mean_;
};

// The average of a period of 1, of every type: the input itself, as TA-Lib's
// MA copies it.
struct Unaveraged {
    // It holds no state, so a NaN affects only its own result, and there is nothing to reset or
    // save.
    double next(double x) noexcept { return x; }
    void reset() noexcept {}
    std::size_t lookback() const noexcept { return 0; }
    template <class Fields>
    void state(Fields&) noexcept {}
};

// MAMA's first result, its mama line, as TA-Lib's MA gives it: at TA-Lib's
// default limits, whatever the period.
class MamaLine {
public:
    // Each call steps the whole average and keeps only element 0 of its results.
    double next(double x) noexcept { return mesa_.next(x)[0]; }
    void reset() noexcept { mesa_.reset(); }
    std::size_t lookback() const noexcept { return mesa_.lookback(); }
    // The full state of the inner average is passed on, not just what the mama line shows, because
    // later results depend on all of it.
    template <class Fields>
    void state(Fields& fields) noexcept {
        mesa_.state(fields);
    }

private:
    // The limits are constants, so the result of create() is dereferenced at once. This relies on
    // create() accepting these two values; if they are changed, the new ones must be acceptable to
    // it as well.
    MesaAdaptiveMovingAverage mesa_ = *MesaAdaptiveMovingAverage::create(0.5, 0.05);
};

// Its definition is its description's, below.
class MovingAverage {
public:
    // The averages a type number chooses among, Unaveraged for period 1.
    using Average = std::variant<
        Unaveraged, SimpleAverage, StandardExponentialMovingAverage, WeightedMovingAverage,
        DoubleExponentialMovingAverage, TripleExponentialMovingAverage, TriangularMovingAverage,
        KaufmanAdaptiveMovingAverage, MamaLine, TillsonMovingAverage, HullMovingAverage,
        ZeroLagExponentialMovingAverage, WilderMovingAverage, ArnaudLegouxMovingAverage>;

    // The type is checked before the period, so an unknown type with a period of 0 is reported as
    // the unknown type. The switch is reached only with a known type and a period of at least 2.
    static Expected<MovingAverage> create(std::size_t period, AverageType type) noexcept {
        if (!known(type)) return Error::unknown_average_type;
        if (period == 0) return Error::zero_period;
        // This must come before the switch, or a type with its own warm-up would apply it: MAMA
        // would have a lookback of 32 where a period of 1 calls for 0. The type asked for is still
        // stored, so parameters() gives back what the caller chose.
        if (period == 1) return MovingAverage(Unaveraged{}, type);
        // There is no default label, so a compiler can warn when an AverageType has no case here.
        // A new type needs its case, its class in Average and its line in the description.
        switch (type) {
            case AverageType::simple:
                return made(SimpleAverage::create(period), period, type);
            case AverageType::exponential:
                return made(StandardExponentialMovingAverage::create(period), period, type);
            case AverageType::weighted:
                return made(WeightedMovingAverage::create(period), period, type);
            case AverageType::double_exponential:
                return made(DoubleExponentialMovingAverage::create(period), period, type);
            case AverageType::triple_exponential:
                return made(TripleExponentialMovingAverage::create(period), period, type);
            case AverageType::triangular:
                return made(TriangularMovingAverage::create(period), period, type);
            case AverageType::kaufman_adaptive:
                return made(KaufmanAdaptiveMovingAverage::create(period), period, type);
            case AverageType::mesa_adaptive:
                // The period is stored only to be reported: periods of 20 and 200 give the same
                // results.
                return MovingAverage(MamaLine{}, type, period);
            case AverageType::tillson:
                // TA-Lib's MA takes T3's default volume factor.
                return made(TillsonMovingAverage::create(period, 0.7), period, type);
            case AverageType::hull:
                return made(HullMovingAverage::create(period), period, type);
            case AverageType::unaveraged:
                // It is the same core as for a period of 1, but with the caller's period kept, so
                // a period of 20 is reported as 20 while the lookback is 0.
                return MovingAverage(Unaveraged{}, type, period);
            case AverageType::zero_lag:
                return made(ZeroLagExponentialMovingAverage::create(period), period, type);
            case AverageType::wilder:
                return made(WilderMovingAverage::create(period), period, type);
            case AverageType::arnaud_legoux:
                // TA-Lib's MA takes ALMA's default sigma and offset.
                return made(ArnaudLegouxMovingAverage::create(period, 6.0, 0.85), period, type);
        }
        // Reached only if known() accepts a value that has no case above.
        return Error::unknown_average_type;
    }

    // The variant is dispatched on every call. What a NaN does, and when results begin, is left to
    // the average held.
    double next(double x) noexcept {
        return std::visit([x](auto& average) { return average.next(x); }, average_);
    }
    // Resets the average in place, so the alternative held, the period and the type stay.
    void reset() noexcept {
        std::visit([](auto& average) { average.reset(); }, average_);
    }
    // run(average) with the average of the type chosen: the array path runs it
    // with that type known, rather than choosing at every input.
    template <class Run>
    void visit_concrete(Run&& run) noexcept {
        // The callable must accept every alternative of Average by reference, and return the same
        // type for each, as std::visit requires. It works on the live average, so whatever it
        // steps is seen by later calls of next().
        std::visit(run, average_);
    }

    std::size_t period() const noexcept { return period_; }
    AverageType type() const noexcept { return type_; }
    // Asked of the average held rather than worked out from period_, since the two need not be
    // related: with a period of 20, SMA gives 19 and MAMA 32.
    std::size_t lookback() const noexcept {
        return std::visit([](const auto& average) { return average.lookback(); }, average_);
    }

    // The same order as the arguments of create(), so the tuple can be used to build an equal
    // average.
    auto parameters() const noexcept { return std::tuple{period_, type_}; }
    // The average the parameters chose, built by create() before its state is read.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // Which alternative is held is not among the fields. Period and type must therefore match
        // those the state was saved with, or the fields would belong to another average.
        std::visit([&](auto& average) { average.state(fields); }, average_);
    }

private:
    // Turns the result of any core's create() into a MovingAverage, passing its error on
    // unchanged. Core must be one of the alternatives of Average, as it is moved into the variant
    // here.
    template <class Core>
    static Expected<MovingAverage> made(Expected<Core> average, std::size_t period,
                                        AverageType type) noexcept {
        if (!average) return average.error();
        return MovingAverage(std::move(*average), type, period);
    }
    // The default period of 1 serves the one call in create() that leaves it out, the one for a
    // period of 1.
    explicit MovingAverage(Average average, AverageType type, std::size_t period = 1) noexcept
        : average_(std::move(average)), period_(period), type_(type) {}

    // The core chosen is held inside the object, which is therefore at least as large as the
    // largest alternative.
    Average average_;
    // The period as asked for, even where the average held does not use it.
    std::size_t period_;
    AverageType type_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::MovingAverage>
    : tavrel::Named<"MovingAverage", "period", "average_type"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Moving average of a type chosen by TA-Lib's type number, TA-Lib's MA: "
        "0 SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA, 8 T3, 9 HMA, 10 NONE, "
        "12 ZLEMA, 13 RMA, 15 ALMA.";
    static constexpr const char* definition =
        R"text(average_type is TA-Lib's number of the average, and the result is that
average's over `period` inputs, as its own class computes it:
    0 SMA   NaN until period inputs have come, then their mean, a running
            sum of the window's newer values to which each input is added,
            divided by period (StochasticOscillator's means); lookback
            period - 1
    1 EMA   StandardExponentialMovingAverage(period); lookback period - 1
    2 WMA   WeightedMovingAverage(period); lookback period - 1
    3 DEMA  DoubleExponentialMovingAverage(period); lookback 2 * (period - 1)
    4 TEMA  TripleExponentialMovingAverage(period); lookback 3 * (period - 1)
    5 TRIMA TriangularMovingAverage(period); lookback period - 1
    6 KAMA  KaufmanAdaptiveMovingAverage(period); lookback period
    7 MAMA  MesaAdaptiveMovingAverage(0.5, 0.05)'s mama, TA-Lib's default
            limits: the period is not used; lookback 32
    8 T3    TillsonMovingAverage(period, 0.7), TA-Lib's default volume
            factor; lookback 6 * (period - 1)
    9 HMA   HullMovingAverage(period); lookback period + isqrt(period) - 2
    10 NONE the input itself, whatever the period; lookback 0
    12 ZLEMA ZeroLagExponentialMovingAverage(period); lookback
            (period - 1) // 2 + period - 1
    13 RMA  WilderMovingAverage(period); lookback period - 1
    15 ALMA ArnaudLegouxMovingAverage(period, 6.0, 0.85), TA-Lib's default
            sigma and offset; lookback period - 1
TA-Lib 0.8's 11 (each function's own default, which differs between its
functions) and 14 (VIDYA) are refused, as are the numbers beyond.
With a period of 1 every type gives the input itself (lookback 0), as
TA-Lib's MA copies it. A type number that names no average is refused
(ValueError), as is period 0. NaN inputs before the first number are
warm-up; after it a NaN does what the chosen average's class says (a
window's average is NaN while the NaN is in its window, an exponential
one NaN from then on). reset forgets all but the parameters.)text";
    static constexpr const char* talib = "MA";
    static constexpr Request request{
        .name = "ma",
        .text =
            "moving average of TA-Lib's type number: 0 SMA, 1 EMA, 2 WMA, 3 DEMA, "
            "4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA, 8 T3, 9 HMA, 10 NONE, 12 ZLEMA, 13 RMA, 15 ALMA "
            "(TA-Lib's MA)",
    };
    // In the order of parameters(): a period of 30, then the type. Together they give a simple
    // average with a lookback of 29.
    static constexpr std::tuple defaults{std::size_t{30}, AverageType::simple};
    // What is saved depends on the alternative held, so a change to the state() of one of the
    // averages changes this format for its type too.
    static constexpr const char* saved =
        R"text(the chosen average's fields: none for a period of 1 or NONE; for SMA a window, the
sum of its newer values and its count of non-finite values; else the fields
of the average's own class)text";
};
