// Linearly weighted moving average (TA-Lib's WMA).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/summed_window.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class WeightedMovingAverage {
public:
    static Expected<WeightedMovingAverage> create(std::size_t period) noexcept {
        auto window = SummedWindow::create(period);
        if (!window) return window.error();
        return WeightedMovingAverage(std::move(*window));
    }

    double next(double x) noexcept {
        if (window_.count() == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        const SummedWindow::Pushed pushed = window_.push(x);
        if (!window_.full()) return std::numeric_limits<double>::quiet_NaN();
        if (!window_.finite()) return window_.nonfinite_sum();
        if (pushed.rebuild) {
            rebuild();
        } else {
            weighted_ = (weighted_ - plain_) + weight_ * x;
            plain_ = (plain_ - pushed.old) + x;
        }
        return weighted_ / divisor_;
    }

    void reset() noexcept {
        window_.clear();
        weighted_ = plain_ = 0.0;
    }

    std::size_t period() const noexcept { return window_.length(); }
    std::size_t lookback() const noexcept { return window_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        fields.number(weighted_);
        fields.number(plain_);
    }

private:
    explicit WeightedMovingAverage(SummedWindow window) noexcept
        : window_(std::move(window)),
          weight_(static_cast<double>(window_.length())),
          divisor_(weight_ * (weight_ + 1.0) / 2.0) {}

    void rebuild() noexcept {
        double k = 0.0;
        weighted_ = plain_ = 0.0;
        window_.for_each_oldest_first([&](double value) {
            k += 1.0;
            weighted_ += k * value;
            plain_ += value;
        });
    }

    SummedWindow window_;
    double weight_;   // the newest input's weight, the period
    double divisor_;  // the sum of the weights
    double weighted_ = 0.0;
    double plain_ = 0.0;
};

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
    static constexpr Request request{
        .name = "wma",
        .text = "linearly weighted moving average, weights 1 to period (TA-Lib's WMA)",
    };
    static constexpr const char* saved = "a summed window; the weighted sum; the plain sum";
};
