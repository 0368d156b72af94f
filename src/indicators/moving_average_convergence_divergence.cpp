// The Python class MovingAverageConvergenceDivergence.
#include "moving_average_convergence_divergence.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::MovingAverageConvergenceDivergence;

// Makes the three-average core a Python class whose constructor takes three periods, and
// instantiates its class object function.
template <>
struct ClassDef<MovingAverageConvergenceDivergence> {
    static constexpr const char* type_name = "builtins.MovingAverageConvergenceDivergence";
    static constexpr const char* doc =
        "MovingAverageConvergenceDivergence(long_period, short_period, signal_period)\n--\n\n";
    // The order is that of create's parameters, long first. All three are of one type, so a
    // swapped pair would still compile.
    static constexpr auto parameters = std::array{"long_period", "short_period", "signal_period"};
    static constexpr auto create = &MovingAverageConvergenceDivergence::create;
    // There is no period entry, since the core has three periods and no period() method.
    static inline PyMethodDef methods[] = {
        next_method<MovingAverageConvergenceDivergence>(),
        reset_method<MovingAverageConvergenceDivergence>(),
        {},
    };
};

template PyTypeObject* class_object<MovingAverageConvergenceDivergence>() noexcept;

}  // namespace tavrel::binding
