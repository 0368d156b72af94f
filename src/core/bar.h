// One open/high/low/close/volume record, immutable once built.
#pragma once

#include <cstddef>
#include <tuple>

#include "core/description.h"

namespace tavrel {

// Its definition is its description's, below.
class Bar {
public:
    // Callers build a bar here because the constructor is private. No price is checked or
    // reordered: a high of 1.0 with a low of 2.0 is stored just so.
    static Bar create(double open, double high, double low, double close,
                      std::size_t volume) noexcept {
        return Bar(open, high, low, close, volume);
    }

    double open() const noexcept { return open_; }
    double high() const noexcept { return high_; }
    double low() const noexcept { return low_; }
    double close() const noexcept { return close_; }
    std::size_t volume() const noexcept { return volume_; }

    // A value is saved by its parameters alone (saved_state.h).
    auto parameters() const noexcept { return std::tuple{open_, high_, low_, close_, volume_}; }

private:
    // Four doubles stand side by side, so swapped prices would still compile; create() passes them
    // on in this same order.
    Bar(double open, double high, double low, double close, std::size_t volume) noexcept
        : open_(open), high_(high), low_(low), close_(close), volume_(volume) {}

    // Not const, so a whole bar can be assigned over another, though no member function changes a
    // single field. A field added here must join parameters() too, or saving by parameters would
    // lose it.
    double open_;
    double high_;
    double low_;
    double close_;
    std::size_t volume_;
};

}  // namespace tavrel

namespace tavrel {

// Comes after the class because the queries take addresses of its members. The names follow the
// order of create()'s arguments and of the parameters() tuple.
template <>
struct Description<Bar> : Named<"Bar", "open", "high", "low", "close", "volume"> {
    static constexpr const char* summary = "One immutable open/high/low/close/volume record.";
    static constexpr const char* definition =
        R"text(A plain value: nothing relates the prices to each other, and NaN and
infinities are kept as given.)text";
    static constexpr std::tuple queries{Query<&Bar::open>{"open"}, Query<&Bar::high>{"high"},
                                        Query<&Bar::low>{"low"}, Query<&Bar::close>{"close"},
                                        Query<&Bar::volume>{"volume"}};
    static constexpr bool immutable = true;
    static constexpr const char* saved = "none";
};

}  // namespace tavrel
