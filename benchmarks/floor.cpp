// The floor of the benchmarks: a heap type whose methods do the least that a
// method of _tavrel can do through the same calling conventions, so that the
// cost of every _tavrel call can be read as a ratio to it.
//
//   Floor(period)       binds one size argument, allocates the object
//   next(input)         fast call with keyword names; reads one float (exact
//                       float read directly) and returns a new float
//   next3(input)        the same, returning a tuple of three new floats
//   reset()             no-argument method returning None
//   period()            no-argument method returning an int
//   value()             no-argument method returning a new float
//
// BorrowedFloor(period) is the same type whose `next` also takes and releases
// an exclusive borrow flag the way _tavrel does (one atomic compare-and-swap,
// one release store), to show what that flag costs on its own.
//
// Built by benchmarks/run.py with the compiler flags of the extension.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

struct Floor {
    PyObject_HEAD
    double last;
    std::size_t period;
    std::atomic<std::int32_t> borrow;
};

Floor* as_floor(PyObject* self) noexcept {
    return reinterpret_cast<Floor*>(self);
}

// The one argument `input` given by keyword, or a binding error: the slow
// path, kept out of line like the extension's own binding code.
[[gnu::noinline, gnu::cold]] PyObject* keyword_input(const char* function, PyObject* const* args,
                                                     Py_ssize_t nargs, PyObject* kwnames) noexcept {
    if (PyVectorcall_NARGS(nargs) == 0 && kwnames != nullptr && PyTuple_GET_SIZE(kwnames) == 1 &&
        PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "input") == 0) {
        return args[0];
    }
    PyErr_Format(PyExc_TypeError, "Floor.%s() takes exactly one argument, 'input'", function);
    return nullptr;
}

// The one argument `input`, by position (inline) or by keyword.
inline PyObject* single_input(const char* function, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) noexcept {
    if (nargs == 1 && kwnames == nullptr) [[likely]]
        return args[0];
    return keyword_input(function, args, nargs, kwnames);
}

[[gnu::noinline]] bool to_double_slow(PyObject* object, double& out) noexcept {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) return false;
    out = value;
    return true;
}

inline bool to_double(PyObject* object, double& out) noexcept {
    if (PyFloat_CheckExact(object)) [[likely]] {
        out = PyFloat_AS_DOUBLE(object);
        return true;
    }
    return to_double_slow(object, out);
}

PyObject* floor_next(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    PyObject* input = single_input("next", args, nargs, kwnames);
    double x;
    if (input == nullptr || !to_double(input, x)) return nullptr;
    as_floor(self)->last = x;
    return PyFloat_FromDouble(x);
}

PyObject* floor_next_borrowed(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) noexcept {
    PyObject* input = single_input("next", args, nargs, kwnames);
    if (input == nullptr) return nullptr;
    std::atomic<std::int32_t>& borrow = as_floor(self)->borrow;
    std::int32_t free = 0;
    if (!borrow.compare_exchange_strong(free, -1, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return nullptr;
    }
    double x;
    PyObject* result = nullptr;
    if (to_double(input, x)) {
        as_floor(self)->last = x;
        result = PyFloat_FromDouble(x);
    }
    borrow.store(0, std::memory_order_release);
    return result;
}

PyObject* floor_next3(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
    PyObject* input = single_input("next3", args, nargs, kwnames);
    double x;
    if (input == nullptr || !to_double(input, x)) return nullptr;
    as_floor(self)->last = x;
    PyObject* tuple = PyTuple_New(3);
    if (tuple == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyObject* item = PyFloat_FromDouble(x);
        if (item == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, i, item);
    }
    return tuple;
}

PyObject* floor_reset(PyObject* self, PyObject*) noexcept {
    as_floor(self)->last = 0.0;
    Py_RETURN_NONE;
}

PyObject* floor_period(PyObject* self, PyObject*) noexcept {
    return PyLong_FromSize_t(as_floor(self)->period);
}

PyObject* floor_value(PyObject* self, PyObject*) noexcept {
    return PyFloat_FromDouble(as_floor(self)->last);
}

PyObject* floor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    PyObject* argument = nullptr;
    if (PyTuple_GET_SIZE(args) == 1 && (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0)) {
        argument = PyTuple_GET_ITEM(args, 0);
    } else if (PyTuple_GET_SIZE(args) == 0 && kwargs != nullptr && PyDict_GET_SIZE(kwargs) == 1) {
        argument = PyDict_GetItemString(kwargs, "period");
    }
    if (argument == nullptr) {
        PyErr_SetString(PyExc_TypeError, "Floor.__new__() takes exactly one argument, 'period'");
        return nullptr;
    }
    const std::size_t period = PyLong_AsSize_t(argument);
    if (period == static_cast<std::size_t>(-1) && PyErr_Occurred()) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    as_floor(self)->last = 0.0;
    as_floor(self)->period = period;
    new (&as_floor(self)->borrow) std::atomic<std::int32_t>(0);
    return self;
}

void floor_dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

template <class Function>
PyCFunction as_cfunction(Function function) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef floor_methods[] = {
    {"next", as_cfunction(&floor_next), METH_FASTCALL | METH_KEYWORDS,
     "next($self, input)\n--\n\n"},
    {"next3", as_cfunction(&floor_next3), METH_FASTCALL | METH_KEYWORDS,
     "next3($self, input)\n--\n\n"},
    {"reset", as_cfunction(&floor_reset), METH_NOARGS, "reset($self)\n--\n\n"},
    {"period", as_cfunction(&floor_period), METH_NOARGS, "period($self)\n--\n\n"},
    {"value", as_cfunction(&floor_value), METH_NOARGS, "value($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef borrowed_floor_methods[] = {
    {"next", as_cfunction(&floor_next_borrowed), METH_FASTCALL | METH_KEYWORDS,
     "next($self, input)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot floor_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&floor_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&floor_dealloc)},
    {Py_tp_methods, floor_methods},
    {Py_tp_doc, const_cast<char*>("Floor(period)\n--\n\n")},
    {0, nullptr},
};

PyType_Slot borrowed_floor_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&floor_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&floor_dealloc)},
    {Py_tp_methods, borrowed_floor_methods},
    {Py_tp_doc, const_cast<char*>("BorrowedFloor(period)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec floor_spec = {"_tavrel_floor.Floor", sizeof(Floor), 0, Py_TPFLAGS_DEFAULT, floor_slots};
PyType_Spec borrowed_floor_spec = {"_tavrel_floor.BorrowedFloor", sizeof(Floor), 0,
                                   Py_TPFLAGS_DEFAULT, borrowed_floor_slots};

PyModuleDef floor_module = {
    PyModuleDef_HEAD_INIT,
    "_tavrel_floor",
    "The cost floor of the _tavrel benchmarks.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__tavrel_floor() {
    PyObject* module = PyModule_Create(&floor_module);
    if (module == nullptr) return nullptr;
    const struct {
        const char* name;
        PyType_Spec* spec;
    } types[] = {{"Floor", &floor_spec}, {"BorrowedFloor", &borrowed_floor_spec}};
    for (const auto& entry : types) {
        PyObject* type = PyType_FromSpec(entry.spec);
        if (type == nullptr || PyModule_AddObject(module, entry.name, type) < 0) {
            Py_XDECREF(type);
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}
