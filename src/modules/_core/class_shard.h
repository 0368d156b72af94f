// The operations of class_operations.h for each class, and fill_shard, which
// the generated translation units instantiate one shard each.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/binding.h"
#include "modules/_core/array_path.h"
#include "modules/_core/class_list.h"
#include "modules/_core/class_operations.h"
#include "modules/_core/descriptions.h"
#include "modules/_core/snapshot.h"

namespace tavrel::arrays {

template <std::size_t index, class... Cores>
std::tuple_element_t<index, std::tuple<Cores...>> class_at(ClassList<Cores...>);
template <std::size_t index>
using ClassAt = decltype(class_at<index>(SteppedClasses{}));

// A tuple of the names.
template <std::size_t count>
PyObject* name_tuple(const std::array<const char*, count>& names) noexcept {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
    for (std::size_t k = 0; tuple != nullptr && k < count; ++k) {
        PyObject* name = PyUnicode_FromString(names[k]);
        if (name == nullptr)
            Py_CLEAR(tuple);
        else
            PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), name);
    }
    return tuple;
}

template <class Core>
PyObject* shape(PyObject*) noexcept {
    const char format[2] = {output_format<Core>(), '\0'};
    PyObject* inputs = name_tuple(input_names<Core>());
    PyObject* outputs = inputs != nullptr ? name_tuple(output_names<Core>()) : nullptr;
    PyObject* result = outputs != nullptr ? Py_BuildValue("OOs", inputs, outputs, format) : nullptr;
    Py_XDECREF(inputs);
    Py_XDECREF(outputs);
    return result;
}

template <class Core>
PyObject* lookback(PyObject* indicator) noexcept {
    auto* object = instance<Core>(indicator);
    BorrowGuard<Borrow::shared> borrow(object->borrow);
    if (!borrow) {
        return binding::raise_unavailable(object->borrow, Borrow::shared, Description<Core>::name);
    }
    return PyLong_FromSize_t(object->core.lookback());
}

// The parameters are fixed when the core is built, so they are read without a
// borrow, as repr reads them: this works while a feed runs on the object.
template <class Core>
PyObject* parameters(PyObject* indicator) noexcept {
    auto* object = instance<Core>(indicator);
    if (!object->borrow.built()) return binding::raise_not_initialized(Description<Core>::name);
    return binding::number_objects(object->core.parameters());
}

// _tavrel's class of this name, if it is the one compiled here.
template <class Core>
PyTypeObject* checked_native_class(PyObject* native) noexcept {
    PyObject* found = PyObject_GetAttrString(native, Description<Core>::name);
    if (found == nullptr) return nullptr;
    // The module's attributes can be replaced from Python, so the class found
    // must look like one of ours: the size of an instance as compiled here,
    // no items, no instance dictionary or weak references, and not open to
    // subclassing, which every class written in Python is.
    auto* type = reinterpret_cast<PyTypeObject*>(found);
    if (!PyType_Check(found) ||
        type->tp_basicsize != static_cast<Py_ssize_t>(sizeof(binding::Instance<Core>)) ||
        type->tp_itemsize != 0 || type->tp_dictoffset != 0 || type->tp_weaklistoffset != 0 ||
        PyType_HasFeature(type, Py_TPFLAGS_BASETYPE)) {
        Py_DECREF(found);
        PyErr_Format(PyExc_ImportError,
                     "_tavrel.%s is not the class tavrel._core was built for (another build "
                     "of _tavrel, or a replaced attribute)",
                     Description<Core>::name);
        return nullptr;
    }
    return type;
}

template <class Core>
PyTypeObject* own_class(PyObject*) noexcept {
    PyTypeObject* type = binding::class_object<Core, binding::Surface::documented>("tavrel");
    Py_XINCREF(type);
    return type;
}

template <std::size_t index>
constexpr ClassOperations operations_at() noexcept {
    using Core = ClassAt<index>;
    constexpr bool native = index < native_class_count;
    constexpr auto surface = native ? binding::Surface::fixed : binding::Surface::documented;
    ClassOperations operations{};
    operations.name = Description<Core>::name;
    operations.class_object = native ? &checked_native_class<Core> : &own_class<Core>;
    operations.describe = [] {
        return class_description<Core, surface>(native ? "_tavrel" : "tavrel._core");
    };
    if constexpr (feedable<Core>) {
        operations.feed = &feed_core<Core>;
        operations.feed_grouped = &feed_grouped_core<Core>;
        operations.shape = &shape<Core>;
        operations.lookback = &lookback<Core>;
    }
    if constexpr (feedable<Core> && savable<Core>) operations.parameters = &parameters<Core>;
    if constexpr (savable<Core>) {
        operations.snapshot = &snapshot<Core>;
        operations.restore = &restore<Core>;
    }
    return operations;
}

template <std::size_t index>
inline constexpr ClassOperations class_operations = operations_at<index>();

template <std::size_t shard>
void fill_shard(OperationsTable& table) noexcept {
    [&]<std::size_t... step>(std::index_sequence<step...>) {
        ((table[shard + step * class_shards] = &class_operations<shard + step * class_shards>),
         ...);
    }(std::make_index_sequence<(class_count - shard + class_shards - 1) / class_shards>{});
}

}  // namespace tavrel::arrays
