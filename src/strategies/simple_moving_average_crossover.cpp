// The Python class SimpleMovingAverageCrossover.
#include "simple_moving_average_crossover.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using strategies::SimpleMovingAverageCrossover;

// Describes the simple moving average crossover to the binding templates and instantiates its type
// object accessor here.
template <>
struct ClassDef<SimpleMovingAverageCrossover> {
    static constexpr const char* type_name = "builtins.SimpleMovingAverageCrossover";
    static constexpr const char* doc =
        "SimpleMovingAverageCrossover(short_period, long_period)\n--\n\n";
    static constexpr std::array parameters{"short_period", "long_period"};
    static constexpr auto create = &SimpleMovingAverageCrossover::create;
    // CPython scans until a null name, so new methods go before the empty entry.
    static inline PyMethodDef methods[] = {
        next_method<SimpleMovingAverageCrossover>(),
        reset_method<SimpleMovingAverageCrossover>(),
        {},
    };
};

// The specialization above must be declared before this instantiation uses it.
template PyTypeObject* class_object<SimpleMovingAverageCrossover>() noexcept;

}  // namespace tavrel::binding
