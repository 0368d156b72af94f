// Chande's forecast oscillator (TA-Lib's FOSC): how far the input is from
// the time series forecast made at the input before, in percent of it.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/description.h"
#include "standard/linear_regression.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ForecastOscillator {
public:
    // A refused period comes back as the error TimeSeriesForecast::create gives; this class adds
    // no check of its own.
    static Expected<ForecastOscillator> create(std::size_t period) noexcept {
        auto line = TimeSeriesForecast::create(period);
        if (!line) return line.error();
        return ForecastOscillator(std::move(*line));
    }

    double next(double x) noexcept {
        // NaN inputs ahead of the first number never reach line_, so they take no place in its
        // window and the warm-up count starts at that number.
        if (seen_ == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        // Read before line_.next(x) replaces it: the input must be compared with the forecast made
        // without it, not with one whose window already holds it.
        const double forecast = forecast_;
        forecast_ = line_.next(x);
        // At period 5, inputs 1 to 5 give NaN while seen_ climbs to 5. The 5th still leaves its
        // forecast in forecast_, and the 6th is the first to be measured against one.
        if (seen_ < line_.period()) {
            ++seen_;
            return std::numeric_limits<double>::quiet_NaN();
        }
        // An input of 110 after a forecast of 99 gives 100 * 11 / 110 = 10. The divisor keeps its
        // sign, so -10 after -12 gives -20. An input of 0 has no percentage and gives 0, whatever
        // the forecast; a NaN input fails the comparison with 0 and stays NaN.
        return x == 0.0 ? 0.0 : 100.0 * (x - forecast) / x;
    }

    // The forecast is zeroed too, so that a reset object saves the same number as one that has
    // seen no input.
    void reset() noexcept {
        line_.reset();
        seen_ = 0;
        forecast_ = 0.0;
    }

    std::size_t period() const noexcept { return line_.period(); }
    std::size_t lookback() const noexcept { return line_.period(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The order of these calls is the order of the snapshot's parts, which the description's
        // saved text repeats; change them together.
        line_.state(fields);
        fields.count(seen_, line_.period());
        fields.number(forecast_);
    }

private:
    explicit ForecastOscillator(TimeSeriesForecast line) noexcept : line_(std::move(line)) {}

    TimeSeriesForecast line_;
    std::size_t seen_ = 0;   // inputs counted, at most the period
    double forecast_ = 0.0;  // the forecast made at the last input
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ForecastOscillator>
    : tavrel::Named<"ForecastOscillator", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{5}};
    static constexpr const char* summary =
        "Forecast oscillator (Chande), TA-Lib's FOSC: the input less the time series "
        "forecast made at the input before, in percent of the input.";
    static constexpr const char* definition =
        R"text(Equivalent to, with forecast the TimeSeriesForecast(period) result at the
input before x (see it: the window's least-squares line one step ahead):
    0.0 if x == 0 else 100.0 * (x - forecast) / x
NaN for the first period inputs (lookback period: the forecast's period
- 1, and one more for the forecast to be the previous input's). Chande's
oscillator compares the close with the forecast for it, as here. A NaN or
infinity reaches the result at its own input and through the forecast
while it is in the window. NaN inputs before the first number are
warm-up. reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "FOSC";
    static constexpr Request request{
        .name = "fosc",
        .text = "forecast oscillator: input less the previous forecast, in percent (TA-Lib's FOSC)",
        .pane = &panes::percent_change,
    };
    static constexpr const char* saved =
        R"text(the forecast's fields, as TimeSeriesForecast saves them; inputs counted (at
most the period); the forecast made at the last input (+0.0 before the
first))text";
};
