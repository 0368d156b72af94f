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

// Whether the value some pushes back is the window's only extreme, from a
// queue that keeps equal values: the extreme at its head, and no other
// candidate tying it.
template <class Order>
class LoneExtreme {
public:
    // The constructor is private, so an object made here holds a window that was built
    // successfully; a refused length comes back as the window's own error.
    static Expected<LoneExtreme> create(std::size_t length) noexcept {
        auto window = MonotonicWindow<Order>::create(length);
        if (!window) return window.error();
        return LoneExtreme(std::move(*window));
    }

    void push(double x) noexcept { window_.push(x); }
    // 100 for a lone extreme `ago` pushes back, else 0; NaN while the window
    // holds a NaN.
    double at(std::size_t ago) const noexcept {
        if (window_.has_nan()) return std::numeric_limits<double>::quiet_NaN();
        // Emptiness is tested first, so age and ties are asked only of a queue with a head. With
        // ago 2, the highs 1, 2, 5, 3, 4 give 100: the head is the 5, two pushes old and untied.
        // The highs 1, 2, 5, 3, 5 give 0 because the newer 5 ties it, and 5, 2, 5, 3, 4 give 0
        // because the head is the older 5, four pushes back.
        return !window_.empty() && window_.age() == ago && window_.lone() ? 100.0 : 0.0;
    }
    std::uint64_t pushes() const noexcept { return window_.pushes(); }

    void clear() noexcept { window_.clear(); }
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
    }

private:
    explicit LoneExtreme(MonotonicWindow<Order> window) noexcept : window_(std::move(window)) {}

    MonotonicWindow<Order> window_;
};

// Its definition is its description's, below.
class WilliamsFractal {
public:
    using Fields = HighLow;

    static Expected<WilliamsFractal> create(std::size_t leftbars, std::size_t rightbars) noexcept {
        // A pivot is judged against bars on both sides, so neither side may be empty.
        if (leftbars == 0 || rightbars == 0) return Error::zero_period;
        // Each side is bounded before the two are added: a count near the top of std::size_t would
        // otherwise wrap the sum below to a small length. The window still judges the combined
        // length for itself.
        if (leftbars > Ring::max_length || rightbars > Ring::max_length) {
            return Error::capacity_overflow;
        }
        // The extra one is the pivot itself: 2 bars before and 2 after make a window of 5.
        const std::size_t length = leftbars + rightbars + 1;
        // Both orders include equality so that the queues keep tied values. If a tied value were
        // dropped, the one left would look like a lone extreme and a bar with an equal neighbour
        // would pass as a pivot.
        auto highs = LoneExtreme<std::greater_equal<double>>::create(length);
        if (!highs) return highs.error();
        auto lows = LoneExtreme<std::less_equal<double>>::create(length);
        if (!lows) return lows.error();
        return WilliamsFractal(std::move(*highs), std::move(*lows), leftbars, rightbars);
    }

    // Both windows take the new bar, then each is asked about the bar rightbars_ back, the only
    // one with its full count of neighbours on both sides. With 2 and 2, the highs 1, 2, 5, 3, 4
    // give a swinghigh of 100 on the fifth bar, which marks the third.
    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Leading NaN bars are not pushed, so they don't count towards the lookback. Asking the
        // highs alone is enough because both windows are pushed together. Once a bar has been
        // taken, later NaNs are pushed like other values.
        if (highs_.pushes() == 0 && any_nan(bar.high, bar.low)) return {nan, nan};
        // Both sides are pushed even when one of them is NaN; skipping one would put the windows
        // out of step, and their ages would then point at different bars.
        highs_.push(bar.high);
        lows_.push(bar.low);
        // The count already includes this bar: with 2 and 2 the first four bars give NaN and the
        // fifth is the first to get an answer.
        if (highs_.pushes() <= lookback()) return {nan, nan};
        // The two sides are judged separately, so one bar can be both a swing high and a swing
        // low, and a NaN high leaves swinglow unaffected.
        return {highs_.at(rightbars_), lows_.at(rightbars_)};
    }

    // Both windows must be cleared together, since next() reads the bar count from the highs
    // alone.
    void reset() noexcept {
        highs_.clear();
        lows_.clear();
    }

    std::size_t leftbars() const noexcept { return leftbars_; }
    std::size_t rightbars() const noexcept { return rightbars_; }
    std::size_t lookback() const noexcept { return leftbars_ + rightbars_; }

    // In the order create() takes them and the description names them.
    auto parameters() const noexcept { return std::tuple{leftbars(), rightbars()}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        // The highs go before the lows, the order the description's saved text gives; swapping
        // them would change the layout of a saved state.
        highs_.state(fields);
        lows_.state(fields);
        // next() checks only the highs' count, so a state with unequal counts would pair windows
        // that cover different bars.
        fields.require(highs_.pushes() == lows_.pushes(), "the windows disagree on the bars seen");
    }

private:
    WilliamsFractal(LoneExtreme<std::greater_equal<double>> highs,
                    LoneExtreme<std::less_equal<double>> lows, std::size_t leftbars,
                    std::size_t rightbars) noexcept
        : highs_(std::move(highs)),
          lows_(std::move(lows)),
          leftbars_(leftbars),
          rightbars_(rightbars) {}

    LoneExtreme<std::greater_equal<double>> highs_;
    LoneExtreme<std::less_equal<double>> lows_;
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
    // Five bars in all, so the lookback is 4 and a pivot is told two bars after it.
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
it. A monotonic queue per series over the last leftbars + rightbars +
1 bars, keeping equal values, finds the pivot in constant time: it is the
lone extreme when it is at the queue's head and the next candidate does
not tie it. Infinities are ordered as numbers. A NaN high makes swinghigh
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
        "the highs' queue, then the lows' (both have seen the same bars)";
};
