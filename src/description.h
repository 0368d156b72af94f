// How a core presents itself as a class, said without any Python: each core's
// header specialises Description for it, and the binding layer builds the
// class from that.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>

namespace tavrel {

// Members of a Description<Core>, most often derived from Named<...> below:
//   name        the class name
//   parameters  std::array of the constructor's parameter names, bound to the
//               parameters of Core::create in order (absent: no constructor)
//   queries     optional std::tuple of Query: read-only methods without
//               arguments, beside the core's own next, reset and period
//   immutable   optional, true for values that never change once built
template <class Core>
struct Description;

// A text known at compile time, usable as a template argument.
template <std::size_t N>
struct Text {
    constexpr Text(const char (&text)[N]) noexcept { std::copy_n(text, N, value); }
    char value[N];
};

// The name and the constructor's parameter names, for a description to
// derive from: Description<Core> : Named<"Class", "period"> {}.
template <Text Name, Text... Parameters>
struct Named {
    static constexpr const char* name = Name.value;
    static constexpr std::array<const char*, sizeof...(Parameters)> parameters{Parameters.value...};
};

// A read-only method of the class, calling `Method` on the core.
template <auto Method>
struct Query {
    const char* name;
};

// The classes of one module, in registration order.
template <class... Cores>
struct ClassList {};

}  // namespace tavrel
