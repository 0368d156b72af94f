// The sum of the last period inputs (TA-Lib's SUM), kept from drifting.
#pragma once

#include <cstddef>
#include <tuple>

#include "blocks/summed_window.h"
#include "blocks/window_sums.h"
#include "core/description.h"

namespace tavrel::standard {

// The plain sum of a RollingSum's window.
class PlainSum {
public:
    explicit PlainSum(std::size_t) noexcept {}

    // Throws the running value away and adds the window up again, so rounding left by earlier
    // step() calls goes with it. It is also the only way back from a sum that is NaN or infinite,
    // short of reset().
    template <class Window>
    void rebuild(const Window& window) noexcept {
        sum_ = 0.0;
        // Floating-point addition depends on order, so oldest to newest is part of the result:
        // another order could change the last bits.
        window.for_each_oldest_first([&](double value) { sum_ += value; });
    }
    // Expects old to be the input that x pushes out. With 1, 2, 3 summed to 6, x = 4 and old = 1
    // give (6 - 1) + 4 = 9, which is 2 + 3 + 4. An infinite old cannot be taken out this way,
    // since infinity - infinity is NaN; that case needs rebuild().
    template <class Window>
    void step(const Window&, double x, double old) noexcept {
        sum_ = (sum_ - old) + x;
    }
    double result() const noexcept { return sum_; }
    void reset() noexcept { sum_ = 0.0; }

    template <class Fields>
    void state(Fields& fields) noexcept {
        // Saved although the window is too: the running sum holds the rounding of the steps since
        // the last rebuild, which adding up the window again need not reproduce.
        fields.number(sum_);
    }

private:
    double sum_ = 0.0;
};

using RollingSum = WindowSums<PlainSum>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::RollingSum> : tavrel::Named<"RollingSum", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{30}};
    static constexpr const char* summary =
        "Rolling sum, TA-Lib's SUM: the sum of the last period inputs, rebuilt from them so "
        "that it never drifts.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1):
    sum of the last period inputs
computed as a running sum, sum = (sum - old) + x with `old` the input
leaving the window, which is rebuilt as 0.0 + oldest + ... + newest, in
that order, each time the window has been replaced once over (every period
inputs) and when the last non-finite input leaves it. So a result carries
the rounding of one pass over the window and of at most period - 1 updates
since, some 2 * period units in the last place of the largest of the last
2 * period inputs at the most, however long the stream. (TA-Lib's running
sum carries the rounding of every input since its start: after a fall from
1e9 to 1 it stays wrong from about the eighth digit on; this one is the
window's own sum again within 2 * period - 1 inputs of the fall.)
While the window holds a NaN, or both infinities, the sum is NaN; while it
holds infinities of one sign, that infinity. Inputs of NaN before the first
number are warm-up. reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "SUM";
    static constexpr Request request{
        .name = "sum",
        .text = "sum of the last period inputs, never drifting (TA-Lib's SUM)",
        .pane = &panes::sum,
    };
    static constexpr const char* saved = "a summed window; the running sum";
};
