// Botes and Siepman's vortex indicator (TA-Lib's VORTEX): the window's upward
// and downward vortex movements, each in parts of its summed true ranges.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "blocks/pair_summed_window.h"
#include "blocks/true_range_step.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below. The first bar of numbers
// gives only its high, low and close: each later bar a movement of each kind
// and a true range.
class VortexIndicator {
public:
    using Fields = HighLowClose;

    // Builds one window for each of the three sums, all with the same period, and hands back the
    // first window's error unchanged. The period is not checked here: which values are refused is
    // up to PairSummedWindow::create.
    static Expected<VortexIndicator> create(std::size_t period) noexcept {
        auto up = PairSummedWindow::create(period);
        if (!up) return up.error();
        auto down = PairSummedWindow::create(period);
        if (!down) return down.error();
        auto ranges = PairSummedWindow::create(period);
        if (!ranges) return ranges.error();
        return VortexIndicator(std::move(*up), std::move(*down), std::move(*ranges));
    }

    // With a period of 2 and bars (high, low, close) of 10, 8, 9, then 12, 9, 11, then 13, 10, 12,
    // the first two give NaN. The third has upward movements 4 + 4, downward ones 1 + 2 and true
    // ranges 3 + 3, so it returns 8 / 6 = 1.333 and 3 / 6 = 0.5.
    std::array<double, 2> next(const Fields& bar) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (!started_) {
            // This test applies only until the first bar of numbers is taken. A later bar with a
            // NaN goes into the windows like any other, and its NaN leaves once its terms have
            // been pushed out.
            if (any_nan(bar.high, bar.low, bar.close)) return {nan, nan};
            started_ = true;
            previous_ = bar;
            return {nan, nan};
        }
        // The two movements cross the bars: this one needs the previous low, the next the previous
        // high. Hence a whole bar is kept, not just its close.
        const double up = up_.push(std::fabs(bar.high - previous_.low));
        const double down = down_.push(std::fabs(bar.low - previous_.high));
        const double range = ranges_.push(true_range(bar.high, bar.low, previous_.close));
        // Must follow the three pushes, which all compare the new bar with the one before it. Done
        // earlier, each bar would be measured against itself.
        previous_ = bar;
        // One window answers for all three, because they have equal lengths and are pushed
        // together. This first passes on bar period + 1.
        if (!ranges_.full()) return {nan, nan};
        // A zero sum of ranges doesn't mean zero movements. With a period of 1, a bar of 9, 9, 9
        // after one of 10, 8, 9 has a true range of 0 but movements of 1 and 1, and the divisions
        // would give infinities. A NaN sum is not equal to 0.0 and goes on to the division.
        if (range == 0.0) return {0.0, 0.0};
        return {up / range, down / range};
    }

    // Clearing started_ matters as much as emptying the windows: otherwise the next bar would be
    // measured against the zeros in previous_ instead of only being remembered.
    void reset() noexcept {
        up_.clear();
        down_.clear();
        ranges_.clear();
        started_ = false;
        previous_ = {};
    }

    std::size_t period() const noexcept { return ranges_.length(); }
    // One bar goes to setting previous_ and period - 1 more to filling the windows, which makes
    // period NaN results: with the default of 14, the fifteenth bar gives the first pair.
    std::size_t lookback() const noexcept { return ranges_.length(); }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // The three windows take every bar after the first.
    template <class Saved>
    void state(Saved& fields) noexcept {
        // The order here is the one Description's saved text lists, so the two must change
        // together.
        fields.flag(started_);
        fields.number(previous_.high);
        fields.number(previous_.low);
        fields.number(previous_.close);
        up_.state(fields);
        down_.state(fields);
        ranges_.state(fields);
        // These are the conditions next() keeps: each bar after the first adds one term to all
        // three windows, and none is added before started_ is set. Windows of unequal count would
        // divide sums taken over different bars.
        fields.require(up_.count() == ranges_.count() && down_.count() == ranges_.count() &&
                           (started_ || ranges_.count() == 0),
                       "the windows disagree on the bars seen");
    }

private:
    // Private, so that create() is the way to build one from values and the three windows share a
    // length; period() and lookback() rely on it by asking ranges_ alone.
    VortexIndicator(PairSummedWindow up, PairSummedWindow down, PairSummedWindow ranges) noexcept
        : up_(std::move(up)), down_(std::move(down)), ranges_(std::move(ranges)) {}

    PairSummedWindow up_;      // |high - previous low| of the last period bars, and their sum
    PairSummedWindow down_;    // |low - previous high|, likewise
    PairSummedWindow ranges_;  // the true ranges, likewise
    // Once set it stays set until reset(), even if NaN bars follow.
    bool started_ = false;
    HighLowClose previous_{};
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::VortexIndicator>
    : tavrel::Named<"VortexIndicator", "period">,
      tavrel::Takes<"high", "low", "close">,
      tavrel::Gives<"plus", "minus"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Vortex indicator (Botes and Siepman), TA-Lib's VORTEX: the sums of the upward and "
        "the downward vortex movements over the sum of the true ranges, VI+ then VI-.";
    static constexpr const char* definition =
        R"text(Equivalent to, for each bar after the first bar of numbers, with
previous the bar before:
    up         = |high - previous low|
    down       = |low - previous high|
    true_range = high - low, widened to |high - previous close| and then
                 to |low - previous close| where one is larger (TA-Lib's
                 TRANGE; a NaN previous close widens nothing)
    over the last period bars:
    plus  = 0.0 if sum(true_range) == 0 else sum(up) / sum(true_range)
    minus = 0.0 if sum(true_range) == 0 else sum(down) / sum(true_range)
Each sum is carried to twice a double's precision and rounded once (in
pair arithmetic, rebuilt from its window each time it has been replaced
once over and when the last non-finite value leaves it); TA-Lib keeps
plain running sums, which carry the rounding of large bars into later
small ones, so where the two differ the exact sums are the judge. The first bar
gives only its fields: NaN for the first period bars (lookback period).
Botes and Siepman's VI+ and VI- are these, TA-Lib's defaults their 14.
A window whose true ranges sum to 0 gives 0 for both, TA-Lib's answer. A NaN or infinity gives what the
arithmetic gives while its bar's terms are in the windows. Bars with a
NaN before the first bar of numbers are warm-up. reset() forgets every
bar; the period stays.)text";
    static constexpr const char* talib = "VORTEX";
    static constexpr Request request{
        .name = "vortex",
        .text = "vortex indicator: VI+ and VI- over the summed true ranges (TA-Lib's VORTEX)",
        .pane = &panes::vortex,
    };
    static constexpr const char* saved =
        R"text(whether a bar of numbers has come (a flag); the previous high, low and close
(+0.0 before the first bar); the summed windows of the upward movements,
the downward ones and the true ranges, each with its sum as a pair of
numbers (high, low))text";
};
