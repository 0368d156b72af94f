// Williams' ultimate oscillator (TA-Lib's ULTOSC).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/summed_window.h"
#include "blocks/true_range_step.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// A window's running sum, and the largest magnitude it has met since it was
// last taken afresh, among its values and the sum itself: its rounding is a
// few units in the last place of that, which show once the sum has fallen
// far below it (a window of prices near 1e9 giving way to prices near 1).
struct CarriedSum {
    double sum = 0.0;
    double peak = 0.0;

    void add(double in) noexcept {
        sum += in;
        meet(in);
    }
    void carry(double out, double in) noexcept {
        sum = (sum - out) + in;
        meet(in);
    }
    // Whether the sum must be taken afresh: it has fallen 2^8 below the peak.
    bool drifted() const noexcept { return std::fabs(sum) * 256.0 < peak; }
    bool zero() const noexcept {
        return std::bit_cast<std::uint64_t>(sum) == 0 && std::bit_cast<std::uint64_t>(peak) == 0;
    }

    // Its saved state (core/saved_state.h): the sum and the peak, any doubles.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.number(sum);
        fields.number(peak);
    }

private:
    void meet(double in) noexcept { peak = std::max({peak, std::fabs(sum), std::fabs(in)}); }
};

// Its definition is its description's, below.
class UltimateOscillator {
public:
    using Fields = HighLowClose;

    static Expected<UltimateOscillator> create(std::size_t short_period, std::size_t medium_period,
                                               std::size_t long_period) noexcept {
        const std::array<std::size_t, 3> given{short_period, medium_period, long_period};
        std::array<std::size_t, 3> sorted = given;
        std::sort(sorted.begin(), sorted.end());
        if (sorted[0] == 0) return Error::zero_period;
        auto pressures = SummedWindow::create(sorted[2]);
        if (!pressures) return pressures.error();
        auto ranges = SummedWindow::create(sorted[2]);
        if (!ranges) return ranges.error();
        return UltimateOscillator(given, sorted, std::move(*pressures), std::move(*ranges));
    }

    double next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (!started_ && any_nan(bar.high, bar.low, bar.close)) return nan;
        const double previous = previous_close_;
        previous_close_ = bar.close;
        if (!started_) {
            started_ = true;
            return nan;
        }
        // As true_range does, a NaN previous close is passed over.
        const double true_low = previous < bar.low ? previous : bar.low;
        const bool was_full = pressures_.full();
        const SummedWindow::Pushed pressure = pressures_.push(bar.close - true_low);
        const SummedWindow::Pushed range = ranges_.push(true_range(bar.high, bar.low, previous));
        if (!pressures_.finite() || !ranges_.finite()) {
            // Never carried through a non-finite value: taken afresh every bar.
            if (!pressures_.full()) return nan;
            rebuild();
        } else if (pressure.rebuild || range.rebuild) {
            rebuild();
        } else {
            bool drifted = false;
            for (std::size_t k = 0; k < 3; ++k) {
                // A value leaves a period's window once it holds period values; the
                // longest window's leaving value is the one the push replaced.
                const std::size_t period = periods_[k];
                const bool longest = period == pressures_.length();
                if (longest ? !was_full : pressures_.count() <= period) {
                    pressure_sums_[k].add(pressures_.newest(0));
                    range_sums_[k].add(ranges_.newest(0));
                    continue;
                }
                pressure_sums_[k].carry(longest ? pressure.old : pressures_.newest(period),
                                        pressures_.newest(0));
                range_sums_[k].carry(longest ? range.old : ranges_.newest(period),
                                     ranges_.newest(0));
                drifted = drifted || pressure_sums_[k].drifted() || range_sums_[k].drifted();
            }
            if (drifted) rebuild();
        }
        if (!pressures_.full()) return nan;
        std::array<double, 3> averages{};
        for (std::size_t k = 0; k < 3; ++k) {
            const double range = range_sums_[k].sum;
            averages[k] = range == 0.0 ? 0.0 : pressure_sums_[k].sum / range;
        }
        return 100.0 * ((4.0 * averages[0] + 2.0 * averages[1] + averages[2]) / 7.0);
    }

    void reset() noexcept {
        pressures_.clear();
        ranges_.clear();
        started_ = false;
        previous_close_ = 0.0;
        pressure_sums_ = range_sums_ = {};
    }

    // The longest period: one bar for the first previous close, then the
    // longest window's values.
    std::size_t lookback() const noexcept { return periods_[2]; }

    auto parameters() const noexcept { return std::tuple{given_[0], given_[1], given_[2]}; }
    // Its saved state (core/saved_state.h): the two windows step together, and
    // nothing is held before the first bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        pressures_.state(fields);
        ranges_.state(fields);
        fields.flag(started_);
        fields.number(previous_close_);
        for (CarriedSum& sum : pressure_sums_) sum.state(fields);
        for (CarriedSum& sum : range_sums_) sum.state(fields);
        fields.require(pressures_.count() == ranges_.count(), "the windows disagree");
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        bool sums_zero = true;
        for (std::size_t k = 0; k < 3; ++k) {
            sums_zero = sums_zero && pressure_sums_[k].zero() && range_sums_[k].zero();
        }
        fields.require(started_ || (pressures_.count() == 0 && zero(previous_close_) && sums_zero),
                       "sums before the first bar");
    }

private:
    UltimateOscillator(std::array<std::size_t, 3> given, std::array<std::size_t, 3> sorted,
                       SummedWindow pressures, SummedWindow ranges) noexcept
        : given_(given),
          periods_(sorted),
          pressures_(std::move(pressures)),
          ranges_(std::move(ranges)) {}

    // Each sum afresh from its window's values, the oldest first.
    void rebuild() noexcept {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t count = std::min(periods_[k], pressures_.count());
            pressure_sums_[k] = {};
            range_sums_[k] = {};
            for (std::size_t ago = count; ago-- > 0;) {
                pressure_sums_[k].add(pressures_.newest(ago));
                range_sums_[k].add(ranges_.newest(ago));
            }
        }
    }

    std::array<std::size_t, 3> given_;    // the periods as given
    std::array<std::size_t, 3> periods_;  // sorted, the shortest first
    SummedWindow pressures_;              // buying pressures, of the longest period
    SummedWindow ranges_;                 // true ranges, alike
    bool started_ = false;
    double previous_close_ = 0.0;
    std::array<CarriedSum, 3> pressure_sums_{};  // over each period's newest values
    std::array<CarriedSum, 3> range_sums_{};
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::UltimateOscillator>
    : tavrel::Named<"UltimateOscillator", "short_period", "medium_period", "long_period">,
      tavrel::Takes<"high", "low", "close"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{7}, std::size_t{14}, std::size_t{28}};
    static constexpr const char* summary =
        "Williams' ultimate oscillator, TA-Lib's ULTOSC: buying pressure over true "
        "range on three periods, weighted 4, 2 and 1, 0 to 100.";
    static constexpr const char* definition =
        R"text(The periods are sorted first, as TA-Lib sorts them: whatever their order,
the shortest weighs 4, the middle one 2 and the longest 1. From the second
bar on, with the previous close:
    true_low = previous_close if previous_close < low else low
    pressure = close - true_low
    range = the true range (as WilderAverageTrueRange takes it)
and once the longest period has its values (NaN before: lookback the
longest period), for the sums of the newest `period` of each:
    average = 0.0 if range_sum == 0 else pressure_sum / range_sum
    100 * ((4 * short_average + 2 * medium_average + long_average) / 7)
Each sum is carried as (sum - leaving) + entering, and all six are taken
afresh from their windows, oldest first, each time the longest window has
been replaced once over and whenever a sum falls 2^8 below the largest
magnitude it met since (its own or a value's), so that rounding never
outlives a window nor grows past 2^8 times the rounding of the values the
sum carries. TA-Lib's running sums keep theirs: where they cancel large
values, as after a stretch of prices near 1e9, its results stray from the
exact ones (by up to 2e-6 relative on the agreement test's awkward bars)
and these do not. While a non-finite pressure or range is in the longest window the
sums are taken afresh every bar, so a NaN or infinity reaches the result
only while it is inside a period's window. Bars with a NaN price before
the first bar are warm-up. reset() forgets every bar; the periods stay.)text";
    static constexpr const char* talib = "ULTOSC";
    static constexpr Request request{
        .name = "ultosc",
        .text = "Williams' ultimate oscillator, 0 to 100 (TA-Lib's ULTOSC)",
        .pane = &panes::ultimate,
    };
    static constexpr const char* saved =
        R"text(the windows of buying pressures and of true ranges (the longest period
each); whether the first bar came; the previous close; the three pressure
sums and the three range sums, shortest period first, each with the
largest magnitude it met since it was last taken afresh)text";
};
