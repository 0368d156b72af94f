// The Python class ExponentialMovingAverage.
#include "exponential_moving_average.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::ExponentialMovingAverage;

// Connects ExponentialMovingAverage to the binding templates, with the core's factory as
// constructor and its period, next and reset as methods, and instantiates the class object
// function.
template <>
struct ClassDef<ExponentialMovingAverage> {
    static constexpr const char* type_name = "builtins.ExponentialMovingAverage";
    // CPython reads the text before the `--` line as the call signature, so the name in it should
    // stay the same as the one in `parameters`.
    static constexpr const char* doc = "ExponentialMovingAverage(period)\n--\n\n";
    static constexpr std::array parameters{"period"};
    static constexpr auto create = &ExponentialMovingAverage::create;
    static inline PyMethodDef methods[] = {
        period_method<ExponentialMovingAverage>(),
        next_method<ExponentialMovingAverage>(),
        reset_method<ExponentialMovingAverage>(),
        {},
    };
};

template PyTypeObject* class_object<ExponentialMovingAverage>() noexcept;

}  // namespace tavrel::binding
