// How a core presents itself as a class, said without any Python: each core's
// header specialises Description for it, and the binding layer builds the
// class from that.
#pragma once

#include <array>
#include <tuple>

namespace tavrel {

// Members of a Description<Core>:
//   name        the class name
//   parameters  std::array of the constructor's parameter names, bound to the
//               parameters of Core::create in order (absent: no constructor)
//   queries     optional std::tuple of Query: read-only methods without
//               arguments, beside the core's own next, reset and period
//   immutable   optional, true for values that never change once built
template <class Core>
struct Description;

// A read-only method of the class, calling `Method` on the core.
template <auto Method>
struct Query {
    const char* name;
};

// The classes of one module, in registration order.
template <class... Cores>
struct ClassList {};

}  // namespace tavrel
