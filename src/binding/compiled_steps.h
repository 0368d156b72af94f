// The compiled step that feeds a core one observation, shared by next() and
// the array path.
//
// Where two NaN operands meet in a commutative operation, the result's payload
// and sign depend on the order the compiler happens to give the operands, and
// two compilations of the same expression may choose differently. So within a
// module both paths call the one compiled step of its table: next() once, the
// array path once per element. Each module compiles the table of its own class
// list once, in its compiled_steps.cpp (from compiled_step_table.h), out of
// the callers' sight, so no caller inlines a copy of its own. The package
// module's table covers _tavrel's classes too, whose objects it feeds: both
// modules compile those steps from the same template with the same options.
#pragma once

#include <type_traits>

#include "core/description.h"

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

// The steps of the classes of `List`, defined in compiled_step_table.h and
// instantiated by the one module that runs them (`template struct
// CompiledSteps<...>;` in its compiled_steps.cpp); its other files declare
// that instantiation (`extern template`) and call through the table.
template <class List>
struct CompiledSteps {
    static const StepTable<List> table;
};

// core.next(input), through the compiled step of the module whose steps are
// those of `List`.
template <class List, class Core>
Result<Core> step(Core& core, Parameter<Core> input) noexcept {
    return static_cast<const StepEntry<Core>&>(CompiledSteps<List>::table).step(core, input);
}

}  // namespace tavrel
