// Williams' fractals (TA-Lib's FRACTAL): a bar whose high stands above the
// highs of the bars around it, or whose low stands below their lows, told at
// the bar that confirms it.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/ring.h"

namespace tavrel::standard {

// Whether the value `rightbars` pushes back is the window's only extreme:
// a queue that keeps the newest of equal values and one that keeps the
// oldest both have it at their head only when no other value ties it.
template <class Strict, class Loose>
class LoneExtreme {
public:
    static Expected<LoneExtreme> create(std::size_t length) noexcept {
        auto newest = MonotonicWindow<Strict>::create(length);
        if (!newest) return newest.error();
        auto oldest = MonotonicWindow<Loose>::create(length);
        if (!oldest) return oldest.error();
        return LoneExtreme(std::move(*newest), std::move(*oldest));
    }

    void push(double x) noexcept {
        newest_.push(x);
        oldest_.push(x);
    }
    // 100 for a lone extreme `ago` pushes back, else 0; NaN while the window
    // holds a NaN.
    double at(std::size_t ago) const noexcept {
        if (newest_.has_nan()) return std::numeric_limits<double>::quiet_NaN();
        return !newest_.empty() && newest_.age() == ago && oldest_.age() == ago ? 100.0 : 0.0;
    }
    std::uint64_t pushes() const noexcept { return newest_.pushes(); }

    void clear() noexcept {
        newest_.clear();
        oldest_.clear();
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        newest_.state(fields);
        oldest_.state(fields);
        fields.require(newest_.pushes() == oldest_.pushes(),
                       "the queues disagree on the bars seen");
    }

private:
    LoneExtreme(MonotonicWindow<Strict> newest, MonotonicWindow<Loose> oldest) noexcept
        : newest_(std::move(newest)), oldest_(std::move(oldest)) {}

    MonotonicWindow<Strict> newest_;
    MonotonicWindow<Loose> oldest_;
};

// Its definition is its description's, below.
class WilliamsFractal {
public:
    using Fields = HighLow;

    static Expected<WilliamsFractal> create(std::size_t leftbars, std::size_t rightbars) noexcept {
        if (leftbars == 0 || rightbars == 0) return Error::zero_period;
        if (leftbars > Ring::max_length || rightbars > Ring::max_length) {
            return Error::capacity_overflow;
        }
        const std::size_t length = leftbars + rightbars + 1;
        auto highs = LoneExtreme<std::greater<double>, std::greater_equal<double>>::create(length);
        if (!highs) return highs.error();
        auto lows = LoneExtreme<std::less<double>, std::less_equal<double>>::create(length);
        if (!lows) return lows.error();
        return WilliamsFractal(std::move(*highs), std::move(*lows), leftbars, rightbars);
    }

    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (highs_.pushes() == 0 && any_nan(bar.high, bar.low)) return {nan, nan};
        highs_.push(bar.high);
        lows_.push(bar.low);
        if (highs_.pushes() <= lookback()) return {nan, nan};
        return {highs_.at(rightbars_), lows_.at(rightbars_)};
    }

    void reset() noexcept {
        highs_.clear();
        lows_.clear();
    }

    std::size_t leftbars() const noexcept { return leftbars_; }
    std::size_t rightbars() const noexcept { return rightbars_; }
    std::size_t lookback() const noexcept { return leftbars_ + rightbars_; }

    auto parameters() const noexcept { return std::tuple{leftbars(), rightbars()}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        highs_.state(fields);
        lows_.state(fields);
        fields.require(highs_.pushes() == lows_.pushes(), "the windows disagree on the bars seen");
    }

private:
    WilliamsFractal(LoneExtreme<std::greater<double>, std::greater_equal<double>> highs,
                    LoneExtreme<std::less<double>, std::less_equal<double>> lows,
                    std::size_t leftbars, std::size_t rightbars) noexcept
        : highs_(std::move(highs)),
          lows_(std::move(lows)),
          leftbars_(leftbars),
          rightbars_(rightbars) {}

    LoneExtreme<std::greater<double>, std::greater_equal<double>> highs_;
    LoneExtreme<std::less<double>, std::less_equal<double>> lows_;
    std::size_t leftbars_;
    std::size_t rightbars_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::WilliamsFractal>
    : tavrel::Named<"WilliamsFractal", "leftbars", "rightbars">,
      tavrel::Takes<"high", "low">,
      tavrel::Gives<"swinghigh", "swinglow"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{2}, std::size_t{2}};
    static constexpr const char* summary =
        "Williams fractals, TA-Lib's FRACTAL: (swinghigh, swinglow), 100 at the bar that "
        "confirms a high above (a low below) those of leftbars bars before and rightbars after it.";
    static constexpr const char* definition =
        R"text(A swing high is a bar whose high is greater than the high of each of
the leftbars bars before it and of the rightbars bars after it (a bar
tying it is none); a swing low one whose low is less than each of theirs.
It is known only once the rightbars bars after it have come, and is told
then, never revised: the results of a bar are
    swinghigh = 100.0 if the bar rightbars bars back is a swing high, else 0.0
    swinglow  = 100.0 if the bar rightbars bars back is a swing low, else 0.0
so a 100 at bar i marks the pivot at bar i - rightbars, as TA-Lib's array
result does (TA-Lib gives integers; charts draw the mark at the pivot).
Both outputs are NaN until leftbars + rightbars + 1 bars have come
(lookback leftbars + rightbars): a pivot needs its leftbars bars before
it. Two monotonic queues per series over the last leftbars + rightbars +
1 bars, one keeping the newest of equal values and one the oldest, find
the pivot in constant time: it is the lone extreme when both have it at
their head. Infinities are ordered as numbers. A NaN high makes swinghigh
NaN while it is among the last leftbars + rightbars + 1 highs (and a NaN
low likewise swinglow); TA-Lib's results near a NaN follow no such rule.
Bars with a NaN high or low before the first bar of numbers are warm-up.
reset() forgets every bar; the parameters stay.)text";
    static constexpr const char* talib = "FRACTAL";
    static constexpr Request request{
        .name = "fractal",
        .text = "Williams fractals: 100 where a swing high (low) is confirmed (TA-Lib's FRACTAL)",
        .pane = &panes::fractal,
    };
    static constexpr const char* saved =
        "for the highs, then the lows: the queue keeping the newest of equal values, then the "
        "one keeping the oldest";
};
