// Wilder's average, as TA-Lib's ATR, RSI and ADX smooth with.
#pragma once

#include <cstddef>

namespace tavrel::standard {

// How an average takes a value once warm: ATR and RSI reweigh the old average,
//     average = (average * (period - 1) + value) / period
// ADX steps it toward the value,
//     average = average + (value - average) * (1 / period)
// the same number in exact arithmetic, rounded differently.
struct Reweighed {
    static double step(double average, double value, double weight, double length) noexcept {
        return (average * weight + value) / length;
    }
};
struct Stepped {
    static double step(double average, double value, double, double length) noexcept {
        return average + (value - average) * (1.0 / length);
    }
};

// Equivalent to:
//     the first period values: summed in order; on the period-th,
//         average = sum / period
//     after that: one Step (above) each value
// The caller counts the values, so that averages fed together share one
// count and a core keeps the count it saves. A NaN value stays in the
// average, as in any exponential average.
template <class Step>
class BasicWilderAverage {
public:
    explicit BasicWilderAverage(std::size_t period) noexcept
        : period_(period),
          length_(static_cast<double>(period)),
          weight_(static_cast<double>(period) - 1.0) {}

    // Takes the value that follows `taken` others; returns whether the
    // average has its value (from the period-th on).
    bool add(double value, std::size_t taken) noexcept {
        if (taken >= period_) {
            value_ = Step::step(value_, value, weight_, length_);
            return true;
        }
        value_ += value;
        if (taken + 1 < period_) return false;
        value_ /= length_;
        return true;
    }

    // The sum while warming up, then the average.
    double value() const noexcept { return value_; }

    void reset() noexcept { value_ = 0.0; }

    // Its saved state (core/saved_state.h): the value, any double.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.number(value_);
    }

private:
    std::size_t period_;
    double length_;  // the period
    double weight_;  // the period - 1, the old average's weight
    double value_ = 0.0;
};

using WilderAverage = BasicWilderAverage<Reweighed>;

}  // namespace tavrel::standard
