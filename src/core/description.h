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
//   defaults    optional std::tuple of the values the last parameters take
//               when not given, in order: `static constexpr std::tuple
//               defaults{0.02, 0.2};` (absent: every parameter is required)
//   queries     optional std::tuple of Query: read-only methods without
//               arguments, beside the core's own next, reset and period
//   immutable   optional, true for values that never change once built
//   fields      optional std::array of the names of the bar fields that next()
//               takes as separate floats, in the order of the members of the
//               struct of doubles it takes (high, low, close, volume order)
//   outputs     optional std::array naming the results of a next() that gives
//               several, in order (the columns of a data frame from feed)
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

// The bar fields a core reads, for a description to derive from beside
// Named: Description<Core> : Named<...>, Takes<"high", "low"> {}.
template <Text... Fields>
struct Takes {
    static constexpr std::array<const char*, sizeof...(Fields)> fields{Fields.value...};
};

// The names of several results: Gives<"upper", "middle", "lower">.
template <Text... Outputs>
struct Gives {
    static constexpr std::array<const char*, sizeof...(Outputs)> outputs{Outputs.value...};
};

// A read-only method of the class, calling `Method` on the core.
template <auto Method>
struct Query {
    const char* name;
};

// The classes of one module, in registration order.
template <class... Cores>
struct ClassList {};

// Two class lists as one, in order.
template <class First, class Second>
struct JoinedLists;
template <class... First, class... Second>
struct JoinedLists<ClassList<First...>, ClassList<Second...>> {
    using type = ClassList<First..., Second...>;
};
template <class First, class Second>
using Joined = typename JoinedLists<First, Second>::type;

}  // namespace tavrel
