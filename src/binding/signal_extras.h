// What Signal shows Python beyond the generic class: a text form, an integer
// value, equality with signals and integers, and its three members.
#pragma once

#include "binding/binding.h"

namespace tavrel::binding {

template <>
struct PythonExtras<Signal> {
    static PyType_Slot slots[3];
    // Creates the class attributes BUY, SELL and HOLD, once, with the class.
    static bool finish(PyTypeObject* type) noexcept;
};

}  // namespace tavrel::binding
