// Bollinger Bands (TA-Lib's BBANDS with a simple moving average and the same
// number of deviations up and down).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "standard/rolling_standard_deviation.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class BollingerBands {
public:
    // Builds the moments first, so a period they refuse is the error returned even when the
    // deviations are bad too. The constructor is private, which makes these checks the way in for
    // new parameters.
    static Expected<BollingerBands> create(std::size_t period, double deviations) noexcept {
        auto moments = RollingMoments::create(period);
        if (!moments) return moments.error();
        // The condition is written as a negated acceptance: a NaN fails the comparison with 0.0
        // and is refused, and an infinity is stopped by isfinite. Zero passes and gives three
        // equal bands for a finite window.
        if (!(deviations >= 0.0 && std::isfinite(deviations))) {
            return Error::deviations_out_of_range;
        }
        return BollingerBands(std::move(*moments), deviations);
    }

    // One update serves all three bands, so they describe the same window. With period 2,
    // deviations 2.0 and the inputs 8 and 12, the mean is 10 and the deviation 2, so the width is
    // 4 and the result is 14, 10, 6.
    std::array<double, 3> next(double x) noexcept {
        const RollingMoments::Moments m = moments_.update(x);
        const double width = deviations_ * m.deviation();
        // The order is that of the names upper, middle, lower in the description; the two must
        // change together.
        return {m.mean + width, m.mean, m.mean - width};
    }

    void reset() noexcept { moments_.reset(); }
    std::size_t period() const noexcept { return moments_.period(); }
    std::size_t lookback() const noexcept { return moments_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period(), deviations_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The multiplier is not written here, as it is one of the parameters and does not change
        // with the inputs.
        moments_.state(fields);
    }

private:
    BollingerBands(RollingMoments moments, double deviations) noexcept
        : moments_(std::move(moments)), deviations_(deviations) {}

    RollingMoments moments_;
    double deviations_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::BollingerBands>
    : tavrel::Named<"BollingerBands", "period", "deviations">,
      tavrel::Gives<"upper", "middle", "lower"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Bollinger Bands, TA-Lib's BBANDS with a simple moving average: (upper, "
        "middle, lower).";
    static constexpr const char* definition =
        R"text(Equivalent to, with the window's mean and population standard deviation
from RollingMoments:
    width = deviations * deviation
    return mean + width, mean, mean - width
NaN (all three) until `period` inputs have come. `deviations` must be
finite and not negative: a negative one would put the upper band below
the lower.)text";
    static constexpr const char* talib = "BBANDS";
    static constexpr Request request{
        .name = "bbands",
        .text =
            "Bollinger Bands: upper, middle (SMA) and lower, deviations apart "
            "(TA-Lib's BBANDS)",
        .style = Style::band,
    };
    // The values stand in the order of create's arguments, the period as a std::size_t.
    static constexpr std::tuple defaults{std::size_t{20}, 2.0};
    static constexpr const char* saved = "the fields of its moments, as `RollingStandardDeviation`";
};
