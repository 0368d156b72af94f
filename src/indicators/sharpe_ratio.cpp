// The Python class SharpeRatio.
#include "sharpe_ratio.h"

#include "../binding/binding.h"

namespace tavrel::binding {

using indicators::SharpeRatio;

// Describes the SharpeRatio core to the Python binding: its type name, signature text, constructor
// and methods. The names in the parameters array stand in the order create() takes them. The
// closing line instantiates class_object for this core.
template <>
struct ClassDef<SharpeRatio> {
    static constexpr const char* type_name = "builtins.SharpeRatio";
    static constexpr const char* doc = "SharpeRatio(period, rf)\n--\n\n";
    static constexpr auto parameters = std::array{"period", "rf"};
    static constexpr auto create = &SharpeRatio::create;
    static inline PyMethodDef methods[] = {
        period_method<SharpeRatio>(),
        next_method<SharpeRatio>(),
        reset_method<SharpeRatio>(),
        {},
    };
};

template PyTypeObject* class_object<SharpeRatio>() noexcept;

}  // namespace tavrel::binding
