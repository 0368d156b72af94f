// The volume-weighted average price of a session.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class VolumeWeightedAveragePrice {
public:
    using Fields = HighLowCloseVolume;

    // Cannot fail, as there is nothing to check or allocate.
    static VolumeWeightedAveragePrice create() noexcept { return VolumeWeightedAveragePrice(); }

    // Adds the bar to both running sums and returns their quotient. No bar ever leaves the sums,
    // so a session ends only when the caller calls reset().
    double next(const Fields& bar) noexcept {
        // The two sums stand in for a started flag: while both are +0.0, nothing has been gathered
        // and a NaN bar can be dropped. Both have to be tested, since a price of 0 with a real
        // volume leaves weighted_ at zero although the session has begun.
        if (std::bit_cast<std::uint64_t>(weighted_) == 0 &&
            std::bit_cast<std::uint64_t>(volume_) == 0 &&
            any_nan(bar.high, bar.low, bar.close, bar.volume)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        // A bar with high 12, low 9 and close 9 has a typical price of 10. On a volume of 100,
        // followed by a typical price of 13 on 50, the sums are 1650 and 150 and the result is 11.
        const double typical = (bar.high + bar.low + bar.close) / 3.0;
        // The product is added to the old sum in this order; regrouping the arithmetic could
        // change the last bits of the result. A NaN or infinity added here stays until reset.
        weighted_ = weighted_ + typical * bar.volume;
        volume_ = volume_ + bar.volume;
        // Without volume this is 0 / 0 and gives NaN with no branch. The quotient is not stored,
        // so that NaN does not reach later bars.
        return weighted_ / volume_;
    }

    // Has to leave +0.0 in both sums, the pattern by which next() knows an empty session.
    void reset() noexcept { weighted_ = volume_ = 0.0; }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The two sums are the whole state; no flag is saved because next() reads the start of the
        // session from them.
        fields.number(weighted_);
        fields.number(volume_);
    }

private:
    VolumeWeightedAveragePrice() noexcept = default;

    double weighted_ = 0.0;  // the session's sum of typical price times volume
    double volume_ = 0.0;    // the session's volume
};

}  // namespace tavrel::standard

// Takes names four columns, the same four fields next() reads from the bar.
template <>
struct tavrel::Description<tavrel::standard::VolumeWeightedAveragePrice>
    : tavrel::Named<"VolumeWeightedAveragePrice">, tavrel::Takes<"high", "low", "close", "volume"> {
    static constexpr const char* summary =
        "The volume-weighted average typical price of a session; reset() starts "
        "the next session. TA-Lib's VWAP over one session.";
    static constexpr const char* definition =
        R"text(Equivalent to, from 0.0 at the session's start (creation or reset):
    typical = (high + low + close) / 3
    weighted = weighted + typical * volume;  volume_total = volume_total + volume
    return weighted / volume_total
No warm-up (lookback 0); while the session has no volume the result is
0 / 0, NaN. Bars with a NaN while both sums are still +0.0 (before the
first bar, or after bars that had no volume and so gave NaN) are warm-up:
NaN out, nothing kept. After that a NaN price or volume
stays in the session until reset, which starts a new session and keeps
nothing.
TA-Lib 0.8's VWAP (high, low, close, volume; no parameters) has no
sessions either: its array function's session is the whole array fed, as
one object's is everything fed between resets (start a session with
reset(), or a new object, where a day begins). It sums in this order too,
so from the first bar that brings volume the two agree bit for bit for as
long as every bar's typical price and volume are finite and the session's
volume stays above 0. They part in two rules:
- no volume: where the session's volume is not above 0 (before the first
  volume, or after volumes that sum back to 0 or below), TA-Lib gives its
  last result again (0.0 before any), where this class gives
  weighted / volume_total (NaN, an infinity, or a negative total's
  quotient);
- a non-finite bar: TA-Lib leaves out a bar whose typical price or volume
  is NaN or infinite (its result repeats the last one), where this class
  takes it into the session, whose result it then is (NaN, or an
  infinity) until reset.)text";
    static constexpr const char* talib = "VWAP";
    static constexpr Request request{
        .name = "vwap",
        .text = "volume-weighted average price of the whole series (one session)",
    };
    // Names the sums in the order state() visits them.
    static constexpr const char* saved = "the sum of typical price times volume; the sum of volume";
};
