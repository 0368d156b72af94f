// The zig zag (TA-Lib's ZIGZAG): the legs between the swings of the highs
// and lows that move at least a percentage, told as each bar comes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class ZigZag {
public:
    using Fields = HighLow;

    static Expected<ZigZag> create(double sensitivity, std::size_t mintrendlength) noexcept {
        // Written as a negated range test so that a NaN sensitivity, which fails both comparisons,
        // is refused too. The upper limit keeps fall_ from going below zero.
        if (!(sensitivity >= 0.0 && sensitivity <= 100.0)) return Error::sensitivity_out_of_range;
        if (mintrendlength == 0) return Error::zero_period;
        return ZigZag(sensitivity, mintrendlength);
    }

    // With sensitivity 5 and mintrendlength 1, a first low of 10 starts a falling leg and gives
    // NaN. A high of 11 on the next bar reaches 10 * 1.05 = 10.5, so the leg turns and the result
    // is (11, 1, 1). A low of 10.4 on the third is under 11 * 0.95 = 10.45, so it turns back and
    // gives (10.4, -1, 2).
    std::array<double, 3> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (bars_ == 0) {
            if (any_nan(bar.high, bar.low)) {
                // Counted only to shift the reported pivot index; leading bars do not count
                // towards mintrendlength_.
                ++leading_;
                return {nan, nan, nan};
            }
            // A falling leg from the first low, until a rise reverses it.
            extreme_ = bar.low;
        } else if (any_nan(bar.high, bar.low)) {
            // The bar still counts, so pivot indexes stay in line with the input and the distance
            // from the pivot keeps growing, but the leg and its extreme are left alone.
            ++bars_;
            return {nan, nan, nan};
        } else {
            step(bar);
        }
        // Counted after step(), so that during step() bars_ is the zero-based index of the current
        // bar. Counting earlier would put each new pivot one bar too late.
        ++bars_;
        // The leg is followed during these bars as well; only its results are held back. With
        // mintrendlength 1, just the first bar of numbers gives NaN.
        if (bars_ <= mintrendlength_) return {nan, nan, nan};
        // pivot_ counts from the first bar of numbers, so the NaN bars before it are added back:
        // two of them and a pivot_ of 3 report index 5.
        return {extreme_, rising_ ? 1.0 : -1.0, static_cast<double>(leading_ + pivot_)};
    }

    // The direction and pivot must be reset here because next() sets only the extreme on the first
    // bar and relies on a falling leg with its pivot at 0. The zero extreme is what state()
    // requires before any bar.
    void reset() noexcept {
        leading_ = bars_ = pivot_ = 0;
        rising_ = false;
        extreme_ = 0.0;
    }

    double sensitivity() const noexcept { return sensitivity_; }
    std::size_t mintrendlength() const noexcept { return mintrendlength_; }
    std::size_t lookback() const noexcept { return mintrendlength_; }

    auto parameters() const noexcept { return std::tuple{sensitivity_, mintrendlength_}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        // The fields go in the order the description's saved text lists them.
        fields.integer(leading_);
        fields.integer(bars_);
        fields.integer(pivot_);
        fields.flag(rising_);
        fields.number(extreme_);
        // Before the first bar the leg must be in its starting form; afterwards the pivot must be
        // a bar already counted, or the unsigned distance in step() would wrap. leading_ is left
        // free, as NaN bars may come before any bar of numbers.
        fields.require(bars_ == 0 ? pivot_ == 0 && !rising_ : pivot_ < bars_,
                       "a pivot after the last bar");
        fields.require(bars_ > 0 || extreme_ == 0.0, "an extreme before the first bar");
        // Only NaN differs from itself. next() keeps NaN bars away from step(), so none is stored
        // in normal running; a NaN extreme would make each comparison in step() false and freeze
        // the leg.
        fields.require(extreme_ == extreme_, "a NaN extreme");
    }

private:
    // The multipliers are worked out once, as step() needs one on each bar: a sensitivity of 5
    // gives 1.05 and 0.95.
    ZigZag(double sensitivity, std::size_t mintrendlength) noexcept
        : sensitivity_(sensitivity),
          mintrendlength_(mintrendlength),
          rise_(1.0 + sensitivity / 100.0),
          fall_(1.0 - sensitivity / 100.0) {}

    void step(const Fields& bar) noexcept {
        // The distance runs from the latest extreme, not from the start of the leg, so each new
        // extreme starts the wait again. With mintrendlength 3 and a pivot at bar 4, bar 7 is the
        // first that can turn the leg.
        const bool long_enough = bars_ - pivot_ >= mintrendlength_;
        if (rising_) {
            // The turn is tested before the extension, so a wide bar that both falls far enough
            // and makes a new high turns the leg, and its high is not recorded. When the leg is
            // too young to turn, the bar can still extend it.
            if (bar.low <= extreme_ * fall_ && long_enough) {
                turn(bar.low);
            } else if (bar.high >= extreme_) {
                // An equal high lands here too, moving the pivot to the newer bar and so putting
                // off the next possible turn.
                extend(bar.high);
            }
        } else {
            // The mirror of the rising case: the high is measured against the lowest low, and the
            // turn again comes before the extension. At sensitivity 0 the multiplier is 1, so a
            // high that merely equals the extreme is enough.
            if (bar.high >= extreme_ * rise_ && long_enough) {
                turn(bar.high);
            } else if (bar.low <= extreme_) {
                extend(bar.low);
            }
        }
    }
    // The extreme passed in is from the opposite side of the bar: the low when a rising leg ends,
    // the high when a falling one does. It replaces the old leg's extreme, which is not kept.
    void turn(double extreme) noexcept {
        rising_ = !rising_;
        extend(extreme);
    }
    // The extreme and its pivot are set together so that the reported index belongs to the
    // reported price. It serves both directions, because step() has already chosen the side.
    void extend(double extreme) noexcept {
        extreme_ = extreme;
        pivot_ = bars_;
    }

    // Kept for reporting the parameter; step() works from the two multipliers below.
    double sensitivity_;
    // Used twice: as the least distance from the pivot before a turn, and as the number of opening
    // bars that give NaN.
    std::size_t mintrendlength_;
    double rise_;                // what the last low is multiplied by for a rise to reverse the leg
    double fall_;                // and the last high for a fall
    std::uint64_t leading_ = 0;  // NaN bars before the first bar of numbers
    std::uint64_t bars_ = 0;     // since the first bar of numbers
    std::uint64_t pivot_ = 0;    // the extreme's bar, counted as bars_ is
    bool rising_ = false;
    double extreme_ = 0.0;  // the highest high of a rising leg, the lowest low of a falling one
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ZigZag>
    : tavrel::Named<"ZigZag", "sensitivity", "mintrendlength">,
      tavrel::Takes<"high", "low">,
      tavrel::Gives<"zigzag", "trend", "pivotidx"> {
    // With a length of 1, a leg can turn on the bar right after its pivot.
    static constexpr std::tuple defaults{5.0, std::size_t{1}};
    static constexpr const char* summary =
        "Zig zag, TA-Lib's ZIGZAG: (zigzag, trend, pivotidx), the extreme of the current leg, "
        "its direction and its bar; a leg turns on a move of sensitivity percent.";
    static constexpr const char* definition =
        R"text(A leg is falling (trend -1) or rising (trend 1), and its extreme is
its lowest low or highest high so far, at its pivot bar. The first bar
begins a falling leg at its low. Then each bar, with rise = 1 +
sensitivity / 100 and fall = 1 - sensitivity / 100, and long enough
when the pivot is at least mintrendlength bars back:
    falling: if high >= extreme * rise and long enough: a rising leg
                 begins, its extreme the high, pivot this bar
             elif low <= extreme: extreme = low, pivot this bar
    rising:  if low <= extreme * fall and long enough: a falling leg
                 begins, its extreme the low, pivot this bar
             elif high >= extreme: extreme = high, pivot this bar
(of equal extremes the newest is the pivot). The results of each bar are
(extreme, trend, pivot's index), as TA-Lib's array result gives them: an
answer never changes once given. The zig zag line's turning points are
known only when a leg turns: the pivot of the leg that ended is the
pivotidx, and its extreme the zigzag, of the bar before the turn; at the
turn they move to the new leg's first bar. The index counts every bar
since the first one after construction or reset() (0 for the first), NaN
bars before the first number included, as TA-Lib counts over the array it
is given; it is exact as a float up to 2**53 bars. NaN (all three) for the
first mintrendlength bars (lookback mintrendlength), the first leg
counting from the first bar. sensitivity is from 0 to 100, mintrendlength
at least 1. Infinities go through the comparisons as numbers. A bar with
a NaN high or low after the first gives NaN (all three) and changes
nothing but the count of bars (TA-Lib's results near a NaN follow no such
rule). Bars with a NaN high or low before the first bar of numbers are
warm-up. reset() forgets every bar; the parameters stay.)text";
    static constexpr const char* talib = "ZIGZAG";
    static constexpr Request request{
        .name = "zigzag",
        .text = "zig zag: the current leg's extreme, trend and pivot index (TA-Lib's ZIGZAG)",
        .pane = &panes::zig_zag,
    };
    static constexpr const char* saved =
        "NaN bars before the first bar of numbers; bars since it; the pivot's bar, counted alike; "
        "flag \"rising\"; the extreme (+0.0 before the first bar)";
};
