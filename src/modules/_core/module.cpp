// The tavrel._core module: the tavrel package's own classes (class_list.h
// here), the array path that runs the cores of those and of _tavrel's objects
// over whole arrays, and the snapshots that save and restore them (snapshot.h).
// It is compiled from the same core headers and reads and makes the objects of
// _tavrel directly, so at import it checks that each class's object layout is
// the one it was compiled for.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "binding/binding.h"
#include "binding/compiled_steps.h"
#include "modules/_core/class_list.h"
#include "modules/_core/snapshot.h"

// Compiled once, in compiled_steps.cpp.
extern template struct tavrel::CompiledSteps<tavrel::SteppedClasses>;
#include "modules/_tavrel/class_list.h"

namespace tavrel::arrays {
namespace {

using binding::Borrow;
using binding::BorrowGuard;
using binding::guarded;
using binding::instance;

// Runs shorter than this keep the interpreter lock: releasing and taking it
// back costs more than they take.
constexpr Py_ssize_t release_lock_from = 4096;

template <class Core>
inline constexpr bool feedable = requires { &Core::next; };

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

// The named input columns of a run: the bar fields a core takes, the high,
// low and close of a Bar, or none for one column of doubles.
template <class Core>
constexpr auto input_names() noexcept {
    if constexpr (binding::takes_fields<Core>) {
        return Description<Core>::fields;
    } else if constexpr (std::is_same_v<Input<Core>, Bar>) {
        return std::array<const char*, 3>{"high", "low", "close"};
    } else {
        return std::array<const char*, 0>{};
    }
}
template <class Core>
inline constexpr std::size_t input_columns = std::max<std::size_t>(input_names<Core>().size(), 1);

// The named output columns: those of a core that gives several doubles, or
// none for one column (of doubles, or int8 for signals).
template <class Core>
constexpr auto output_names() noexcept {
    if constexpr (requires { Description<Core>::outputs; }) {
        static_assert(Description<Core>::outputs.size() == std::tuple_size_v<Result<Core>>);
        return Description<Core>::outputs;
    } else {
        return std::array<const char*, 0>{};
    }
}
template <class Core>
inline constexpr std::size_t output_columns = std::max<std::size_t>(output_names<Core>().size(), 1);

template <class Core>
constexpr char output_format() noexcept {
    return std::is_same_v<Result<Core>, Signal> ? 'b' : 'd';
}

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
    return (record(binding::class_object<SteppedClasses, Cores>("tavrel")) && ...);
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

// A one-dimensional contiguous buffer of `format` items, released on exit.
class View {
public:
    View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    ~View() {
        if (held_) PyBuffer_Release(&view_);
    }

    bool acquire(PyObject* exporter, char format, bool writable, const char* role) noexcept {
        const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
        if (PyObject_GetBuffer(exporter, &view_, flags) < 0) return false;
        held_ = true;
        const char* given = view_.format != nullptr ? view_.format : "B";
        if (given[0] == '@' || given[0] == '=' || given[0] == '<') ++given;
        const bool item_fits = view_.itemsize == (format == 'd' ? 8 : 1);
        if (view_.ndim != 1 || given[0] != format || given[1] != '\0' || !item_fits) {
            PyErr_Format(PyExc_ValueError, "%s must be a one-dimensional buffer of format '%c'",
                         role, format);
            return false;
        }
        return true;
    }

    Py_ssize_t length() const noexcept { return view_.shape != nullptr ? view_.shape[0] : 0; }
    template <class T>
    T* items() const noexcept {
        return static_cast<T*>(view_.buf);
    }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// An input column: a float64 buffer, read in place, or a list of numbers,
// converted here as next() converts its input.
class InputColumn {
public:
    InputColumn() = default;
    InputColumn(const InputColumn&) = delete;
    InputColumn& operator=(const InputColumn&) = delete;
    ~InputColumn() { Py_XDECREF(items_); }

    bool acquire(PyObject* source) noexcept {
        if (!PyList_CheckExact(source)) return view_.acquire(source, 'd', false, "an input");
        // A list of our own: converting an item may run Python code that
        // changes the caller's.
        items_ = PySequence_List(source);
        return items_ != nullptr;
    }

    Py_ssize_t length() const noexcept {
        return items_ != nullptr ? PyList_GET_SIZE(items_) : view_.length();
    }

    // Converts the list's items; nothing to do for a buffer.
    bool convert() {
        if (items_ == nullptr) return true;
        converted_.resize(static_cast<std::size_t>(PyList_GET_SIZE(items_)));
        for (std::size_t i = 0; i < converted_.size(); ++i) {
            PyObject* item = PyList_GET_ITEM(items_, static_cast<Py_ssize_t>(i));
            if (!binding::Argument<double>::convert(item, "input", converted_[i])) return false;
        }
        return true;
    }

    const double* items() const noexcept {
        return items_ != nullptr ? converted_.data() : view_.items<const double>();
    }

private:
    View view_;
    PyObject* items_ = nullptr;
    std::vector<double> converted_;
};

// How often a run on the main thread takes the interpreter lock back to run
// the signal handlers, so that Ctrl-C stops it: often enough that the wait is
// not felt, rarely enough that taking the lock costs nothing measurable.
constexpr auto signal_check_interval = std::chrono::microseconds(5000);

// Calls `body(begin, end)` over [0, length) with the interpreter lock
// released. If `check_signals`, it runs in blocks of a sixteenth to a quarter
// of the interval (the cost of an element varies by class and period over
// orders of magnitude, so the clock sizes them) and runs the signal handlers
// once an interval; it stops at the first handler that raises, returning false with
// that exception set.
template <class Body>
bool run_released(Py_ssize_t length, bool check_signals, Body&& body) noexcept {
    using Clock = std::chrono::steady_clock;
    PyThreadState* thread = PyEval_SaveThread();
    if (!check_signals) {
        body(Py_ssize_t{0}, length);
        PyEval_RestoreThread(thread);
        return true;
    }
    Py_ssize_t block = 1;
    auto block_start = Clock::now();
    auto last_check = block_start;
    for (Py_ssize_t begin = 0; begin < length;) {
        const Py_ssize_t end = begin + std::min(block, length - begin);
        body(begin, end);
        begin = end;
        const auto now = Clock::now();
        if (now - block_start < signal_check_interval / 16) {
            if (block < length) block *= 2;
        } else if (now - block_start > signal_check_interval / 4 && block > 1) {
            block /= 2;
        }
        block_start = now;
        if (now - last_check >= signal_check_interval) {
            PyEval_RestoreThread(thread);
            if (PyErr_CheckSignals() < 0) return false;
            thread = PyEval_SaveThread();
            block_start = last_check = Clock::now();
        }
    }
    PyEval_RestoreThread(thread);
    return true;
}

// Feeds `core` the elements [begin, end) of the input columns, writing each
// result to the output columns.
template <class Core, std::size_t nin, std::size_t nout>
void run_core(Core& core, const std::array<const double*, nin>& in,
              const std::array<void*, nout>& out, Py_ssize_t begin, Py_ssize_t end) noexcept {
    for (Py_ssize_t i = begin; i < end; ++i) {
        const auto result = [&] {
            if constexpr (binding::takes_fields<Core>) {
                std::array<double, nin> fields;
                for (std::size_t k = 0; k < nin; ++k) fields[k] = in[k][i];
                return step<SteppedClasses>(core, binding::fields_input<Core>(fields));
            } else if constexpr (std::is_same_v<Input<Core>, Bar>) {
                // A true range reads only the high, low and close.
                return step<SteppedClasses>(core,
                                            Bar::create(0.0, in[0][i], in[1][i], in[2][i], 0));
            } else {
                return step<SteppedClasses>(core, in[0][i]);
            }
        }();
        if constexpr (std::is_same_v<Result<Core>, Signal>) {
            static_cast<std::int8_t*>(out[0])[i] = static_cast<std::int8_t>(result);
        } else if constexpr (std::is_same_v<Result<Core>, double>) {
            static_cast<double*>(out[0])[i] = result;
        } else {
            for (std::size_t k = 0; k < nout; ++k) static_cast<double*>(out[k])[i] = result[k];
        }
    }
}

// feed(indicator, inputs, outputs, on_main_thread): runs the indicator's core
// over `inputs` (one column, or one per field it reads: float64 buffers, or
// lists of numbers to convert), writing each result to the buffers of
// `outputs` (float64, or int8 signal values). All or nothing: a failed
// conversion, or a signal handler that raises during a long run (only the
// main thread runs them), leaves the indicator as it was.
template <class Core>
PyObject* feed_core(PyObject* indicator, PyObject* inputs, PyObject* outputs, bool on_main_thread) {
    constexpr std::size_t nin = input_columns<Core>;
    constexpr std::size_t nout = output_columns<Core>;
    if (!PyTuple_Check(inputs) || PyTuple_GET_SIZE(inputs) != static_cast<Py_ssize_t>(nin) ||
        !PyTuple_Check(outputs) || PyTuple_GET_SIZE(outputs) != static_cast<Py_ssize_t>(nout)) {
        PyErr_Format(PyExc_TypeError, "%s takes %zu input and %zu output buffers",
                     Description<Core>::name, nin, nout);
        return nullptr;
    }
    static_assert(output_format<Core>() == 'd' || nout == 1);
    std::array<InputColumn, nin> in_columns;
    std::array<View, nout> out_views;
    for (std::size_t k = 0; k < nin; ++k) {
        if (!in_columns[k].acquire(PyTuple_GET_ITEM(inputs, k))) return nullptr;
    }
    for (std::size_t k = 0; k < nout; ++k) {
        if (!out_views[k].acquire(PyTuple_GET_ITEM(outputs, k), output_format<Core>(), true,
                                  "an output")) {
            return nullptr;
        }
    }
    const Py_ssize_t length = in_columns[0].length();
    for (const InputColumn& column : in_columns) {
        if (column.length() != length) {
            PyErr_SetString(PyExc_ValueError, "the input buffers differ in length");
            return nullptr;
        }
    }
    for (const View& view : out_views) {
        if (view.length() != length) {
            PyErr_SetString(PyExc_ValueError, "the output buffers differ in length from the input");
            return nullptr;
        }
    }

    auto* object = instance<Core>(indicator);
    // Taken before the lists convert, as next() takes it, so a conversion
    // that calls back into the object is refused; held for the whole run, so
    // a next() or feed on this object from another thread, or from code run
    // while this one waits for the lock, fails at once.
    BorrowGuard<Borrow::exclusive> borrow(object->borrow);
    if (!borrow) {
        return binding::raise_unavailable(object->borrow, Borrow::exclusive,
                                          Description<Core>::name);
    }
    for (InputColumn& column : in_columns) {
        if (!column.convert()) return nullptr;
    }
    std::array<const double*, nin> in;
    std::array<void*, nout> out;
    for (std::size_t k = 0; k < nin; ++k) in[k] = in_columns[k].items();
    for (std::size_t k = 0; k < nout; ++k) out[k] = out_views[k].template items<void>();

    if (length < release_lock_from) {
        run_core(object->core, in, out, 0, length);
        Py_RETURN_NONE;
    }
    // A run that can stop for a signal saves the core's fields (core/saved_state.h)
    // first and reads them back if it stops, so the object is left as it was.
    Core& core = object->core;
    std::unique_ptr<unsigned char[]> saved;
    std::size_t saved_size = 0;
    if (on_main_thread) {
        state::Writer measure;
        core.state(measure);
        saved_size = measure.size();
        saved.reset(new unsigned char[saved_size]);
        state::Writer writer(saved.get());
        core.state(writer);
    }
    if (!run_released(length, on_main_thread, [&](Py_ssize_t begin, Py_ssize_t end) {
            run_core(core, in, out, begin, end);
        })) {
        state::Reader reader(saved.get(), saved.get() + saved_size);
        core.state(reader);
        if (reader.problem() != nullptr || !reader.at_end()) {
            return binding::raise_internal_fault("a core's saved fields were not read back");
        }
        return nullptr;
    }
    Py_RETURN_NONE;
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
    {"feed", binding::as_cfunction(&feed), METH_FASTCALL, nullptr},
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
    if (!binding::add_classes<SteppedClasses>(module, "tavrel", PackageClasses{})) {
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
