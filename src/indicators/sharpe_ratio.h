// Sharpe ratio of a stream of per-period returns over a window.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "core/description.h"
#include "indicators/standard_deviation.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class SharpeRatio {
public:
    // Fails just where StandardDeviation::create does and passes that error on. The rate is stored
    // unchecked, so a NaN rf makes every result after the first NaN.
    static Expected<SharpeRatio> create(std::size_t period, double rf) noexcept {
        auto moments = StandardDeviation::create(period);
        if (!moments) return moments.error();
        return SharpeRatio(std::move(*moments), rf);
    }

    // Pushes x into the shared window first, then scores the window that includes it. With period
    // 3 and rf 0.5, the input 1 gives 0.0; the input 3 then gives mean 2, mean square 5 and
    // deviation sqrt(5 - 4) = 1, so the result is (2 - 0.5) / 1 = 1.5.
    double next(double x) noexcept {
        const auto [mean, deviation] = moments_.update(x);
        // Only "first or not" matters, so the count stops rather than wraps.
        if (observations_ != std::numeric_limits<std::size_t>::max()) ++observations_;
        // A window of one finite value has zero deviation, so the first input after construction
        // or a reset gets 0.0 instead of a division by zero. Later inputs are divided whatever the
        // deviation is.
        if (observations_ > 1) return (mean - rf_) / deviation;
        return 0.0;
    }

    // The moments and the count must be cleared together, since state() requires them to agree;
    // rf_ is a parameter and stays.
    void reset() noexcept {
        moments_.reset();
        observations_ = 0;
    }

    std::size_t period() const noexcept { return moments_.period(); }

    // The inputs before its window is full.
    std::size_t lookback() const noexcept { return period() - 1; }
    auto parameters() const noexcept { return std::tuple{period(), rf_}; }
    // The window counts the same observations until it is full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The moments go first because the same method also reads saved fields back: the check
        // below needs the window's restored count.
        moments_.state(fields);
        fields.count(observations_, std::numeric_limits<std::size_t>::max());
        const std::size_t in_window = moments_.count();
        // With period 3, a window holding 2 values requires a count of exactly 2, while a full
        // window accepts 3 or more, such as 10.
        fields.require(
            in_window == period() ? observations_ >= in_window : observations_ == in_window,
            "observation count disagrees with the window");
    }

private:
    SharpeRatio(StandardDeviation moments, double rf) noexcept
        : moments_(std::move(moments)), rf_(rf) {}

    StandardDeviation moments_;
    double rf_;
    std::size_t observations_ = 0;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::SharpeRatio>
    : tavrel::Named<"SharpeRatio", "period", "rf"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Sharpe ratio of a window of returns per bar: (mean - rf) / population standard "
        "deviation, rf per bar, not annualised.";
    static constexpr const char* definition = R"text(Equivalent to:
    (mean(window) - rf) / population_stddev(window)
and 0.0 for the first input. One window serves both: the standard
deviation's running mean is, bit for bit, the simple moving average of the
same period. The division is not guarded: a zero deviation gives ±inf or NaN.)text";
    static constexpr Request request{
        .name = "sharpe",
        .text =
            "Sharpe ratio of the simple returns per bar (not annualised), rf per "
            "bar",
        .pane = &panes::sharpe,
        .feed = Feed::returns,
        .rate = 0.0,
    };
    static constexpr const char* saved =
        R"text(the fields of its `StandardDeviation`; the count of observations (equal to
the window's count until the window is full, at least it after))text";
};
