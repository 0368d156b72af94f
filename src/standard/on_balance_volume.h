// Granville's on-balance volume (TA-Lib's OBV).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>

#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
class OnBalanceVolume {
public:
    using Fields = CloseVolume;

    static OnBalanceVolume create() noexcept { return OnBalanceVolume(); }

    double next(const Fields& bar) noexcept {
        if (!started_ && any_nan(bar.close, bar.volume)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (!started_) {
            started_ = true;
            total_ = bar.volume;
        } else if (bar.close > previous_close_) {
            total_ = total_ + bar.volume;
        } else if (bar.close < previous_close_) {
            total_ = total_ - bar.volume;
        }
        previous_close_ = bar.close;
        return total_;
    }

    void reset() noexcept {
        started_ = false;
        previous_close_ = total_ = 0.0;
    }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    // Before the first bar both numbers are the zeros reset leaves.
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_close_);
        fields.number(total_);
        fields.require(started_ || (std::bit_cast<std::uint64_t>(previous_close_) == 0 &&
                                    std::bit_cast<std::uint64_t>(total_) == 0),
                       "numbers before the first bar");
    }

private:
    OnBalanceVolume() noexcept = default;

    bool started_ = false;
    double previous_close_ = 0.0;
    double total_ = 0.0;
};

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::OnBalanceVolume> : tavrel::Named<"OnBalanceVolume">,
                                                                tavrel::Takes<"close", "volume"> {
    static constexpr const char* summary =
        "Granville's on-balance volume, TA-Lib's OBV: the volume added on up "
        "closes and taken away on down closes.";
    static constexpr const char* definition = R"text(Equivalent to:
    obv = volume                                     on the first bar
    obv = obv + volume if close > previous close
          obv - volume if close < previous close
          obv          otherwise (equal, or either close NaN)   afterwards
No warm-up (lookback 0), but bars with a NaN before the first bar give NaN
and are skipped. A NaN volume stays in the total until
reset.)text";
    static constexpr const char* talib = "OBV";
    static constexpr Request request{
        .name = "obv",
        .text = "on-balance volume (TA-Lib's OBV)",
        .pane = &panes::on_balance_volume,
    };
    static constexpr const char* saved =
        R"text(flag "started"; previous close; total (both +0.0 until started))text";
};
