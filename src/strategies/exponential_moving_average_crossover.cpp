// The Python class ExponentialMovingAverageCrossover.
#include "exponential_moving_average_crossover.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using strategies::ExponentialMovingAverageCrossover;

// Supplies the binding templates with the Python name, signature, factory and method table of the
// exponential crossover, then instantiates its type object accessor.
template <>
struct ClassDef<ExponentialMovingAverageCrossover> {
    static constexpr const char* type_name = "builtins.ExponentialMovingAverageCrossover";
    // CPython takes the text before the `--` line as `__text_signature__`, provided it starts with
    // the class name that ends `type_name`.
    static constexpr const char* doc =
        "ExponentialMovingAverageCrossover(short_period, long_period)\n--\n\n";
    static constexpr std::array parameters{"short_period", "long_period"};
    static constexpr auto create = &ExponentialMovingAverageCrossover::create;
    static inline PyMethodDef methods[] = {
        next_method<ExponentialMovingAverageCrossover>(),
        reset_method<ExponentialMovingAverageCrossover>(),
        {},
    };
};

template PyTypeObject* class_object<ExponentialMovingAverageCrossover>() noexcept;

}  // namespace tavrel::binding
