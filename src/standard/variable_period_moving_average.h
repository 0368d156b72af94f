// A moving average whose period each input chooses (TA-Lib's MAVP).
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "blocks/leading_nan.h"
#include "core/average_type.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "core/ring.h"
#include "standard/moving_average.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class VariablePeriodMovingAverage {
public:
    using Fields = ClosePeriod;

    // The checks run before anything is allocated, and the switch then turns the run-time type
    // into a template argument, so made() is compiled once for each kind of average and the object
    // holds one concrete array type. A new type needs a case here, an alternative in Averages and,
    // if it takes no period, an entry in period_free.
    static Expected<VariablePeriodMovingAverage> create(std::size_t minimum_period,
                                                        std::size_t maximum_period,
                                                        AverageType type) noexcept {
        if (!known(type)) return Error::unknown_average_type;
        if (minimum_period > maximum_period) return Error::minimum_period_above_maximum;
        // Only the minimum needs this test, because the line above has already put the maximum at
        // or above it: (0, 0) is refused here, while (5, 0) is refused above as a minimum over the
        // maximum.
        if (minimum_period == 0) return Error::zero_period;
        switch (type) {
            case AverageType::simple:
                return made<SimpleAverage>(minimum_period, maximum_period, type);
            case AverageType::exponential:
                return made<StandardExponentialMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::weighted:
                return made<WeightedMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::double_exponential:
                return made<DoubleExponentialMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::triple_exponential:
                return made<TripleExponentialMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::triangular:
                return made<TriangularMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::kaufman_adaptive:
                return made<KaufmanAdaptiveMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::mesa_adaptive:
                return made<MamaLine>(minimum_period, maximum_period, type);
            case AverageType::tillson:
                return made<TillsonMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::hull:
                return made<HullMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::unaveraged:
                return made<Unaveraged>(minimum_period, maximum_period, type);
            case AverageType::zero_lag:
                return made<ZeroLagExponentialMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::wilder:
                return made<WilderMovingAverage>(minimum_period, maximum_period, type);
            case AverageType::arnaud_legoux:
                return made<ArnaudLegouxMovingAverage>(minimum_period, maximum_period, type);
        }
        // Reached only if known() accepts a type that has no case above.
        return Error::unknown_average_type;
    }

    // Steps every average whose start has come, whichever period the bar asks for, and picks out
    // one result on the way. The averages depend on all the closes they were fed, so stepping only
    // the chosen one would leave the others wrong when a later bar asks for them.
    double next(const Fields& bar) noexcept {
        // Only bars before the first complete one are dropped, and they change no state, so taken_
        // counts from that first bar. Once started_ is set, a NaN close goes on to the averages
        // and a NaN period becomes the minimum in period_of().
        if (!started_ && any_nan(bar.close, bar.period)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        started_ = true;
        const std::size_t period = period_of(bar.period);
        // Stays NaN when the chosen average has not reached its start, and when the period is 1
        // during the warm-up.
        double result = std::numeric_limits<double>::quiet_NaN();
        // A period of 1 is the close itself, from the first bar of the others' results.
        if (period == 1 && taken_ == lookback_) result = bar.close;
        std::visit(
            [&](auto& averages) {
                // The cap matters for the averages that ignore their period: they have one slot,
                // so every larger period must map to it. With MAMA from 5 to 30, first_ is 5 and
                // count_ is 1, and a bar's period of 17 becomes 5, which is slot 0. For the other
                // types the cap is the maximum itself and changes nothing.
                const std::size_t chosen = std::min(period, first_ + count_ - 1);
                for (std::size_t k = 0; k < count_; ++k) {
                    auto& slot = averages[k];
                    // Holds a shorter average back so that its first result falls on the same bar
                    // as the longest one's. For simple averages of 2 to 5 the lookback is 4 and
                    // period 2 has a lookback of 1, so it starts at bar 3 and gives its first
                    // result on bar 4.
                    if (taken_ < slot.start) continue;
                    const double average = slot.average->next(bar.close);
                    if (first_ + k == chosen && period != 1) result = average;
                }
            },
            averages_);
        // Counted after the loop, so that during the loop taken_ is the index of the current bar,
        // 0 for the first. It stops at lookback_, which is enough: no slot starts later than that,
        // and the test for a period of 1 needs equality to hold on every bar from there on.
        if (taken_ < lookback_) ++taken_;
        return result;
    }

    // The slots' starts and the periods depend on the parameters alone, so they stay and nothing
    // is allocated again. taken_ must go back to 0 together with the averages, or the shorter ones
    // would start too early and lose their alignment.
    void reset() noexcept {
        started_ = false;
        taken_ = 0;
        each([](auto& average) { average.reset(); });
    }

    // Counted from the first bar without a NaN, not from the first call. It is 0 when the maximum
    // is 1, since there are then no averages to wait for.
    std::size_t lookback() const noexcept { return lookback_; }

    auto parameters() const noexcept { return std::tuple{minimum_, maximum_, type_}; }
    // The averages the parameters chose, built by create() before their state is read.
    template <class Saved>
    void state(Saved& fields) noexcept {
        fields.flag(started_);
        fields.count(taken_, lookback_);
        // next() sets started_ before it first raises taken_, so a count without the flag cannot
        // come from a run. The reverse is allowed: with a lookback of 0 the object is started and
        // taken_ stays 0.
        fields.require(started_ || taken_ == 0, "bars counted before the first");
        // The averages follow one another from the shortest period to the longest. Their number is
        // not written, because it follows from the parameters.
        each([&](auto& average) { average.state(fields); });
    }

private:
    // An average and the bar, counted from the first, it takes inputs from.
    template <class Average>
    struct Slot {
        // The longest lookback less this average's own, set by made() once every average exists.
        std::size_t start = 0;
        // Optional because the array is allocated before its averages are made. made() fills every
        // slot before it builds the object, so next() and each() dereference it without a test.
        std::optional<Average> average;
    };
    // The pointer does not know its length, so count_ has to travel with it. It also makes the
    // class movable but not copyable.
    template <class Average>
    using Slots = std::unique_ptr<Slot<Average>[]>;
    // The averages of one type side by side, one per period from the first one, so that a bar
    // steps through them in order.
    using Averages =
        std::variant<Slots<SimpleAverage>, Slots<StandardExponentialMovingAverage>,
                     Slots<WeightedMovingAverage>, Slots<DoubleExponentialMovingAverage>,
                     Slots<TripleExponentialMovingAverage>, Slots<TriangularMovingAverage>,
                     Slots<KaufmanAdaptiveMovingAverage>, Slots<MamaLine>,
                     Slots<TillsonMovingAverage>, Slots<HullMovingAverage>, Slots<Unaveraged>,
                     Slots<ZeroLagExponentialMovingAverage>, Slots<WilderMovingAverage>,
                     Slots<ArnaudLegouxMovingAverage>>;

    // Both average_of() and made() ask this: the first then builds the average without a period,
    // the second makes a single slot. A type listed here must be default constructible.
    template <class Average>
    static constexpr bool period_free =
        std::is_same_v<Average, MamaLine> || std::is_same_v<Average, Unaveraged>;

    // Makes one average from a period alone, supplying the extra arguments that some types need.
    // The branches are chosen at compile time because the types do not share one way of being
    // created.
    template <class Average>
    static Expected<Average> average_of(std::size_t period) noexcept {
        if constexpr (period_free<Average>) {
            return Average{};
        } else if constexpr (std::is_same_v<Average, TillsonMovingAverage>) {
            // TA-Lib's MA takes T3's default volume factor.
            return TillsonMovingAverage::create(period, 0.7);
        } else if constexpr (std::is_same_v<Average, ArnaudLegouxMovingAverage>) {
            // And ALMA's default sigma and offset.
            return ArnaudLegouxMovingAverage::create(period, 6.0, 0.85);
        } else {
            return Average::create(period);
        }
    }

    // The averages of periods from 2 up (a period of 1 needs none); MAMA and
    // NONE do not use their period, so the average of the first serves every
    // period.
    template <class Average>
    static Expected<VariablePeriodMovingAverage> made(std::size_t minimum, std::size_t maximum,
                                                      AverageType type) noexcept {
        // With a minimum of 1 the slots still begin at period 2, so first_ and minimum_ can
        // differ.
        const std::size_t first = std::max(minimum, std::size_t{2});
        const std::size_t last = period_free<Average> ? first : maximum;
        // The maximum is below first only when both periods are 1, and then no slot is needed, not
        // even for an average that ignores its period. Periods 1 to 30 give 29 slots, 5 to 5 gives
        // one, and MAMA from 5 to 30 gives one.
        const std::size_t count = maximum < first ? 0 : last - first + 1;
        // Dividing the limit instead of multiplying the count keeps the test itself from
        // overflowing. It also lets a size no array could have be reported apart from a plain lack
        // of memory.
        if (count > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
                        sizeof(Slot<Average>)) {
            return Error::capacity_overflow;
        }
        // A snapshot being restored pays for each average as for a window slot.
        if (!Ring::Allowance::take(count)) return Error::out_of_memory;
        // The function is noexcept, so a throwing new would end the program; the nothrow form lets
        // the failure be returned as an error.
        Slots<Average> slots(new (std::nothrow) Slot<Average>[count]);
        if (count > 0 && slots == nullptr) return Error::out_of_memory;
        // If one average cannot be made, the early return releases the array and the averages
        // already in it through slots.
        for (std::size_t k = 0; k < count; ++k) {
            auto average = average_of<Average>(first + k);
            if (!average) return average.error();
            slots[k].average.emplace(std::move(*average));
        }
        // The last slot has the longest period, and its lookback is taken as that of the whole.
        // This relies on the lookback never shrinking as the period grows; a type that broke this
        // would make the unsigned subtraction below wrap round.
        const std::size_t lookback = count > 0 ? slots[count - 1].average->lookback() : 0;
        // A second pass, because the starts need the last average's lookback. For double
        // exponential averages of 2 to 4 the lookbacks are 2, 4 and 6, which gives starts of 4, 2
        // and 0.
        for (std::size_t k = 0; k < count; ++k) {
            slots[k].start = lookback - slots[k].average->lookback();
        }
        // The type of slots selects the variant's alternative, which is why no two alternatives
        // may be the same type.
        return VariablePeriodMovingAverage(Averages(std::move(slots)), first, count, minimum,
                                           maximum, type, lookback);
    }

    VariablePeriodMovingAverage(Averages averages, std::size_t first, std::size_t count,
                                std::size_t minimum, std::size_t maximum, AverageType type,
                                std::size_t lookback) noexcept
        : averages_(std::move(averages)),
          first_(first),
          count_(count),
          minimum_(minimum),
          maximum_(maximum),
          type_(type),
          lookback_(lookback) {}

    // Passes each average, shortest period first, to the visitor; reset() and state() go through
    // it. next() has a loop of its own because it also needs the slot's start and its index.
    template <class Visitor>
    void each(Visitor&& visitor) noexcept {
        std::visit(
            [&](auto& averages) {
                for (std::size_t k = 0; k < count_; ++k) visitor(*averages[k].average);
            },
            averages_);
    }

    // A period below the minimum, or NaN, is the minimum; one above the
    // maximum the maximum; one between them is truncated.
    std::size_t period_of(double period) const noexcept {
        // Written as a negated comparison so that NaN, for which every comparison is false, lands
        // on the minimum as well.
        if (!(period >= static_cast<double>(minimum_))) return minimum_;
        // Must come before the cast: converting a double that size_t cannot hold, such as infinity
        // or 1e300, is undefined behaviour.
        if (period >= static_cast<double>(maximum_)) return maximum_;
        return static_cast<std::size_t>(period);
    }

    Averages averages_;
    std::size_t first_;  // the period of the first average
    // The number of slots: 0 when the maximum is 1, and 1 for an average that ignores its period.
    std::size_t count_;
    // Kept as given, since it may be 1 while first_ is 2; period_of() clamps to it and
    // parameters() returns it.
    std::size_t minimum_;
    std::size_t maximum_;
    // Read only by parameters(); the work in next() follows the variant's alternative instead.
    AverageType type_;
    std::size_t lookback_;
    bool started_ = false;
    std::size_t taken_ = 0;  // bars since the first, up to the lookback
};

}  // namespace tavrel::standard

// The names stand in the order of create()'s arguments and of the tuple parameters() returns, and
// the defaults below keep the same order.
template <>
struct tavrel::Description<tavrel::standard::VariablePeriodMovingAverage>
    : tavrel::Named<"VariablePeriodMovingAverage", "minimum_period", "maximum_period",
                    "average_type">,
      tavrel::Takes<"close", "period"> {
    static constexpr bool windowed = true;
    static constexpr const char* summary =
        "Moving average whose period each input gives, TA-Lib's MAVP: the average of "
        "TA-Lib's type number over that many inputs, the period kept within the minimum "
        "and the maximum.";
    static constexpr const char* definition =
        R"text(Each bar gives a price, close, and the period to average it over, period
(a float). For every period p from minimum_period to maximum_period there
is an average of its own, MovingAverage(p, average_type) (type numbers 0
SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA, 8 T3, 9 HMA,
10 NONE, 12 ZLEMA, 13 RMA, 15 ALMA, each as MovingAverage computes it), and each bar's result is the average of the
period it gives:
    p = minimum_period      if period < minimum_period, or period is NaN
        maximum_period      if period >= maximum_period (+inf, 1e300 too)
        trunc(period)       otherwise: 2.9 is 2, and 30.5 with a
                            maximum of 30 is 30
as TA-Lib's MAVP takes its periods (a NaN, -inf or negative one is the
minimum).
Every average is fed the closes whatever period the bars give: an average
is a state of its own (an exponential one remembers every close since its
start), so each bar costs maximum_period - minimum_period + 1 updates; a
period of 1 is the close itself, which needs none, and MAMA does not use
its period (nor does NONE), so one average serves every period from 2 up
and a bar costs one update.
Warm-up: lookback is MovingAverage(maximum_period, average_type)'s, L (for
SMA L = maximum_period - 1; DEMA 2 * (maximum_period - 1); MAMA 32; ...), and
the first L bars give NaN. As TA-Lib's, the average of period p starts at
bar L - lookback(p), counted from the first bar (0): each average's
first result falls on bar L, so the recursive ones (EMA, DEMA, TEMA, KAMA,
T3, ZLEMA, RMA) of a shorter period begin from their seed later, at TA-Lib's bar.
Bars before the first whose close and period are both numbers give NaN and
are skipped. After it a NaN close goes to every average, which does what
its class says (a window's average is NaN while the NaN is in its window,
an exponential one NaN from then on); a NaN close that is the first an
average takes is that average's warm-up, as its class's leading NaNs are.
An infinite close or period is a number. reset forgets all but the
parameters.
Refused (ValueError): minimum_period above maximum_period, a period of 0,
a type number that names no average. minimum_period 1 is taken, as by
TA-Lib: its average is the close itself. TA-Lib refuses periods above
10000; here memory is the limit, as for every window: the averages of a
window type hold some (maximum_period^2 - minimum_period^2) / 2 values.)text";
    static constexpr const char* talib = "MAVP";
    static constexpr Request request{
        .name = "mavp",
        .text =
            "moving average of TA-Lib's type number whose period each bar gives, read from "
            "the column 'period' (TA-Lib's MAVP)",
    };
    static constexpr std::tuple defaults{std::size_t{2}, std::size_t{30}, AverageType::simple};
    // Describes what state() writes, in its order, so the two have to change together.
    static constexpr const char* saved =
        R"text(whether the first bar has come; the bars counted since it, up to the
lookback; then each average's fields as MovingAverage's, from the first
period from 2 to the maximum (a period of 1 has none; MAMA one average))text";
};
