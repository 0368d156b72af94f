// Chande's intraday momentum index (TA-Lib's IMI): the share of the window's
// bodies that rose, the relative strength of the bars' own moves.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/pair_summed_window.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class IntradayMomentumIndex {
public:
    using Fields = OpenClose;

    // Two windows of the same length are built, one for each direction, and the class relies on
    // their lengths being equal.
    static Expected<IntradayMomentumIndex> create(std::size_t period) noexcept {
        auto gains = PairSummedWindow::create(period);
        if (!gains) return gains.error();
        auto losses = PairSummedWindow::create(period);
        if (!losses) return losses.error();
        return IntradayMomentumIndex(std::move(*gains), std::move(*losses));
    }

    double next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The count of gains_ speaks for both windows, as each accepted bar is pushed once to
        // each. A bar with a NaN is dropped only while that count is 0.
        if (gains_.count() == 0 && any_nan(bar.open, bar.close)) return nan;
        const double body = bar.close - bar.open;
        // A body that is not finite enters both sums as it is: the ratio is NaN while it is there.
        const bool finite = std::isfinite(body);
        // A comparison with NaN is false, so without the test for finite a NaN body would enter as
        // 0.0 and vanish. An infinite body enters the two sums with opposite signs, and their
        // total is then infinity minus infinity, a NaN. Finite prices whose difference overflows
        // go the same way.
        const double gains = gains_.push(body > 0.0 || !finite ? body : 0.0);
        // The sign is turned so that losses add up as positive amounts. A body of exactly 0 puts
        // 0.0 in both windows: it takes a place there but moves neither sum.
        const double losses = losses_.push(body < 0.0 || !finite ? -body : 0.0);
        // Both windows fill on the same bar, so one test does for the two. It comes after the
        // pushes, or the windows would not fill.
        if (!gains_.full()) return nan;
        const double total = gains + losses;
        // The test for 0 keeps a window of bodiless bars from dividing 0 by 0. A NaN total is not
        // equal to 0.0, so it passes on to the ratio and comes out as NaN. Bodies of 2, -1, 0 and
        // 1 with period 4 sum to gains 3 and losses 1, so the result is 100 * (3 / 4) = 75.
        return total == 0.0 ? 50.0 : 100.0 * (gains / total);
    }

    void reset() noexcept {
        // Both have to be cleared together, as next reads the state of gains_ for the pair.
        gains_.clear();
        losses_.clear();
    }

    std::size_t period() const noexcept { return gains_.length(); }
    // The first result comes on the bar that fills the window: period 14 waits 13 bars, and period
    // 1 waits none.
    std::size_t lookback() const noexcept { return gains_.length() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        gains_.state(fields);
        losses_.state(fields);
        // next pushes to both windows or to neither, so unequal counts cannot come from a run of
        // this class. With them the ratio would compare sums over different bars.
        fields.require(gains_.count() == losses_.count(), "the sums disagree on the bars seen");
    }

private:
    IntradayMomentumIndex(PairSummedWindow gains, PairSummedWindow losses) noexcept
        : gains_(std::move(gains)), losses_(std::move(losses)) {}

    PairSummedWindow gains_;   // the last period rising bodies, 0 for a falling one, and their sum
    PairSummedWindow losses_;  // the last period falling bodies as positive numbers, likewise
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::IntradayMomentumIndex>
    : tavrel::Named<"IntradayMomentumIndex", "period">, tavrel::Takes<"open", "close"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Chande's intraday momentum index, TA-Lib's IMI: the rising bodies of the last period "
        "bars over all their bodies, 0 to 100.";
    static constexpr const char* definition =
        R"text(Equivalent to, once period bars have come (NaN before; lookback
period - 1), with body = close - open:
    gains  = the sum of the last period bodies above 0 (a falling one counts 0)
    losses = the sum of the last period bodies below 0, negated
    result = 50.0 if gains + losses == 0 (bars without bodies, as TA-Lib
             answers)
             else 100.0 * (gains / (gains + losses))
Chande's index is the relative strength index of the bars' own moves,
open to close, summed over the window without smoothing. Each sum is
carried to twice a double's precision and rounded once (in pair
arithmetic, rebuilt from its window each time it has been replaced once
over and when the last non-finite body leaves it); TA-Lib sums each window
afresh, left to right: the results differ from its in the last bits where
that rounds. A body that is NaN or infinite enters both sums as it is, so
the result is NaN while it is in the window, as in TA-Lib. TA-Lib refuses
period 1, which here gives 100.0, 0.0 or 50.0 from each bar's own body.
Bars with a NaN field before the first bar without one are warm-up.
reset() forgets every bar; the period stays.)text";
    static constexpr const char* talib = "IMI";
    static constexpr Request request{
        .name = "imi",
        .text = "intraday momentum index: share of rising bodies (TA-Lib's IMI)",
        .pane = &panes::intraday_momentum,
    };
    static constexpr const char* saved =
        R"text(the summed windows of the rising and the falling bodies, each with its sum as a
pair of numbers (high, low))text";
};
