// The Python class StandardDeviation.
#include "standard_deviation.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::StandardDeviation;

// Describes the StandardDeviation core to the Python binding: its type name, signature text,
// constructor and methods. The next method gives the deviation alone; the mean that update() also
// computes has no entry here. The closing line instantiates class_object.
template <>
struct ClassDef<StandardDeviation> {
    static constexpr const char* type_name = "builtins.StandardDeviation";
    static constexpr const char* doc = "StandardDeviation(period)\n--\n\n";
    static constexpr auto parameters = std::array{"period"};
    static constexpr auto create = &StandardDeviation::create;
    static inline PyMethodDef methods[] = {
        period_method<StandardDeviation>(),
        next_method<StandardDeviation>(),
        reset_method<StandardDeviation>(),
        {},
    };
};

template PyTypeObject* class_object<StandardDeviation>() noexcept;

}  // namespace tavrel::binding
