// The Python class RelativeStrengthIndex.
#include "relative_strength_index.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::RelativeStrengthIndex;

// Ties RelativeStrengthIndex to the binding templates, with a constructor of one period and three
// methods that each work on a single core.
template <>
struct ClassDef<RelativeStrengthIndex> {
    static constexpr const char* type_name = "builtins.RelativeStrengthIndex";
    static constexpr const char* doc = "RelativeStrengthIndex(period)\n--\n\n";
    static constexpr auto parameters = std::array{"period"};
    static constexpr auto create = &RelativeStrengthIndex::create;
    // The core's batch form, next_span, has no entry in this table, which offers the one-input
    // next.
    static inline PyMethodDef methods[] = {
        period_method<RelativeStrengthIndex>(),
        next_method<RelativeStrengthIndex>(),
        reset_method<RelativeStrengthIndex>(),
        {},
    };
};

template PyTypeObject* class_object<RelativeStrengthIndex>() noexcept;

}  // namespace tavrel::binding
