// Changes of the input over period inputs (TA-Lib's MOM, ROC, ROCP, ROCR and
// ROCR100): one window core, a formula each.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/description.h"
#include "core/inline.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is each class's description. Formula::of(x, earlier) gives
// the result from the input and the one period inputs before it.
template <class Formula>
class PeriodChange {
public:
    static Expected<PeriodChange> create(std::size_t period) noexcept {
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        return PeriodChange(std::move(*window));
    }

    double next(double x) noexcept {
        if (window_.count() == 0 && any_nan(x)) return std::numeric_limits<double>::quiet_NaN();
        const bool full = window_.full();
        const double earlier = window_.push(x);
        return full ? Formula::of(x, earlier) : std::numeric_limits<double>::quiet_NaN();
    }

    // next() over x[0, n), the results to y[0, n): the same formula of the
    // same two inputs, the earlier one read from x once the window is full
    // and the input period before is one of x's (Ring::push_each).
    TAVREL_ALWAYS_INLINE void next_span(const double* x, double* y, std::size_t n) noexcept {
        std::size_t i = 0;
        for (; i < n && !window_.full(); ++i) y[i] = next(x[i]);
        window_.push_each(x + i, n - i, [&, y = y + i, x = x + i](std::size_t k, double earlier) {
            y[k] = Formula::of(x[k], earlier);
        });
    }

    void reset() noexcept { window_.clear(0.0); }

    std::size_t period() const noexcept { return window_.length(); }
    std::size_t lookback() const noexcept { return window_.length(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(window_);
    }

private:
    explicit PeriodChange(Ring window) noexcept : window_(std::move(window)) {}

    Ring window_;
};

struct Difference {
    static double of(double x, double earlier) noexcept { return x - earlier; }
};

using Momentum = PeriodChange<Difference>;

}  // namespace tavrel::standard

namespace tavrel {

// What the family shares: TA-Lib's default period, and the window it keeps.
struct PeriodChangeDescription {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{10}};
    static constexpr const char* saved = "window of the last period inputs";
};

template <>
struct Description<standard::Momentum> : Named<"Momentum", "period">, PeriodChangeDescription {
    static constexpr const char* summary =
        "Momentum, TA-Lib's MOM: the input less the input period inputs before it.";
    static constexpr const char* definition =
        R"text(Equivalent to, once period + 1 inputs have come (NaN before; lookback
period):
    x - (the input period inputs before x)
A NaN or infinity gives what the subtraction gives, at its own input and
period inputs later. Inputs of NaN before the first number are warm-up.
reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "MOM";
    static constexpr Request request{
        .name = "mom",
        .text = "momentum: the input less the input period inputs before (TA-Lib's MOM)",
        .pane = &panes::momentum,
    };
};

}  // namespace tavrel
