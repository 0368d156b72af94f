// The KDJ stochastic (TA-Lib's KDJ): the slow stochastic's %K and %D of
// moving averages of TA-Lib's type numbers, Wilder's by default, and J, which
// leads them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "blocks/stochastic_k.h"
#include "core/average_type.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/moving_average.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class KdjStochasticOscillator {
public:
    using Fields = HighLowClose;

    // The largest period whose lookback fits a size with the others as large:
    // an average's lookback is at most 6 * (period - 1) (T3's).
    static constexpr std::size_t largest_period = std::numeric_limits<std::size_t>::max() / 13 + 1;

    static Expected<KdjStochasticOscillator> create(std::size_t k_period, std::size_t k_smoothing,
                                                    AverageType k_type, std::size_t d_period,
                                                    AverageType d_type) noexcept {
        // The types are tested before anything is built, so MovingAverage::create is given only
        // types that known accepts.
        if (!known(k_type) || !known(d_type)) return Error::unknown_average_type;
        auto bars = HighLowWindows::create(k_period);
        if (!bars) return bars.error();
        auto k = MovingAverage::create(k_smoothing, k_type);
        if (!k) return k.error();
        auto d = MovingAverage::create(d_period, d_type);
        if (!d) return d.error();
        // The lookback must fit a size.
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
        // The limits are tested by subtracting from the maximum, as a sum could wrap round and
        // look small. The first test shows that the two lookbacks can be added, which the second
        // then does. Were the maximum 255, lookbacks of 100 and 100 would pass the first, but with
        // k_period 60 they would fail the second, as 200 is above 255 - 59 = 196.
        if ((*k).lookback() > most - (*d).lookback() ||
            (*k).lookback() + (*d).lookback() > most - (k_period - 1)) {
            return Error::capacity_overflow;
        }
        return KdjStochasticOscillator(std::move(*bars), std::move(*k), std::move(*d));
    }

    std::array<double, 3> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A bar with a NaN is dropped only before the first push. The close is tested too, though
        // it does not enter the windows.
        if (bars_.pushes() == 0 && any_nan(bar.high, bar.low, bar.close)) return {nan, nan, nan};
        // Only the high and low are kept. The close counts on its own bar alone, so a NaN close
        // does not linger in the windows, though it does go on into the averages.
        bars_.push(bar.high, bar.low);
        if (bars_.pushes() < bars_.period()) return {nan, nan, nan};
        // at is the position, from 0, of this bar's fast %K among those averaged, read before the
        // count goes up. Both tests below compare it with a lookback. The count stops at
        // smoothing_, where both tests pass from then on, so it cannot overflow.
        const std::size_t at = taken_;
        if (taken_ < smoothing_) ++taken_;
        const double k = k_.next(stochastic_k(bars_, bar.close));
        // d_ must not be fed during the warm-up of k_, or its own warm-up would start too early
        // and the two lookbacks would no longer add up.
        if (at < k_.lookback()) return {nan, nan, nan};
        const double d = d_.next(k);
        // With 9, 3 and 3 at Wilder's type each average has a lookback of 2, so smoothing_ is 4.
        // Bar 9 has at = 0, bar 11 at = 2 and feeds d_ for the first time, and bar 13 at = 4 and
        // gives the first results, after a lookback of 12. k is known from bar 11 but is withheld
        // so that all three start together.
        if (at < smoothing_) return {nan, nan, nan};
        // The same as k + 2 * (k - d), so J goes past k on the side away from d: k = 90 and d = 60
        // give 150, and k = 10 and d = 40 give -50.
        return {k, d, 3.0 * k - 2.0 * d};
    }

    void reset() noexcept {
        bars_.clear();
        // taken_ has to fall with the windows, as state requires it to follow from the number of
        // bars pushed.
        taken_ = 0;
        k_.reset();
        d_.reset();
    }

    // This sum cannot wrap round, because create refuses parameters for which it would.
    std::size_t lookback() const noexcept { return (bars_.period() - 1) + smoothing_; }

    auto parameters() const noexcept {
        return std::tuple{bars_.period(), k_.period(), k_.type(), d_.period(), d_.type()};
    }
    // The averages take a value a bar once the window is full.
    template <class Fields>
    void state(Fields& fields) noexcept {
        bars_.state(fields);
        fields.count(taken_, smoothing_);
        k_.state(fields);
        d_.state(fields);
        const std::uint64_t filled = bars_.period() - 1;
        // The averages have had one value for each bar from the one that filled the window on.
        // Comparing first keeps the unsigned subtraction from wrapping during the warm-up. With
        // k_period 9 and smoothing_ 4, 5 bars give 0, 10 give 2, and 20 give 12, which the cap
        // brings to 4.
        const std::uint64_t full = bars_.pushes() > filled ? bars_.pushes() - filled : 0;
        fields.require(taken_ == std::min<std::uint64_t>(full, smoothing_),
                       "the averages' count disagrees with the bars seen");
    }

private:
    // smoothing_ is computed from the members k_ and d_, not from the parameters they were moved
    // from, so it must stay declared after them.
    KdjStochasticOscillator(HighLowWindows bars, MovingAverage k, MovingAverage d) noexcept
        : bars_(std::move(bars)),
          k_(std::move(k)),
          d_(std::move(d)),
          smoothing_(k_.lookback() + d_.lookback()) {}

    HighLowWindows bars_;
    MovingAverage k_;        // of the fast %K
    MovingAverage d_;        // of k
    std::size_t smoothing_;  // the averages' warm-up, k's lookback and d's
    std::size_t taken_ = 0;  // fast %K values averaged, counted up to smoothing_
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::KdjStochasticOscillator>
    : tavrel::Named<"KdjStochasticOscillator", "k_period", "k_smoothing", "k_type", "d_period",
                    "d_type">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"k", "d", "j"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "The KDJ stochastic, TA-Lib's KDJ: (k, d, j), the slow stochastic's %K and %D of "
        "moving averages of TA-Lib's type numbers (Wilder's by default) and j = 3k - 2d.";
    static constexpr const char* definition =
        R"text(Equivalent to:
    highest, lowest = max(highs), min(lows) of the last k_period bars
    fast_k = 0.0 if highest - lowest == 0
             else (close - lowest) / (highest - lowest) * 100
    k = MovingAverage(k_smoothing, k_type) of fast_k
    d = MovingAverage(d_period, d_type) of k, from k's first value on
    j = 3.0 * k - 2.0 * d
All three are NaN until d has its first value: lookback (k_period - 1) +
the k average's lookback + the d average's (12 at the defaults;
MovingAverage gives each type's). TA-Lib's defaults (9, 3, 13, 3, 13)
smooth with Wilder's average of period 3, type 13 (RMA): the exponential
step of weight 1/3 of the KDJ's usual statement, K = 2/3 K + 1/3 RSV,
seeded as TA-Lib seeds it, with the mean of the first three values;
charting platforms that start K and D at 50 differ until the seed is
forgotten (below a double's precision some 100 bars after d's first value). j runs
outside 0 to 100. fast_k is NaN while a NaN high or low is in its window;
a non-finite value reaches the results as it reaches the averages (a NaN
that is the first an average takes is its warm-up, as MovingAverage's
leading NaNs are). Bars with a NaN before the first bar are warm-up. A
type number that names no average is refused (ValueError). reset()
forgets every bar; the parameters stay.)text";
    static constexpr const char* talib = "KDJ";
    static constexpr Request request{
        .name = "kdj",
        .text =
            "KDJ stochastic: %K, %D of averages of TA-Lib's type numbers and J = 3K - 2D "
            "(TA-Lib's KDJ)",
        .pane = &panes::kdj,
    };
    // The order is that of create and of the names above: each average's period comes just before
    // its type.
    static constexpr std::tuple defaults{std::size_t{9}, std::size_t{3}, AverageType::wilder,
                                         std::size_t{3}, AverageType::wilder};
    static constexpr const char* saved =
        R"text(the highs' queue, the lows' queue; the fast %K values averaged (at most the
averages' lookbacks together); then the k average's and the d average's
fields, each as MovingAverage saves them)text";
};
