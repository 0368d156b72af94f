// What a core's next() takes (as it takes it, and as a plain value) and gives.
#pragma once

#include <type_traits>

namespace tavrel {

template <class C, class R, class A>
A parameter_of(R (C::*)(A) noexcept);

template <class Core>
using Parameter = decltype(parameter_of(&Core::next));
template <class Core>
using Input = std::remove_cvref_t<Parameter<Core>>;
template <class Core>
using Result = std::invoke_result_t<decltype(&Core::next), Core&, Parameter<Core>>;

}  // namespace tavrel
