// The Python class SimpleMovingAverage.
#include "simple_moving_average.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::SimpleMovingAverage;

// Describes the SimpleMovingAverage core to the Python binding: its type name, signature text,
// constructor and methods. Its one parameter is the window length that create() takes. The closing
// line instantiates class_object, the builder that registering the class calls.
template <>
struct ClassDef<SimpleMovingAverage> {
    static constexpr const char* type_name = "builtins.SimpleMovingAverage";
    static constexpr const char* doc = "SimpleMovingAverage(period)\n--\n\n";
    static constexpr std::array parameters{"period"};
    static constexpr auto create = &SimpleMovingAverage::create;
    static inline PyMethodDef methods[] = {
        period_method<SimpleMovingAverage>(),
        next_method<SimpleMovingAverage>(),
        reset_method<SimpleMovingAverage>(),
        {},
    };
};

template PyTypeObject* class_object<SimpleMovingAverage>() noexcept;

}  // namespace tavrel::binding
