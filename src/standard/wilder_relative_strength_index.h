// Wilder's relative strength index (TA-Lib's RSI), and the class template it
// shares with Chande's momentum oscillator: a formula of the Wilder averages
// of the gains and the losses.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/wilder_average.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is each class's description. Formula::of(gain, loss) gives
// the result from the two averages.
template <class Formula>
class GainLossOscillator {
public:
    // The count of inputs seen goes up to period + 1, which must fit a size.
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() - 1;

    static Expected<GainLossOscillator> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        if (period > largest_period) return Error::capacity_overflow;
        return GainLossOscillator(period);
    }

    double next(double x) noexcept {
        if (seen_ == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        const double previous = previous_;
        previous_ = x;
        if (seen_ == 0) {
            seen_ = 1;
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double change = x - previous;
        const bool unordered = change != change;
        const double gain = change > 0.0 || unordered ? change : 0.0;
        const double loss = change < 0.0 ? -change : (unordered ? change : 0.0);
        // The first input set the previous one: seen_ - 1 changes came before.
        const bool ready = gain_.add(gain, seen_ - 1);
        loss_.add(loss, seen_ - 1);
        if (seen_ <= period_) ++seen_;
        if (!ready) return std::numeric_limits<double>::quiet_NaN();
        return Formula::of(gain_.value(), loss_.value());
    }

    void reset() noexcept {
        seen_ = 0;
        previous_ = 0.0;
        gain_.reset();
        loss_.reset();
    }

    std::size_t period() const noexcept { return period_; }
    std::size_t lookback() const noexcept { return period_; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    // Before the first input the numbers are reset's zeros, and the sums
    // start from +0.0 with the second.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, period_ + 1);
        fields.number(previous_);
        gain_.state(fields);
        loss_.state(fields);
        fields.require(seen_ > 0 || std::bit_cast<std::uint64_t>(previous_) == 0,
                       "an input before the first");
        fields.require(seen_ > 1 || (std::bit_cast<std::uint64_t>(gain_.value()) == 0 &&
                                     std::bit_cast<std::uint64_t>(loss_.value()) == 0),
                       "averages before the second input");
        // Gains and losses are never negative, nor are their sums and averages.
        fields.require(!(gain_.value() < 0.0) && !(loss_.value() < 0.0),
                       "a negative average gain or loss");
    }

private:
    explicit GainLossOscillator(std::size_t period) noexcept
        : period_(period), gain_(period), loss_(period) {}

    std::size_t period_;
    std::size_t seen_ = 0;  // inputs seen, counted up to period + 1
    double previous_ = 0.0;
    WilderAverage gain_;
    WilderAverage loss_;
};

struct RelativeStrength {
    static double of(double gain, double loss) noexcept {
        const double total = gain + loss;
        return total == 0.0 ? 50.0 : 100.0 * (gain / total);
    }
};

using WilderRelativeStrengthIndex = GainLossOscillator<RelativeStrength>;

}  // namespace tavrel::standard

namespace tavrel {

// What the oscillators of gains and losses save.
struct GainLossOscillatorDescription {
    static constexpr const char* saved =
        R"text(inputs counted (at most period + 1); previous input (+0.0 before the first);
the gain and loss averages (sums while warming up; +0.0 before the second
input))text";
};

}  // namespace tavrel

template <>
struct tavrel::Description<tavrel::standard::WilderRelativeStrengthIndex>
    : tavrel::Named<"WilderRelativeStrengthIndex", "period">,
      tavrel::GainLossOscillatorDescription {
    static constexpr const char* summary =
        "Relative strength index with Wilder's smoothing, TA-Lib's RSI, from 0 "
        "to 100.";
    static constexpr const char* definition =
        R"text(Works on the changes x - previous x, so the first input only sets the
previous price. Equivalent to:
    gain, loss = max(change, 0), max(-change, 0)
    the first period changes: summed in order; on the period-th,
        average_gain, average_loss = gains / period, losses / period
    after that (Wilder's smoothing):
        average_gain = (average_gain * (period - 1) + gain) / period   (loss alike)
    result = 50.0 if average_gain + average_loss == 0 (no movement: TA-Lib's
             answer, neither side stronger)
             else 100.0 * (average_gain / (average_gain + average_loss))
NaN for the first period inputs (the lookback). NaN inputs before the
first number are warm-up: NaN out, not counted. After it a NaN change is a
NaN gain and a NaN loss: it stays in both averages, as in any exponential
average, until reset.)text";
    static constexpr const char* talib = "RSI";
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr Request request{
        .name = "rsi",
        .text =
            "relative strength index with Wilder's smoothing, 0 to 100 (TA-Lib's "
            "RSI)",
        .pane = &panes::relative_strength,
        .alias = "wrsi",
    };
};
