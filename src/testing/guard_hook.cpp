// A test-only module that throws C++ exceptions inside the entry-point guard,
// which no input of the real module can reach. Built only with
// TAVREL_TEST_HOOKS, never into a release wheel.
#include <stdexcept>

#include "binding/binding.h"

namespace {

// throw_inside_guard(what): a std::runtime_error carrying `what`, or, for
// None, an exception that is not a std::exception at all.
PyObject* throw_inside_guard(PyObject*, PyObject* what) noexcept {
    return tavrel::binding::guarded([&]() -> PyObject* {
        if (what == Py_None) throw 42;
        const char* text = PyUnicode_AsUTF8(what);
        if (text == nullptr) return nullptr;
        throw std::runtime_error(text);
    });
}

PyMethodDef functions[] = {
    {"throw_inside_guard", throw_inside_guard, METH_O, nullptr},
    {},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "_tavrel_guard_hook",
    nullptr,
    0,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__tavrel_guard_hook() {
    return PyModule_Create(&definition);
}
