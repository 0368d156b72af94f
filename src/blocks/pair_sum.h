// Sums and products carried in twice a double's precision, for running sums
// that must not keep the rounding of values that have left them.
#pragma once

namespace tavrel::standard {

// A sum carried as an unevaluated pair of doubles, high + low: each addition
// moves its rounding error into the low part (Knuth's two-sum), so the pair
// keeps about twice a double's precision.
struct PairSum {
    double high = 0.0;
    double low = 0.0;

    void add(double value, double error) noexcept {
        const double sum = high + value;
        const double taken = sum - high;
        low += ((high - (sum - taken)) + (value - taken)) + error;
        high = sum;
    }
    double value() const noexcept { return high + low; }

    // Its saved state (core/saved_state.h): both parts, any doubles.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.number(high);
        fields.number(low);
    }
};

// a * b as the pair (product, error) with product + error exact (Dekker's
// product: no fused multiply-add needed).
inline void exact_product(double a, double b, double& product, double& error) noexcept {
    constexpr double splitter = 134217729.0;  // 2**27 + 1
    const double scaled_a = splitter * a;
    const double a_high = scaled_a - (scaled_a - a);
    const double a_low = a - a_high;
    const double scaled_b = splitter * b;
    const double b_high = scaled_b - (scaled_b - b);
    const double b_low = b - b_high;
    product = a * b;
    error = ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
}

}  // namespace tavrel::standard
