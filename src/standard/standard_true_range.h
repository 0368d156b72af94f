// The true range as TA-Lib's TRANGE gives it: from the second bar on.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/true_range_step.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class StandardTrueRange {
public:
    using Fields = HighLowClose;

    // There are no parameters that could be refused, so this hands back the object itself, where a
    // core with periods returns an Expected.
    static StandardTrueRange create() noexcept { return StandardTrueRange(); }

    // Each bar is measured against the close stored by the call before it. After a close of 9, a
    // bar with high 15 and low 13 has a range of 2 and gaps of 6 and 4, so it gives 6.
    double next(const Fields& bar) noexcept {
        // The skip applies only until a bar is accepted. Later a NaN close is stored like any
        // other, and the next bar meets it as its previous close.
        if (!started_ && any_nan(bar.high, bar.low, bar.close)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        // Taken out before the member is overwritten; otherwise the gap would be measured from the
        // bar's own close.
        const double previous = previous_close_;
        previous_close_ = bar.close;
        // The close is already stored by now, so the second bar has one to compare with.
        if (!started_) {
            started_ = true;
            return std::numeric_limits<double>::quiet_NaN();
        }
        return true_range(bar.high, bar.low, previous);
    }

    // The close goes back to +0.0, not just the flag, because state() requires exactly that before
    // the first bar.
    void reset() noexcept {
        started_ = false;
        previous_close_ = 0.0;
    }

    std::size_t lookback() const noexcept { return 1; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    // Before the first bar the close is reset's zero.
    template <class Saved>
    void state(Saved& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_close_);
        // Comparing bits rather than values also refuses -0.0, which == would take for zero.
        fields.require(started_ || std::bit_cast<std::uint64_t>(previous_close_) == 0,
                       "a close before the first bar");
    }

private:
    StandardTrueRange() noexcept = default;

    bool started_ = false;
    double previous_close_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::StandardTrueRange>
    : tavrel::Named<"StandardTrueRange">, tavrel::Takes<"high", "low", "close"> {
    static constexpr const char* summary =
        "True range, TA-Lib's TRANGE: the bar's high - low, widened by a gap from the previous "
        "close; from the second bar on.";
    static constexpr const char* definition =
        R"text(The first bar only sets the previous close (NaN; lookback 1). From the
second on, in this order:
    range = high - low
    if |high - previous close| > range: range = |high - previous close|
    if |low - previous close| > range:  range = |low - previous close|
Comparisons with NaN are false, so a NaN previous close only loses the gap
terms and a NaN high or low gives NaN, for its own bar (a NaN close, also
the next bar's gap terms). Bars with a NaN before the first bar of numbers
are warm-up: NaN out, not counted. reset() forgets the previous close.
Unlike _tavrel's TrueRange, the first bar gives NaN, not high - low.)text";
    static constexpr const char* talib = "TRANGE";
    static constexpr Request request{
        .name = "trange",
        .text = "true range from the second bar on (TA-Lib's TRANGE)",
        .pane = &panes::true_range,
    };
    static constexpr const char* saved =
        "whether a bar has come (a flag); previous close (+0.0 before the first bar)";
};
