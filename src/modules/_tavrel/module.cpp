// The module's entry point and the registration of its classes.
#include <array>
#include <atomic>
#include <cstdint>

#include "binding/binding.h"
#include "binding/signal_extras.h"
#include "modules/_tavrel/class_list.h"

namespace tavrel {
namespace {

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "_tavrel",
    "Natively implemented streaming technical-analysis indicators and trading strategies.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The interpreter that first imported the module; the module keeps Python
// objects across imports, so no other interpreter may use it.
std::atomic<std::int64_t> bound_interpreter{-1};
// Owned for the life of the process once the first import succeeds.
std::atomic<PyObject*> module_object{nullptr};

PyObject* initialise() noexcept {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter < 0) return nullptr;
    std::int64_t bound = -1;
    if (!bound_interpreter.compare_exchange_strong(bound, interpreter) && bound != interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "the _tavrel module does not support sub-interpreters: it is already "
                        "in use by another interpreter");
        return nullptr;
    }
    if (PyObject* module = module_object.load()) return Py_NewRef(module);

    PyObject* module = PyModule_Create2(&definition, 1013);
    if (module == nullptr) return nullptr;
    // The type name's "builtins." makes __module__ "builtins".
    if (!binding::add_classes<binding::Surface::fixed>(module, "builtins", TavrelClasses{})) {
        Py_DECREF(module);
        return nullptr;
    }
    PyObject* unset = nullptr;
    if (!module_object.compare_exchange_strong(unset, module)) {
        Py_DECREF(module);
        return Py_NewRef(unset);
    }
    return Py_NewRef(module);
}

}  // namespace
}  // namespace tavrel

PyMODINIT_FUNC PyInit__tavrel() {
    return tavrel::binding::guarded([] { return tavrel::initialise(); });
}
