// The Python class Maximum.
#include "maximum.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::Maximum;

// Gives the rolling maximum its Python class, built from a period, with the usual three methods
// and one more that calls find_index on the core.
template <>
struct ClassDef<Maximum> {
    static constexpr const char* type_name = "builtins.Maximum";
    static constexpr const char* doc = "Maximum(period)\n--\n\n";
    static constexpr auto parameters = std::array{"period"};
    static constexpr auto create = &Maximum::create;
    // The core's find_index is shared with Minimum through one template, so the name that tells
    // the two apart is set here, in both the entry and its signature.
    static inline PyMethodDef methods[] = {
        period_method<Maximum>(),
        next_method<Maximum>(),
        reset_method<Maximum>(),
        method<Maximum, &Maximum::find_index, Borrow::shared>("find_max_index",
                                                              "find_max_index($self)\n--\n\n"),
        {},
    };
};

template PyTypeObject* class_object<Maximum>() noexcept;

}  // namespace tavrel::binding
