// The definition of a module's table of compiled steps (compiled_steps.h):
// included only by each module's compiled_steps.cpp, which instantiates it
// for the module's class list.
#pragma once

#include "binding/compiled_steps.h"

namespace tavrel {
namespace compiled {

// Never inlined nor cloned, so that every observation, through next() or
// an array, runs these same instructions.
template <class Core>
#if defined(__clang__)
[[gnu::noinline]]
#elif defined(__GNUC__)
[[gnu::noipa]]
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
Result<Core> observe(Core& core, Parameter<Core> input) noexcept {
    return core.next(input);
}

template <class Core>
constexpr StepEntry<Core> entry() noexcept {
    if constexpr (requires { &Core::next; }) {
        return {&observe<Core>};
    } else {
        return {};
    }
}

template <class... Cores>
constexpr StepTable<ClassList<Cores...>> table(ClassList<Cores...>) noexcept {
    return {entry<Cores>()...};
}

}  // namespace compiled

template <class List>
const StepTable<List> CompiledSteps<List>::table = compiled::table(List{});

}  // namespace tavrel
