// Chaikin's accumulation/distribution line (TA-Lib's AD).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class AccumulationDistribution {
public:
    using Fields = HighLowCloseVolume;

    static AccumulationDistribution create() noexcept { return AccumulationDistribution(); }

    // Folds one bar into the running line and returns it. There is no separate started flag: a
    // line whose bits are all zero stands for nothing added so far.
    double next(const Fields& bar) noexcept {
        // The bits are compared because == 0.0 would also accept -0.0, while the starting state is
        // exactly +0.0. Once the line holds another value, a NaN field goes on to step() instead
        // of being skipped here.
        if (std::bit_cast<std::uint64_t>(line_) == 0 &&
            any_nan(bar.high, bar.low, bar.close, bar.volume)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        line_ = step(line_, bar);
        return line_;
    }

    // The line after one more bar: what ChaikinOscillator averages too.
    static double step(double line, const Fields& bar) noexcept {
        const double range = bar.high - bar.low;
        // The negated comparison lets a NaN range leave the line unchanged too, and a flat bar
        // (high equal to low) does not reach the division by zero.
        if (!(range > 0.0)) return line;
        // With high 12, low 10, close 11.5 and volume 100 this adds (1.5 - 0.5) / 2 * 100 = 50; a
        // close at the low would add -100.
        return line + ((bar.close - bar.low) - (bar.high - bar.close)) / range * bar.volume;
    }

    // This has to be +0.0, the bit pattern next() takes for the start.
    void reset() noexcept { line_ = 0.0; }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The line is the whole state; next() reads from its bits whether it has started.
        fields.number(line_);
    }

private:
    AccumulationDistribution() noexcept = default;

    double line_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::AccumulationDistribution>
    : tavrel::Named<"AccumulationDistribution">, tavrel::Takes<"high", "low", "close", "volume"> {
    static constexpr const char* summary =
        "Chaikin's accumulation/distribution line, TA-Lib's AD: each bar adds "
        "its close location times its volume.";
    static constexpr const char* definition = R"text(Equivalent to, from 0.0:
    range = high - low
    if range > 0: line = line + ((close - low) - (high - close)) / range * volume
    return line
No warm-up (lookback 0). A bar whose range is not positive (or NaN) adds
nothing; a NaN close or volume on a bar with a range stays in the line
until reset. Bars with a NaN before the first bar give NaN and are skipped
(leading_nan.h); the line keeps no other record of the bars before it, so
the same holds while the line is still +0.0, every bar so far having added
nothing.)text";
    static constexpr const char* talib = "AD";
    static constexpr Request request{
        .name = "ad",
        .text = "accumulation/distribution line (TA-Lib's AD)",
        .pane = &panes::accumulation,
    };
    static constexpr const char* saved = "the line";
};
