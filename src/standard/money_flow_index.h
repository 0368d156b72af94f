// The money flow index (TA-Lib's MFI).
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/nonfinite_count.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/ring.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class MoneyFlowIndex {
public:
    using Fields = HighLowCloseVolume;

    // Both rings get the same length and are pushed once per bar in next(), so their positions and
    // counts stay equal, which state() checks. If either allocation fails its error is returned
    // and no object is made.
    static Expected<MoneyFlowIndex> create(std::size_t period) noexcept {
        auto positive = Ring::allocate(period, 0.0);
        if (!positive) return positive.error();
        auto negative = Ring::allocate(period, 0.0);
        if (!negative) return negative.error();
        return MoneyFlowIndex(std::move(*positive), std::move(*negative));
    }

    double next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Only a NaN before the first accepted bar is skipped, and it leaves every field as it
        // was. Once started_ is set a NaN bar goes on through the steps below and takes a slot in
        // the windows like any other.
        if (!started_ && any_nan(bar.high, bar.low, bar.close, bar.volume)) return nan;
        const double typical = (bar.high + bar.low + bar.close) / 3.0;
        // The old price is read before it is overwritten, and overwritten before the return for
        // the first bar, since setting it is all that bar does. A NaN typical price therefore
        // spoils two flows: its own, and the next bar's, whose change is measured from it.
        const double previous = previous_typical_;
        previous_typical_ = typical;
        if (!started_) {
            started_ = true;
            return nan;
        }
        const double flow = typical * bar.volume;
        const double change = typical - previous;
        // The threshold scales with the price: from a previous typical price of 100 it is 2e-12,
        // so a rise of 1e-12 counts as no change and gives no flow.
        const double negligible = 2e-14 * std::fabs(previous);
        double positive = 0.0;
        double negative = 0.0;
        if (change > negligible) {
            // One side takes the whole flow and the other stays 0.0. A NaN volume with a real rise
            // makes only this side NaN, and with a negligible change it never enters the windows.
            positive = flow;
        } else if (change < -negligible) {
            negative = flow;
        } else if (change != change) {
            // A NaN typical price makes the flow NaN on both sides.
            positive = negative = std::numeric_limits<double>::quiet_NaN();
        }
        // Both windows are pushed on every bar, with 0.0 where there is no flow, so that slot i is
        // the same bar in both. The values returned are the flows leaving, 0.0 while the window is
        // still filling.
        const double positive_old = positive_.push(positive);
        const double negative_old = negative_.push(negative);
        const bool refinite =
            nonfinite_.replace(kind(positive, negative), kind(positive_old, negative_old));
        // This is an integer count, so unlike the sums it gathers no rounding. Entering and
        // leaving flows must go through the same test, or the count would drift and the zeroing
        // below would come at the wrong bar.
        flows_ += has_flow(positive, negative);
        flows_ -= has_flow(positive_old, negative_old);
        // A NaN or infinity cannot be subtracted out of a running sum again, so the sums are
        // rebuilt from the slots, at a cost of one pass over the window per bar. The new flow is
        // already pushed and so is included.
        if (!nonfinite_.finite() || refinite) {
            positive_sum_ = negative_sum_ = 0.0;
            positive_.for_each_slot_oldest_first([&](std::size_t i) {
                positive_sum_ += positive_[i];
                negative_sum_ += negative_[i];
            });
        } else if (!positive_.full() || !full_before_) {
            // Nothing has left yet, not even on the push that fills the window, which is why the
            // fullness before the push is asked too. With a period of 3 the first three flows are
            // only added, and the fourth is the first to replace one.
            positive_sum_ += positive;
            negative_sum_ += negative;
        } else {
            // The leaving flow goes first and the new one is added after. Another order could
            // round differently and change the last digits of the result.
            positive_sum_ = (positive_sum_ - positive_old) + positive;
            negative_sum_ = (negative_sum_ - negative_old) + negative;
        }
        // Without this, a leftover such as 1e-9 in the positive sum alone would give 100 * (1e-9 /
        // 1e-9) = 100 for a window with no flow, where 0.0 is due.
        if (flows_ == 0) positive_sum_ = negative_sum_ = 0.0;
        // Set only after the sums have used the old value, ready for the next bar.
        full_before_ = positive_.full();
        if (!positive_.full()) return nan;
        const double total = positive_sum_ + negative_sum_;
        // A NaN total fails this test and both tests of the clamp, so it comes out as NaN.
        if (total <= 0.0) return 0.0;
        // Sums of 30 and 10 give 75. With negative prices a sum can be negative: 30 and -10 give
        // 150, which is held to 100.
        const double index = 100.0 * (positive_sum_ / total);
        return index < 0.0 ? 0.0 : (index > 100.0 ? 100.0 : index);
    }

    // Every field goes back to its value at construction. The sums and the price must be +0.0
    // again, because state() asks for that whenever started_ is false.
    void reset() noexcept {
        positive_.clear(0.0);
        negative_.clear(0.0);
        started_ = full_before_ = false;
        nonfinite_.clear();
        flows_ = 0;
        previous_typical_ = positive_sum_ = negative_sum_ = 0.0;
    }

    std::size_t period() const noexcept { return positive_.length(); }
    // One bar sets the first price and period flows must follow, so with a period of 14 the first
    // result comes on the 15th bar.
    std::size_t lookback() const noexcept { return positive_.length(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // Its saved state (core/saved_state.h). The two windows step together, the
    // count of non-finite bars is the windows' own (a bar leaving decrements
    // it), and nothing is held before the first bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The order of these calls is the order of the saved fields, which the description's text
        // `saved` lists; the two must change together.
        fields.ring(positive_);
        fields.ring(negative_);
        fields.flag(started_);
        fields.flag(full_before_);
        nonfinite_.state(fields, positive_.length());
        fields.number(previous_typical_);
        fields.number(positive_sum_);
        fields.number(negative_sum_);
        fields.require(
            positive_.position() == negative_.position() && positive_.count() == negative_.count(),
            "the flow windows disagree");
        // Slots not yet written hold 0.0, which is finite, so the whole ring can be scanned
        // whatever its count.
        std::size_t counted = 0;
        for (std::size_t i = 0; i < positive_.length(); ++i) {
            counted += !std::isfinite(positive_[i]) || !std::isfinite(negative_[i]);
        }
        fields.require(nonfinite_[0] == counted, "non-finite count disagrees with the windows");
        // Not saved: the windows' own, recounted.
        flows_ = 0;
        for (std::size_t i = 0; i < positive_.length(); ++i) {
            flows_ += has_flow(positive_[i], negative_[i]);
        }
        // next() and reset() both leave the flag equal to the window's fullness, so between calls
        // the two cannot differ.
        fields.require(full_before_ == positive_.full(), "window fullness disagrees");
        // Comparing bits accepts +0.0 alone; a plain comparison with 0.0 would let -0.0 through.
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        fields.require(started_ || (positive_.count() == 0 && zero(previous_typical_) &&
                                    zero(positive_sum_) && zero(negative_sum_)),
                       "flows before the first bar");
    }

private:
    MoneyFlowIndex(Ring positive, Ring negative) noexcept
        : positive_(std::move(positive)), negative_(std::move(negative)) {}

    // A bar of the window whose flow is not finite, or not.
    static std::size_t kind(double positive, double negative) noexcept {
        // A bar counts once, even when both of its sides are NaN.
        return std::isfinite(positive) && std::isfinite(negative) ? NonfiniteCount<1>::finite_kind
                                                                  : 0;
    }

    // A NaN flow counts as one. The ring's unwritten slots hold 0.0: none.
    static std::size_t has_flow(double positive, double negative) noexcept {
        return positive != 0.0 || negative != 0.0 ? 1 : 0;
    }

    // At most one of a bar's two slots differs from 0.0, except when a NaN change has set both to
    // NaN.
    Ring positive_;  // the positive flows of the window, 0.0 for the others
    Ring negative_;
    bool started_ = false;
    bool full_before_ = false;     // the window was full before the last push
    NonfiniteCount<1> nonfinite_;  // bars of the window with a non-finite flow
    std::size_t flows_ = 0;        // bars of the window with a flow other than 0.0
    double previous_typical_ = 0.0;
    double positive_sum_ = 0.0;
    double negative_sum_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::MoneyFlowIndex>
    : tavrel::Named<"MoneyFlowIndex", "period">, tavrel::Takes<"high", "low", "close", "volume"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "The money flow index, TA-Lib's MFI: the share of rising typical price "
        "times volume over period bars, 0 to 100.";
    static constexpr const char* definition =
        R"text(The first bar only sets the previous typical price. From the second on:
    typical = (high + low + close) / 3;  flow = typical * volume
    change = typical - previous typical
    the flow is positive if change > 2e-14 * |previous typical|,
    negative if change < -2e-14 * |previous typical|, NaN on both sides if
    change is NaN, neither otherwise
(TA-Lib's test: a change within rounding of the price is none), and
    positive_sum, negative_sum = the positive and negative flows of the
        last `period` bars, summed in order at first, then updated as
        sum = (sum - leaving flow) + new flow
    and both sums set to exactly 0.0 once no bar of the window has a flow
    (every flow 0.0), as TA-Lib's are, rather than the rounding left by
    the flows that have gone (the bars with a flow are counted exactly);
    the result is
    0.0 if positive_sum + negative_sum <= 0 else
    100 * (positive_sum / (positive_sum + negative_sum)), held within 0 to 100
(as TA-Lib holds it: the running sums' rounding, or negative prices, can
carry the quotient just outside). Between windows without flow the sums
are TA-Lib's own, and carry the rounding of the stream as TA-Lib's do.
NaN for the first period bars (the lookback). Bars with a NaN before the
first bar are warm-up. A non-finite flow is never
added to the running sums: while the window holds one, the sums are the
window's plain sums, oldest first, and when it leaves they are summed
afresh from the window.)text";
    static constexpr const char* talib = "MFI";
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr Request request{
        .name = "mfi",
        .text = "money flow index, 0 to 100 (TA-Lib's MFI)",
        .pane = &panes::money_flow,
    };
    static constexpr const char* saved =
        R"text(window of positive flows; window of negative flows (same position and
count); flag "started"; flag "window full" (equal to the window's fullness);
count of bars with a non-finite flow (equal to the windows' own); previous
typical price; positive sum; negative sum (all +0.0 before the first bar))text";
};
