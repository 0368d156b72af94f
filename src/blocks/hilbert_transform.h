// Ehlers' Hilbert transform of a price series, as TA-Lib's HT_* functions and
// MAMA compute it: the smoothed price, its in-phase and quadrature parts and
// the dominant cycle period measured by the homodyne discriminator.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace tavrel::standard {

// The last N values of Count series, newest first, +0.0 before the first.
// Each value is kept twice, N slots apart, so that the last N are always
// one run of slots from the newest: a step writes two slots a series and
// moves nothing, and the series share one cursor.
template <std::size_t N, std::size_t Count = 1>
class Lags {
public:
    // Starts a step: every value moves one bar back, each series' newest is
    // to be set before it is read.
    void advance() noexcept { newest_ = newest_ == 0 ? N - 1 : newest_ - 1; }
    void set(std::size_t series, double x) noexcept {
        slots_[series][newest_] = slots_[series][newest_ + N] = x;
    }
    double at(std::size_t series, std::size_t bars_back) const noexcept {
        return slots_[series][newest_ + bars_back];
    }

    void push(double x) noexcept
        requires(Count == 1)
    {
        advance();
        set(0, x);
    }
    double operator[](std::size_t bars_back) const noexcept
        requires(Count == 1)
    {
        return at(0, bars_back);
    }

    // The N values of each series in turn, newest first: the newest is
    // first moved to slot 0.
    template <class Fields>
    void state(Fields& fields) noexcept {
        for (auto& slots : slots_) {
            if (newest_ != 0) std::copy_n(slots.begin() + newest_, N, slots.begin());
        }
        newest_ = 0;
        for (auto& slots : slots_) {
            fields.numbers(slots.data(), N);
            std::copy_n(slots.begin(), N, slots.begin() + N);
        }
    }

private:
    std::array<std::array<double, 2 * N>, Count> slots_{};
    std::size_t newest_ = 0;
};

inline constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

// Equivalent to, with x the input and every series +0.0 before its first
// value, period and smooth_period starting at +0.0:
//     smooth     = (4 x + 3 x[1] + 2 x[2] + x[3]) / 10       # left to right
//     scale      = 0.075 period + 0.54          # the period of the bar before
//     ht(s)      = 0.0962 (s - s[6]) + 0.5769 (s[2] - s[4])
//     detrender  = ht(smooth) scale, from the 7th step on with
//                  smooth - smooth[6] = (4 (x - x[6]) + 3 (x[1] - x[7])
//                      + 2 (x[2] - x[8]) + (x[3] - x[9])) / 10
//                  and smooth[2] - smooth[4] alike (x[2] - x[4], ...)
//     quadrature = ht(detrender) scale;   in_phase = detrender[3]
//     i2 = 0.2 (in_phase - ht(quadrature) scale) + 0.8 i2[1]
//     q2 = 0.2 (quadrature + ht(in_phase) scale) + 0.8 q2[1]
//     re = 0.2 (i2 i2[1] + q2 q2[1]) + 0.8 re[1]
//     im = 0.2 (i2 q2[1] - q2 i2[1]) + 0.8 im[1]
//     p  = 360 / (atan(im / re) * 180 / pi) if im != 0 and re != 0, else period
//     p  = min(p, 1.5 period); p = max(p, 0.67 period); p = max(p, 6); p = min(p, 50)
//     period        = 0.2 p + 0.8 period
//     smooth_period = 0.33 period + 0.67 smooth_period
// (x[k]: k bars before; each product and sum rounded in the order written.)
// The first `skipped` inputs are ignored and the next three only fill the
// smoother, as TA-Lib starts; every later input is a step. A NaN stays in
// every series for good: the period's clamps keep a NaN.
class HilbertTransform {
public:
    // Starts after `skipped` inputs; ready from the lookback-th input after them.
    HilbertTransform(std::size_t skipped, std::size_t lookback) noexcept
        : skipped_(skipped), lookback_(lookback) {}

    // Takes an input; returns whether it was a step (a smoothed value).
    bool next(double x) noexcept {
        if (seen_ <= lookback_) ++seen_;
        if (seen_ <= skipped_) return false;
        if (seen_ <= skipped_ + 3) {
            inputs_.push(x);
            return false;
        }
        const double smooth = (4.0 * x + 3.0 * inputs_[0] + 2.0 * inputs_[1] + inputs_[2]) / 10.0;
        smooth_ = smooth;
        inputs_.push(x);
        series_.advance();
        series_.set(smoothed_series, smooth);
        // Each step's values stay in registers: the chain from the period
        // to the next is the step's latency.
        const double period = period_;
        const double scale = 0.075 * period + 0.54;
        const double detrender = detrended(smooth) * scale;
        series_.set(detrended_series, detrender);
        if (steps_ < settled) ++steps_;
        const double quadrature = transform(detrended_series, detrender) * scale;
        const double in_phase = series_.at(detrended_series, 3);
        series_.set(in_phase_series, in_phase);
        series_.set(quadrature_series, quadrature);
        const double shifted_in_phase = transform(in_phase_series, in_phase) * scale;
        const double shifted_quadrature = transform(quadrature_series, quadrature) * scale;
        const double i2_before = i2_;
        const double q2_before = q2_;
        const double i2 = 0.2 * (in_phase - shifted_quadrature) + 0.8 * i2_before;
        const double q2 = 0.2 * (quadrature + shifted_in_phase) + 0.8 * q2_before;
        const double re = 0.2 * (i2 * i2_before + q2 * q2_before) + 0.8 * re_;
        const double im = 0.2 * (i2 * q2_before - q2 * i2_before) + 0.8 * im_;
        re_ = re;
        im_ = im;
        i2_ = i2;
        q2_ = q2;
        double measured = period;
        if (im != 0.0 && re != 0.0) measured = 360.0 / (std::atan(im / re) * degrees_per_radian);
        if (measured > 1.5 * period) measured = 1.5 * period;
        if (measured < 0.67 * period) measured = 0.67 * period;
        if (measured < 6.0) measured = 6.0;
        if (measured > 50.0) measured = 50.0;
        const double next_period = 0.2 * measured + 0.8 * period;
        period_ = next_period;
        smooth_period_ = 0.33 * next_period + 0.67 * smooth_period_;
        return true;
    }

    // Inputs counted since the first, up to the lookback + 1.
    std::size_t seen() const noexcept { return seen_; }
    bool ready() const noexcept { return seen_ > lookback_; }
    std::size_t lookback() const noexcept { return lookback_; }

    // The last step's values.
    double smooth() const noexcept { return smooth_; }
    double in_phase() const noexcept { return series_.at(in_phase_series, 0); }
    double quadrature() const noexcept { return series_.at(quadrature_series, 0); }
    double smooth_period() const noexcept { return smooth_period_; }

    void reset() noexcept { *this = HilbertTransform(skipped_, lookback_); }

    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, lookback_ + 1);
        fields.count(steps_, settled);
        inputs_.state(fields);
        series_.state(fields);
        fields.number(smooth_);
        fields.number(i2_);
        fields.number(q2_);
        fields.number(re_);
        fields.number(im_);
        fields.number(period_);
        fields.number(smooth_period_);
    }

private:
    // The steps after which every smoothed price the transform reads is a
    // step's own, not the +0.0 before the first.
    static constexpr std::size_t settled = 6;

    // The series of the step, in the order the state gives them.
    enum Series : std::size_t {
        smoothed_series,
        detrended_series,
        in_phase_series,
        quadrature_series,
        series_count
    };

    // ht(smooth), with smooth the step's. Once settled, the differences of
    // smoothed prices are taken as the smoothed differences of the inputs,
    // which are exact for prices near each other: prices that cancel give
    // exactly 0, whatever order the two smoothed prices were rounded in.
    double detrended(double smooth) const noexcept {
        if (steps_ < settled) return transform(smoothed_series, smooth);
        const Lags<10>& x = inputs_;
        const double six =
            (4.0 * (x[0] - x[6]) + 3.0 * (x[1] - x[7]) + 2.0 * (x[2] - x[8]) + (x[3] - x[9])) /
            10.0;
        const double two =
            (4.0 * (x[2] - x[4]) + 3.0 * (x[3] - x[5]) + 2.0 * (x[4] - x[6]) + (x[5] - x[7])) /
            10.0;
        return 0.0962 * six + 0.5769 * two;
    }

    // Ehlers' FIR approximation of the Hilbert transform of a series whose
    // newest value is given, before its scale, its antisymmetric terms
    // paired: a constant series gives exactly 0.
    double transform(Series series, double newest) const noexcept {
        return 0.0962 * (newest - series_.at(series, 6)) +
               0.5769 * (series_.at(series, 2) - series_.at(series, 4));
    }

    std::size_t skipped_;
    std::size_t lookback_;
    std::size_t seen_ = 0;
    Lags<10> inputs_;               // the last inputs, newest first
    std::size_t steps_ = 0;         // up to settled
    Lags<7, series_count> series_;  // smoothed price, detrender, in-phase, quadrature
    double smooth_ = 0.0;
    double i2_ = 0.0;
    double q2_ = 0.0;
    double re_ = 0.0;
    double im_ = 0.0;
    double period_ = 0.0;
    double smooth_period_ = 0.0;
};

}  // namespace tavrel::standard
