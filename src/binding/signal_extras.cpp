// The Python class Signal: three members with a text form, an integer value
// and equality against signals and integers; no constructor, no hash.
#include "binding/signal_extras.h"

namespace tavrel::binding {

namespace {

constexpr const char* member_names[] = {"Signal.BUY", "Signal.SELL", "Signal.HOLD"};

PyObject* represent(PyObject* self) noexcept {
    return with_receiver<Signal, Borrow::shared>(self, [](Signal signal) {
        return PyUnicode_FromString(member_names[static_cast<int>(signal)]);
    });
}

PyObject* to_int(PyObject* self) noexcept {
    return with_receiver<Signal, Borrow::shared>(
        self, [](Signal signal) { return PyLong_FromLong(static_cast<long>(signal)); });
}

PyObject* equality(bool equal, int op) noexcept {
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

// Equality with another signal or with anything that converts to an integer
// the way an int argument does (int, int subclass, __index__); everything
// else, and every ordering, is left to the interpreter's fallbacks.
PyObject* compare(PyObject* self, PyObject* other, int op) noexcept {
    if (!PyObject_TypeCheck(self, class_type<Signal>)) Py_RETURN_NOTIMPLEMENTED;
    return with_receiver<Signal, Borrow::shared>(self, [&](Signal signal) -> PyObject* {
        if (op < Py_LT || op > Py_GE) Py_RETURN_NOTIMPLEMENTED;
        const bool equality_test = op == Py_EQ || op == Py_NE;
        if (PyObject_TypeCheck(other, class_type<Signal>)) {
            if (!equality_test) Py_RETURN_NOTIMPLEMENTED;
            SharedArgument<Signal> that;
            if (!that.convert(other, nullptr)) return nullptr;
            return equality(that.core() == signal, op);
        }
        PyObject* integer = PyLong_Check(other) ? Py_NewRef(other) : PyNumber_Index(other);
        const Py_ssize_t value = integer != nullptr ? PyLong_AsSsize_t(integer) : -1;
        Py_XDECREF(integer);
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
        if (!equality_test) Py_RETURN_NOTIMPLEMENTED;
        return equality(value == static_cast<Py_ssize_t>(signal), op);
    });
}

}  // namespace

PyType_Slot PythonExtras<Signal>::slots[3] = {
    {Py_tp_repr, reinterpret_cast<void*>(&represent)},
    {Py_nb_int, reinterpret_cast<void*>(&to_int)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&compare)},
};

bool PythonExtras<Signal>::finish(PyTypeObject* type) noexcept {
    constexpr std::pair<const char*, Signal> members[] = {
        {"BUY", Signal::buy}, {"SELL", Signal::sell}, {"HOLD", Signal::hold}};
    for (auto [name, signal] : members) {
        PyObject* member = create_instance(type, Signal{signal});
        if (member == nullptr) return false;
        const int set = PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, member);
        Py_DECREF(member);
        if (set < 0) return false;
    }
    return true;
}

// A strategy's result: a fresh object every call. Signals hold no references
// and are not tracked by the cycle collector, so the object needs no zeroing
// and skips the generic allocation slot.
PyObject* to_python(Signal signal) noexcept {
    void* memory = PyObject_Malloc(sizeof(Instance<Signal>));
    if (memory == nullptr) return PyErr_NoMemory();
    return emplace_core(PyObject_Init(static_cast<PyObject*>(memory), class_type<Signal>),
                        Signal{signal});
}

}  // namespace tavrel::binding
