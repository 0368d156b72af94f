// The detrended price oscillator (TA-Lib's DPO): an earlier input less the
// simple average of the window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/trailing_mean.h"
#include "core/description.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class DetrendedPriceOscillator {
public:
    // The ring's length is the shift, by whole division: 11 for a period of 20, 3 for 5, and 1 for
    // a period of 1, so it is never empty.
    static Expected<DetrendedPriceOscillator> create(std::size_t period) noexcept {
        auto mean = TrailingMean::create(period);
        if (!mean) return mean.error();
        auto earlier = Ring::allocate(period / 2 + 1, 0.0);
        if (!earlier) return earlier.error();
        return DetrendedPriceOscillator(std::move(*mean), std::move(*earlier));
    }

    // Takes the mean of a window ending at x from an input shift() places back. With a period of 2
    // the shift is also 2, so inputs 1, 2 and 6 give their first result at the third: 1 - (2 + 6)
    // / 2 = -3.
    double next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The ring is empty until a number has been pushed, so it also serves as the mark of the
        // start. Returning before the push keeps leading NaNs out of both windows.
        if (earlier_.count() == 0 && any_nan(x)) return nan;
        // The mean's running sum begins period - 1 inputs before the first
        // result, as TA-Lib's does, not at an earlier input.
        const bool back_far_enough = earlier_.full();
        // The count is of inputs before x. This is false just for the first input of a period of 1
        // or 2, where the shift is longer than period - 1: for 2, 0 + 2 > 2 fails and the next
        // input's 1 + 2 > 2 holds. From a period of 3 on, the mean takes every input from the
        // first number.
        const bool averaged = back_far_enough || earlier_.count() + period() > shift();
        // The NaN only fills the place of a mean not taken. It is not used, because the ring
        // cannot be full yet when an input is skipped.
        const double mean = averaged ? mean_.next(x) : nan;
        // The push gives back the value it displaces. The ring held the inputs before x, so once
        // it is full that value is the input exactly shift() back. Before then it is no input of
        // the stream, which is why fullness was read before this push.
        const double shifted = earlier_.push(x);
        // Either window may be the last to fill. For a period of 20 the ring is full before the
        // 12th input but the mean only at the 20th, where the result is the 9th input less the
        // mean of all 20.
        return mean_.full() && back_far_enough ? shifted - mean : nan;
    }

    void reset() noexcept {
        mean_.reset();
        // Fills with the same 0.0 as create(), so a reset ring matches a new one.
        earlier_.clear(0.0);
    }

    std::size_t period() const noexcept { return mean_.period(); }
    // How many inputs back the earlier input is.
    std::size_t shift() const noexcept { return earlier_.length(); }
    // The shift decides for periods 1 and 2, giving 1 and 2. For longer periods period - 1 is at
    // least as large, as 19 against 11 for 20.
    std::size_t lookback() const noexcept { return std::max(period() - 1, shift()); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        mean_.state(fields);
        fields.ring(earlier_);
        // The mean takes every input but the first lookback() - (period - 1).
        const std::size_t skipped = lookback() - (period() - 1);
        // The comparison guards the subtraction, which would wrap round in an unsigned size when
        // fewer inputs have come than are skipped.
        const std::size_t averaged = earlier_.count() > skipped ? earlier_.count() - skipped : 0;
        // The ring's count stops at its length, so once it is full it gives only the least number
        // of inputs the mean has seen. Before that it counts them exactly, and the mean's count
        // must match, up to its period.
        fields.require(earlier_.full() ? mean_.count() >= averaged
                                       : mean_.count() == std::min(averaged, period()),
                       "the windows disagree on the inputs seen");
    }

private:
    DetrendedPriceOscillator(TrailingMean mean, Ring earlier) noexcept
        : mean_(std::move(mean)), earlier_(std::move(earlier)) {}

    TrailingMean mean_;
    Ring earlier_;  // the last period / 2 + 1 inputs
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::DetrendedPriceOscillator>
    : tavrel::Named<"DetrendedPriceOscillator", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* summary =
        "Detrended price oscillator, TA-Lib's DPO: the input period // 2 + 1 inputs back "
        "less the simple average of the last period inputs.";
    static constexpr const char* definition =
        R"text(Equivalent to, with shift = period // 2 + 1:
    result = (the input shift inputs before x) - (the mean of the last
             period inputs, x the newest)
The mean is TA-Lib's simple average: total = older + x, mean = total /
period, older = total - the oldest input, where older is a running sum
begun period - 1 inputs before the first result (at the first input, but
at the second for a period of 2), so it carries the rounding of the whole
stream, as TA-Lib's does; it is summed afresh from the window when a
non-finite input leaves it, and while the window holds one the mean is the
window's plain sum over the period. The result at a bar reads only that bar and
earlier ones: nothing is revised later. Charting platforms draw it shifted
back by shift bars, beside the earlier input it belongs to; TA-Lib and
this class give it at the bar where it is known. TA-Lib refuses a period
of 1, which gives here the input before less the input.
NaN until max(period, shift + 1) inputs have come (lookback max(period -
1, shift)). A NaN or infinity reaches the result while it is the earlier
input or in the mean's window (TA-Lib's running sum keeps a NaN for good).
Inputs of NaN before the first number are warm-up. reset() forgets every
input; the period stays.)text";
    static constexpr const char* talib = "DPO";
    static constexpr const char* lookback = "max(period - 1, period // 2 + 1)";
    static constexpr Request request{
        .name = "dpo",
        .text =
            "detrended price oscillator: the input period // 2 + 1 back less the mean (TA-Lib's "
            "DPO)",
        .pane = &panes::detrended,
    };
    static constexpr const char* saved =
        "the mean's window, its running sum and its count of non-finite inputs; the window of "
        "the last period // 2 + 1 inputs";
};
