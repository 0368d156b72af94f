// Arnaud Legoux's moving average (TA-Lib's ALMA): Gaussian weights over the
// window, their peak near its newest end.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/description.h"
#include "core/error.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ArnaudLegouxMovingAverage {
public:
    // TA-Lib's range of sigma; beyond it the weights' spread could round to 0.
    static constexpr double smallest_sigma = 0.01;
    static constexpr double largest_sigma = 3e37;

    // Checks the two shape parameters before allocating, so a bad sigma or offset is reported
    // ahead of any error from the window.
    static Expected<ArnaudLegouxMovingAverage> create(std::size_t period, double sigma,
                                                      double offset) noexcept {
        // Both tests are negated ranges, so a NaN sigma or offset, for which each comparison is
        // false, is refused as well. The bounds themselves are accepted.
        if (!(sigma >= smallest_sigma && sigma <= largest_sigma)) return Error::sigma_out_of_range;
        if (!(offset >= 0.0 && offset <= 1.0)) return Error::weight_offset_out_of_range;
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        // The weights, one per slot of the window, which has just taken the
        // allocation's accounting for both.
        Weights weights(static_cast<double*>(std::malloc(period * sizeof(double))));
        // malloc reports failure as null instead of throwing, which this noexcept function turns
        // into an error.
        if (!weights) return Error::out_of_memory;
        return ArnaudLegouxMovingAverage(std::move(*window), std::move(weights), sigma, offset);
    }

    // Sums the whole window afresh for each input, period multiplications in all. No running sum
    // is kept, so a NaN or infinity stops affecting the result as soon as it has left the window.
    double next(double x) noexcept {
        // Leading NaNs are not pushed, so the warm-up is counted from the first number. After that
        // number a NaN is pushed like any other input.
        if (window_.count() == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        window_.push(x);
        if (!window_.full()) return std::numeric_limits<double>::quiet_NaN();
        double sum = 0.0;
        std::size_t k = 0;
        // k advances with the oldest-first visit, which pairs weights_[0] with the oldest input;
        // visiting in any other order would attach the weights to the wrong inputs.
        window_.for_each_oldest_first([&](double value) { sum += weights_[k++] * value; });
        return sum;
    }

    // The weights stay, since they depend on the parameters and not on the inputs.
    void reset() noexcept { window_.clear(0.0); }

    std::size_t period() const noexcept { return window_.length(); }
    std::size_t lookback() const noexcept { return window_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period(), sigma_, offset_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The weights are left out of the saved state because the constructor computes them again
        // from the parameters.
        fields.ring(window_);
    }

private:
    // The weights come from malloc, so they must go back through free; unique_ptr's default
    // delete[] would not match.
    struct Free {
        void operator()(double* p) const noexcept { std::free(p); }
    };
    using Weights = std::unique_ptr<double[], Free>;

    // Fills the weights in two passes: the raw Gaussian values with their total, then the division
    // that makes them sum to 1 up to rounding.
    ArnaudLegouxMovingAverage(Ring window, Weights weights, double sigma, double offset) noexcept
        : window_(std::move(window)), weights_(std::move(weights)), sigma_(sigma), offset_(offset) {
        // Read from the member, as the parameter of the similar name has already been moved from.
        const std::size_t n = window_.length();
        // For period 9 and offset 0.85 this is floor(0.85 * 8) = floor(6.8) = 6, the seventh slot
        // from the oldest.
        const double peak = std::floor(offset * static_cast<double>(n - 1));
        const double width = static_cast<double>(n) / sigma;
        // With period 9 and sigma 6 the width is 1.5 and the spread 4.5, so the slot next to the
        // peak weighs exp(-1 / 4.5), about 0.80, before normalising.
        const double spread = 2.0 * width * width;
        double total = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double distance = static_cast<double>(i) - peak;
            const double weight = std::exp(-(distance * distance) / spread);
            weights_[i] = weight;
            total += weight;
        }
        // The peak is a whole number from 0 to n - 1, so one slot has distance 0 and raw weight 1.
        // The total is therefore at least 1 and cannot cause a division by zero.
        for (std::size_t i = 0; i < n; ++i) weights_[i] /= total;
    }

    Ring window_;
    Weights weights_;  // normalised, the oldest input's first
    // Sigma and offset are kept for parameters(); next() works from the finished weights.
    double sigma_;
    double offset_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ArnaudLegouxMovingAverage>
    : tavrel::Named<"ArnaudLegouxMovingAverage", "period", "sigma", "offset"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Arnaud Legoux's moving average, TA-Lib's ALMA: Gaussian weights of width "
        "period / sigma peaking at floor(offset * (period - 1)).";
    static constexpr const char* definition =
        R"text(Weights, computed once: with m = floor(offset * (period - 1)) and
s = period / sigma, for i = 0 (the oldest) to period - 1
    w_i = exp(-((i - m) * (i - m)) / (2.0 * s * s))
summed in that order to W, and each divided by W. Once `period` inputs have
come (NaN before; lookback period - 1) the result is
    0.0 + w_0 / W * x_0 + w_1 / W * x_1 + ... (oldest first, one rounding each)
Charting platforms commonly place the peak at offset * (period - 1)
unrounded (TradingView by default); TA-Lib (followed here) rounds it
down, so the defaults
(9, 6.0, 0.85) peak at the window's seventh input, not at 6.8. sigma must
be a number from 0.01 to 3e37 and offset one from 0 to 1, as TA-Lib takes
them. NaN inputs before the first number are warm-up; after it
a NaN or infinity gives what the weighted sum gives while it is in the
window (NaN, or the infinity). reset forgets every input; the parameters
stay.)text";
    static constexpr const char* talib = "ALMA";
    static constexpr Request request{
        .name = "alma",
        .text = "Arnaud Legoux moving average, Gaussian weights (TA-Lib's ALMA)",
    };
    // In the order of create()'s arguments: period, sigma, offset.
    static constexpr std::tuple defaults{std::size_t{9}, 6.0, 0.85};
    static constexpr const char* saved = "window of the last period inputs";
};
