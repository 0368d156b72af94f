// The array path: runs a core over whole columns of inputs, writing its
// results to columns of outputs, with the interpreter lock released for long
// runs. The loop calls the core's own next(), inlined, so it gives next()'s
// numbers; only a NaN's payload and sign, which depend on the order the
// compiler gives the operands of a commutative operation, may differ.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "binding/binding.h"
#include "binding/next_types.h"
#include "core/saved_state.h"
#include "modules/_core/class_list.h"

namespace tavrel::arrays {

using binding::Borrow;
using binding::BorrowGuard;
using binding::instance;

// Runs shorter than this keep the interpreter lock: releasing and taking it
// back costs more than they take.
inline constexpr Py_ssize_t release_lock_from = 4096;

template <class Core>
inline constexpr bool feedable = requires { &Core::next; };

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
        const bool item_fits = view_.itemsize == (format == 'd' || format == 'q' ? 8 : 1);
        // NumPy gives its int64 the format of a C long where that is 64 bits.
        const bool same_format = given[0] == format || (format == 'q' && given[0] == 'l');
        if (view_.ndim != 1 || !same_format || given[1] != '\0' || !item_fits) {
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
inline constexpr auto signal_check_interval = std::chrono::microseconds(5000);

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

// Feeds `core` the elements at row `i` of the input columns, writing its
// result to row `i` of the output columns.
template <class Core, std::size_t nin, std::size_t nout>
void next_at(Core& core, const std::array<const double*, nin>& in,
             const std::array<void*, nout>& out, Py_ssize_t i) noexcept {
    const auto result = [&] {
        if constexpr (binding::takes_fields<Core>) {
            std::array<double, nin> fields;
            for (std::size_t k = 0; k < nin; ++k) fields[k] = in[k][i];
            return core.next(binding::fields_input<Core>(fields));
        } else if constexpr (std::is_same_v<Input<Core>, Bar>) {
            // A true range reads only the high, low and close.
            return core.next(Bar::create(0.0, in[0][i], in[1][i], in[2][i], 0));
        } else {
            return core.next(in[0][i]);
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

// Feeds `core` the elements [begin, end) of the input columns, writing each
// result to the output columns. The core is moved into a local whose address
// never leaves this function, so the compiler may keep its fields in
// registers: the outputs and the windows are doubles too, and a store through
// them might otherwise change the core's own fields. The columns are copied
// to locals for the same reason.
//
// A core whose next() chooses among cores of several types (a moving average
// of a type number) may offer visit_concrete(run), calling run(c) with a core
// c of one type whose next() gives its own next()'s results, and which has
// taken its fields until run returns: the loop then runs over c, choosing
// once per run. A core may also offer next_span(x, y, n), running next()
// over n inputs at once; `disjoint` says whether the outputs overlap no
// input, which a next_span may read back from the input.
template <class Core, std::size_t nin, std::size_t nout>
void run_core(Core& core, const std::array<const double*, nin>& columns,
              const std::array<void*, nout>& results, bool disjoint, Py_ssize_t begin,
              Py_ssize_t end) noexcept {
    if constexpr (requires { core.visit_concrete([](auto&) {}); }) {
        core.visit_concrete(
            [&](auto& concrete) { run_core(concrete, columns, results, disjoint, begin, end); });
        return;
    }
    Core local = std::move(core);
    const std::array<const double*, nin> in = columns;
    const std::array<void*, nout> out = results;
    if constexpr (requires(const double* x, double* y) { local.next_span(x, y, std::size_t{}); }) {
        if (disjoint) {
            local.next_span(in[0] + begin, static_cast<double*>(out[0]) + begin,
                            static_cast<std::size_t>(end - begin));
            core = std::move(local);
            return;
        }
    }
    for (Py_ssize_t i = begin; i < end; ++i) next_at(local, in, out, i);
    core = std::move(local);
}

// The input and output columns of a run of one class's cores: `inputs` (one
// column, or one per field the class reads: float64 buffers, or lists of
// numbers to convert) and `outputs` (float64, or int8 signal values), all of
// one length.
template <class Core>
class RunColumns {
public:
    static constexpr std::size_t nin = input_columns<Core>;
    static constexpr std::size_t nout = output_columns<Core>;
    static_assert(output_format<Core>() == 'd' || nout == 1);

    // Takes the buffers and lists; false with an exception set if they are
    // not `length` items each (any length, for a negative `length`).
    bool acquire(PyObject* inputs, PyObject* outputs, Py_ssize_t length) noexcept {
        if (!PyTuple_Check(inputs) || PyTuple_GET_SIZE(inputs) != static_cast<Py_ssize_t>(nin) ||
            !PyTuple_Check(outputs) || PyTuple_GET_SIZE(outputs) != static_cast<Py_ssize_t>(nout)) {
            PyErr_Format(PyExc_TypeError, "%s takes %zu input and %zu output buffers",
                         Description<Core>::name, nin, nout);
            return false;
        }
        for (std::size_t k = 0; k < nin; ++k) {
            if (!in_columns_[k].acquire(PyTuple_GET_ITEM(inputs, k))) return false;
        }
        for (std::size_t k = 0; k < nout; ++k) {
            if (!out_views_[k].acquire(PyTuple_GET_ITEM(outputs, k), output_format<Core>(), true,
                                       "an output")) {
                return false;
            }
        }
        length_ = length >= 0 ? length : in_columns_[0].length();
        for (const InputColumn& column : in_columns_) {
            if (column.length() != length_) {
                PyErr_SetString(PyExc_ValueError,
                                length >= 0 ? "the input buffers differ in length from the codes"
                                            : "the input buffers differ in length");
                return false;
            }
        }
        for (const View& view : out_views_) {
            if (view.length() != length_) {
                PyErr_SetString(PyExc_ValueError,
                                "the output buffers differ in length from the input");
                return false;
            }
        }
        return true;
    }

    // Converts the lists, under the borrow of the cores they are fed to.
    bool convert() {
        for (InputColumn& column : in_columns_) {
            if (!column.convert()) return false;
        }
        for (std::size_t k = 0; k < nin; ++k) in[k] = in_columns_[k].items();
        for (std::size_t k = 0; k < nout; ++k) out[k] = out_views_[k].template items<void>();
        return true;
    }

    Py_ssize_t length() const noexcept { return length_; }

    // Whether every output's bytes lie apart from every input's.
    bool disjoint() const noexcept {
        const std::size_t size = static_cast<std::size_t>(length_);
        const std::size_t result_size = size * (output_format<Core>() == 'd' ? 8 : 1);
        const std::less<const unsigned char*> before;
        for (const double* column : in) {
            for (void* result : out) {
                const auto* bytes = static_cast<const unsigned char*>(result);
                const auto* items = reinterpret_cast<const unsigned char*>(column);
                if (before(bytes, items + size * 8) && before(items, bytes + result_size)) {
                    return false;
                }
            }
        }
        return true;
    }

    std::array<const double*, nin> in{};
    std::array<void*, nout> out{};

private:
    std::array<InputColumn, nin> in_columns_;
    std::array<View, nout> out_views_;
    Py_ssize_t length_ = 0;
};

// The fields of some cores (core/saved_state.h), saved before a run that can
// stop for a signal, to be read back if it does, so the objects are left as
// they were.
template <class Core>
class SavedCores {
public:
    explicit SavedCores(const std::vector<Core*>& cores) : cores_(cores) {
        state::Writer measure;
        for (Core* core : cores_) core->state(measure);
        size_ = measure.size();
        bytes_.reset(new unsigned char[size_]);
        state::Writer writer(bytes_.get());
        for (Core* core : cores_) core->state(writer);
    }

    // Reads the fields back; null, or the fault with an exception set.
    PyObject* restore() {
        state::Reader reader(bytes_.get(), bytes_.get() + size_);
        for (Core* core : cores_) core->state(reader);
        if (reader.problem() != nullptr || !reader.at_end()) {
            return binding::raise_internal_fault("a core's saved fields were not read back");
        }
        return nullptr;
    }

private:
    const std::vector<Core*>& cores_;
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

// Runs `body(begin, end)` over the rows, with the interpreter lock released
// for a long run; a run on the main thread that a signal handler stops
// leaves `cores` as they were, and gives null with that exception set.
template <class Core, class Body>
PyObject* run_rows(const std::vector<Core*>& cores, Py_ssize_t length, bool on_main_thread,
                   Body&& body) {
    if (length < release_lock_from) {
        body(Py_ssize_t{0}, length);
        Py_RETURN_NONE;
    }
    std::unique_ptr<SavedCores<Core>> saved;
    if (on_main_thread) saved = std::make_unique<SavedCores<Core>>(cores);
    if (!run_released(length, on_main_thread, body)) return saved->restore();
    Py_RETURN_NONE;
}

// feed(indicator, inputs, outputs, on_main_thread): runs the indicator's core
// over `inputs`, writing each result to the buffers of `outputs`
// (RunColumns). All or nothing: a failed conversion, or a signal handler that
// raises during a long run (only the main thread runs them), leaves the
// indicator as it was.
template <class Core>
PyObject* feed_core(PyObject* indicator, PyObject* inputs, PyObject* outputs, bool on_main_thread) {
    RunColumns<Core> columns;
    if (!columns.acquire(inputs, outputs, -1)) return nullptr;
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
    if (!columns.convert()) return nullptr;
    const bool disjoint = columns.disjoint();
    const std::vector<Core*> cores{&object->core};
    return run_rows(cores, columns.length(), on_main_thread, [&](Py_ssize_t begin, Py_ssize_t end) {
        run_core(object->core, columns.in, columns.out, disjoint, begin, end);
    });
}

// Exclusive borrows of many objects, released together.
class ExclusiveBorrows {
public:
    ExclusiveBorrows() = default;
    ExclusiveBorrows(const ExclusiveBorrows&) = delete;
    ExclusiveBorrows& operator=(const ExclusiveBorrows&) = delete;
    ~ExclusiveBorrows() {
        for (binding::BorrowFlag* flag : held_) flag->release_exclusive();
    }

    bool take(binding::BorrowFlag& flag) {
        if (!flag.try_exclusive()) return false;
        held_.push_back(&flag);
        return true;
    }

private:
    std::vector<binding::BorrowFlag*> held_;
};

// feed_grouped(objects, codes, inputs, outputs, on_main_thread): row r of
// `inputs` is fed to objects[codes[r]], every object's rows in row order,
// and its results written to row r of `outputs` (RunColumns): the results of
// feeding each object its own rows. `objects` is a tuple of this module's
// making, of objects of exactly this class, each once; `codes` an int64
// buffer. All or nothing, as feed.
template <class Core>
PyObject* feed_grouped_core(PyObject* objects, PyObject* codes, PyObject* inputs, PyObject* outputs,
                            bool on_main_thread) {
    const Py_ssize_t count = PyTuple_GET_SIZE(objects);
    PyTypeObject* type = Py_TYPE(PyTuple_GET_ITEM(objects, 0));
    std::vector<binding::Instance<Core>*> instances(static_cast<std::size_t>(count));
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* item = PyTuple_GET_ITEM(objects, k);
        if (Py_TYPE(item) != type) {
            PyObject* name =
                PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(item)), "__qualname__");
            if (name != nullptr) {
                PyErr_Format(PyExc_TypeError,
                             "feed_grouped takes objects of one class: object %zd is a '%.200S', "
                             "not a %s as the first",
                             k, name, Description<Core>::name);
                Py_DECREF(name);
            }
            return nullptr;
        }
        instances[static_cast<std::size_t>(k)] = instance<Core>(item);
    }
    std::vector<binding::Instance<Core>*> sorted = instances;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        PyErr_SetString(PyExc_ValueError, "feed_grouped takes each object once");
        return nullptr;
    }
    // Copied, checked, before anything runs: the buffer could change under
    // a run without the lock, and a code out of range would reach past the objects.
    View code_view;
    if (!code_view.acquire(codes, 'q', false, "the codes")) return nullptr;
    const auto* given = code_view.items<const std::int64_t>();
    std::vector<std::size_t> rows_of(static_cast<std::size_t>(code_view.length()));
    for (std::size_t r = 0; r < rows_of.size(); ++r) {
        if (given[r] < 0 || given[r] >= count) {
            PyErr_Format(PyExc_IndexError,
                         "code %lld at row %zu is not that of one of the %zd objects",
                         static_cast<long long>(given[r]), r, count);
            return nullptr;
        }
        rows_of[r] = static_cast<std::size_t>(given[r]);
    }
    RunColumns<Core> columns;
    if (!columns.acquire(inputs, outputs, code_view.length())) return nullptr;
    // Held as feed holds its one object's borrow, for the conversions and the run.
    ExclusiveBorrows borrows;
    for (binding::Instance<Core>* object : instances) {
        if (!borrows.take(object->borrow)) {
            return binding::raise_unavailable(object->borrow, Borrow::exclusive,
                                              Description<Core>::name);
        }
    }
    if (!columns.convert()) return nullptr;
    std::vector<Core*> cores(instances.size());
    for (std::size_t k = 0; k < cores.size(); ++k) cores[k] = &instances[k]->core;
    return run_rows(cores, columns.length(), on_main_thread, [&](Py_ssize_t begin, Py_ssize_t end) {
        const std::array<const double*, RunColumns<Core>::nin> in = columns.in;
        const std::array<void*, RunColumns<Core>::nout> out = columns.out;
        for (Py_ssize_t r = begin; r < end; ++r) {
            next_at(*cores[rows_of[static_cast<std::size_t>(r)]], in, out, r);
        }
    });
}

}  // namespace tavrel::arrays
