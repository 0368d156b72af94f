// Chaikin's money flow (TA-Lib's CMF).
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/accumulation_distribution.h"
#include "standard/rolling_sum.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ChaikinMoneyFlow {
public:
    using Fields = HighLowCloseVolume;

    // The two sums are made with one period, so they fill up and drop their oldest bar at the same
    // time.
    static Expected<ChaikinMoneyFlow> create(std::size_t period) noexcept {
        auto flow = RollingSum::create(period);
        if (!flow) return flow.error();
        auto volume = RollingSum::create(period);
        if (!volume) return volume.error();
        return ChaikinMoneyFlow(std::move(*flow), std::move(*volume));
    }

    double next(const Fields& bar) noexcept {
        // A leading bar with a NaN returns before either sum is touched, so it takes no place in
        // the window. Once a bar has been accepted the test is skipped, and a later NaN enters the
        // sums.
        if (!started_ && any_nan(bar.high, bar.low, bar.close, bar.volume)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        started_ = true;
        // The bar's money flow volume: what it adds to the accumulation/distribution line.
        const double flow = flow_.next(AccumulationDistribution::step(0.0, bar));
        // Both sums are fed once for each accepted bar. Returning between the two calls would put
        // them out of step, and the ratio would then compare different bars.
        const double volume = volume_.next(bar.volume);
        // With period 2, a bar of high 12, low 8, close 11 and volume 100 has a flow of (3 - 1) /
        // 4 * 100 = 50, and one of the same range closing at 8 on volume 300 has -300. The result
        // is -250 / 400 = -0.625. A NaN volume sum is not equal to 0.0, so warm-up passes through
        // as NaN.
        return volume == 0.0 ? 0.0 : flow / volume;
    }

    // The flag must be cleared along with the sums; left set, it would let the leading NaN bars of
    // the next series into the empty windows.
    void reset() noexcept {
        started_ = false;
        flow_.reset();
        volume_.reset();
    }

    // Either sum could answer this and the lookback, as create gives them the same period.
    std::size_t period() const noexcept { return flow_.period(); }
    std::size_t lookback() const noexcept { return flow_.lookback(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // Fields is here the template's own parameter, the visitor of the saved state, and hides the
    // bar type of that name above. The flag comes first, then the flows, then the volumes.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        flow_.state(fields);
        volume_.state(fields);
    }

private:
    ChaikinMoneyFlow(RollingSum flow, RollingSum volume) noexcept
        : flow_(std::move(flow)), volume_(std::move(volume)) {}

    bool started_ = false;
    RollingSum flow_;    // the money flow volumes
    RollingSum volume_;  // the volumes
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ChaikinMoneyFlow>
    : tavrel::Named<"ChaikinMoneyFlow", "period">, tavrel::Takes<"high", "low", "close", "volume"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* summary =
        "Chaikin's money flow, TA-Lib's CMF: the money flow volume of the last period "
        "bars over their volume.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` bars have come (NaN before; lookback
period - 1):
    range = high - low
    flow = ((close - low) - (high - close)) / range * volume   if range > 0
           0.0                                                 otherwise
    result = 0.0 if volumes == 0.0 else flows / volumes
with flows and volumes the sums of the last period bars' flow and volume,
each kept as RollingSum keeps its sum (rebuilt from the window, so they never
drift; TA-Lib's running sums keep the rounding of every bar since the first).
A window without volume gives 0.0, as TA-Lib's does. A NaN or infinite
volume or flow is in the result while it is in the window (NaN for a NaN);
a bar whose range is not positive or NaN adds no flow. Bars with a NaN
field before the first bar without one are warm-up. reset() forgets every
bar; the period stays.)text";
    static constexpr const char* talib = "CMF";
    static constexpr Request request{
        .name = "cmf",
        .text = "Chaikin money flow: the window's money flow volume over its volume (TA-Lib's CMF)",
        .pane = &panes::money_flow_ratio,
    };
    static constexpr const char* saved =
        R"text(flag "started"; the flows' summed window and sum; the volumes' summed window
and sum, each as RollingSum saves them)text";
};
