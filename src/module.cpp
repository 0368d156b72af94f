// The module's entry point and the registration of its classes.
#include <array>
#include <atomic>
#include <cstdint>

#include "binding/binding.h"
#include "binding/signal.h"
#include "classes.h"

namespace tavrel {
namespace {

using ClassBuilder = PyTypeObject* (*)() noexcept;

// Expands the class list into one function pointer per class, in the list's order. The argument
// carries no data; it is there so that Cores can be deduced.
template <class... Cores>
constexpr std::array<ClassBuilder, sizeof...(Cores)> builders(ClassList<Cores...>) noexcept {
    return {binding::class_object<Cores>...};
}

// The builders of the module's classes, in registration order.
constexpr auto registration_order = builders(ModuleClasses{});

// The method and slot tables are null: the module starts without classes, and initialise() adds
// them.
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

// Builds one class, then lists its name in the module's __all__ and sets it as an attribute. On
// false the caller must discard the module, as the name may already be listed.
bool register_class(PyObject* module, ClassBuilder build) noexcept {
    PyObject* type = reinterpret_cast<PyObject*>(build());
    if (type == nullptr) return false;

    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        // A missing __all__ is expected for the first class and is created below; another error is
        // passed on.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr) return false;
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return false;
        }
    }
    bool registered = false;
    if (!PyList_Check(all)) {
        PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
    } else if (PyObject* name = PyObject_GetAttrString(type, "__name__")) {
        if (PyList_Append(all, name) < 0) {
            PyErr_Clear();
            binding::raise_internal_fault("could not append __name__ to __all__");
        } else {
            registered = PyObject_SetAttr(module, name, type) == 0;
        }
        Py_DECREF(name);
    }
    // Drops this function's own reference; the module's attribute keeps the list alive.
    Py_DECREF(all);
    return registered;
}

PyObject* initialise() noexcept {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter < 0) return nullptr;
    std::int64_t bound = -1;
    // A failed exchange writes the stored id into bound, so a repeated import passes. If
    // interpreter 0 came first, a later import from 0 goes on and one from 1 is refused.
    if (!bound_interpreter.compare_exchange_strong(bound, interpreter) && bound != interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "the _tavrel module does not support sub-interpreters: it is already "
                        "in use by another interpreter");
        return nullptr;
    }
    // Later imports share the first module, each with a new reference.
    if (PyObject* module = module_object.load()) return Py_NewRef(module);

    PyObject* module = PyModule_Create2(&definition, 1013);
    if (module == nullptr) return nullptr;
    // One failed class abandons the whole module, and module_object stays unset, so a later import
    // can start again.
    for (ClassBuilder build : registration_order) {
        if (!register_class(module, build)) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    PyObject* unset = nullptr;
    // Two threads may both get this far. The first to store its module wins; the other finds the
    // winner in unset, drops its own module and returns the winner's.
    if (!module_object.compare_exchange_strong(unset, module)) {
        Py_DECREF(module);
        return Py_NewRef(unset);
    }
    // The reference from creation now belongs to module_object, so the caller needs one of its
    // own.
    return Py_NewRef(module);
}

}  // namespace
}  // namespace tavrel

// Python looks this function up by name, PyInit_ followed by the module's name, so it must change
// together with "_tavrel" in the definition.
PyMODINIT_FUNC PyInit__tavrel() {
    return tavrel::binding::guarded([] { return tavrel::initialise(); });
}
