// Kaufman's efficiency ratio (TA-Lib's ER): the net change over the period
// in parts of the sum of its moves.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/efficiency_window.h"
#include "blocks/leading_nan.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class EfficiencyRatio {
public:
    // The window checks the period, and its error is handed on as it is. The finished window is
    // moved into the result.
    static Expected<EfficiencyRatio> create(std::size_t period) noexcept {
        auto efficiency = EfficiencyWindow::create(period);
        if (!efficiency) return efficiency.error();
        return EfficiencyRatio(std::move(*efficiency));
    }

    // Leading NaNs are held back only while the window is empty. Once a number is in, a NaN is
    // pushed like any input and stays until the window has moved past it.
    double next(double x) noexcept {
        if (efficiency_.empty() && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        return efficiency_.push(x);
    }

    void reset() noexcept { efficiency_.clear(); }

    std::size_t period() const noexcept { return efficiency_.period(); }
    // This is the period itself, not one less: a period of moves needs one more input than moves.
    // For period 10 the first ratio comes with the 11th input.
    std::size_t lookback() const noexcept { return efficiency_.period(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // All changing state lives in the window, so its fields are the whole of what is saved. The
    // period is a parameter and is reported by parameters().
    template <class Fields>
    void state(Fields& fields) noexcept {
        efficiency_.state(fields);
    }

private:
    explicit EfficiencyRatio(EfficiencyWindow efficiency) noexcept
        : efficiency_(std::move(efficiency)) {}

    // The only member. The period is read from it too, so there is no second copy to keep in step.
    EfficiencyWindow efficiency_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::EfficiencyRatio>
    : tavrel::Named<"EfficiencyRatio", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{10}};
    static constexpr const char* summary =
        "Kaufman efficiency ratio, TA-Lib's ER: the input's net change over the last "
        "period inputs, over the sum of its moves, 0 to 1.";
    // With period 3, inputs 1, 2, 4, 3 have a change of 2 and moves of 1 + 2 + 1 = 4, so the ratio
    // is 0.5. Inputs 1, 2, 3, 4 go one way only: change and volatility are both 3 and the ratio is
    // 1. Testing volatility <= change, not equality, also keeps a rounded sum just below the
    // change from giving more than 1, and it takes in 0 / 0.
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 inputs have come (NaN before; lookback
period), with x_n the input period inputs before x:
    change     = |x - x_n|
    volatility = the sum of |x_i - x_(i-1)| over the last period moves
    result     = 1.0 if volatility <= change else change / volatility
So a window without movement (volatility 0) gives 1, as TA-Lib's does
(Kaufman leaves 0/0 undefined). The volatility is computed to twice a
double's precision and rounded once: carried from input to input in pair
arithmetic and rebuilt from the window of moves each time it has been
replaced once over and when the last non-finite move leaves it. TA-Lib
keeps it as a plain running sum, which carries the rounding of large
moves into later small ones; where the two differ the exact sum is the
judge. The same ratio drives KaufmanAdaptiveMovingAverage. A NaN gives
NaN while it is among the last period + 1 inputs; an infinity gives what
the arithmetic gives (with finite inputs about it: 1 while it is the
newest or the oldest of them, 0 while it is between; two equal
infinities in a row make a NaN move). NaN inputs before the first number
are warm-up. reset() forgets every input; the period
stays.)text";
    static constexpr const char* talib = "ER";
    static constexpr Request request{
        .name = "er",
        .text = "Kaufman efficiency ratio: net change over the sum of moves (TA-Lib's ER)",
        .pane = &panes::efficiency,
    };
    static constexpr const char* saved =
        R"text(window of the last period inputs; a summed window of the last period moves;
their sum as a pair of numbers (high, low))text";
};
