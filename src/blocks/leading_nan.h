// NaN inputs before the first number are warm-up for the standard family.
#pragma once

namespace tavrel::standard {

// Whether any of an input's values is NaN. Until a core has taken its first
// input without NaN (a bar: every field it reads), such an input gives NaN
// and changes nothing, so it does not count toward the lookback: the core
// then starts where TA-Lib starts, at the first number, and one indicator's
// warm-up NaNs fed into another give that chain's values. After the first
// number a NaN does what each core documents.
template <class... Values>
constexpr bool any_nan(Values... values) noexcept {
    return (... || (values != values));
}

}  // namespace tavrel::standard
