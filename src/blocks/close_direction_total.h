// The running totals that move by a rule of the bar on each close above or
// below the one before (TA-Lib's OBV and WAD): one class template.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>

namespace tavrel::standard {

// Rule gives the bar's Fields (a close among them), whether a bar has a NaN
// field (any_nan), the total on the first bar (start), and the total after a
// bar whose close rose (rise) or fell (fall); an unchanged close, or one
// that compares neither way with a NaN, leaves the total as it is. Bars with
// a NaN field before the first bar without one give NaN and are skipped.
template <class Rule>
class CloseDirectionTotal {
public:
    using Fields = typename Rule::Fields;

    static CloseDirectionTotal create() noexcept { return CloseDirectionTotal(); }

    double next(const Fields& bar) noexcept {
        if (!started_) {
            if (Rule::any_nan(bar)) return std::numeric_limits<double>::quiet_NaN();
            started_ = true;
            total_ = Rule::start(bar);
        } else if (bar.close > previous_close_) {
            total_ = Rule::rise(total_, bar, previous_close_);
        } else if (bar.close < previous_close_) {
            total_ = Rule::fall(total_, bar, previous_close_);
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
    template <class Saved>
    void state(Saved& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_close_);
        fields.number(total_);
        fields.require(started_ || (std::bit_cast<std::uint64_t>(previous_close_) == 0 &&
                                    std::bit_cast<std::uint64_t>(total_) == 0),
                       "numbers before the first bar");
    }

private:
    CloseDirectionTotal() noexcept = default;

    bool started_ = false;
    double previous_close_ = 0.0;
    double total_ = 0.0;
};

}  // namespace tavrel::standard
