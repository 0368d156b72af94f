// Triangular moving average (TA-Lib's TRIMA): a simple average of simple
// averages, carried as one triangularly weighted sum.
#pragma once

#include <cstddef>
#include <tuple>

#include "blocks/pair_sum.h"
#include "blocks/summed_window.h"
#include "blocks/window_sums.h"
#include "core/description.h"

namespace tavrel::standard {

// The sums of the triangular average; its definition is its description's,
// below.
class TriangularWeights {
public:
    explicit TriangularWeights(std::size_t period) noexcept
        : half_((period + 1) / 2),
          scale_(1.0 / (static_cast<double>(half_) * static_cast<double>(period / 2 + 1))) {}

    // Each value of the older half loses one unit of weight, each of the
    // newer half (x with it) gains one.
    template <class Window>
    void step(const Window& window, double x, double old) noexcept {
        weighted_.add(-older_.high, -older_.low);
        newer_.add(-window.newest(half_), 0.0);
        newer_.add(x, 0.0);
        weighted_.add(newer_.high, newer_.low);
        older_.add(-old, 0.0);
        older_.add(window.newest(window.length() - half_), 0.0);
    }
    template <class Window>
    void rebuild(const Window& window) noexcept {
        const std::size_t length = window.length();
        reset();
        std::size_t k = 0;
        window.for_each_oldest_first([&](double value) {
            ++k;
            const std::size_t weight = k < length + 1 - k ? k : length + 1 - k;
            double product, error;
            exact_product(static_cast<double>(weight), value, product, error);
            weighted_.add(product, error);
            if (k <= half_) older_.add(value, 0.0);
            if (k > length - half_) newer_.add(value, 0.0);
        });
    }
    double result() const noexcept { return weighted_.value() * scale_; }

    void reset() noexcept { weighted_ = older_ = newer_ = PairSum{}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        weighted_.state(fields);
        older_.state(fields);
        newer_.state(fields);
    }

private:
    std::size_t half_;  // (period + 1) / 2 inputs: the first average's period
    double scale_;      // 1 / (half * (period / 2 + 1)), over the sum of the weights
    PairSum weighted_;  // the window's weighted sum
    PairSum older_;     // the sum of its oldest half inputs
    PairSum newer_;     // the sum of its newest half inputs
};

using TriangularMovingAverage = WindowSums<TriangularWeights>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::TriangularMovingAverage>
    : tavrel::Named<"TriangularMovingAverage", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* summary =
        "Triangular moving average, TA-Lib's TRIMA: a simple average of simple "
        "averages, weights rising to the window's middle and falling after it.";
    static constexpr const char* definition =
        R"text(With a = (period + 1) // 2 and b = period // 2 + 1 (a = b for an odd
period; a + 1 = b for an even one), the simple average over b of the
simple averages over a; equivalent to, once `period` inputs have come:
    sum(min(k, period + 1 - k) * x_k for k, x_k in enumerate(window, 1))
        * (1.0 / (a * b))
with the window's oldest value first, the weights 1, 2, ..., 2, 1
summing to a * b. The weighted sum is computed to twice a double's
precision and rounded once before the multiplication: it is carried from
input to input in pair arithmetic, each value of the window's oldest a
losing one unit of weight and each of its newest a gaining one, and
rebuilt from the window each time it has been replaced once over and when
the last non-finite value leaves it, so it never drifts or keeps the
rounding of values long gone. While the window holds a NaN, or both
infinities, the result is NaN; while it holds one infinity, that
infinity. NaN for the first period - 1 inputs (the lookback); NaN inputs
before the first number are warm-up. reset() forgets every input; the
period stays.)text";
    static constexpr const char* talib = "TRIMA";
    static constexpr Request request{
        .name = "trima",
        .text = "triangular moving average, an SMA of an SMA (TA-Lib's TRIMA)",
    };
    static constexpr const char* saved =
        R"text(a summed window; the weighted sum, the sum of the oldest (period + 1) // 2
inputs and of the newest as many, each as a pair of numbers (high, low))text";
};
