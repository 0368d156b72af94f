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
    for (Py_ssize_t i = begin; i < end; ++i) {
        const auto result = [&] {
            if constexpr (binding::takes_fields<Core>) {
                std::array<double, nin> fields;
                for (std::size_t k = 0; k < nin; ++k) fields[k] = in[k][i];
                return local.next(binding::fields_input<Core>(fields));
            } else if constexpr (std::is_same_v<Input<Core>, Bar>) {
                // A true range reads only the high, low and close.
                return local.next(Bar::create(0.0, in[0][i], in[1][i], in[2][i], 0));
            } else {
                return local.next(in[0][i]);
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
    core = std::move(local);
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

    // Whether every output's bytes lie apart from every input's.
    bool disjoint = true;
    for (const double* column : in) {
        for (void* result : out) {
            const auto* bytes = static_cast<const unsigned char*>(result);
            const auto* items = reinterpret_cast<const unsigned char*>(column);
            const std::size_t size = static_cast<std::size_t>(length);
            const std::size_t result_size = size * (output_format<Core>() == 'd' ? 8 : 1);
            const std::less<const unsigned char*> before;
            if (before(bytes, items + size * 8) && before(items, bytes + result_size)) {
                disjoint = false;
            }
        }
    }
    if (length < release_lock_from) {
        run_core(object->core, in, out, disjoint, 0, length);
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
            run_core(core, in, out, disjoint, begin, end);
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

}  // namespace tavrel::arrays
