// The Python class Bar: five converted fields read back through accessors.
#include "bar.h"

#include "binding/binding.h"

namespace tavrel::binding {

// Describes Bar to the binding layer: a constructor that takes five named arguments and hands them
// to Bar::create, and a table of argument-free accessors that read the stored object back. Each
// accessor runs under a shared borrow.
template <>
struct ClassDef<Bar> {
    static constexpr const char* type_name = "builtins.Bar";
    static constexpr const char* doc = "Bar(open, high, low, close, volume)\n--\n\n";
    static constexpr std::array parameters{"open", "high", "low", "close", "volume"};
    static constexpr auto create = &Bar::create;
    // The empty entry at the end is the sentinel that stops CPython's walk over the table.
    static inline PyMethodDef methods[] = {
        method<Bar, &Bar::open, Borrow::shared>("open", "open($self)\n--\n\n"),
        method<Bar, &Bar::high, Borrow::shared>("high", "high($self)\n--\n\n"),
        method<Bar, &Bar::low, Borrow::shared>("low", "low($self)\n--\n\n"),
        method<Bar, &Bar::close, Borrow::shared>("close", "close($self)\n--\n\n"),
        method<Bar, &Bar::volume, Borrow::shared>("volume", "volume($self)\n--\n\n"),
        {},
    };
};

template PyTypeObject* class_object<Bar>() noexcept;

}  // namespace tavrel::binding
