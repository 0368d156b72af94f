// Hosoda's Ichimoku Kinko Hyo (TA-Lib's ICHIMOKU): the midpoints of three
// windows' highest high and lowest low, and the cloud's spans as they are
// known at each bar.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/rolling_midpoint.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class IchimokuKinkoHyo {
public:
    using Fields = HighLow;

    // Each window is built and checked in turn, and the first error is returned as it is. No order
    // among the three periods is asked for, so the longest may be any of them.
    static Expected<IchimokuKinkoHyo> create(std::size_t tenkan_period, std::size_t kijun_period,
                                             std::size_t senkou_b_period) noexcept {
        auto tenkan = RollingMidpointPrice::create(tenkan_period);
        if (!tenkan) return tenkan.error();
        auto kijun = RollingMidpointPrice::create(kijun_period);
        if (!kijun) return kijun.error();
        auto senkou_b = RollingMidpointPrice::create(senkou_b_period);
        if (!senkou_b) return senkou_b.error();
        return IchimokuKinkoHyo(std::move(*tenkan), std::move(*kijun), std::move(*senkou_b));
    }

    std::array<double, 4> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // Until a bar has been counted, one with a NaN is dropped before it reaches a window, so
        // it uses up none of the lookback. Once seen_ is above 0 such a bar is pushed like any
        // other. If all periods are 1, seen_ stays 0 and a NaN bar is always dropped, which loses
        // nothing because no window reaches past its own bar.
        if (seen_ == 0 && any_nan(bar.high, bar.low)) return {nan, nan, nan, nan};
        // All three windows take the bar before the warm-up test, since each has to fill while the
        // results are still withheld.
        const double tenkan = tenkan_.next(bar);
        const double kijun = kijun_.next(bar);
        const double senkou_b = senkou_b_.next(bar);
        // The lines start together, on the longest window's first full bar. With 9, 26 and 52 the
        // lookback is 51: bars 1 to 51 give NaN, though the shortest window is full from bar 9,
        // and bar 52 gives the first results. Counting stops at the lookback, so seen_ cannot
        // overflow on a long series.
        if (seen_ < lookback_) {
            ++seen_;
            return {nan, nan, nan, nan};
        }
        // The order is that of the names in the description's Gives. Span A uses this bar's two
        // lines, so 10 and 12 give 11, and a NaN in either makes it NaN.
        return {tenkan, kijun, (tenkan + kijun) / 2.0, senkou_b};
    }

    void reset() noexcept {
        // Setting the count to 0 also brings back the dropping of leading NaN bars, so it has to
        // go together with emptying the windows.
        seen_ = 0;
        tenkan_.reset();
        kijun_.reset();
        senkou_b_.reset();
    }

    std::size_t lookback() const noexcept { return lookback_; }

    auto parameters() const noexcept {
        // The periods live in the windows themselves and are listed in the order create takes
        // them.
        return std::tuple{tenkan_.period(), kijun_.period(), senkou_b_.period()};
    }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // Fields is the template's own parameter here and hides the class's alias for HighLow. The
        // count is passed with the lookback as its limit, the highest value next lets it reach.
        fields.count(seen_, lookback_);
        tenkan_.state(fields);
        kijun_.state(fields);
        senkou_b_.state(fields);
    }

private:
    IchimokuKinkoHyo(RollingMidpointPrice tenkan, RollingMidpointPrice kijun,
                     RollingMidpointPrice senkou_b) noexcept
        : tenkan_(std::move(tenkan)),
          kijun_(std::move(kijun)),
          senkou_b_(std::move(senkou_b)),
          lookback_(std::max({tenkan_.lookback(), kijun_.lookback(), senkou_b_.lookback()})) {}

    RollingMidpointPrice tenkan_;
    RollingMidpointPrice kijun_;
    RollingMidpointPrice senkou_b_;
    // Declared after the three windows on purpose: members are initialised in order of
    // declaration, and the constructor works this out from the windows already moved into place,
    // not from the emptied parameters.
    std::size_t lookback_;
    std::size_t seen_ = 0;  // bars seen, counted up to the lookback
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::IchimokuKinkoHyo>
    : tavrel::Named<"IchimokuKinkoHyo", "tenkan_period", "kijun_period", "senkou_b_period">,
      tavrel::Takes<"high", "low">,
      tavrel::Gives<"tenkan_sen", "kijun_sen", "senkou_span_a", "senkou_span_b"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Ichimoku Kinko Hyo (Goichi Hosoda), TA-Lib's ICHIMOKU: (tenkan_sen, kijun_sen, "
        "senkou_span_a, senkou_span_b), the cloud's spans at the bar they are computed on.";
    static constexpr const char* definition =
        R"text(With midpoint(n) = (max(highs) + min(lows)) / 2 of the last n bars, as
RollingMidpointPrice computes it:
    tenkan_sen    = midpoint(tenkan_period)
    kijun_sen     = midpoint(kijun_period)
    senkou_span_a = (tenkan_sen + kijun_sen) / 2
    senkou_span_b = midpoint(senkou_b_period)
All four are NaN until every window is full: lookback max(tenkan_period,
kijun_period, senkou_b_period) - 1. Hosoda's 9, 26 and 52 are TA-Lib's
defaults (TA-Lib refuses periods of 1, taken here).
Each result belongs to the bar it is computed on, and none is revised:
the spans are given unshifted, as TA-Lib gives them; a chart draws them
kijun_period bars ahead of that bar, so the cloud over bar t is the
spans given kijun_period bars before it. The lagging span (chikou span)
is each bar's close drawn kijun_period bars back: on a chart it looks at
later bars, and its value known at a bar is that bar's close itself, so
neither TA-Lib's ICHIMOKU nor this class takes the close or gives it.
Bars with a NaN high or low before the first bar are warm-up. After it a
line is NaN while a NaN high or low is in its window (span A while either
line is); infinities are ordered as numbers. reset() forgets every bar;
the periods stay.)text";
    static constexpr const char* talib = "ICHIMOKU";
    static constexpr const char* lookback = "max(tenkan_period,kijun_period,senkou_b_period)-1";
    static constexpr Request request{
        .name = "ichimoku",
        .text =
            "Ichimoku's tenkan-sen, kijun-sen and the cloud's spans, unshifted (TA-Lib's "
            "ICHIMOKU)",
    };
    // These give a lookback of max(9, 26, 52) - 1 = 51.
    static constexpr std::tuple defaults{std::size_t{9}, std::size_t{26}, std::size_t{52}};
    static constexpr const char* saved =
        R"text(bars counted (at most the lookback); the fields of the tenkan-sen's, the
kijun-sen's and span B's RollingMidpointPrice)text";
};
