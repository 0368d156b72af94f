// The Python class AverageTrueRange.
#include "average_true_range.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::AverageTrueRange;

// Describes AverageTrueRange to the binding templates by pairing its one constructor parameter
// with the core's factory and listing three core methods, then instantiates class_object for it.
template <>
struct ClassDef<AverageTrueRange> {
    static constexpr const char* type_name = "builtins.AverageTrueRange";
    static constexpr const char* doc = "AverageTrueRange(period)\n--\n\n";
    static constexpr auto parameters = std::array{"period"};
    static constexpr auto create = &AverageTrueRange::create;
    // The empty last entry ends the table, which CPython reads until it meets a null name.
    static inline PyMethodDef methods[] = {
        period_method<AverageTrueRange>(),
        next_method<AverageTrueRange>(),
        reset_method<AverageTrueRange>(),
        {},
    };
};

template PyTypeObject* class_object<AverageTrueRange>() noexcept;

}  // namespace tavrel::binding
