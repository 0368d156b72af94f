// Chaikin's accumulation/distribution line (TA-Lib's AD).
#pragma once

#include <cstddef>
#include <tuple>

#include "../description.h"

namespace tavrel::standard {

// Equivalent to, from 0.0:
//     range = high - low
//     if range > 0: line = line + ((close - low) - (high - close)) / range * volume
//     return line
// No warm-up (lookback 0). A bar whose range is not positive (or NaN) adds
// nothing; a NaN close or volume on a bar with a range stays in the line
// until reset.
class AccumulationDistribution {
public:
    struct Fields {
        double high;
        double low;
        double close;
        double volume;
    };

    static AccumulationDistribution create() noexcept { return AccumulationDistribution(); }

    double next(const Fields& bar) noexcept {
        const double range = bar.high - bar.low;
        if (range > 0.0) {
            line_ = line_ + ((bar.close - bar.low) - (bar.high - bar.close)) / range * bar.volume;
        }
        return line_;
    }

    void reset() noexcept { line_ = 0.0; }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.number(line_);
    }

private:
    AccumulationDistribution() noexcept = default;

    double line_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::AccumulationDistribution>
    : tavrel::Named<"AccumulationDistribution">, tavrel::Takes<"high", "low", "close", "volume"> {};
