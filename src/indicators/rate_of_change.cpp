// The Python class RateOfChange.
#include "rate_of_change.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::RateOfChange;

// Ties RateOfChange to the binding templates, with a constructor of one period and three methods,
// and instantiates its class object function.
template <>
struct ClassDef<RateOfChange> {
    static constexpr const char* type_name = "builtins.RateOfChange";
    static constexpr const char* doc = "RateOfChange(period)\n--\n\n";
    static constexpr auto parameters = std::array{"period"};
    static constexpr auto create = &RateOfChange::create;
    static inline PyMethodDef methods[] = {
        period_method<RateOfChange>(),
        next_method<RateOfChange>(),
        reset_method<RateOfChange>(),
        {},
    };
};

// This has to stay below the ClassDef specialisation, which must be declared before anything makes
// the compiler instantiate it.
template PyTypeObject* class_object<RateOfChange>() noexcept;

}  // namespace tavrel::binding
