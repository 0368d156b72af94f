// Pring's know sure thing (TA-Lib's KST and KSTEXT): a weighted sum of four
// smoothed rates of change, and a moving average of it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "blocks/leading_nan.h"
#include "blocks/pair_summed_window.h"
#include "core/average_type.h"
#include "core/description.h"
#include "core/error.h"
#include "standard/moving_average.h"
#include "standard/rates_of_change.h"

namespace tavrel::standard {

// The mean of the last `period` values, its sum rounded once (a
// PairSummedWindow): rates of change reach 1e17 across a gap, and a running
// sum would keep their rounding long after they have gone.
class ExactMean {
public:
    // Which periods are allowed is left to the window, whose error is passed on. The window is
    // moved, not copied, into the mean.
    static Expected<ExactMean> create(std::size_t period) noexcept {
        auto window = PairSummedWindow::create(period);
        if (!window) return window.error();
        return ExactMean(std::move(*window));
    }
    // The divisor is the window's full length however many values have come in, so the result
    // counts as a mean from lookback() on. A window of 4 whose sum is 10 gives 2.5.
    double next(double x) noexcept {
        return window_.push(x) / static_cast<double>(window_.length());
    }
    // The window holds all that changes here, so clearing it is a full reset; the period stays.
    void reset() noexcept { window_.clear(); }
    std::size_t period() const noexcept { return window_.length(); }
    // A window of n values is full at the n-th, which leaves n - 1 inputs before the first mean.
    std::size_t lookback() const noexcept { return window_.length() - 1; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        window_.state(fields);
    }

private:
    explicit ExactMean(PairSummedWindow window) noexcept : window_(std::move(window)) {}

    PairSummedWindow window_;
};

// An average of the know sure thing: an ExactMean for type 0 (SMA), else the
// MovingAverage of the type.
class KnowSureThingAverage {
public:
    // The type picks the average once, here. Simple goes to ExactMean for its exact sum; all other
    // types go to MovingAverage, which also judges whether the type and period are valid. The
    // error of either is passed on unchanged.
    static Expected<KnowSureThingAverage> create(std::size_t period, AverageType type) noexcept {
        if (type == AverageType::simple) {
            auto mean = ExactMean::create(period);
            if (!mean) return mean.error();
            return KnowSureThingAverage(std::move(*mean), period, type);
        }
        auto average = MovingAverage::create(period, type);
        if (!average) return average.error();
        return KnowSureThingAverage(std::move(*average), period, type);
    }

    // The lambda is generic, so both alternatives must offer next, reset, lookback and state under
    // the same names. A third kind of average would need them too.
    double next(double x) noexcept {
        return std::visit([x](auto& average) { return average.next(x); }, average_);
    }
    void reset() noexcept {
        std::visit([](auto& average) { average.reset(); }, average_);
    }
    // Asked of the average itself, because it depends on the type and not on the period alone.
    std::size_t lookback() const noexcept {
        return std::visit([](const auto& average) { return average.lookback(); }, average_);
    }
    std::size_t period() const noexcept { return period_; }
    AverageType type() const noexcept { return type_; }
    // Just the fields of the average in use are handled, with no mark of which one it is. The
    // state must therefore meet an object created with the same type and period.
    template <class Fields>
    void state(Fields& fields) noexcept {
        std::visit([&](auto& average) { average.state(fields); }, average_);
    }

private:
    // The variant parameter lets create pass either kind of average to this one constructor.
    KnowSureThingAverage(std::variant<ExactMean, MovingAverage> average, std::size_t period,
                         AverageType type) noexcept
        : average_(std::move(average)), period_(period), type_(type) {}

    // chosen by type_ in create; next, reset and state never change which one it holds
    std::variant<ExactMean, MovingAverage> average_;
    // kept beside the average so that period() and type() can answer without a visit
    std::size_t period_;
    AverageType type_;
};

// Its definition is its description's, below.
class ExtendedKnowSureThing {
public:
    // Builds the four pairs of a rate of change and its average, finding on the way the latest
    // input at which one of them is ready; then the signal. The first part that can't be made ends
    // it with that part's error. The four averages share roc_type, and the signal has its own
    // type.
    static Expected<ExtendedKnowSureThing> create(std::size_t roc1_period, std::size_t roc2_period,
                                                  std::size_t roc3_period, std::size_t roc4_period,
                                                  std::size_t ma1_period, std::size_t ma2_period,
                                                  std::size_t ma3_period, std::size_t ma4_period,
                                                  std::size_t signal_period, AverageType roc_type,
                                                  AverageType signal_type) noexcept {
        const std::array<std::size_t, 4> roc_periods{roc1_period, roc2_period, roc3_period,
                                                     roc4_period};
        const std::array<std::size_t, 4> ma_periods{ma1_period, ma2_period, ma3_period, ma4_period};
        // KnowSureThingAverage has no default constructor, so an array of them can't be made empty
        // and filled by a loop. The optionals hold the places until each part has been created.
        std::array<std::optional<RateOfChangePercent>, 4> rocs;
        std::array<std::optional<KnowSureThingAverage>, 4> averages;
        // The index, from 0, of the input at which the slowest of the four pairs gives its first
        // value.
        std::size_t line = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            auto roc = RateOfChangePercent::create(roc_periods[k]);
            if (!roc) return roc.error();
            auto average = KnowSureThingAverage::create(ma_periods[k], roc_type);
            if (!average) return average.error();
            // Tested by subtraction, since the sum itself could wrap around to a small number and
            // pass as a short lookback.
            if ((*average).lookback() > std::numeric_limits<std::size_t>::max() - roc_periods[k]) {
                return Error::capacity_overflow;
            }
            // A rate of change needs its period of earlier inputs, and its average then needs its
            // own lookback. At the defaults the four sums are 10 + 9 = 19, 15 + 9 = 24, 20 + 9 =
            // 29 and 30 + 14 = 44, so line ends at 44.
            line = std::max(line, roc_periods[k] + (*average).lookback());
            rocs[k].emplace(std::move(*roc));
            averages[k].emplace(std::move(*average));
        }
        auto signal = KnowSureThingAverage::create(signal_period, signal_type);
        if (!signal) return signal.error();
        // lookback() adds these two numbers without a test of its own, and this check is what
        // keeps that sum from wrapping. At the defaults it is 44 + 8 = 52.
        if ((*signal).lookback() > std::numeric_limits<std::size_t>::max() - line) {
            return Error::capacity_overflow;
        }
        // The optionals can be read without a test: the loop has filled all four of each, or
        // create has already returned an error.
        return ExtendedKnowSureThing(
            {std::move(*rocs[0]), std::move(*rocs[1]), std::move(*rocs[2]), std::move(*rocs[3])},
            {std::move(*averages[0]), std::move(*averages[1]), std::move(*averages[2]),
             std::move(*averages[3])},
            std::move(*signal), line);
    }

    // An input goes through the four rates of change, then through those averages whose turn has
    // come, then into the weighted sum and last into the signal. The early returns hide results
    // but come after the updates that the later inputs rely on.
    std::array<double, 2> next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // NaN inputs before the first number aren't counted and reach none of the windows. Later
        // ones go through like other inputs.
        if (seen_ == 0 && any_nan(x)) return {nan, nan};
        // The index of this input from 0, which stops at the lookback. The tests below depend just
        // on whether a start has been reached, so they hold from there on without the count
        // growing.
        const std::size_t at = seen_;
        if (seen_ < lookback()) ++seen_;
        // Each average starts so that all four give their first value on the
        // same input, as TA-Lib starts them.
        std::array<double, 4> smoothed;
        // All four rates of change take every input from the first, even while their averages
        // wait, because each needs the earlier values to compare with.
        for (std::size_t k = 0; k < 4; ++k) {
            const double rate = rocs_[k].next(x);
            // At the defaults line_ is 44, so the three averages of 10 start at input 44 - 9 = 35
            // and the one of 15 at 44 - 14 = 30. Feeding one sooner would change the seed of an
            // exponential average, and so its later values. line_ is at least each lookback plus
            // its rate's period, so the subtraction can't wrap and the rate is past its own
            // warm-up when the average starts.
            smoothed[k] = at >= line_ - averages_[k].lookback() ? averages_[k].next(rate) : nan;
        }
        // Until line_ some of the smoothed values aren't ready, and the sum would be NaN.
        // Returning here keeps it out of the signal, where a recursive average could hold it until
        // reset.
        if (at < line_) return {nan, nan};
        // The weights are 1 to 4, in the order of the periods given to create. The brackets fix
        // the order of the additions and so the rounding. Smoothed values of 1, 2, 3 and 4 give 1
        // + 4 + 9 + 16 = 30.
        const double line =
            ((smoothed[0] + 2.0 * smoothed[1]) + 3.0 * smoothed[2]) + 4.0 * smoothed[3];
        // The signal takes the sum from input line_ on, before the test that still holds the
        // results back. At the defaults its nine values are those of inputs 44 to 52.
        const double signal = signal_.next(line);
        // From line_ up to here the sum is known but the signal isn't. Both are held back, so the
        // two results start on the same input.
        if (at < lookback()) return {nan, nan};
        return {line, signal};
    }

    // Everything is reset together: the count decides when each average starts, and an average
    // left warm would take its new inputs on top of the old ones.
    void reset() noexcept {
        seen_ = 0;
        for (RateOfChangePercent& roc : rocs_) roc.reset();
        for (KnowSureThingAverage& average : averages_) average.reset();
        signal_.reset();
    }

    // This can't wrap, because create has refused any pair of lookbacks whose sum would.
    std::size_t lookback() const noexcept { return line_ + signal_.lookback(); }

    // In create's order, so the values can be passed back to it. The first average's type stands
    // for all four, since create gives them the same one.
    auto parameters() const noexcept {
        return std::tuple{rocs_[0].period(),     rocs_[1].period(),     rocs_[2].period(),
                          rocs_[3].period(),     averages_[0].period(), averages_[1].period(),
                          averages_[2].period(), averages_[3].period(), signal_.period(),
                          averages_[0].type(),   signal_.type()};
    }
    // The order is the layout of the saved state: the count, the four rates of change, their four
    // averages, the signal. line_ follows from the parameters and isn't part of it.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.count(seen_, lookback());
        for (RateOfChangePercent& roc : rocs_) roc.state(fields);
        for (KnowSureThingAverage& average : averages_) average.state(fields);
        signal_.state(fields);
    }

private:
    ExtendedKnowSureThing(std::array<RateOfChangePercent, 4> rocs,
                          std::array<KnowSureThingAverage, 4> averages, KnowSureThingAverage signal,
                          std::size_t line) noexcept
        : rocs_(std::move(rocs)),
          averages_(std::move(averages)),
          signal_(std::move(signal)),
          line_(line) {}

    // rocs_[k] feeds averages_[k]; k also sets the weight, k + 1, in the sum
    std::array<RateOfChangePercent, 4> rocs_;
    std::array<KnowSureThingAverage, 4> averages_;  // of each rate of change
    KnowSureThingAverage signal_;                   // of the weighted sum
    std::size_t line_;                              // the inputs before the sum's first value
    std::size_t seen_ = 0;                          // inputs counted, up to the lookback
};

// KST: ExtendedKnowSureThing with simple averages throughout.
class KnowSureThing {
public:
    // All the checks are those of ExtendedKnowSureThing, and their errors are passed on. Both
    // types are fixed as simple, so every average inside is an ExactMean.
    static Expected<KnowSureThing> create(std::size_t roc1_period, std::size_t roc2_period,
                                          std::size_t roc3_period, std::size_t roc4_period,
                                          std::size_t sma1_period, std::size_t sma2_period,
                                          std::size_t sma3_period, std::size_t sma4_period,
                                          std::size_t signal_period) noexcept {
        auto typed = ExtendedKnowSureThing::create(
            roc1_period, roc2_period, roc3_period, roc4_period, sma1_period, sma2_period,
            sma3_period, sma4_period, signal_period, AverageType::simple, AverageType::simple);
        if (!typed) return typed.error();
        return KnowSureThing(std::move(*typed));
    }

    // The calls go straight through, so this class gives the same numbers as the extended one with
    // both types simple, and keeps no count of its own.
    std::array<double, 2> next(double x) noexcept { return typed_.next(x); }
    void reset() noexcept { typed_.reset(); }
    std::size_t lookback() const noexcept { return typed_.lookback(); }

    // The extended class has eleven parameters and this one nine, so the two types at the end are
    // dropped. The index sequence 0 to 8 picks the first nine, which are in the order of create's
    // arguments here. This relies on the types staying last in the extended tuple.
    auto parameters() const noexcept {
        const auto all = typed_.parameters();
        return [&]<std::size_t... i>(std::index_sequence<i...>) {
            return std::tuple{std::get<i>(all)...};
        }(std::make_index_sequence<9>{});
    }
    // The layout is the extended class's, with nothing added to tell the two apart.
    template <class Fields>
    void state(Fields& fields) noexcept {
        typed_.state(fields);
    }

private:
    explicit KnowSureThing(ExtendedKnowSureThing typed) noexcept : typed_(std::move(typed)) {}

    // holds all the state; this class only narrows its parameters
    ExtendedKnowSureThing typed_;
};

}  // namespace tavrel::standard

// The eleven names stand in the order of create's arguments and of the tuple from parameters(). No
// inputs are named, as next() takes a single number and not a bar.
template <>
struct tavrel::Description<tavrel::standard::ExtendedKnowSureThing>
    : tavrel::Named<"ExtendedKnowSureThing", "roc1_period", "roc2_period", "roc3_period",
                    "roc4_period", "ma1_period", "ma2_period", "ma3_period", "ma4_period",
                    "signal_period", "roc_type", "signal_type">,
      tavrel::Gives<"kst", "signal"> {
    static constexpr bool windowed = true;
    // Four periods for the rates of change, four for their averages, one for the signal, then the
    // two types. The longest pair, 30 and 15, sets line to 44, and the signal's period of 9 brings
    // the lookback to 52.
    static constexpr std::tuple defaults{std::size_t{10},     std::size_t{15},    std::size_t{20},
                                         std::size_t{30},     std::size_t{10},    std::size_t{10},
                                         std::size_t{10},     std::size_t{15},    std::size_t{9},
                                         AverageType::simple, AverageType::simple};
    static constexpr const char* summary =
        "Pring's know sure thing with averages of TA-Lib's type numbers, TA-Lib's KSTEXT: "
        "(kst, signal).";
    static constexpr const char* definition =
        R"text(Equivalent to, from the first number on, for k = 1 to 4:
    roc_k    = RateOfChangePercent(rock_period) of x
    smooth_k = average(mak_period, roc_type) of roc_k
    kst      = ((smooth_1 + 2.0 * smooth_2) + 3.0 * smooth_3) + 4.0 * smooth_4
    signal   = average(signal_period, signal_type) of kst
where average(n, 0) is the mean of the last n values, their sum carried in
pair arithmetic, rebuilt from the window and rounded once, then divided by
n (the rates of change reach 1e17 across a gap, and TA-Lib's running sums
keep that rounding long after it has gone: exact sums are the judge), and
average(n, t) for any other type MovingAverage(n, t). With line = the largest rock_period + smooth_k's lookback (n - 1 for the
mean; MovingAverage gives the other types'), each smooth_k is fed the rates of change from the
(line - its lookback)-th input on, so that all four give their first value
on the same input, as TA-Lib starts them (an exponential average's seed
is then the mean of that many rates of change, not of its first ones);
the signal takes kst from there. Pring's periods (10, 15, 20, 30 for the
rates of change, 10, 10, 10, 15 for their averages, 9 for the signal) and
simple averages are TA-Lib's defaults. Both results are NaN until the
signal's first value: lookback line + the signal's lookback (52 at the
defaults), TA-Lib's with no unstable period; a recursive type forgets
its seed as its own class says. A type number that names no average is
refused (ValueError). NaN inputs before the first number are warm-up;
after it a NaN reaches the results as it reaches the rates of change and
then the averages. reset() forgets every input; the parameters stay.)text";
    static constexpr const char* talib = "KSTEXT";
    static constexpr Request request{
        .name = "kstext",
        .text =
            "know sure thing of averages of TA-Lib's type numbers and its signal line "
            "(TA-Lib's KSTEXT)",
        .pane = &panes::know_sure_thing,
    };
    static constexpr const char* saved =
        R"text(inputs counted (at most the lookback); the four rates of change's windows;
the four averages' fields, then the signal's: for type 0 a summed window
and its sum as a pair of numbers (high, low), else as MovingAverage saves
them)text";
};

// The nine names leave out the two types, to match the shortened tuple of parameters(). The two
// outputs are the same as the extended class's.
template <>
struct tavrel::Description<tavrel::standard::KnowSureThing>
    : tavrel::Named<"KnowSureThing", "roc1_period", "roc2_period", "roc3_period", "roc4_period",
                    "sma1_period", "sma2_period", "sma3_period", "sma4_period", "signal_period">,
      tavrel::Gives<"kst", "signal"> {
    static constexpr bool windowed = true;
    // The first nine of the extended class's defaults, whose types are simple as well, so at the
    // defaults the two classes give the same results. A change to one list should be weighed
    // against the other.
    static constexpr std::tuple defaults{std::size_t{10}, std::size_t{15}, std::size_t{20},
                                         std::size_t{30}, std::size_t{10}, std::size_t{10},
                                         std::size_t{10}, std::size_t{15}, std::size_t{9}};
    static constexpr const char* summary =
        "Pring's know sure thing, TA-Lib's KST: (kst, signal), a weighted sum of four "
        "simple averages of rates of change, and its simple average.";
    static constexpr const char* definition =
        R"text(ExtendedKnowSureThing with simple averages throughout (types 0): for k =
1 to 4
    roc_k    = RateOfChangePercent(rock_period) of x
    smooth_k = mean of the last smak_period roc_k
    kst      = ((smooth_1 + 2.0 * smooth_2) + 3.0 * smooth_3) + 4.0 * smooth_4
    signal   = mean of the last signal_period kst
each mean's sum carried in pair arithmetic, rebuilt from the window and
rounded once (the rates of change reach 1e17 across a gap, and TA-Lib's
running sums keep that rounding long after it has gone: exact sums are
the judge), each smooth_k started so that all four give their first value
on the same input, as TA-Lib starts them. Pring's
periods are TA-Lib's defaults. Both results are NaN until the signal's
first value: lookback max(rock_period + smak_period - 1) + signal_period -
1 (52 at the defaults). NaN inputs before the first number are warm-up;
after it a NaN or infinity reaches the results while it is in a rate of
change's window or an average's. reset() forgets every input; the periods
stay.)text";
    static constexpr const char* talib = "KST";
    static constexpr Request request{
        .name = "kst",
        .text = "Pring's know sure thing and its signal line (TA-Lib's KST)",
        .pane = &panes::know_sure_thing,
    };
    static constexpr const char* saved =
        R"text(as ExtendedKnowSureThing's: inputs counted (at most the lookback); the four
rates of change's windows; for the four means, then the signal's, a summed
window and its sum as a pair of numbers (high, low))text";
};
