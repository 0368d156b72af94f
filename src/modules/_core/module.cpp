// The tavrel._core module: the tavrel package's own classes (class_list.h
// here), the array path that runs the cores of those and of _tavrel's objects
// over whole arrays (array_path.h), and the snapshots that save and restore
// them (snapshot.h). The entry points here are written over the table of each
// class's operations (class_operations.h).
// It is compiled from the same core headers and reads and makes the objects of
// _tavrel directly, so at import it checks that each class's object layout is
// the one it was compiled for.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "binding/binding.h"
#include "modules/_core/array_path.h"
#include "modules/_core/class_operations.h"
#include "modules/_core/snapshot.h"
#include "modules/_core/text_columns.h"

namespace tavrel::arrays {
namespace {

using binding::guarded;

const OperationsTable operations = [] {
    OperationsTable table{};
    [&]<std::size_t... shard>(std::index_sequence<shard...>) {
        (fill_shard<shard>(table), ...);
    }(std::make_index_sequence<class_shards>{});
    return table;
}();

// _tavrel's class objects, in the order of its class list, then this
// module's own; owned for the life of the process once the import check
// has passed.
std::array<PyTypeObject*, class_count> module_types{};

// The operations of the class of `object`, if it is one of ours and takes
// `operation`; otherwise null, with TypeError naming what was `expected`.
template <class Operation>
const ClassOperations* operations_of(PyObject* object, Operation ClassOperations::* operation,
                                     const char* expected) noexcept {
    for (std::size_t i = 0; i < class_count; ++i) {
        if (Py_TYPE(object) == module_types[i]) {
            if (operations[i]->*operation == nullptr) break;
            return operations[i];
        }
    }
    PyObject* name =
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__");
    if (name != nullptr) {
        PyErr_Format(PyExc_TypeError, "expected %s, not '%.200S'", expected, name);
        Py_DECREF(name);
    }
    return nullptr;
}

constexpr const char* feedable_classes = "one of tavrel's indicators or strategies";
constexpr const char* savable_classes =
    "one of tavrel's indicators, strategies or bars (a Signal pickles as its member)";

PyObject* feed(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return guarded([&]() -> PyObject* {
        if (nargs != 4) {
            PyErr_SetString(PyExc_TypeError, "feed(indicator, inputs, outputs, on_main_thread)");
            return nullptr;
        }
        const int on_main_thread = PyObject_IsTrue(args[3]);
        if (on_main_thread < 0) return nullptr;
        const ClassOperations* of =
            operations_of(args[0], &ClassOperations::feed, feedable_classes);
        return of != nullptr ? of->feed(args[0], args[1], args[2], on_main_thread != 0) : nullptr;
    });
}

PyObject* feed_grouped(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return guarded([&]() -> PyObject* {
        if (nargs != 5) {
            PyErr_SetString(PyExc_TypeError,
                            "feed_grouped(objects, codes, inputs, outputs, on_main_thread)");
            return nullptr;
        }
        const int on_main_thread = PyObject_IsTrue(args[4]);
        if (on_main_thread < 0) return nullptr;
        // A tuple of our own, holding the objects: the caller's sequence may
        // change while the inputs convert.
        PyObject* objects = PySequence_Tuple(args[0]);
        if (objects == nullptr) return nullptr;
        PyObject* result = nullptr;
        if (PyTuple_GET_SIZE(objects) == 0) {
            PyErr_SetString(PyExc_ValueError, "feed_grouped takes at least one object");
        } else if (const ClassOperations* of =
                       operations_of(PyTuple_GET_ITEM(objects, 0), &ClassOperations::feed_grouped,
                                     feedable_classes)) {
            result = of->feed_grouped(objects, args[1], args[2], args[3], on_main_thread != 0);
        }
        Py_DECREF(objects);
        return result;
    });
}

// shape(indicator) -> (input names, output names, output format): what
// feed() takes for this indicator's class. No input names: one column of
// numbers; no output names: one column of results.
PyObject* shape(PyObject*, PyObject* indicator) noexcept {
    return guarded([&]() -> PyObject* {
        const ClassOperations* of =
            operations_of(indicator, &ClassOperations::shape, feedable_classes);
        return of != nullptr ? of->shape(indicator) : nullptr;
    });
}

// lookback(indicator) -> int: how many inputs the indicator takes before its
// results count as warm, for _tavrel's classes too, which have no method for
// it. The command line leaves that many rows blank.
PyObject* lookback(PyObject*, PyObject* indicator) noexcept {
    return guarded([&]() -> PyObject* {
        const ClassOperations* of =
            operations_of(indicator, &ClassOperations::lookback, feedable_classes);
        return of != nullptr ? of->lookback(indicator) : nullptr;
    });
}

// parameters(indicator) -> tuple: the arguments the indicator or strategy was
// built with, in its constructor's order, for _tavrel's classes too, which
// show none in their repr. Results are named by them.
PyObject* parameters(PyObject*, PyObject* indicator) noexcept {
    return guarded([&]() -> PyObject* {
        const ClassOperations* of =
            operations_of(indicator, &ClassOperations::parameters, feedable_classes);
        return of != nullptr ? of->parameters(indicator) : nullptr;
    });
}

// descriptions() -> list of dicts: every class of _tavrel, then of this
// module, as its description says (descriptions.h).
PyObject* descriptions(PyObject*, PyObject*) noexcept {
    return guarded([&]() -> PyObject* {
        PyObject* list = PyList_New(0);
        if (list == nullptr) return nullptr;
        for (const ClassOperations* of : operations) {
            PyObject* description = of->describe();
            if (description == nullptr || PyList_Append(list, description) < 0) {
                Py_XDECREF(description);
                Py_DECREF(list);
                return nullptr;
            }
            Py_DECREF(description);
        }
        return list;
    });
}

// to_float64(sequence, output): converts each item as next() converts its
// input, into the float64 buffer `output` of the sequence's length.
PyObject* to_float64(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return guarded([&]() -> PyObject* {
        if (nargs != 2) {
            PyErr_SetString(PyExc_TypeError, "to_float64(sequence, output)");
            return nullptr;
        }
        View output;
        if (!output.acquire(args[1], 'd', true, "the output")) return nullptr;
        // A list made here: converting an item may run Python code that
        // changes the caller's sequence.
        PyObject* items = PySequence_List(args[0]);
        if (items == nullptr) return nullptr;
        const Py_ssize_t length = PyList_GET_SIZE(items);
        if (length != output.length()) {
            Py_DECREF(items);
            PyErr_SetString(PyExc_ValueError, "the sequence changed length while it was read");
            return nullptr;
        }
        double* out = output.items<double>();
        for (Py_ssize_t i = 0; i < length; ++i) {
            if (!binding::Argument<double>::convert(PyList_GET_ITEM(items, i), "input", out[i])) {
                Py_DECREF(items);
                return nullptr;
            }
        }
        Py_DECREF(items);
        Py_RETURN_NONE;
    });
}

// snapshot(object) -> bytes: the object's state (snapshot.h, docs/guide.md).
PyObject* snapshot(PyObject*, PyObject* object) noexcept {
    return guarded([&]() -> PyObject* {
        const ClassOperations* of =
            operations_of(object, &ClassOperations::snapshot, savable_classes);
        return of != nullptr ? of->snapshot(object) : nullptr;
    });
}

// The index of the savable class whose name is the snapshot's class tag (the
// name, then zeros), or class_count with ValueError set.
std::size_t tagged_class(const unsigned char* tag) noexcept {
    for (std::size_t i = 0; i < class_count; ++i) {
        const ClassOperations& of = *operations[i];
        const std::size_t length = std::strlen(of.name);
        if (of.restore != nullptr && std::memcmp(tag, of.name, length) == 0 &&
            std::all_of(tag + length, tag + state::name_size,
                        [](unsigned char c) { return c == 0; })) {
            return i;
        }
    }
    // The printable part of the tag, for the message.
    std::size_t length = 0;
    while (length < state::name_size && tag[length] >= 0x20 && tag[length] < 0x7F) ++length;
    PyObject* printable = PyUnicode_DecodeASCII(reinterpret_cast<const char*>(tag),
                                                static_cast<Py_ssize_t>(length), nullptr);
    if (printable != nullptr) {
        PyErr_Format(PyExc_ValueError, "invalid snapshot: unknown class tag '%U'", printable);
        Py_DECREF(printable);
    }
    return class_count;
}

// restore(data) -> object: a new object from a snapshot, or ValueError
// saying what is wrong with it.
PyObject* restore(PyObject*, PyObject* data) noexcept {
    return guarded([&]() -> PyObject* {
        Py_buffer view;
        if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) return nullptr;
        const auto* bytes = static_cast<const unsigned char*>(view.buf);
        const auto size = static_cast<std::size_t>(view.len);
        const char* problem = nullptr;
        std::uint32_t version = 0;
        if (size < state::header_size) {
            problem = "truncated header";
        } else if (std::memcmp(bytes, state::magic, sizeof state::magic) != 0) {
            problem = "wrong magic (not a tavrel snapshot, or one changed in transit)";
        } else if (version = load_u32(bytes + 8); version != state::format_version) {
            PyBuffer_Release(&view);
            PyErr_Format(PyExc_ValueError,
                         "invalid snapshot: format version %lu is not the version %lu this "
                         "tavrel reads",
                         static_cast<unsigned long>(version),
                         static_cast<unsigned long>(state::format_version));
            return nullptr;
        } else {
            const std::size_t covered = state::checksum_offset + 4;
            if (load_u32(bytes + state::checksum_offset) !=
                state::crc32(bytes + covered, size - covered)) {
                problem = "checksum mismatch (the snapshot is damaged)";
            }
        }
        PyObject* result = nullptr;
        if (problem != nullptr) {
            PyErr_Format(PyExc_ValueError, "invalid snapshot: %s", problem);
        } else {
            const std::size_t i = tagged_class(bytes + state::name_offset);
            if (i < class_count) {
                state::Reader reader(bytes + state::header_size, bytes + size);
                result = operations[i]->restore(module_types[i], reader);
            }
        }
        PyBuffer_Release(&view);
        return result;
    });
}

// The function that pickles name to rebuild an object: restore, as the
// module holds it.
PyObject* restore_function = nullptr;

// reduce(object) -> (restore, (snapshot,)): the copyreg reducer that tavrel
// registers for every class that can be saved but a Bar.
PyObject* reduce(PyObject* module, PyObject* object) noexcept {
    PyObject* saved = snapshot(module, object);
    if (saved == nullptr) return nullptr;
    return Py_BuildValue("O(N)", restore_function, saved);
}

PyMethodDef functions[] = {
    {"descriptions", descriptions, METH_NOARGS, nullptr},
    {"feed", binding::as_cfunction(&feed), METH_FASTCALL, nullptr},
    {"feed_grouped", binding::as_cfunction(&feed_grouped), METH_FASTCALL, nullptr},
    {"format_rows", binding::as_cfunction(&text::format_rows), METH_FASTCALL, nullptr},
    {"lookback", lookback, METH_O, nullptr},
    {"parameters", parameters, METH_O, nullptr},
    {"parse_block", binding::as_cfunction(&text::parse_block), METH_FASTCALL, nullptr},
    {"reduce", reduce, METH_O, nullptr},
    {"restore", restore, METH_O, nullptr},
    {"shape", shape, METH_O, nullptr},
    {"snapshot", snapshot, METH_O, nullptr},
    {"to_float64", binding::as_cfunction(&to_float64), METH_FASTCALL, nullptr},
    {},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "tavrel._core",
    "The tavrel package's own classes, the array path (the cores of those and of _tavrel's "
    "classes over whole buffers), and snapshots.",
    0,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* initialise() noexcept {
    // Imported every time: _tavrel itself refuses a second interpreter.
    PyObject* native = PyImport_ImportModule("_tavrel");
    if (native == nullptr) return nullptr;
    // _tavrel's classes are checked, then this module's built, in order.
    bool checked = module_types[0] != nullptr;
    if (!checked) {
        checked = true;
        for (std::size_t i = 0; checked && i < class_count; ++i) {
            module_types[i] = operations[i]->class_object(native);
            checked = module_types[i] != nullptr;
        }
    }
    Py_DECREF(native);
    if (!checked) {
        for (PyTypeObject*& type : module_types) Py_CLEAR(type);
        return nullptr;
    }
    PyObject* module = PyModule_Create(&definition);
    if (module == nullptr) return nullptr;
    for (std::size_t i = native_class_count; i < class_count; ++i) {
        if (!binding::add_class(module, module_types[i])) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    PyObject* found = PyObject_GetAttrString(module, "restore");
    if (found == nullptr) {
        Py_DECREF(module);
        return nullptr;
    }
    Py_XSETREF(restore_function, found);
    return module;
}

}  // namespace
}  // namespace tavrel::arrays

PyMODINIT_FUNC PyInit__core() {
    return tavrel::binding::guarded([] { return tavrel::arrays::initialise(); });
}
