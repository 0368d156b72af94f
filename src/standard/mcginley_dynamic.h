// McGinley's dynamic (TA-Lib's MCGD): an average that speeds up as the
// prices fall away from it and slows as they rise past it.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class McGinleyDynamic {
public:
    static Expected<McGinleyDynamic> create(std::size_t period) noexcept {
        if (period == 0) return Error::zero_period;
        return McGinleyDynamic(period);
    }

    double next(double x) noexcept {
        if (seen_ == 0) {
            if (any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
            value_ = x;
        } else {
            const double ratio = x / value_;
            const double squared = ratio * ratio;
            const double stepped = value_ + (x - value_) / (length_ * (squared * squared));
            // A step the formula cannot take (an input of 0, NaN or infinity, a
            // ratio whose fourth power leaves the doubles) leaves the value.
            if (std::isfinite(stepped)) value_ = stepped;
        }
        if (seen_ < period_) ++seen_;
        return seen_ < period_ ? std::numeric_limits<double>::quiet_NaN() : value_;
    }

    void reset() noexcept {
        seen_ = 0;
        value_ = 0.0;
    }

    std::size_t period() const noexcept { return period_; }
    std::size_t lookback() const noexcept { return period_ - 1; }

    auto parameters() const noexcept { return std::tuple{period_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, period_);
        fields.number(value_);
    }

private:
    explicit McGinleyDynamic(std::size_t period) noexcept
        : period_(period), length_(static_cast<double>(period)) {}

    std::size_t period_;
    double length_;         // the period as a double
    std::size_t seen_ = 0;  // inputs taken, counted up to the period
    double value_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::McGinleyDynamic>
    : tavrel::Named<"McGinleyDynamic", "period"> {
    static constexpr const char* summary =
        "McGinley's dynamic, TA-Lib's MCGD: md + (x - md) / (period * (x / md)**4), "
        "seeded with the first input.";
    static constexpr const char* definition =
        R"text(The first input is the value md. Each input x after it gives
    r = x / md;  s = r * r
    stepped = md + (x - md) / (period * (s * s))
and md = stepped where stepped is finite; where it is not (an x of 0, NaN
or infinity, an infinite md, r**4 rounding to 0) md stays as it was, and
an md of 0 stays 0. md is the result from the period-th input on: NaN for
the first period - 1 (the lookback, TA-Lib's "unstable period" at its
default 0); the seed fades as in an exponential average of alpha
1 / period while the prices stay near md. McGinley suggests taking N as
0.6 of the period of the moving average it stands in for; TA-Lib
(followed here) divides by the period itself, leaving that choice to the
caller. The formula assumes positive prices, as McGinley's does; with
negative ones it still runs, and may swing wildly, as TA-Lib's does.
NaN inputs before the first number are warm-up; reset forgets all
but the period.)text";
    static constexpr const char* talib = "MCGD";
    static constexpr Request request{
        .name = "mcgd",
        .text = "McGinley dynamic, md + (x - md) / (period (x/md)^4) (TA-Lib's MCGD)",
    };
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* saved = "inputs counted (at most the period); the value md";
};
