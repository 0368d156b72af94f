// Ehlers' correlation trend indicator (TA-Lib's CTI): how closely the window
// follows a straight line rising with time.
#pragma once

#include <array>
#include <cstdint>

#include "blocks/leading_nan.h"
#include "core/description.h"
#include "standard/rolling_comoments.h"

namespace tavrel::standard {

// The pairs of each input and its time: the count of inputs since the
// first number (a correlation does not move with the origin of time).
class TimedInputs {
public:
    using Input = double;
    // Asks about x without touching the count, so a NaN before the first number does not use up a
    // time and the first number still gets time 0.
    static bool leading(double x) noexcept { return any_nan(x); }
    // The input goes first and its time second. The count is raised after it is read, so inputs 5,
    // 7 and 6 give (5, 0), (7, 1) and (6, 2). Each call moves time on by one, so it must be called
    // once for an input.
    std::array<double, 2> pair(double x) noexcept { return {x, static_cast<double>(inputs_++)}; }
    // Goes with emptying the window of pairs: state() refuses a zero count beside a window that
    // still holds some.
    void reset() noexcept { inputs_ = 0; }
    template <class Fields>
    void state(Fields& fields, const RollingComoments& comoments) noexcept {
        fields.integer(inputs_);
        // Comparing the two conditions refuses both mismatches: inputs counted with an empty
        // window, and a filled window with a count of 0, whose next times would run back to 0
        // behind later ones.
        fields.require((inputs_ == 0) == comoments.empty(), "inputs counted without a window");
    }

private:
    // Counts the whole stream and is not held at the period, since the times must go on rising as
    // the window slides.
    std::uint64_t inputs_ = 0;
};

using CorrelationTrendIndicator = PairCorrelation<TimedInputs>;

}  // namespace tavrel::standard

template <>
struct tavrel::Description<tavrel::standard::CorrelationTrendIndicator>
    : tavrel::Named<"CorrelationTrendIndicator", "period"> {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{20}};
    static constexpr const char* summary =
        "Correlation trend indicator (Ehlers), TA-Lib's CTI: Pearson's correlation of the last "
        "period inputs with time, 1 for a straight rise.";
    // For example, with a period of 3 the inputs 1, 2 and 4 at times 0, 1 and 2 have centred sums
    // xx = 14/3, yy = 2 and xy = 3, so the result is 3 / sqrt(28/3), about 0.982.
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1), with the centred sums xx, yy and xy of the window of pairs
(x, t), t the input's count since the first number (0, 1, 2, ...):
    0.0 if xx == 0 or yy == 0, else xy / (sqrt(xx) * sqrt(yy))
held within -1 and 1, which rounding could leave: Correlation's sums
(see Correlation) with time as its second series. So it is positive while
the inputs rise, as Ehlers' and TA-Lib's are (Ehlers correlates with a
count running back in time and negates it), and its rounding is relative
to the window's own spread where TA-Lib's running sums of squares cancel;
it is 0.0, as TA-Lib gives, for a window of equal inputs, and for a
period of 1, which TA-Lib refuses. A NaN or infinity gives NaN while it is
in the window (TA-Lib's running sums keep a NaN for good, and give 0 after
it). Times are exact up to 2**53 inputs. Inputs of NaN before the first
number are warm-up. reset() forgets every input and starts the count
again; the period stays.)text";
    static constexpr const char* talib = "CTI";
    static constexpr Request request{
        .name = "cti",
        .text =
            "correlation trend indicator: correlation of period inputs with time (TA-Lib's CTI)",
        .pane = &panes::correlation,
    };
    static constexpr const char* saved =
        "the fields of Correlation's sums, x the input and y its time; the inputs counted";
};
