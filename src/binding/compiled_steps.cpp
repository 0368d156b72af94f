// The one compiled step per core (see compiled_steps.h), built once as an object
// and linked into every module that runs cores.
#include "binding/compiled_steps.h"

namespace tavrel {
namespace {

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

}  // namespace

const StepTable<SteppedClasses> compiled_steps = table(SteppedClasses{});

}  // namespace tavrel
