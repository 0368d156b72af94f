// Wilder's parabolic stop and reverse (TA-Lib's SAR), and TA-Lib's extended
// form of it (SAREXT): a start value, an offset on reversal, and the
// acceleration of long and short runs set apart.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"

namespace tavrel::standard {

// How a run's acceleration factor grows: its first value, what each new
// extreme adds, and its cap. The first two are lowered to the cap if above
// it, as TA-Lib lowers them.
struct Acceleration {
    double initial;
    double step;
    double maximum;

    // Keeps the first factor and the step from exceeding the cap, so a run never starts above it:
    // 0.3, 0.02 and 0.2 become 0.2, 0.02 and 0.2. The cap itself is not changed.
    static Acceleration lowered(double initial, double step, double maximum) noexcept {
        return {initial > maximum ? maximum : initial, step > maximum ? maximum : step, maximum};
    }
};

// The stop and reverse of both descriptions below; `signed_short` gives the
// stop negated while the run is short, as TA-Lib's SAREXT does.
template <bool signed_short>
class StopAndReverse {
public:
    using Fields = HighLow;

    // From the second bar on, each call tests the bar against the stop that was prepared earlier,
    // returns that stop or the one of a reversal, and then prepares sar_ for the next bar. What is
    // returned is therefore not the value left in sar_.
    double next(const Fields& bar) noexcept {
        const double high = bar.high;
        const double low = bar.low;
        if (seen_ == 0) {
            // Returning before seen_ changes leaves the state as it was, so any number of leading
            // NaN bars may pass. Later bars are not tested.
            if (any_nan(high, low)) return std::numeric_limits<double>::quiet_NaN();
            seen_ = 1;
            previous_high_ = high;
            previous_low_ = low;
            return std::numeric_limits<double>::quiet_NaN();
        }
        // The second bar sets up the run and then falls through to the code below, so it is also
        // judged as a bar of that run and may reverse it at once.
        if (seen_ == 1) {
            seen_ = 2;
            if (start_ == 0.0) {
                const double down = previous_low_ - low;
                // Equal moves start a long run, and so does a NaN, since comparisons with it are
                // false. If the first bar is 10 high and 8 low and the second 11 and 6, down is 2
                // against a rise of 1: the run is short, with its stop at 10 and its extreme at 6.
                long_ = !(down > 0.0 && down > high - previous_high_);
                sar_ = long_ ? previous_low_ : previous_high_;
            } else {
                long_ = start_ > 0.0;
                // The sign of start_ only picks the side. The stop is kept without it, because it
                // is compared directly with prices.
                sar_ = std::fabs(start_);
            }
            extreme_ = long_ ? high : low;
            // run() goes by long_, so the side must be settled before this line.
            factor_ = run().initial;
            // The direction has been decided with the first bar's prices, which may now be
            // replaced. The limits below then use the second bar as its own predecessor.
            previous_high_ = high;
            previous_low_ = low;
        }
        double result;
        if (long_) {
            // Touching the stop is enough to reverse. A NaN low compares false, so the run goes
            // on.
            if (low <= sar_) {
                long_ = false;
                // The new stop is the highest price of the ended long run, so extreme_ must be
                // read here before it is overwritten below. With a stop at 9, an extreme of 12, a
                // previous high of 11.5 and a bar from 11 down to 8.8, the result is 12.
                sar_ = at_least(at_least(extreme_, previous_high_), high);
                // An offset of 0.01 moves a stop of 12 up to 12.12, and the next stop is worked
                // out from the moved one.
                if (offset_ != 0.0) sar_ = sar_ + sar_ * offset_;
                // Only the result is negated. sar_ keeps its sign, as the next bar compares it
                // with its high.
                result = signed_short ? -sar_ : sar_;
                factor_ = short_run_.initial;
                extreme_ = low;
                // step() reads the factor, the extreme and the stop, so all three must already be
                // those of the new run. Continuing from a stop of 12 with a factor of 0.02 and an
                // extreme of 8.8, the next stop is 12 - 0.02 * 3.2 = 11.936, which is above both
                // highs and stays.
                sar_ = at_least(at_least(step(), previous_high_), high);
            } else {
                result = sar_;
                // Only a strictly higher high counts as a new extreme, and both it and the raised
                // factor go into the next stop. With a stop of 8, a factor of 0.02 and an extreme
                // of 10, a high of 11 raises the factor to 0.04, and the step gives 8 + 0.04 * 3 =
                // 8.12.
                if (high > extreme_) {
                    extreme_ = high;
                    accelerate();
                }
                // Keeps the next bar's stop from rising above the low of this bar or the one
                // before, however far the step would carry it.
                sar_ = at_most(at_most(step(), previous_low_), low);
            }
        } else {
            if (high >= sar_) {
                long_ = true;
                // The mirror of the other reversal: the lowest price of the ended short run
                // becomes the stop, lowered to the last two lows if they are below it.
                sar_ = at_most(at_most(extreme_, previous_low_), low);
                // Into a long run the offset is taken off, away from the price: 0.01 turns a stop
                // of 6 into 5.94.
                if (offset_ != 0.0) sar_ = sar_ - sar_ * offset_;
                // Needs no sign even in the signed form, as the run is long from this bar on.
                result = sar_;
                factor_ = long_run_.initial;
                extreme_ = high;
                sar_ = at_most(at_most(step(), previous_low_), low);
            } else {
                result = signed_short ? -sar_ : sar_;
                if (low < extreme_) {
                    extreme_ = low;
                    accelerate();
                }
                sar_ = at_least(at_least(step(), previous_high_), high);
            }
        }
        // Stored last, because the limits in both branches need the prices of the bar before.
        previous_high_ = high;
        previous_low_ = low;
        return result;
    }

    // Clears the run but not the start value, the offset or the accelerations. The long side and
    // its first factor are also what state() requires before the second bar, so the two must be
    // changed together.
    void reset() noexcept {
        seen_ = 0;
        long_ = true;
        previous_high_ = previous_low_ = sar_ = extreme_ = 0.0;
        factor_ = long_run_.initial;
    }

    std::size_t lookback() const noexcept { return 1; }

    // Its saved state (core/saved_state.h). Before the second bar the run is
    // reset's; the factor is one that accelerating the run's side reaches.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The fields follow the order given in the descriptions' saved texts.
        fields.count(seen_, 2);
        fields.flag(long_);
        fields.number(previous_high_);
        fields.number(previous_low_);
        fields.number(sar_);
        fields.number(extreme_);
        fields.number(factor_);
        fields.require(seen_ > 0 || (same(previous_high_, 0.0) && same(previous_low_, 0.0)),
                       "a bar before the first");
        fields.require(seen_ > 1 || (long_ && same(sar_, 0.0) && same(extreme_, 0.0) &&
                                     same(factor_, long_run_.initial)),
                       "a run before the second bar");
        // The check goes by long_ to choose the side's acceleration, so it has to come after both
        // the flag and the factor.
        fields.require(reachable_factor(), "an acceleration factor no run reaches");
    }

protected:
    // Protected, so a stop is made through the derived classes, whose create functions check the
    // values first; nothing is checked here.
    StopAndReverse(double start, double offset, Acceleration long_run,
                   Acceleration short_run) noexcept
        : start_(start),
          offset_(offset),
          long_run_(long_run),
          short_run_(short_run),
          factor_(long_run.initial) {}

private:
    const Acceleration& run() const noexcept { return long_ ? long_run_ : short_run_; }
    // Moves the stop the factor's share of the way to the extreme. A separate multiply and add
    // would round twice and could differ in the last bit.
    double step() const noexcept { return std::fma(factor_, extreme_ - sar_, sar_); }
    void accelerate() noexcept {
        // The cap is applied after the addition, so the factor never ends above it: 0.19 plus a
        // step of 0.02 becomes 0.2 when the maximum is 0.2.
        factor_ = factor_ + run().step;
        if (factor_ > run().maximum) factor_ = run().maximum;
    }
    // Compares bits, not values: 0.0 and -0.0 differ here, while a NaN equals a NaN with the same
    // bits.
    static bool same(double a, double b) noexcept {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
    // Whether accelerate() from the run's first factor reaches factor_: the
    // factors climb by the step until capped, so stop once they pass the cap
    // or stop changing (a bounded number of steps when they climb too slowly).
    bool reachable_factor() const noexcept {
        const Acceleration& rules = run();
        double factor = rules.initial;
        for (std::size_t step = 0; step <= max_steps; ++step) {
            if (same(factor, factor_)) return true;
            // Repeats accelerate()'s own additions and cap one by one. Computing initial + n *
            // step instead could round differently, and the bitwise comparison would then miss
            // factors that a run does reach. A change to accelerate() must be made here too.
            double next = factor + rules.step;
            if (next > rules.maximum) next = rules.maximum;
            // An unchanged factor means that the cap is reached, the step is 0 or it is too small
            // to register, so no later one can match.
            if (same(next, factor)) break;
            factor = next;
        }
        return false;
    }
    static constexpr std::size_t max_steps = std::size_t{1} << 20;
    // The bound wins only when it is beyond: a NaN bound changes nothing.
    static double at_least(double x, double bound) noexcept { return x < bound ? bound : x; }
    // A NaN x fails the comparison and is returned as it is, which is how a NaN stop outlasts its
    // limits.
    static double at_most(double x, double bound) noexcept { return x > bound ? bound : x; }

    double start_;   // 0: the second bar decides; else long at it if > 0, short at -it if < 0
    double offset_;  // the fraction a reversal moves the stop away from the price
    Acceleration long_run_;
    Acceleration short_run_;
    std::size_t seen_ = 0;  // bars seen, counted up to 2
    bool long_ = true;
    double previous_high_ = 0.0;
    double previous_low_ = 0.0;
    // Between calls this is the stop for the next bar, not negated on either side.
    double sar_ = 0.0;
    double extreme_ = 0.0;  // the extreme point of the run
    double factor_;         // the acceleration factor
};

// Whether a rate of the stop is a finite number, not negative (NaN is refused).
inline bool finite_not_negative(double rate) noexcept {
    // Both tests are needed: the comparison refuses negative numbers and NaN, and isfinite refuses
    // infinity, which would pass the first.
    return rate >= 0.0 && std::isfinite(rate);
}

// Its definition is its description's, below.
class ParabolicSar : public StopAndReverse<false> {
public:
    // An acceleration above the maximum is accepted and lowered later. The acceleration is checked
    // first, so its error is the one returned when both are bad.
    static Expected<ParabolicSar> create(double acceleration, double maximum) noexcept {
        if (!finite_not_negative(acceleration)) return Error::acceleration_out_of_range;
        if (!finite_not_negative(maximum)) return Error::maximum_out_of_range;
        return ParabolicSar(acceleration, maximum);
    }

    auto parameters() const noexcept { return std::tuple{acceleration_, maximum_}; }

private:
    // A start of 0 leaves the direction to the second bar, and an offset of 0 leaves reversals
    // unmoved. The one acceleration serves as first factor and as step, on both sides.
    ParabolicSar(double acceleration, double maximum) noexcept
        : StopAndReverse(0.0, 0.0, Acceleration::lowered(acceleration, acceleration, maximum),
                         Acceleration::lowered(acceleration, acceleration, maximum)),
          acceleration_(acceleration),
          maximum_(maximum) {}

    // Kept as given, for parameters(): after create(0.3, 0.2) it is still 0.3, although the run
    // works with 0.2.
    double acceleration_;
    double maximum_;
};

// Its definition is its description's, below.
class ExtendedParabolicSar : public StopAndReverse<true> {
public:
    static Expected<ExtendedParabolicSar> create(
        double start_value, double offset_on_reverse, double acceleration_init_long,
        double acceleration_long, double acceleration_max_long, double acceleration_init_short,
        double acceleration_short, double acceleration_max_short) noexcept {
        // Unlike the rates, the start value may be negative, as its sign picks the side, so only
        // finiteness is asked.
        if (!std::isfinite(start_value)) return Error::start_value_out_of_range;
        if (!finite_not_negative(offset_on_reverse)) return Error::offset_out_of_range;
        const std::tuple<double, Error> rates[] = {
            {acceleration_init_long, Error::acceleration_init_long_out_of_range},
            {acceleration_long, Error::acceleration_long_out_of_range},
            {acceleration_max_long, Error::acceleration_max_long_out_of_range},
            {acceleration_init_short, Error::acceleration_init_short_out_of_range},
            {acceleration_short, Error::acceleration_short_out_of_range},
            {acceleration_max_short, Error::acceleration_max_short_out_of_range},
        };
        // The rates are checked in the order of the parameters, and the first bad one decides
        // which error is returned.
        for (const auto& [rate, error] : rates) {
            if (!finite_not_negative(rate)) return error;
        }
        return ExtendedParabolicSar({start_value, offset_on_reverse, acceleration_init_long,
                                     acceleration_long, acceleration_max_long,
                                     acceleration_init_short, acceleration_short,
                                     acceleration_max_short});
    }

    auto parameters() const noexcept {
        return std::apply([](auto... value) { return std::tuple{value...}; }, given_);
    }

private:
    using Given = std::array<double, 8>;
    // The indices rely on the order in which create lists the values: start, offset, then first
    // factor, step and maximum for the long side and again for the short.
    explicit ExtendedParabolicSar(const Given& given) noexcept
        : StopAndReverse(given[0], given[1], Acceleration::lowered(given[2], given[3], given[4]),
                         Acceleration::lowered(given[5], given[6], given[7])),
          given_(given) {}

    Given given_;  // the parameters as given
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ParabolicSar>
    : tavrel::Named<"ParabolicSar", "acceleration", "maximum">, tavrel::Takes<"high", "low"> {
    static constexpr const char* summary = "Wilder's parabolic stop and reverse, TA-Lib's SAR.";
    static constexpr const char* definition =
        R"text(The first bar is only remembered (NaN out). The second decides the first
direction: short if the low fell further than the high rose
(down = low1 - low2 > 0 and down > high2 - high1), long otherwise; a long
run starts with sar = low1 and extreme = high2, a short one with
sar = high1 and extreme = low2, and the acceleration factor af at
`acceleration` (lowered to `maximum` if above it, as TA-Lib lowers it: it
is then both the first factor and the step). From the second bar on, with `previous` the bar
before (the second bar itself on the second bar), a long run:
    if low <= sar: reverse: sar = max(extreme, previous high, high), the
        result; then extreme = low, af = acceleration, and the next sar is
        fma(af, extreme - sar, sar) raised to at least previous high and high
    else: the result is sar; if high > extreme: extreme = high and
        af = min(af + acceleration, maximum); the next sar is
        fma(af, extreme - sar, sar) lowered to at most previous low and low
and a short run the mirror image (reverse when high >= sar). fma is the
fused multiply-add, rounded once, as TA-Lib's build computes the step.
Lookback 1. Bars with a NaN high or low before the first bar are warm-up:
NaN out, nothing kept. After it a NaN price stays in the sar until reset.)text";
    static constexpr const char* talib = "SAR";
    static constexpr Request request{
        .name = "sar",
        .text = "parabolic stop and reverse (TA-Lib's SAR)",
        .style = Style::dots,
    };
    static constexpr std::tuple defaults{0.02, 0.2};
    static constexpr const char* saved =
        R"text(bars counted (at most 2); flag "long"; previous high and low; SAR; extreme
point; acceleration factor (one that accelerating from the acceleration
reaches). Before the first bar the prices are +0.0; before the second the
run is long with SAR and extreme point +0.0 and the factor the acceleration)text";
};

template <>
struct tavrel::Description<tavrel::standard::ExtendedParabolicSar>
    : tavrel::Named<"ExtendedParabolicSar", "start_value", "offset_on_reverse",
                    "acceleration_init_long", "acceleration_long", "acceleration_max_long",
                    "acceleration_init_short", "acceleration_short", "acceleration_max_short">,
      tavrel::Takes<"high", "low"> {
    static constexpr const char* summary =
        "Parabolic stop and reverse with TA-Lib's extended settings, TA-Lib's SAREXT: "
        "negative while short.";
    static constexpr const char* definition =
        R"text(ParabolicSar's run (see it), with these differences. Each side has its own
acceleration: a long run's factor starts at acceleration_init_long, each
new high adds acceleration_long, capped at acceleration_max_long; a short
run's alike with the _short three (each initial and step lowered to its
maximum if above it, as TA-Lib lowers them). The first run:
    start_value == 0: decided by the second bar as ParabolicSar decides it
    start_value > 0:  long with sar = start_value
    start_value < 0:  short with sar = -start_value
its extreme the second bar's high (long) or low (short). On a reversal,
when offset_on_reverse is not 0, the stop moves away from the price before
it is given: sar = sar + sar * offset_on_reverse into a short run,
sar = sar - sar * offset_on_reverse into a long one. The result is the
stop while long and the stop negated while short (-sar), so its sign says
the side. Lookback 1. Bars with a NaN high or low before the first bar are
warm-up: NaN out, nothing kept. After it a NaN price stays in the stop
until reset, which forgets everything but the parameters.)text";
    static constexpr const char* talib = "SAREXT";
    static constexpr Request request{
        .name = "sarext",
        .text =
            "parabolic stop and reverse, extended settings, negative while short "
            "(TA-Lib's SAREXT)",
        .style = Style::dots,
    };
    // With these values both sides accelerate alike and nothing is offset, so the run is that of
    // ParabolicSar at its defaults; only the results of short runs differ, by their sign.
    static constexpr std::tuple defaults{0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2};
    static constexpr const char* saved =
        R"text(as ParabolicSar's: bars counted (at most 2); flag "long"; previous high and
low; SAR (positive); extreme point; acceleration factor (one that the run's
side reaches from its initial factor). Before the second bar the run is
long with SAR and extreme point +0.0 and the factor acceleration_init_long,
lowered to acceleration_max_long)text";
};
