// The compiled step that feeds a core one observation, shared by next() and
// the array path.
//
// Where two NaN operands meet in a commutative operation, the result's payload
// and sign depend on the order the compiler happens to give the operands, and
// two compilations of the same expression may choose differently. So both
// paths call the one compiled step of compiled_steps.cpp, an object built once and
// linked into both modules: next() once, the array path once per element. Its
// table of steps is defined there, out of the callers' sight, so no caller
// inlines a copy of its own.
#pragma once

#include <type_traits>

#include "modules/_core/class_list.h"
#include "modules/_tavrel/class_list.h"

namespace tavrel {

template <class C, class R, class A>
A parameter_of(R (C::*)(A) noexcept);

// What a core's next() takes (as it takes it, and as a plain value) and gives.
template <class Core>
using Parameter = decltype(parameter_of(&Core::next));
template <class Core>
using Input = std::remove_cvref_t<Parameter<Core>>;
template <class Core>
using Result = std::invoke_result_t<decltype(&Core::next), Core&, Parameter<Core>>;

template <class Core>
using Step = Result<Core> (*)(Core& core, Parameter<Core> input) noexcept;

// A class's entry in the table of steps: none for a class without next().
template <class Core>
struct StepEntry {};
template <class Core>
    requires requires { &Core::next; }
struct StepEntry<Core> {
    Step<Core> step;
};

template <class List>
struct StepTable;
template <class... Cores>
struct StepTable<ClassList<Cores...>> : StepEntry<Cores>... {};

// Every class that runs a core: _tavrel's and the tavrel package's own.
using SteppedClasses = Joined<ModuleClasses, NativeClasses>;

extern const StepTable<SteppedClasses> compiled_steps;

// core.next(input), through the shared compiled step.
template <class Core>
Result<Core> step(Core& core, Parameter<Core> input) noexcept {
    return static_cast<const StepEntry<Core>&>(compiled_steps).step(core, input);
}

}  // namespace tavrel
