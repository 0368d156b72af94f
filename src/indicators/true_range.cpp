// The Python class TrueRange.
#include "true_range.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::TrueRange;

// Describes the TrueRange core to the Python binding. It has no window, hence no period method,
// and no parameters, so the empty array spells out its element type, which could not be deduced.
template <>
struct ClassDef<TrueRange> {
    static constexpr const char* type_name = "builtins.TrueRange";
    static constexpr const char* doc = "TrueRange()\n--\n\n";
    static constexpr auto parameters = std::array<const char*, 0>{};
    static constexpr auto create = &TrueRange::create;
    static inline PyMethodDef methods[] = {
        next_method<TrueRange>(),
        reset_method<TrueRange>(),
        {},
    };
};

template PyTypeObject* class_object<TrueRange>() noexcept;

}  // namespace tavrel::binding
