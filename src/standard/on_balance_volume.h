// Granville's on-balance volume (TA-Lib's OBV).
#pragma once

#include "blocks/close_direction_total.h"
#include "blocks/leading_nan.h"
#include "core/bar_fields.h"
#include "core/description.h"

namespace tavrel::standard {

// Its definition is its description's, below.
struct VolumeBalance {
    using Fields = CloseVolume;
    // The call must be qualified: inside this struct the plain name finds this one-argument
    // member, which hides the namespace's function.
    static bool any_nan(const Fields& bar) noexcept {
        return standard::any_nan(bar.close, bar.volume);
    }
    // The first bar has no previous close to give it a direction, so the total starts at its whole
    // volume.
    static double start(const Fields& bar) noexcept { return bar.volume; }
    // The last argument is unnamed because it is not used: the whole volume is added, however far
    // the close has moved.
    static double rise(double total, const Fields& bar, double) noexcept {
        return total + bar.volume;
    }
    static double fall(double total, const Fields& bar, double) noexcept {
        return total - bar.volume;
    }
};

using OnBalanceVolume = CloseDirectionTotal<VolumeBalance>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::OnBalanceVolume> : tavrel::Named<"OnBalanceVolume">,
                                                                tavrel::Takes<"close", "volume"> {
    static constexpr const char* summary =
        "Granville's on-balance volume, TA-Lib's OBV: the volume added on up "
        "closes and taken away on down closes.";
    // Closes of 10, 11, 11, 9 with volumes of 100, 50, 70, 30 give 100, 150, 150, 120: the third
    // bar's volume is left out because its close is equal to the one before.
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
