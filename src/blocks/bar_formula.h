// A value of each bar's own fields, with the family's warm-up: one class
// template, a formula each (TA-Lib's BOP, IBS and MARKETFI).
#pragma once

#include <cstddef>
#include <limits>
#include <tuple>

namespace tavrel::standard {

// Formula::value(bar) for each bar. A formula that gives a fixed value for
// some bars whatever their other fields (a bar without range, or without
// volume) would give it for a bar with a NaN too, so the core keeps whether
// a bar of numbers has come: bars for which Formula::any_nan(bar) holds
// before it are warm-up (NaN out), as elsewhere in the family.
template <class Formula>
class BarFormula {
public:
    using Fields = typename Formula::Fields;

    static BarFormula create() noexcept { return BarFormula(); }

    double next(const Fields& bar) noexcept {
        if (!started_ && Formula::any_nan(bar)) return std::numeric_limits<double>::quiet_NaN();
        started_ = true;
        return Formula::value(bar);
    }

    void reset() noexcept { started_ = false; }

    std::size_t lookback() const noexcept { return 0; }

    auto parameters() const noexcept { return std::tuple<>{}; }
    template <class Saved>
    void state(Saved& fields) noexcept {
        fields.flag(started_);
    }

private:
    BarFormula() noexcept = default;

    bool started_ = false;  // a bar of numbers has come
};

}  // namespace tavrel::standard
