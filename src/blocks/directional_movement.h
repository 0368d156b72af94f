// Wilder's directional movement, as TA-Lib's PLUS_DM, MINUS_DM, PLUS_DI,
// MINUS_DI, DX, ADX and ADXR take it: each bar's movements and their running
// sums, and the directional indicators the sums give.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "blocks/true_range_step.h"
#include "core/bar_fields.h"

namespace tavrel::standard {

// A bar's movement beyond the previous bar, upward (plus) and downward
// (minus); at most one of them is not 0.0:
//     up, down = high - previous_high, previous_low - low
//     plus = up if up > 0 and up > down else 0.0
//     minus = down if down > 0 and down > up else 0.0
// Comparisons with NaN are false: a NaN high or low moves neither way.
struct Movement {
    double plus;
    double minus;
};

inline Movement directional_movement(double high, double low, double previous_high,
                                     double previous_low) noexcept {
    const double up = high - previous_high;
    const double down = previous_low - low;
    return {up > 0.0 && up > down ? up : 0.0, down > 0.0 && down > up ? down : 0.0};
}

// The upward and the downward movement as one side each, for the classes
// that give one of them.
struct Upward {
    static double of(const Movement& movement) noexcept { return movement.plus; }
};
struct Downward {
    static double of(const Movement& movement) noexcept { return movement.minus; }
};

// Wilder's running sums of `n` series fed together: the first period - 1
// values of each summed in order, then every value
//     sum = sum - sum * (1 / period) + value
// The caller counts the values, as for WilderAverage. A NaN value stays in
// its sum.
template <std::size_t n>
class WilderSums {
public:
    explicit WilderSums(std::size_t period) noexcept
        : period_(period), reciprocal_(1.0 / static_cast<double>(period)) {}

    // Takes the values that follow `taken` others of each series.
    void add(const std::array<double, n>& values, std::size_t taken) noexcept {
        const bool seeding = taken + 1 < period_;
        for (std::size_t i = 0; i < n; ++i) {
            sums_[i] =
                seeding ? sums_[i] + values[i] : sums_[i] - sums_[i] * reciprocal_ + values[i];
        }
    }

    double operator[](std::size_t i) const noexcept { return sums_[i]; }
    bool zero() const noexcept {
        for (const double sum : sums_) {
            if (std::bit_cast<std::uint64_t>(sum) != 0) return false;
        }
        return true;
    }

    void reset() noexcept { sums_ = {}; }

    // Its saved state (core/saved_state.h): each sum, any double.
    template <class Fields>
    void state(Fields& fields) noexcept {
        for (double& sum : sums_) fields.number(sum);
    }

private:
    std::size_t period_;
    double reciprocal_;  // 1 / period, the share a sum gives up each value
    std::array<double, n> sums_{};
};

// The directional indicators of a stream of bars: from the second bar on,
// its movements and its true range go to Wilder's sums, and the sums give
//     plus_di = 100 * (plus_sum / range_sum)      (0.0 if range_sum == 0)
//     minus_di = 100 * (minus_sum / range_sum)
// The caller counts the bars, and says how many came before each.
class DirectionalIndicators {
public:
    explicit DirectionalIndicators(std::size_t period) noexcept : sums_(period) {}

    // The bar that follows `seen` others; the first only sets the previous bar.
    void add(const HighLowClose& bar, std::size_t seen) noexcept {
        if (seen > 0) {
            const Movement movement =
                directional_movement(bar.high, bar.low, previous_.high, previous_.low);
            const double range = true_range(bar.high, bar.low, previous_.close);
            sums_.add({movement.plus, movement.minus, range}, seen - 1);
        }
        previous_ = bar;
    }

    // (plus_di, minus_di) from the sums.
    std::array<double, 2> indicators() const noexcept {
        if (sums_[2] == 0.0) return {0.0, 0.0};
        return {100.0 * (sums_[0] / sums_[2]), 100.0 * (sums_[1] / sums_[2])};
    }

    void reset() noexcept {
        previous_ = {};
        sums_.reset();
    }

    // Its saved state (core/saved_state.h): the previous high, low and close,
    // then the +DM, -DM and true-range sums; the previous bar is reset's zeros
    // unless `bar_seen`, the sums unless `summed`.
    template <class Fields>
    void state(Fields& fields, bool bar_seen, bool summed) noexcept {
        fields.number(previous_.high);
        fields.number(previous_.low);
        fields.number(previous_.close);
        sums_.state(fields);
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        fields.require(
            bar_seen || (zero(previous_.high) && zero(previous_.low) && zero(previous_.close)),
            "a bar before the first");
        fields.require(summed || sums_.zero(), "sums before the second bar");
        // The movements summed are never negative. (A true range can be: after
        // a NaN close, a bar whose high is below its low gives high - low.)
        fields.require(!(sums_[0] < 0.0) && !(sums_[1] < 0.0), "a negative directional sum");
    }

private:
    HighLowClose previous_{};
    WilderSums<3> sums_;  // +DM, -DM, true range
};

// The directional movement index of two indicators:
//     dx = 100 * (|plus_di - minus_di| / (plus_di + minus_di))   (0.0 if the sum is 0)
inline double directional_index(const std::array<double, 2>& indicators) noexcept {
    const double sum = indicators[0] + indicators[1];
    return sum == 0.0 ? 0.0 : 100.0 * (std::fabs(indicators[0] - indicators[1]) / sum);
}

}  // namespace tavrel::standard
