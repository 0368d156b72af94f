// Chande's momentum oscillator (TA-Lib's CMO), with the gains and losses
// smoothed as Wilder's RSI smooths them.
#pragma once

#include <cmath>

#include "core/description.h"
#include "standard/wilder_relative_strength_index.h"

namespace tavrel::standard {

// Turns an average gain and an average loss into the oscillator's value. It keeps no state: the
// alias below hands it to GainLossOscillator, which supplies the two averages, so a change here
// alters the final formula and not the smoothing. Gains of 3 against losses of 1 give 100 * (2 /
// 4) = 50.
struct ChandeMomentum {
    static double of(double gain, double loss) noexcept {
        const double total = gain + loss;
        // The comparison is false for a NaN total as well as for 0, and isfinite keeps out
        // infinity over infinity; all three answer 0.0. Dividing before scaling holds the quotient
        // within -1 and 1 when neither average is negative, so no losses give exactly 100 and no
        // gains exactly -100.
        return total > 0.0 && std::isfinite(total) ? 100.0 * ((gain - loss) / total) : 0.0;
    }
};

using ChandeMomentumOscillator = GainLossOscillator<ChandeMomentum>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::ChandeMomentumOscillator>
    : tavrel::Named<"ChandeMomentumOscillator", "period">, tavrel::GainLossOscillatorDescription {
    // A period of 14, the only parameter, in a tuple of one as the other descriptions have it.
    static constexpr std::tuple defaults{std::size_t{14}};
    static constexpr const char* summary =
        "Chande momentum oscillator, TA-Lib's CMO: the average gain less the average loss, "
        "over their sum, from -100 to 100.";
    static constexpr const char* definition =
        R"text(With average_gain and average_loss the Wilder averages of the gains and
losses that WilderRelativeStrengthIndex of the same period keeps (the first
input only sets the previous price; a change gains max(change, 0) and loses
max(-change, 0); the first period of each are summed in order and divided
by period, then average = (average * (period - 1) + value) / period):
    total = average_gain + average_loss
    result = 100.0 * ((average_gain - average_loss) / total) if 0 < total < inf
             else 0.0 (no movement, or a NaN or infinity among the changes:
             TA-Lib's answer)
NaN for the first period inputs (the lookback). NaN inputs before the
first number are warm-up: NaN out, not counted. After it a NaN change is a
NaN gain and a NaN loss, an infinite change an infinite gain or loss: it
stays in the averages until reset, and the results are 0 from there on. The averages forget their seed only
geometrically: a share (1 - 1/period)**n of it is left after n more
changes. reset() forgets every input; the period stays.)text";
    static constexpr const char* talib = "CMO";
    static constexpr Request request{
        .name = "cmo",
        .text = "Chande momentum oscillator, -100 to 100 (TA-Lib's CMO)",
        .pane = &panes::chande_momentum,
    };
};
