// The percentage volume oscillator (TA-Lib's PVO): the percentage price
// oscillator of the volumes.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "core/average_type.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/price_oscillator.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class PercentageVolumeOscillator {
public:
    using Fields = Volume;

    // The arguments go on in the same order and are checked by the price oscillator's create,
    // whose error is returned unchanged. Nothing about volumes is checked here.
    static Expected<PercentageVolumeOscillator> create(std::size_t fast_period,
                                                       std::size_t slow_period,
                                                       AverageType average_type) noexcept {
        auto oscillator = PercentagePriceOscillator::create(fast_period, slow_period, average_type);
        if (!oscillator) return oscillator.error();
        return PercentageVolumeOscillator(std::move(*oscillator));
    }

    // The price oscillator sees only a number a bar, so handing it the volume in place of a price
    // is the whole difference between the two.
    double next(const Fields& bar) noexcept { return oscillator_.next(bar.volume); }
    void reset() noexcept { oscillator_.reset(); }
    std::size_t lookback() const noexcept { return oscillator_.lookback(); }

    // Comes from the wrapped oscillator, so no second copy of the periods and the average type has
    // to be kept in step.
    auto parameters() const noexcept { return oscillator_.parameters(); }
    // Inside this function Fields is the template parameter, the receiver of the saved fields; it
    // hides the class's alias of the same name, which stands for the volume bar.
    template <class Fields>
    void state(Fields& fields) noexcept {
        oscillator_.state(fields);
    }

private:
    explicit PercentageVolumeOscillator(PercentagePriceOscillator oscillator) noexcept
        : oscillator_(std::move(oscillator)) {}

    // Holds everything that changes from bar to bar, which is why next, reset and state do no more
    // than pass their calls on to it.
    PercentagePriceOscillator oscillator_;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::PercentageVolumeOscillator>
    : tavrel::Named<"PercentageVolumeOscillator", "fast_period", "slow_period", "average_type">,
      tavrel::Takes<"volume">,
      tavrel::PriceOscillatorDescription {
    static constexpr const char* summary =
        "Percentage volume oscillator, TA-Lib's PVO: PercentagePriceOscillator of the "
        "volumes.";
    // A fast average of 120 over a slow one of 100 gives 20, and one of 90 gives -10. Because of
    // the min and max, periods given as 26 and 12 mean the same averages as 12 and 26, so swapping
    // them does not turn the sign.
    static constexpr const char* definition =
        R"text(PercentagePriceOscillator's computation, fed the volumes:
    fast = MovingAverage(min(fast_period, slow_period), average_type)
    slow = MovingAverage(max(fast_period, slow_period), average_type)
    result = 0.0 if slow == 0.0 else (fast - slow) / slow * 100.0
NaN until both averages have a value: the lookback is the longer
average's (slow_period - 1 for the default EMA: 25 at the defaults 12
and 26). TA-Lib's PVO has this one output; the signal line and histogram
that charting platforms draw beside it (a 9-period EMA of it, after
Appel's MACD) are not part of it. A stretch without volume gives 0.0.
Volumes of NaN before the first number are warm-up; after it a NaN
reaches the result as it reaches the averages. reset forgets all but the
parameters.)text";
    static constexpr const char* talib = "PVO";
    static constexpr Request request{
        .name = "pvo",
        .text =
            "percentage volume oscillator: fast less slow average of the volume in percent "
            "of the slow one (TA-Lib's PVO)",
        .pane = &panes::volume_oscillator,
    };
};
