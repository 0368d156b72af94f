// Chande's Qstick (TA-Lib's QSTICK): the simple average of the bars' bodies,
// close less open.
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/trailing_mean.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class Qstick {
public:
    using Fields = OpenClose;

    // The period is judged by TrailingMean::create() alone, and its error is passed on unchanged.
    static Expected<Qstick> create(std::size_t period) noexcept {
        auto mean = TrailingMean::create(period);
        if (!mean) return mean.error();
        return Qstick(std::move(*mean));
    }

    // With period 3, bodies of 1, 3 and 2 give NaN, NaN and 2; a fourth body of 4 pushes out the 1
    // and gives (3 + 2 + 4) / 3 = 3.
    double next(const Fields& bar) noexcept {
        // Only a bar before the first body is held back, so leading NaNs use up none of the
        // warm-up. Later ones go into the window and show in the result until they leave it. An
        // open and close that are the same infinity pass this test, yet their body is NaN.
        if (mean_.count() == 0 && any_nan(bar.open, bar.close)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        return mean_.next(bar.close - bar.open);
    }

    // Emptying the mean also brings back the test for leading NaNs in next(), which goes by its
    // count.
    void reset() noexcept { mean_.reset(); }

    std::size_t period() const noexcept { return mean_.period(); }
    // With period 10 the tenth bar gives the first value, so 9 come before it. The subtraction
    // needs a period of at least 1, as 0 would wrap round.
    std::size_t lookback() const noexcept { return mean_.period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // The mean is the whole state: next() reads its count in place of a started flag.
    template <class Saved>
    void state(Saved& fields) noexcept {
        mean_.state(fields);
    }

private:
    explicit Qstick(TrailingMean mean) noexcept : mean_(std::move(mean)) {}

    TrailingMean mean_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::Qstick> : tavrel::Named<"Qstick", "period">,
                                                       tavrel::Takes<"open", "close"> {
    static constexpr bool windowed = true;
    // One entry for each argument of create(), in the same order.
    static constexpr std::tuple defaults{std::size_t{10}};
    static constexpr const char* summary =
        "Qstick (Chande), TA-Lib's QSTICK: the simple average of the last period bars' "
        "close less open.";
    static constexpr const char* definition =
        R"text(Equivalent to, for each bar from the first whose open and close are
numbers:
    body   = close - open
    result = the mean of the last period bodies
The mean is TA-Lib's simple average: total = older + body, mean = total /
period, older = total - the oldest body, where older is a running sum
begun at the first body (so it carries the rounding of the whole stream,
as TA-Lib's does; it is summed afresh from the window when a non-finite
body leaves it, and while the window holds one the mean is the window's
plain sum over the period). Chande averaged the bodies simply, as here.
NaN for the first period - 1 bars (lookback period - 1). A NaN or
infinity reaches the result while its body is in the window. Bars with a
NaN open or close before the first bar of numbers are warm-up. reset()
forgets every bar; the period stays.)text";
    static constexpr const char* talib = "QSTICK";
    static constexpr Request request{
        .name = "qstick",
        .text = "Qstick: the mean of close less open over period bars (TA-Lib's QSTICK)",
        .pane = &panes::qstick,
    };
    // Describes what mean_.state() hands over, so the two must change together.
    static constexpr const char* saved =
        "the window of bodies, its running sum and its count of non-finite bodies";
};
