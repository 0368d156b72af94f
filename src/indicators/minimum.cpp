// The Python class Minimum.
#include "minimum.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::Minimum;

// Gives the rolling minimum its Python class, built from a period, with find_index offered beside
// the usual three methods under a name of its own.
template <>
struct ClassDef<Minimum> {
    static constexpr const char* type_name = "builtins.Minimum";
    static constexpr const char* doc = "Minimum(period)\n--\n\n";
    static constexpr auto parameters = std::array{"period"};
    static constexpr auto create = &Minimum::create;
    // The table has static storage because CPython keeps pointers to its entries for as long as
    // the type and its method objects are in use.
    static inline PyMethodDef methods[] = {
        period_method<Minimum>(),
        next_method<Minimum>(),
        reset_method<Minimum>(),
        method<Minimum, &Minimum::find_index, Borrow::shared>("find_min_index",
                                                              "find_min_index($self)\n--\n\n"),
        {},
    };
};

template PyTypeObject* class_object<Minimum>() noexcept;

}  // namespace tavrel::binding
