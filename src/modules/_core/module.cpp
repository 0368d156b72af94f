// The tavrel._core module: the tavrel package's own classes (class_list.h
// here), the array path that runs the cores of those and of _tavrel's objects
// over whole arrays (array_path.h), and the snapshots that save and restore
// them (snapshot.h).
// It is compiled from the same core headers and reads and makes the objects of
// _tavrel directly, so at import it checks that each class's object layout is
// the one it was compiled for.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "binding/binding.h"
#include "modules/_core/array_path.h"
#include "modules/_core/class_list.h"
#include "modules/_core/descriptions.h"
#include "modules/_core/snapshot.h"

namespace tavrel::arrays {
namespace {

using binding::guarded;

// Which classes a function takes, and how it names them when refusing others.
struct Feedable {
    template <class Core>
    static constexpr bool accepts = feedable<Core>;
    static constexpr const char* expected = "one of tavrel's indicators or strategies";
};
struct Savable {
    template <class Core>
    static constexpr bool accepts = savable<Core>;
    static constexpr const char* expected =
        "one of tavrel's indicators, strategies or bars (a Signal pickles as its member)";
};

// _tavrel's class objects, in the order of its class list, then this
// module's own; owned for the life of the process once the import check
// has passed.
template <class... Cores>
constexpr std::size_t count_classes(ClassList<Cores...>) noexcept {
    return sizeof...(Cores);
}
std::array<PyTypeObject*, count_classes(SteppedClasses{})> module_types{};

// A class of this module reads nothing of _tavrel's: it takes numbers.
template <class... Cores>
constexpr bool takes_no_bar(ClassList<Cores...>) noexcept {
    return (!std::is_same_v<Input<Cores>, Bar> && ...);
}
static_assert(takes_no_bar(PackageClasses{}));

template <class Core>
bool check_layout(PyObject* module, PyTypeObject*& slot) noexcept {
    PyObject* found = PyObject_GetAttrString(module, Description<Core>::name);
    if (found == nullptr) return false;
    // The module's attributes can be replaced from Python, so the class found
    // must look like one of ours: the size of an instance as compiled here,
    // no items, no instance dictionary or weak references, and not open to
    // subclassing, which every class written in Python is.
    const auto* type = reinterpret_cast<PyTypeObject*>(found);
    if (!PyType_Check(found) ||
        type->tp_basicsize != static_cast<Py_ssize_t>(sizeof(binding::Instance<Core>)) ||
        type->tp_itemsize != 0 || type->tp_dictoffset != 0 || type->tp_weaklistoffset != 0 ||
        PyType_HasFeature(const_cast<PyTypeObject*>(type), Py_TPFLAGS_BASETYPE)) {
        Py_DECREF(found);
        PyErr_Format(PyExc_ImportError,
                     "_tavrel.%s is not the class tavrel._core was built for (another build "
                     "of _tavrel, or a replaced attribute)",
                     Description<Core>::name);
        return false;
    }
    slot = reinterpret_cast<PyTypeObject*>(found);
    return true;
}

template <class... Cores>
bool check_layouts(PyObject* module, ClassList<Cores...>) noexcept {
    std::size_t i = 0;
    return (check_layout<Cores>(module, module_types[i++]) && ...);
}

// Builds this module's own classes once and records them after _tavrel's.
template <class... Cores>
bool build_own_classes(ClassList<Cores...>) noexcept {
    std::size_t i = count_classes(TavrelClasses{});
    const auto record = [&](PyTypeObject* type) {
        Py_XINCREF(type);
        module_types[i++] = type;
        return type != nullptr;
    };
    return (record(binding::class_object<Cores, binding::Surface::documented>("tavrel")) && ...);
}

// Calls `body.template operator()<Core>()` for the class of `object`, or
// raises TypeError if it is none of the classes that Filter accepts.
template <class Filter, class Body, class... Cores>
PyObject* dispatch(PyObject* object, Body&& body, ClassList<Cores...>) noexcept {
    PyObject* result = nullptr;
    bool matched = false;
    std::size_t i = 0;
    (
        [&] {
            const bool same = Py_TYPE(object) == module_types[i++];
            if constexpr (Filter::template accepts<Cores>) {
                if (same && !matched) {
                    matched = true;
                    result = body.template operator()<Cores>();
                }
            }
        }(),
        ...);
    if (!matched) {
        PyObject* name =
            PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__");
        if (name != nullptr) {
            PyErr_Format(PyExc_TypeError, "expected %s, not '%.200S'", Filter::expected, name);
            Py_DECREF(name);
        }
    }
    return result;
}

PyObject* feed(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return guarded([&]() -> PyObject* {
        if (nargs != 4) {
            PyErr_SetString(PyExc_TypeError, "feed(indicator, inputs, outputs, on_main_thread)");
            return nullptr;
        }
        const int on_main_thread = PyObject_IsTrue(args[3]);
        if (on_main_thread < 0) return nullptr;
        return dispatch<Feedable>(
            args[0],
            [&]<class Core>() {
                return feed_core<Core>(args[0], args[1], args[2], on_main_thread != 0);
            },
            SteppedClasses{});
    });
}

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

// shape(indicator) -> (input names, output names, output format): what
// feed() takes for this indicator's class. No input names: one column of
// numbers; no output names: one column of results.
PyObject* shape(PyObject*, PyObject* indicator) noexcept {
    return guarded([&]() -> PyObject* {
        return dispatch<Feedable>(
            indicator,
            [&]<class Core>() -> PyObject* {
                const char format[2] = {output_format<Core>(), '\0'};
                PyObject* inputs = name_tuple(input_names<Core>());
                PyObject* outputs = inputs != nullptr ? name_tuple(output_names<Core>()) : nullptr;
                PyObject* result =
                    outputs != nullptr ? Py_BuildValue("OOs", inputs, outputs, format) : nullptr;
                Py_XDECREF(inputs);
                Py_XDECREF(outputs);
                return result;
            },
            SteppedClasses{});
    });
}

// lookback(indicator) -> int: how many inputs the indicator takes before its
// results count as warm, for _tavrel's classes too, which have no method for
// it. The command line leaves that many rows blank.
PyObject* lookback(PyObject*, PyObject* indicator) noexcept {
    return guarded([&]() -> PyObject* {
        return dispatch<Feedable>(
            indicator,
            [&]<class Core>() -> PyObject* {
                auto* object = instance<Core>(indicator);
                BorrowGuard<Borrow::shared> borrow(object->borrow);
                if (!borrow) {
                    return binding::raise_unavailable(object->borrow, Borrow::shared,
                                                      Description<Core>::name);
                }
                return PyLong_FromSize_t(object->core.lookback());
            },
            SteppedClasses{});
    });
}

// descriptions() -> list of dicts: every class of _tavrel, then of this
// module, as its description says (descriptions.h).
PyObject* descriptions(PyObject*, PyObject*) noexcept {
    return guarded([&]() -> PyObject* {
        PyObject* list = PyList_New(0);
        if (list == nullptr) return nullptr;
        if (!append_descriptions<binding::Surface::fixed>(list, "_tavrel", TavrelClasses{}) ||
            !append_descriptions<binding::Surface::documented>(list, "tavrel._core",
                                                               PackageClasses{})) {
            Py_DECREF(list);
            return nullptr;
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
        return dispatch<Savable>(
            object, [&]<class Core>() { return arrays::snapshot<Core>(object); }, SteppedClasses{});
    });
}

// The class whose name is the snapshot's class tag: the name, then zeros.
template <class Body, class... Cores>
PyObject* dispatch_tag(const unsigned char* tag, Body&& body, ClassList<Cores...>) noexcept {
    PyObject* result = nullptr;
    bool matched = false;
    std::size_t i = 0;
    (
        [&] {
            PyTypeObject* type = module_types[i++];
            if constexpr (savable<Cores>) {
                constexpr std::size_t length = name_length<Cores>();
                if (!matched && std::memcmp(tag, Description<Cores>::name, length) == 0 &&
                    std::all_of(tag + length, tag + state::name_size,
                                [](unsigned char c) { return c == 0; })) {
                    matched = true;
                    result = body.template operator()<Cores>(type);
                }
            }
        }(),
        ...);
    if (matched) return result;
    // The printable part of the tag, for the message.
    std::size_t length = 0;
    while (length < state::name_size && tag[length] >= 0x20 && tag[length] < 0x7F) ++length;
    PyObject* printable = PyUnicode_DecodeASCII(reinterpret_cast<const char*>(tag),
                                                static_cast<Py_ssize_t>(length), nullptr);
    if (printable == nullptr) return nullptr;
    PyErr_Format(PyExc_ValueError, "invalid snapshot: unknown class tag '%U'", printable);
    Py_DECREF(printable);
    return nullptr;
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
            const unsigned char* tag = bytes + state::name_offset;
            result = dispatch_tag(
                tag,
                [&]<class Core>(PyTypeObject* type) {
                    state::Reader reader(bytes + state::header_size, bytes + size);
                    return arrays::restore<Core>(type, reader);
                },
                SteppedClasses{});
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
    {"lookback", lookback, METH_O, nullptr},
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
    const bool checked = module_types[0] != nullptr || (check_layouts(native, TavrelClasses{}) &&
                                                        build_own_classes(PackageClasses{}));
    Py_DECREF(native);
    if (!checked) {
        for (PyTypeObject*& type : module_types) Py_CLEAR(type);
        return nullptr;
    }
    PyObject* module = PyModule_Create(&definition);
    if (module == nullptr) return nullptr;
    if (!binding::add_classes<binding::Surface::documented>(module, "tavrel", PackageClasses{})) {
        Py_DECREF(module);
        return nullptr;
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
