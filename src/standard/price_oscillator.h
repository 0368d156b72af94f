// The absolute and the percentage price oscillator (TA-Lib's APO and PPO):
// one class template, a formula each, over a fast and a slow moving average
// of one type (moving_average.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/average_type.h"
#include "core/description.h"
#include "core/inline.h"
#include "standard/moving_average.h"

namespace tavrel::standard {

// Its definition is each class's description, below.
template <class Formula>
class PriceOscillator {
public:
    static Expected<PriceOscillator> create(std::size_t fast_period, std::size_t slow_period,
                                            AverageType average_type) noexcept {
        // As TA-Lib, the shorter period is the fast one, whichever was given first.
        auto fast = MovingAverage::create(std::min(fast_period, slow_period), average_type);
        if (!fast) return fast.error();
        auto slow = MovingAverage::create(std::max(fast_period, slow_period), average_type);
        if (!slow) return slow.error();
        return PriceOscillator(std::move(*fast), std::move(*slow), fast_period, slow_period);
    }

    // NaN until the slow average has its first value, and wherever an average is NaN.
    double next(double x) noexcept { return step(fast_, slow_, x); }

    // run(c) with a core c holding the two averages as the types chosen, for
    // the array path (moving_average.h): the fast and the slow average are of
    // one type, or one of them of period 1.
    template <class Run>
    void visit_concrete(Run&& run) noexcept {
        fast_.visit_concrete([&]<class Fast>(Fast& fast) {
            slow_.visit_concrete([&]<class Slow>(Slow& slow) {
                if constexpr (std::is_same_v<Fast, Slow> || std::is_same_v<Fast, Unaveraged> ||
                              std::is_same_v<Slow, Unaveraged>) {
                    Concrete<Fast, Slow> both{std::move(fast), std::move(slow)};
                    run(both);
                    fast = std::move(both.fast);
                    slow = std::move(both.slow);
                } else {
                    // Averages of different types, which create() never makes.
                    Chosen both{&fast_, &slow_};
                    run(both);
                }
            });
        });
    }

    void reset() noexcept {
        fast_.reset();
        slow_.reset();
    }

    std::size_t lookback() const noexcept { return std::max(fast_.lookback(), slow_.lookback()); }

    auto parameters() const noexcept {
        return std::tuple{fast_period_, slow_period_, fast_.type()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fast_.state(fields);
        slow_.state(fields);
    }

private:
    template <class Fast, class Slow>
    static double step(Fast& fast, Slow& slow, double x) noexcept {
        const double quick = fast.next(x);
        return Formula::oscillator(quick, slow.next(x));
    }
    template <class Fast, class Slow>
    struct Concrete {
        double next(double x) noexcept { return step(fast, slow, x); }
        // With averages that run spans: each runs its own over a block, the
        // fast one's results in y until the formula takes them.
        TAVREL_ALWAYS_INLINE void next_span(const double* x, double* y, std::size_t n) noexcept
            requires requires(Fast& f, Slow& s, const double* in, double* out) {
                f.next_span(in, out, n);
                s.next_span(in, out, n);
            }
        {
            constexpr std::size_t block = 2048;
            std::array<double, block> slow_results;
            for (std::size_t i = 0; i < n; i += block) {
                const std::size_t m = std::min(block, n - i);
                fast.next_span(x + i, y + i, m);
                slow.next_span(x + i, slow_results.data(), m);
                for (std::size_t k = 0; k < m; ++k) {
                    y[i + k] = Formula::oscillator(y[i + k], slow_results[k]);
                }
            }
        }
        Fast fast;
        Slow slow;
    };
    struct Chosen {
        double next(double x) noexcept { return step(*fast, *slow, x); }
        MovingAverage* fast;
        MovingAverage* slow;
    };

    PriceOscillator(MovingAverage fast, MovingAverage slow, std::size_t fast_period,
                    std::size_t slow_period) noexcept
        : fast_(std::move(fast)),
          slow_(std::move(slow)),
          fast_period_(fast_period),
          slow_period_(slow_period) {}

    MovingAverage fast_;
    MovingAverage slow_;
    std::size_t fast_period_;  // the periods as given
    std::size_t slow_period_;
};

struct AbsoluteDifference {
    static double oscillator(double fast, double slow) noexcept { return fast - slow; }
};
struct PercentageDifference {
    static double oscillator(double fast, double slow) noexcept {
        return slow == 0.0 ? 0.0 : (fast - slow) / slow * 100.0;
    }
};

using AbsolutePriceOscillator = PriceOscillator<AbsoluteDifference>;
using PercentagePriceOscillator = PriceOscillator<PercentageDifference>;

}  // namespace tavrel::standard

namespace tavrel {

// What the two share: their parameters, warm-up and snapshot.
struct PriceOscillatorDescription {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{12}, std::size_t{26},
                                         AverageType::exponential};
    static constexpr const char* saved =
        R"text(the fast average's fields, then the slow one's, each as MovingAverage saves
them)text";
};

template <>
struct Description<standard::AbsolutePriceOscillator>
    : Named<"AbsolutePriceOscillator", "fast_period", "slow_period", "average_type">,
      PriceOscillatorDescription {
    static constexpr const char* summary =
        "Absolute price oscillator, TA-Lib's APO: a fast moving average less a "
        "slow one, of one type.";
    static constexpr const char* definition =
        R"text(fast = MovingAverage(min(fast_period, slow_period), average_type) and
slow = MovingAverage(max(fast_period, slow_period), average_type), both
fed every input from the first on (the shorter period is the fast one
whichever is given first, as TA-Lib swaps them; equal periods give 0).
    result = fast - slow
NaN until both averages have a value: the lookback is the longer
average's (slow_period - 1 for SMA, EMA and WMA). The default type, 1
(EMA), is the one TA-Lib's APO takes when given none. NaN inputs before
the first number are warm-up; after it a NaN reaches the result as it
reaches the averages. reset forgets all but the parameters.)text";
    static constexpr const char* talib = "APO";
    static constexpr Request request{
        .name = "apo",
        .text =
            "absolute price oscillator: fast less slow average of TA-Lib's type "
            "number (TA-Lib's APO)",
        .pane = &panes::momentum,
    };
};

template <>
struct Description<standard::PercentagePriceOscillator>
    : Named<"PercentagePriceOscillator", "fast_period", "slow_period", "average_type">,
      PriceOscillatorDescription {
    static constexpr const char* summary =
        "Percentage price oscillator, TA-Lib's PPO: a fast moving average's "
        "distance from a slow one, in percent of the slow one.";
    static constexpr const char* definition =
        R"text(fast and slow as AbsolutePriceOscillator's (see it), then
    result = 0.0 if slow == 0.0 else (fast - slow) / slow * 100.0
NaN until both averages have a value: the lookback is the longer
average's. The default type, 1 (EMA), is the one TA-Lib's PPO takes when
given none. NaN inputs before the first number are warm-up; after it a
NaN reaches the result as it reaches the averages. reset forgets all but
the parameters.)text";
    static constexpr const char* talib = "PPO";
    static constexpr Request request{
        .name = "ppo",
        .text =
            "percentage price oscillator: fast less slow average in percent of the "
            "slow one (TA-Lib's PPO)",
        .pane = &panes::percentage_oscillator,
    };
};

}  // namespace tavrel
