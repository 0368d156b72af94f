// Wilder's average directional movement index rating (TA-Lib's ADXR).
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "core/ring.h"
#include "standard/average_directional_index.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class AverageDirectionalIndexRating {
public:
    using Fields = HighLowClose;

    // The index is made first, so period 0 gives its zero_period error before the window is
    // allocated.
    static Expected<AverageDirectionalIndexRating> create(std::size_t period) noexcept {
        auto index = AverageDirectionalIndex::create(period);
        if (!index) return index.error();
        auto window = Ring::allocate(period, 0.0);
        if (!window) return window.error();
        return AverageDirectionalIndexRating(std::move(*index), std::move(*window));
    }

    // Feeds the bar to the index, keeps its adx in the window once there is one, and averages the
    // newest with the oldest. With period 14 the first adx comes at bar 28 and the window is full
    // at bar 41, which gives the lookback of 40.
    double next(const Fields& bar) noexcept {
        const double adx = index_.next(bar)[0];
        // Readiness is asked after next(), so it covers this bar. It is used in place of a NaN
        // test because an adx that turns NaN after the warm-up must still enter the window and
        // keep its place there.
        if (!index_.ready()) return std::numeric_limits<double>::quiet_NaN();
        adxs_.push(adx);
        // Tested after the push, so the value that fills the window gives a result. With period 1
        // the oldest value is the one just pushed, and the mean is the adx itself.
        if (!adxs_.full()) return std::numeric_limits<double>::quiet_NaN();
        // After the push the oldest of the window is period - 1 bars old.
        return (adx + adxs_[adxs_.position()]) / 2.0;
    }

    // The window has to be emptied with the index: values left in it would be paired with the adx
    // of the new stream.
    void reset() noexcept {
        index_.reset();
        adxs_.clear(0.0);
    }

    std::size_t period() const noexcept { return index_.period(); }
    // The adx's lookback, 2 * period - 1, and period - 1 more: 3 * period - 2
    // (a window's period is far too small to overflow it).
    std::size_t lookback() const noexcept { return index_.lookback() + (index_.period() - 1); }

    // The period is read from the index, which was created with the same one as the window.
    auto parameters() const noexcept { return std::tuple{index_.period()}; }
    // Its saved state (core/saved_state.h): the window takes the adx's values
    // only once it has them.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The index goes first, so that the check at the end sees its fields when it calls
        // ready().
        index_.state(fields);
        fields.ring(adxs_);
        // An empty window is allowed in either state; a filled one needs an index past its
        // warm-up, as next() does not push before that.
        fields.require(adxs_.count() == 0 || index_.ready(), "an adx before its warm-up ended");
    }

private:
    AverageDirectionalIndexRating(AverageDirectionalIndex index, Ring window) noexcept
        : index_(std::move(index)), adxs_(std::move(window)) {}

    AverageDirectionalIndex index_;
    // Its oldest value is the second term of the mean; those between oldest and newest wait their
    // turn.
    Ring adxs_;  // the last period adx values
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::AverageDirectionalIndexRating>
    : tavrel::Named<"AverageDirectionalIndexRating", "period">,
      tavrel::Takes<"high", "low", "close"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Wilder's average directional movement index rating, TA-Lib's ADXR: the "
        "mean of the adx and the adx period - 1 bars before, 0 to 100.";
    static constexpr const char* definition =
        R"text(Equivalent to, with adx the first result of AverageDirectionalIndex(period)
fed the same bars, once it has period values:
    (adx + the adx period - 1 bars before) / 2
NaN until then: lookback 3 * period - 2, the adx's 2 * period - 1 and
period - 1 more (period 1 gives the adx itself, from the second bar; TA-Lib
takes periods from 2). Bars with a NaN price before the first bar are
warm-up; after it NaN and infinity do what they do to the adx. reset() forgets every
bar; the period stays.)text";
    static constexpr const char* talib = "ADXR";
    static constexpr Request request{
        .name = "adxr",
        .text = "average directional movement index rating, 0 to 100 (TA-Lib's ADXR)",
        .pane = &panes::directional,
    };
    static constexpr const char* saved =
        R"text(the AverageDirectionalIndex's fields, then the window of its last period
adx values (none before its first))text";
};
