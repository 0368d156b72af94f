// Rate of change against the observation `period` calls back.
#pragma once

#include <cstddef>
#include <tuple>

#include "core/description.h"
#include "core/ring.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class RateOfChange {
public:
    static Expected<RateOfChange> create(std::size_t period) noexcept {
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        return RateOfChange(std::move(*window));
    }

    double next(double x) noexcept {
        // Once the window is full, the slot about to be overwritten holds the
        // observation `period` calls back. Before that, the reference is the
        // first observation, which sits in slot 0 (and is `x` itself on the
        // first call).
        double reference;
        if (window_.full()) {
            reference = window_[window_.position()];
        } else {
            reference = window_.count() == 0 ? x : window_[0];
        }
        const double difference = x - reference;
        window_.push(x);
        return difference / reference;
    }

    void reset() noexcept { window_.clear(0.0); }

    std::size_t period() const noexcept { return window_.length(); }

    // The inputs before its reference is period calls back.
    std::size_t lookback() const noexcept { return period(); }
    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.ring(window_);
    }

private:
    explicit RateOfChange(Ring window) noexcept : window_(std::move(window)) {}

    Ring window_;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::RateOfChange>
    : tavrel::Named<"RateOfChange", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Rate of change: (x - reference) / reference against the input period "
        "calls back, as a fraction.";
    static constexpr const char* definition = R"text(Equivalent to:
    reference = the observation of call max(1, t - period)   # t counts calls from 1
    return (x - reference) / reference
The division is not guarded: a zero reference gives ±inf, or NaN.)text";
    static constexpr Request request{
        .name = "roc",
        .text = "rate of change over period bars, as a fraction",
        .pane = &panes::rate_of_change,
        .defaults = {10},
    };
    static constexpr const char* saved = "window";
};
