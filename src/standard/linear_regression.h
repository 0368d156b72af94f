// The least-squares line through the last `period` inputs against their
// positions (TA-Lib's LINEARREG, LINEARREG_SLOPE, LINEARREG_INTERCEPT,
// LINEARREG_ANGLE and TSF): one class template, a formula each.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/summed_window.h"
#include "core/description.h"

namespace tavrel::standard {

// The window's line, y = intercept + slope * position, with position 0 the
// oldest input and period - 1 the newest. Two running sums carry it: the
// plain sum and the sum of each input times its age (0 the newest):
//     ages = (ages + sum) - period * old;  sum = (sum - old) + x
//     slope = (period * ages - sx * sum) / divisor
//     intercept = (sum - slope * sx) / period
// with sx = period * (period - 1) * 0.5, sxx = period * (period - 1) *
// (2 * period - 1) / 6 and divisor = sx * sx - period * sxx (evaluated so,
// left to right): the age sum runs against the positions, so the divisor is
// negative. The sums are rebuilt from the window, oldest first, when it
// first fills, when the last non-finite value leaves it, every 32 * period
// results after the last rebuild, and when the value leaving is more than
// 100 times the mean |x| of the window it leaves (|old| * period > 100 *
// magnitude, the sum of |x|): the sums would keep the rounding of the
// larger values they subtracted. That is TA-Lib's rhythm and limit, so the
// results are TA-Lib's bit for bit. Sums that have overflowed are rebuilt
// at each input until the window's own do not.
class RegressionWindow {
public:
    struct Line {
        double slope;
        double intercept;
    };

    static Expected<RegressionWindow> create(std::size_t period) noexcept {
        auto window = SummedWindow::create(period);
        if (!window) return window.error();
        return RegressionWindow(std::move(*window));
    }

    Line update(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (window_.count() == 0 && any_nan(x)) return {nan, nan};
        const bool was_finite = window_.finite();
        const bool was_full = window_.full();
        const SummedWindow::Pushed pushed = window_.push(x);
        if (!window_.full()) return {nan, nan};
        if (!window_.finite()) return {nan, nan};
        if (!was_full || !was_finite || ++since_rebuild_ == rhythm_) {
            rebuild();
        } else {
            ages_ = (ages_ + sum_) - length_ * pushed.old;
            sum_ = (sum_ - pushed.old) + x;
            magnitude_ = (magnitude_ - std::fabs(pushed.old)) + std::fabs(x);
            // Sums that overflowed are rebuilt too, until the window's own do not.
            if (std::fabs(pushed.old) * length_ > fall_limit * magnitude_ ||
                !std::isfinite(ages_ + magnitude_)) {
                rebuild();
            }
        }
        // A single input's line is taken level.
        if (window_.length() == 1) return {0.0, x};
        const double slope = (length_ * ages_ - positions_ * sum_) / divisor_;
        return {slope, (sum_ - slope * positions_) / length_};
    }

    std::size_t period() const noexcept { return window_.length(); }
    double length() const noexcept { return length_; }

    // Its saved state (core/saved_state.h). The sums start once the window is full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
        fields.count(since_rebuild_, rhythm_ - 1);
        fields.number(ages_);
        fields.number(sum_);
        fields.number(magnitude_);
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        fields.require(
            window_.full() || (since_rebuild_ | bits(ages_) | bits(sum_) | bits(magnitude_)) == 0,
            "sums before the window is full");
    }

    void reset() noexcept {
        window_.clear();
        since_rebuild_ = 0;
        ages_ = sum_ = magnitude_ = 0.0;
    }

private:
    explicit RegressionWindow(SummedWindow window) noexcept
        : window_(std::move(window)),
          length_(static_cast<double>(window_.length())),
          positions_(length_ * (length_ - 1.0) * 0.5),
          divisor_(positions_ * positions_ -
                   length_ * (length_ * (length_ - 1.0) * (2.0 * length_ - 1.0) / 6.0)),
          rhythm_(window_.length() <= std::numeric_limits<std::size_t>::max() / 32
                      ? 32 * window_.length()
                      : std::numeric_limits<std::size_t>::max()) {}

    // How many times the mean |x| of the window the value leaving it may be
    // before the sums, which kept its rounding, are rebuilt (TA-Lib's limit).
    static constexpr double fall_limit = 100.0;

    void rebuild() noexcept {
        double age = length_;
        ages_ = sum_ = magnitude_ = 0.0;
        window_.for_each_oldest_first([&](double value) {
            age -= 1.0;
            sum_ += value;
            ages_ += age * value;
            magnitude_ += std::fabs(value);
        });
        since_rebuild_ = 0;
    }

    SummedWindow window_;
    double length_;     // the period
    double positions_;  // sx, the sum of the positions
    double divisor_;
    std::size_t rhythm_;             // results between rebuilds at most
    std::size_t since_rebuild_ = 0;  // results since the last rebuild
    double ages_ = 0.0;              // sum of age * x
    double sum_ = 0.0;               // sum of x
    double magnitude_ = 0.0;         // sum of |x|
};

// Its definition is each class's description, below.
template <class Formula>
class RegressionLine {
public:
    static Expected<RegressionLine> create(std::size_t period) noexcept {
        auto window = RegressionWindow::create(period);
        if (!window) return window.error();
        return RegressionLine(std::move(*window));
    }

    double next(double x) noexcept { return Formula::value(window_.update(x), window_.length()); }

    void reset() noexcept { window_.reset(); }
    std::size_t period() const noexcept { return window_.period(); }
    std::size_t lookback() const noexcept { return window_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
    }

private:
    explicit RegressionLine(RegressionWindow window) noexcept : window_(std::move(window)) {}

    RegressionWindow window_;
};

// The line's value at the newest position and one past it: a multiply-add
// rounded once, as TA-Lib's results are.
struct NewestPoint {
    static double value(RegressionWindow::Line line, double length) noexcept {
        return std::fma(line.slope, length - 1.0, line.intercept);
    }
};
struct NextPoint {
    static double value(RegressionWindow::Line line, double length) noexcept {
        return std::fma(line.slope, length, line.intercept);
    }
};
struct Slope {
    static double value(RegressionWindow::Line line, double) noexcept { return line.slope; }
};
struct Intercept {
    static double value(RegressionWindow::Line line, double) noexcept { return line.intercept; }
};
struct Angle {
    static double value(RegressionWindow::Line line, double) noexcept {
        return std::atan(line.slope) * (180.0 / std::numbers::pi);
    }
};

using LinearRegression = RegressionLine<NewestPoint>;
using TimeSeriesForecast = RegressionLine<NextPoint>;
using LinearRegressionSlope = RegressionLine<Slope>;
using LinearRegressionIntercept = RegressionLine<Intercept>;
using LinearRegressionAngle = RegressionLine<Angle>;

}  // namespace tavrel::standard

namespace tavrel {

// What the five share: the window's line, its warm-up, NaN and reset.
struct RegressionLineDescription {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* saved =
        R"text(a summed window; the results since the last rebuild (below 32 * period);
the age sum, the plain sum and the magnitude sum (all +0.0, and the count
0, until the window is full))text";
};

// The definition of the window's line, which each class's ends.
inline constexpr char regression_line_text[] =
    R"text(The least-squares line through the last `period` inputs, at positions 0
(the oldest) to period - 1 (the newest), from two running sums: the plain
sum of the window and the sum of each input times its age (0 the newest):
    ages = (ages + sum) - period * old;  sum = (sum - old) + x
    sx = period * (period - 1) * 0.5
    sxx = period * (period - 1) * (2 * period - 1) / 6
    divisor = sx * sx - period * sxx
    slope = (period * ages - sx * sum) / divisor
    intercept = (sum - slope * sx) / period
each evaluated left to right. The sums are rebuilt from the window, oldest
first, when it first fills, every 32 * period results after the last
rebuild, when the input leaving the window is more than 100 times the mean
|x| of the window it leaves (|old| * period > 100 * magnitude, with the
magnitude a third running sum, (magnitude - |old|) + |x|: the sums would
keep the rounding of the larger inputs they have subtracted), when the
last NaN or
infinity leaves the window, and while the age or magnitude sum has
overflowed. That is TA-Lib's rhythm and limit, so the results are TA-Lib's
bit for bit, but for inputs so large that the sums overflow, where TA-Lib's
stay NaN until its next rebuild. Period 1, which TA-Lib refuses, gives the
level line through the input (slope 0, intercept the input).
Warm-up: NaN until `period` inputs have come (lookback period - 1). A NaN
or infinity gives NaN while it is in the window, and so does a window
whose sums overflow. NaN inputs before the first number are warm-up.
reset() forgets every input; the period stays.)text";

// Two texts as one, at compile time.
template <std::size_t First, std::size_t Second>
constexpr std::array<char, First + Second - 1> joined(const char (&first)[First],
                                                      const char (&second)[Second]) noexcept {
    std::array<char, First + Second - 1> text{};
    std::copy_n(first, First - 1, text.begin());
    std::copy_n(second, Second, text.begin() + (First - 1));
    return text;
}

template <>
struct Description<standard::LinearRegression> : Named<"LinearRegression", "period">,
                                                 RegressionLineDescription {
    static constexpr const char* summary =
        "Linear regression, TA-Lib's LINEARREG: the least-squares line through the window, "
        "at its newest input.";
    static constexpr auto text = joined(R"text(Equivalent to, once `period` inputs have come:
    fma(slope, period - 1, intercept)      # rounded once
)text",
                                        regression_line_text);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "LINEARREG";
    static constexpr Request request{
        .name = "linearreg",
        .text =
            "the least-squares line through the window, at its newest input (TA-Lib's "
            "LINEARREG)",
    };
};

template <>
struct Description<standard::TimeSeriesForecast> : Named<"TimeSeriesForecast", "period">,
                                                   RegressionLineDescription {
    static constexpr const char* summary =
        "Time series forecast, TA-Lib's TSF: the least-squares line through the window, one "
        "input past its newest.";
    static constexpr auto text = joined(R"text(Equivalent to, once `period` inputs have come:
    fma(slope, period, intercept)          # rounded once
)text",
                                        regression_line_text);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "TSF";
    static constexpr Request request{
        .name = "tsf",
        .text =
            "time series forecast: the least-squares line through the window, one input on "
            "(TA-Lib's TSF)",
    };
};

template <>
struct Description<standard::LinearRegressionSlope> : Named<"LinearRegressionSlope", "period">,
                                                      RegressionLineDescription {
    static constexpr const char* summary =
        "Linear regression slope, TA-Lib's LINEARREG_SLOPE: the least-squares line's change "
        "per input over the window.";
    static constexpr auto text = joined(R"text(Equivalent to, once `period` inputs have come:
    slope
)text",
                                        regression_line_text);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "LINEARREG_SLOPE";
    static constexpr Request request{
        .name = "linearreg-slope",
        .text = "slope of the least-squares line through the window (TA-Lib's LINEARREG_SLOPE)",
        .pane = &panes::regression_slope,
    };
};

template <>
struct Description<standard::LinearRegressionIntercept>
    : Named<"LinearRegressionIntercept", "period">, RegressionLineDescription {
    static constexpr const char* summary =
        "Linear regression intercept, TA-Lib's LINEARREG_INTERCEPT: the least-squares line "
        "through the window, at its oldest input.";
    static constexpr auto text = joined(R"text(Equivalent to, once `period` inputs have come:
    intercept
)text",
                                        regression_line_text);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "LINEARREG_INTERCEPT";
    static constexpr Request request{
        .name = "linearreg-intercept",
        .text =
            "the least-squares line through the window, at its oldest input (TA-Lib's "
            "LINEARREG_INTERCEPT)",
    };
};

template <>
struct Description<standard::LinearRegressionAngle> : Named<"LinearRegressionAngle", "period">,
                                                      RegressionLineDescription {
    static constexpr const char* summary =
        "Linear regression angle, TA-Lib's LINEARREG_ANGLE: the least-squares line's slope as "
        "an angle in degrees.";
    static constexpr auto text = joined(R"text(Equivalent to, once `period` inputs have come:
    atan(slope) * (180 / pi)               # 180 / pi rounded first
)text",
                                        regression_line_text);
    static constexpr const char* definition = text.data();
    static constexpr const char* talib = "LINEARREG_ANGLE";
    static constexpr Request request{
        .name = "linearreg-angle",
        .text =
            "slope of the least-squares line through the window, in degrees (TA-Lib's "
            "LINEARREG_ANGLE)",
        .pane = &panes::regression_angle,
    };
};

}  // namespace tavrel
