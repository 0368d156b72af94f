// True range: the bar's own range, widened by a gap from the previous close.
#pragma once

#include <cmath>
#include <optional>
#include <tuple>

#include "core/bar.h"
#include "core/description.h"

namespace tavrel::indicators {

// Its definition is its description's, below.
class TrueRange {
public:
    static TrueRange create() noexcept { return TrueRange(); }

    double next(const Bar& bar) noexcept {
        const double high = bar.high();
        const double low = bar.low();
        double range = high - low;
        if (previous_close_) {
            const double previous = *previous_close_;
            range = fmax(fmax(range, std::fabs(high - previous)), std::fabs(low - previous));
        }
        previous_close_ = bar.close();
        return range;
    }

    void reset() noexcept { previous_close_.reset(); }

    // Every bar gives its range.
    std::size_t lookback() const noexcept { return 0; }
    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.maybe_number(previous_close_);
    }

private:
    // The C library's maximum, with its choice between equal operands fixed:
    // a NaN x yields y, and of two equal values the first is kept. Libraries
    // differ on which zero fmax(-0.0, 0.0) returns; this decides it the same
    // way everywhere. Written as selects, so there is no branch on the data.
    static double fmax(double x, double y) noexcept {
        const double larger = y > x ? y : x;
        return std::isnan(x) ? y : larger;
    }

    TrueRange() noexcept = default;

    std::optional<double> previous_close_;
};

}  // namespace tavrel::indicators

template <>
struct tavrel::Description<tavrel::indicators::TrueRange> : tavrel::Named<"TrueRange"> {
    static constexpr const char* summary =
        "True range: high - low, widened by any gap from the previous close.";
    static constexpr const char* definition = R"text(Equivalent to:
    high - low                                                  on the first bar
    fmax(fmax(high - low, |high - prev_close|), |low - prev_close|)   afterwards
fmax drops a single NaN operand, so a NaN close only loses the gap terms.)text";
    static constexpr Request request{
        .name = "tr",
        .text = "true range of each bar",
        .pane = &panes::true_range,
        .style = Style::faint,
    };
    static constexpr const char* saved = "previous close, an optional number";
};
