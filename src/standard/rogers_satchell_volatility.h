// Rogers and Satchell's volatility of bars (TA-Lib's ROGERSSATCHELL): the
// drift-free variance estimate from open, high, low and close, annualised.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/rolling_sum.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class RogersSatchellVolatility {
public:
    using Fields = OpenHighLowClose;

    // The annualization is tested before the period, so when both are bad the caller gets
    // annualization_out_of_range.
    static Expected<RogersSatchellVolatility> create(std::size_t period,
                                                     double annualization) noexcept {
        // The test is negated as a whole so that a NaN, which fails every comparison, is turned
        // away along with negative numbers. Zero is allowed and makes the result 0.0 for a finite
        // variance.
        if (!(annualization >= 0.0 && std::isfinite(annualization))) {
            return Error::annualization_out_of_range;
        }
        auto sum = RollingSum::create(period);
        if (!sum) return sum.error();
        return RogersSatchellVolatility(std::move(*sum), annualization);
    }

    // One bar's term; 0 for a bar whose prices are not all positive numbers.
    static double term(const Fields& bar) noexcept {
        // A NaN fails these comparisons too, so no logarithm of a zero, negative or NaN price is
        // taken. Once the sum has started, such a bar still takes its place in the window, as a 0.
        if (!(bar.open > 0.0 && bar.high > 0.0 && bar.low > 0.0 && bar.close > 0.0)) return 0.0;
        // With open 100, high 110, low 95 and close 105 the products are about 0.00443 and
        // 0.00513, a term of about 0.00957. A bar that opens at its low and closes at its high
        // gives 0, since each product then has a factor ln(1).
        return std::log(bar.high / bar.close) * std::log(bar.high / bar.open) +
               std::log(bar.low / bar.close) * std::log(bar.low / bar.open);
    }

    double next(const Fields& bar) noexcept {
        // This applies only until the sum has started. A later bar with a NaN goes on to term(),
        // counts as 0 and does not make the result NaN.
        if (!sum_.started() && any_nan(bar.open, bar.high, bar.low, bar.close)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double sum = sum_.next(term(bar));
        if (!sum_.full()) return std::numeric_limits<double>::quiet_NaN();
        const double variance = sum / length_;
        // Infinite prices can make the variance NaN. It has to leave here, because NaN > 0.0 is
        // false and the next line would turn it into 0.0.
        if (variance != variance) return variance;
        // Terms can be negative when a bar's high or low does not bound its open and close, so the
        // mean may fall to 0 or below; the test keeps sqrt from making a NaN of it. A variance of
        // 0.0004 with annualization 252 gives 0.02 * 15.87, about 0.317.
        return variance > 0.0 ? std::sqrt(variance) * root_annualization_ : 0.0;
    }

    // The sum is all that changes from bar to bar; the other members are fixed at construction.
    void reset() noexcept { sum_.reset(); }

    std::size_t period() const noexcept { return sum_.period(); }
    std::size_t lookback() const noexcept { return sum_.lookback(); }

    // Gives the arguments in the order create() takes them. The annualization is kept beside its
    // root for this, since squaring the root could miss the original by rounding.
    auto parameters() const noexcept { return std::tuple{period(), annualization_}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The length and the annualization are not saved with the sum: they follow from the
        // parameters.
        sum_.state(fields);
    }

private:
    // The length comes from sum_, not from the moved-from parameter, so sum_ must stay declared
    // ahead of length_.
    RogersSatchellVolatility(RollingSum sum, double annualization) noexcept
        : sum_(std::move(sum)),
          length_(static_cast<double>(sum_.period())),
          annualization_(annualization),
          root_annualization_(std::sqrt(annualization)) {}

    RollingSum sum_;  // of the bars' terms
    double length_;   // the period
    double annualization_;
    double root_annualization_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::RogersSatchellVolatility>
    : tavrel::Named<"RogersSatchellVolatility", "period", "annualization">,
      tavrel::Takes<"open", "high", "low", "close"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Rogers and Satchell's volatility, TA-Lib's ROGERSSATCHELL: the root of the mean of "
        "each bar's ln(high/close) ln(high/open) + ln(low/close) ln(low/open) over the window, "
        "annualised.";
    static constexpr const char* definition =
        R"text(Each bar's term, with ln the natural logarithm:
    0.0 if open, high, low and close are not all > 0 (a NaN among them too)
    else ln(high / close) * ln(high / open) + ln(low / close) * ln(low / open)
then, once `period` bars have come (NaN before; lookback period - 1), with
sum the sum of the last period terms, as RollingSum computes it (rebuilt
from the window, so it never drifts):
    variance = sum / period
    result = sqrt(variance) * sqrt(annualization) if variance > 0
             0.0 otherwise (a window whose terms cancel or are all 0)
evaluated so. Rogers and Satchell (1991) estimate the variance of a bar's
log return without the drift term from these four prices; TA-Lib (followed
here) averages the terms over the window, scales the root by the root of
the bars in a year (annualization, default 252, with period 10) and gives
0 for a bar of prices that are not all positive and for a window whose mean
is not positive. annualization must be a finite number >= 0. An infinite
price gives the infinity (or NaN) its term makes while that bar is in the
window. Bars with a NaN price before the first bar are warm-up. reset()
forgets every bar; the parameters stay.)text";
    static constexpr const char* talib = "ROGERSSATCHELL";
    static constexpr Request request{
        .name = "rogerssatchell",
        .text =
            "Rogers-Satchell volatility of open, high, low, close, annualised "
            "(TA-Lib's ROGERSSATCHELL)",
        .pane = &panes::bar_volatility,
    };
    // In the order of create()'s arguments and of the names given to Named: the period, then the
    // annualization.
    static constexpr std::tuple defaults{std::size_t{10}, 252.0};
    static constexpr const char* saved = "the terms' summed window and sum, as RollingSum's";
};
