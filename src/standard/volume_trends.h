// The running totals of close changes on volume (TA-Lib's NVI, PVI and PVT):
// one class template, a rule each for how a bar moves the total.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is each class's description, below.
template <class Rule>
class VolumeTrend {
public:
    using Fields = CloseVolume;

    // There is no parameter to refuse and no window to allocate, so it returns the object itself
    // and not an Expected.
    static VolumeTrend create() noexcept { return VolumeTrend(); }

    // Sets the total to the rule's start on the first complete bar, and from then on lets the rule
    // work out the new total from the old one, this bar and the one before.
    double next(const Fields& bar) noexcept {
        if (!started_) {
            // Applies only before the start. A later NaN goes to the rule, which decides whether
            // it reaches the total.
            if (any_nan(bar.close, bar.volume)) return std::numeric_limits<double>::quiet_NaN();
            started_ = true;
            // The first bar has nothing to be compared with, so its close and volume are only
            // remembered and the start value is the result.
            total_ = Rule::start;
        } else {
            total_ = Rule::step(total_, bar, previous_);
        }
        // Must follow the step, which still needs the old bar. The bar is kept even when it left
        // the total alone or holds a NaN, so a NaN field bears on the next step as well.
        previous_ = bar;
        return total_;
    }

    // The total goes back to 0.0 and not to Rule::start, which next() assigns on the first bar.
    // state() relies on these zeros while nothing has started.
    void reset() noexcept {
        started_ = false;
        previous_ = {};
        total_ = 0.0;
    }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    // Before the first bar every number is the zero reset leaves.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The flag comes first because the check below reads the numbers in its light.
        fields.flag(started_);
        fields.number(previous_.close);
        fields.number(previous_.volume);
        fields.number(total_);
        // Compares the bits, so only +0.0 passes; an ordinary comparison would let -0.0 through
        // too, a value reset() never leaves.
        const auto zero = [](double x) { return std::bit_cast<std::uint64_t>(x) == 0; };
        fields.require(
            started_ || (zero(previous_.close) && zero(previous_.volume) && zero(total_)),
            "numbers before the first bar");
    }

private:
    VolumeTrend() noexcept = default;

    bool started_ = false;
    Fields previous_{};
    // Means something only once started_ is set; until then it is 0.0 even for the indices that
    // begin at 1000.
    double total_ = 0.0;
};

// Fosback's volume indices: the index moves by the close's change, as a
// fraction of the previous close, on the bars whose volume moved its way.
template <bool Rising>
struct VolumeIndexRule {
    // Must not be 0: each change is a fraction of the index itself, so an index of 0 would never
    // move.
    static constexpr double start = 1000.0;
    // With an index of 1000 and a close going from 50 to 55, the change is 0.1 and the index
    // becomes 1100, provided the volume moved the rule's way. Otherwise the index comes back
    // unchanged.
    static double step(double index, const CloseVolume& bar, const CloseVolume& previous) noexcept {
        // Both comparisons are strict, so equal volumes move neither index, and a NaN volume on
        // either bar makes them false.
        const bool moved = Rising ? bar.volume > previous.volume : bar.volume < previous.volume;
        if (!moved) return index;
        const double change = (bar.close - previous.close) / previous.close;
        // A previous close of 0 gives an infinity or a NaN here. Adding it once would spoil every
        // later value, as each is built on the one before, so such a bar is passed over.
        return std::isfinite(change) ? index + change * index : index;
    }
};

// The price volume trend: every bar adds its volume times the close's change
// as a fraction of the previous close.
struct PriceVolumeRule {
    // The total adds amounts rather than scaling itself, so it can begin at 0.
    static constexpr double start = 0.0;
    // With a close going from 50 to 55 on a volume of 200, the bar adds 0.1 * 200 = 20. The
    // previous volume plays no part.
    static double step(double trend, const CloseVolume& bar, const CloseVolume& previous) noexcept {
        // Guards the division only. Unlike the volume indices, this rule lets other values that
        // are not finite into the total, where they remain until reset.
        if (previous.close == 0.0) return trend;
        // The division comes before the product; another order could round differently and change
        // the last bits of the total.
        return trend + (bar.close - previous.close) / previous.close * bar.volume;
    }
};

using NegativeVolumeIndex = VolumeTrend<VolumeIndexRule<false>>;
using PositiveVolumeIndex = VolumeTrend<VolumeIndexRule<true>>;
using PriceVolumeTrend = VolumeTrend<PriceVolumeRule>;

}  // namespace tavrel::standard

namespace tavrel {

// What the three share: their warm-up and snapshot.
struct VolumeTrendDescription : Takes<"close", "volume"> {
    // One text serves all three classes because they share state(), whatever their rule.
    static constexpr const char* saved =
        R"text(flag "started"; previous close; previous volume; total (all +0.0 until
started))text";
};

// Named takes no parameter names here, matching the empty tuple from parameters(). The same holds
// for the two descriptions below.
template <>
struct Description<standard::NegativeVolumeIndex> : Named<"NegativeVolumeIndex">,
                                                    VolumeTrendDescription {
    static constexpr const char* summary =
        "Fosback's negative volume index, TA-Lib's NVI: from 1000, moved by the close's "
        "relative change on the bars whose volume fell.";
    static constexpr const char* definition = R"text(Equivalent to:
    index = 1000.0                                        on the first bar
    change = (close - previous close) / previous close
    index = index + change * index   if volume < previous volume and change
                                     is finite
            index                    otherwise                  afterwards
No warm-up (lookback 0). A change that is not finite (a previous close of
0, a NaN or infinite close on this bar or the one before) leaves the index
as it is, as in TA-Lib; so does a NaN volume, which compares false, on its
bar and the next. Published versions start the index at 100 or at 1000;
TA-Lib (and this class) start it at 1000. Bars with a NaN field before the
first bar without one are warm-up. reset() forgets every bar.)text";
    static constexpr const char* talib = "NVI";
    // Shares its pane with the positive index, which starts from the same 1000; the price volume
    // trend, starting from 0, has a pane of its own.
    static constexpr Request request{
        .name = "nvi",
        .text = "negative volume index: from 1000, moved on falling volume (TA-Lib's NVI)",
        .pane = &panes::volume_index,
    };
};

template <>
struct Description<standard::PositiveVolumeIndex> : Named<"PositiveVolumeIndex">,
                                                    VolumeTrendDescription {
    static constexpr const char* summary =
        "Fosback's positive volume index, TA-Lib's PVI: from 1000, moved by the close's "
        "relative change on the bars whose volume rose.";
    static constexpr const char* definition = R"text(As NegativeVolumeIndex's, with the bars
whose volume rose (volume > previous volume) moving the index:
    index = 1000.0                                        on the first bar
    change = (close - previous close) / previous close
    index = index + change * index   if volume > previous volume and change
                                     is finite
            index                    otherwise                  afterwards
No warm-up (lookback 0). A change that is not finite leaves the index as
it is, as in TA-Lib; so does a NaN volume, on its bar and the next.
Published versions start at 100 or 1000; TA-Lib (and this class) at 1000. Bars with a NaN
field before the first bar without one are warm-up. reset() forgets every
bar.)text";
    static constexpr const char* talib = "PVI";
    static constexpr Request request{
        .name = "pvi",
        .text = "positive volume index: from 1000, moved on rising volume (TA-Lib's PVI)",
        .pane = &panes::volume_index,
    };
};

template <>
struct Description<standard::PriceVolumeTrend> : Named<"PriceVolumeTrend">, VolumeTrendDescription {
    static constexpr const char* summary =
        "Price volume trend, TA-Lib's PVT: the running total of each bar's volume "
        "times the close's relative change.";
    static constexpr const char* definition = R"text(Equivalent to:
    trend = 0.0                                           on the first bar
    trend = trend                                if previous close == 0.0
            trend + (close - previous close) / previous close * volume
                                                 otherwise      afterwards
No warm-up (lookback 0). A previous close of 0 adds nothing, as in TA-Lib;
any other NaN or infinity reaches the total and stays in it until reset
(unlike the volume indices, which skip a change that is not finite).
Bars with a NaN field before the first bar without one are warm-up.
reset() forgets every bar.)text";
    static constexpr const char* talib = "PVT";
    static constexpr Request request{
        .name = "pvt",
        .text =
            "price volume trend: running total of volume times relative close change "
            "(TA-Lib's PVT)",
        .pane = &panes::volume_trend,
    };
};

}  // namespace tavrel
