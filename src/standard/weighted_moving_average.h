// Linearly weighted moving average (TA-Lib's WMA).
#pragma once

#include <cstddef>

#include "blocks/summed_window.h"
#include "blocks/window_sums.h"
#include "core/description.h"

namespace tavrel::standard {

// The sums of the linearly weighted average; its definition is its
// description's, below.
class LinearWeights {
public:
    // The divisor is computed from weight_, which must therefore stay declared before it. Working
    // in doubles keeps period * (period + 1) from wrapping as an integer would; a period of 4
    // gives 4 * 5 / 2 = 10.
    explicit LinearWeights(std::size_t period) noexcept
        : weight_(static_cast<double>(period)), divisor_(weight_ * (weight_ + 1.0) / 2.0) {}

    // Moves the sums on by one input without a pass over the window. With a period of 3 and a
    // window of 1, 2, 3 the sums are 14 and 6; x = 4 with old = 1 makes them 14 - 6 + 12 = 20 and
    // 6 - 1 + 4 = 9, and the result is 20 / 6 = 3.333.
    template <class Window>
    void step(const Window&, double x, double old) noexcept {
        // Subtracting the plain sum lowers every weight by one, which takes the oldest value from
        // 1 to 0. So plain_ must still contain old here, and the next line must stay after this
        // one.
        weighted_ = (weighted_ - plain_) + weight_ * x;
        plain_ = (plain_ - old) + x;
    }
    // Sums afresh from the values themselves, which drops the rounding that step() piles up. It is
    // also the way out of a NaN, since subtracting a NaN from a NaN sum leaves it NaN.
    template <class Window>
    void rebuild(const Window& window) noexcept {
        double k = 0.0;
        weighted_ = plain_ = 0.0;
        window.for_each_oldest_first([&](double value) {
            k += 1.0;
            weighted_ += k * value;
            plain_ += value;
        });
    }
    // Divides by the weights of a full window, so it is the average only once period values are
    // in.
    double result() const noexcept { return weighted_ / divisor_; }

    // The weight and the divisor stay, as they depend on the period alone.
    void reset() noexcept { weighted_ = plain_ = 0.0; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // Only the running sums are visited; the constructor derives the other two members from
        // the period.
        fields.number(weighted_);
        fields.number(plain_);
    }

private:
    double weight_;   // the newest input's weight, the period
    double divisor_;  // the sum of the weights
    double weighted_ = 0.0;
    double plain_ = 0.0;
};

using WeightedMovingAverage = WindowSums<LinearWeights>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WeightedMovingAverage>
    : tavrel::Named<"WeightedMovingAverage", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Linearly weighted moving average, TA-Lib's WMA: weights 1 to period, "
        "the newest heaviest.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before):
    sum(k * x_k for k, x_k in enumerate(window, 1)) / (period * (period + 1) / 2)
with the window's oldest value first. Two running sums, the weighted one
and the plain one, carry it from input to input:
    weighted = (weighted - plain) + period * x;  plain = (plain - old) + x
and are rebuilt from the window each time it has been replaced once
over, and when the last non-finite value leaves it. NaN inputs
before the first number are warm-up.)text";
    static constexpr const char* talib = "WMA";
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr Request request{
        .name = "wma",
        .text = "linearly weighted moving average, weights 1 to period (TA-Lib's WMA)",
    };
    static constexpr const char* saved = "a summed window; the weighted sum; the plain sum";
};
