// Wilder's parabolic stop and reverse (TA-Lib's SAR).
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ParabolicSar {
public:
    using Fields = HighLow;

    // Both must be finite and not negative (NaN is refused).
    static Expected<ParabolicSar> create(double acceleration, double maximum) noexcept {
        if (!(acceleration >= 0.0 && std::isfinite(acceleration))) {
            return Error::acceleration_out_of_range;
        }
        if (!(maximum >= 0.0 && std::isfinite(maximum))) return Error::maximum_out_of_range;
        return ParabolicSar(acceleration, maximum);
    }

    double next(const Fields& bar) noexcept {
        const double high = bar.high;
        const double low = bar.low;
        if (seen_ == 0) {
            if (any_nan(high, low)) return std::numeric_limits<double>::quiet_NaN();
            seen_ = 1;
            previous_high_ = high;
            previous_low_ = low;
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (seen_ == 1) {
            seen_ = 2;
            const double down = previous_low_ - low;
            long_ = !(down > 0.0 && down > high - previous_high_);
            sar_ = long_ ? previous_low_ : previous_high_;
            extreme_ = long_ ? high : low;
            factor_ = step_;
            previous_high_ = high;
            previous_low_ = low;
        }
        double result;
        if (long_) {
            if (low <= sar_) {
                long_ = false;
                sar_ = at_least(at_least(extreme_, previous_high_), high);
                result = sar_;
                factor_ = step_;
                extreme_ = low;
                sar_ = at_least(at_least(step(), previous_high_), high);
            } else {
                result = sar_;
                if (high > extreme_) {
                    extreme_ = high;
                    accelerate();
                }
                sar_ = at_most(at_most(step(), previous_low_), low);
            }
        } else {
            if (high >= sar_) {
                long_ = true;
                sar_ = at_most(at_most(extreme_, previous_low_), low);
                result = sar_;
                factor_ = step_;
                extreme_ = high;
                sar_ = at_most(at_most(step(), previous_low_), low);
            } else {
                result = sar_;
                if (low < extreme_) {
                    extreme_ = low;
                    accelerate();
                }
                sar_ = at_least(at_least(step(), previous_high_), high);
            }
        }
        previous_high_ = high;
        previous_low_ = low;
        return result;
    }

    void reset() noexcept {
        seen_ = 0;
        long_ = true;
        previous_high_ = previous_low_ = sar_ = extreme_ = 0.0;
        factor_ = step_;
    }

    std::size_t lookback() const noexcept { return 1; }

    auto parameters() const noexcept { return std::tuple{acceleration_, maximum_}; }
    // Its saved state (core/saved_state.h). Before the second bar the run is
    // reset's; the factor is one that accelerating from the step reaches.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, 2);
        fields.flag(long_);
        fields.number(previous_high_);
        fields.number(previous_low_);
        fields.number(sar_);
        fields.number(extreme_);
        fields.number(factor_);
        const auto same = [](double a, double b) {
            return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
        };
        fields.require(seen_ > 0 || (same(previous_high_, 0.0) && same(previous_low_, 0.0)),
                       "a bar before the first");
        fields.require(
            seen_ > 1 || (long_ && same(sar_, 0.0) && same(extreme_, 0.0) && same(factor_, step_)),
            "a run before the second bar");
        fields.require(reachable_factor(), "an acceleration factor no run reaches");
    }

private:
    ParabolicSar(double acceleration, double maximum) noexcept
        : acceleration_(acceleration),
          maximum_(maximum),
          step_(acceleration > maximum ? maximum : acceleration),
          factor_(step_) {}

    double step() const noexcept { return std::fma(factor_, extreme_ - sar_, sar_); }
    void accelerate() noexcept {
        factor_ = factor_ + step_;
        if (factor_ > maximum_) factor_ = maximum_;
    }
    // The bound wins only when it is beyond: a NaN bound changes nothing.
    // Whether accelerate() from the start reaches factor_: the factors climb
    // by the acceleration until capped, so stop once they pass the cap or
    // stop changing (a bounded number of steps when they climb too slowly).
    bool reachable_factor() const noexcept {
        double factor = step_;
        for (std::size_t step = 0; step <= max_steps; ++step) {
            if (std::bit_cast<std::uint64_t>(factor) == std::bit_cast<std::uint64_t>(factor_)) {
                return true;
            }
            double next = factor + step_;
            if (next > maximum_) next = maximum_;
            if (std::bit_cast<std::uint64_t>(next) == std::bit_cast<std::uint64_t>(factor)) break;
            factor = next;
        }
        return false;
    }
    static constexpr std::size_t max_steps = std::size_t{1} << 20;
    static double at_least(double x, double bound) noexcept { return x < bound ? bound : x; }
    static double at_most(double x, double bound) noexcept { return x > bound ? bound : x; }

    double acceleration_;
    double maximum_;
    double step_;           // the acceleration, lowered to the maximum if above it
    std::size_t seen_ = 0;  // bars seen, counted up to 2
    bool long_ = true;
    double previous_high_ = 0.0;
    double previous_low_ = 0.0;
    double sar_ = 0.0;
    double extreme_ = 0.0;  // the extreme point of the run
    double factor_;         // the acceleration factor
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ParabolicSar>
    : tavrel::Named<"ParabolicSar", "acceleration", "maximum">, tavrel::Takes<"high", "low"> {
    static constexpr const char* summary = "Wilder's parabolic stop and reverse, TA-Lib's SAR.";
    static constexpr const char* definition =
        R"text(The first bar is only remembered (NaN out). The second decides the first
direction: short if the low fell further than the high rose
(down = low1 - low2 > 0 and down > high2 - high1), long otherwise; a long
run starts with sar = low1 and extreme = high2, a short one with
sar = high1 and extreme = low2, and the acceleration factor af at
`acceleration` (lowered to `maximum` if above it, as TA-Lib lowers it: it
is then both the first factor and the step). From the second bar on, with `previous` the bar
before (the second bar itself on the second bar), a long run:
    if low <= sar: reverse: sar = max(extreme, previous high, high), the
        result; then extreme = low, af = acceleration, and the next sar is
        fma(af, extreme - sar, sar) raised to at least previous high and high
    else: the result is sar; if high > extreme: extreme = high and
        af = min(af + acceleration, maximum); the next sar is
        fma(af, extreme - sar, sar) lowered to at most previous low and low
and a short run the mirror image (reverse when high >= sar). fma is the
fused multiply-add, rounded once, as TA-Lib's build computes the step.
Lookback 1. Bars with a NaN high or low before the first bar are warm-up:
NaN out, nothing kept. After it a NaN price stays in the sar until reset.)text";
    static constexpr const char* talib = "SAR";
    static constexpr Request request{
        .name = "sar",
        .text = "parabolic stop and reverse (TA-Lib's SAR)",
        .style = Style::dots,
    };
    static constexpr std::tuple defaults{0.02, 0.2};
    static constexpr const char* saved =
        R"text(bars counted (at most 2); flag "long"; previous high and low; SAR; extreme
point; acceleration factor (one that accelerating from the acceleration
reaches). Before the first bar the prices are +0.0; before the second the
run is long with SAR and extreme point +0.0 and the factor the acceleration)text";
};
