// The generic layer that exposes a numeric core as a Python class.
//
// A class is its core and its Description (description.h): the name, the
// constructor's parameter names, any read-only queries, whether its values
// never change. Everything else (the class object, docstrings, argument
// binding, conversions, borrowing, result conversion, error raising and the
// guard against C++ exceptions) lives here once, in thin inline templates
// over the cold workers of binding.cpp.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/next_types.h"
#include "core/average_type.h"
#include "core/bar_fields.h"
#include "core/description.h"
#include "core/error.h"
#include "core/signal.h"

namespace tavrel::binding {

// ---------------------------------------------------------------------------
// Borrowing

enum class Borrow : std::uint8_t { shared, exclusive };

// 1: free; -1: exclusively borrowed; n + 1: n shared borrows; 0: the object's
// core was never built. Object memory starts zeroed, so an object made
// without our constructor (a replaced __new__ calling object.__new__) is
// refused by the borrow step that every call takes anyway.
//
// A borrow never waits: within one interpreter a conflict can only come from
// Python code, run while an argument converts, calling back into the same
// object, and that call fails at once. Taking a borrow is a compare-and-swap
// so that it stays a single indivisible step for callers that do not hold
// the interpreter lock: the array path keeps its exclusive borrow while it
// runs a core with the lock released.
class BorrowFlag {
public:
    static constexpr std::int32_t unbuilt = 0;
    static constexpr std::int32_t free = 1;
    static constexpr std::int32_t exclusive = -1;

    void mark_built() noexcept { flag_.store(free, std::memory_order_release); }
    bool built() const noexcept { return flag_.load(std::memory_order_relaxed) != unbuilt; }

    bool try_exclusive() noexcept {
        std::int32_t expected = free;
        return flag_.compare_exchange_strong(expected, exclusive, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    bool try_shared() noexcept {
        std::int32_t seen = flag_.load(std::memory_order_relaxed);
        return seen >= free &&
               flag_.compare_exchange_strong(seen, seen + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    void release_exclusive() noexcept { flag_.store(free, std::memory_order_release); }
    // Shared borrows are only ever taken and released under the interpreter
    // lock, so no other borrow can change the flag between this load and
    // store; a locked read-modify-write would only add cost.
    void release_shared() noexcept {
        flag_.store(flag_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    }

private:
    std::atomic<std::int32_t> flag_{unbuilt};
};

template <Borrow kind>
class BorrowGuard {
public:
    explicit BorrowGuard(BorrowFlag& flag) noexcept
        : flag_(flag),
          held_(kind == Borrow::exclusive ? flag.try_exclusive() : flag.try_shared()) {}
    ~BorrowGuard() {
        if (!held_) return;
        if constexpr (kind == Borrow::exclusive) {
            flag_.release_exclusive();
        } else {
            flag_.release_shared();
        }
    }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;

    explicit operator bool() const noexcept { return held_; }

private:
    BorrowFlag& flag_;
    bool held_;
};

// ---------------------------------------------------------------------------
// Instances and what their descriptions say

template <class Core>
struct Instance {
    PyObject_HEAD
    Core core;
    BorrowFlag borrow;
};

template <class Core>
Instance<Core>* instance(PyObject* self) noexcept {
    return reinterpret_cast<Instance<Core>*>(self);
}

template <class Core>
constexpr const char* class_name() noexcept {
    return Description<Core>::name;
}

template <class Core>
inline constexpr bool has_constructor = requires { Description<Core>::parameters; };

// Values that never change after construction. Nothing borrows them
// exclusively, so a shared borrow of one can neither fail nor be seen by any
// other borrow; it is not recorded, which spares a locked instruction per
// read. The method templates refuse an exclusive method on such a class.
template <class Core>
inline constexpr bool immutable = [] {
    if constexpr (requires { Description<Core>::immutable; }) {
        return Description<Core>::immutable;
    } else {
        return false;
    }
}();

template <class Core>
inline constexpr auto defaults = [] {
    if constexpr (requires { Description<Core>::defaults; }) {
        return Description<Core>::defaults;
    } else {
        return std::tuple<>{};
    }
}();

template <class Core>
inline constexpr auto queries = [] {
    if constexpr (requires { Description<Core>::queries; }) {
        return Description<Core>::queries;
    } else {
        return std::tuple<>{};
    }
}();

// Slots and a finishing step beyond the generic ones, for the few classes
// whose Python behaviour is more than methods; specialised beside their
// binding code (binding/signal_extras.h).
template <class Core>
struct PythonExtras {};

// The class object, built once per process by class_object<Core>().
template <class Core>
inline PyTypeObject* class_type = nullptr;

// What Python sees of a class beyond its methods and constructor. _tavrel's
// classes keep the surface they have always had: a documentation of the bare
// signature, the default repr, no lookback(). The package's own document
// themselves from their descriptions and show their parameters in repr.
enum class Surface : unsigned char { fixed, documented };

// ---------------------------------------------------------------------------
// Cold workers (binding.cpp)

// No class takes more constructor parameters than this (ExtendedKnowSureThing's
// eleven).
inline constexpr std::size_t max_parameters = 11;

struct FunctionName {
    const char* class_name;
    const char* method;
};

// Binds positional and keyword arguments to `count` parameters, of which
// the first `required` must be given; a parameter not given is bound to
// null. The bound objects are borrowed from the caller's arguments.
[[gnu::cold]] bool bind_vector(FunctionName function, const char* const* parameters,
                               std::size_t count, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames, PyObject** bound) noexcept;
[[gnu::cold]] bool bind_tuple(FunctionName function, const char* const* parameters,
                              std::size_t count, std::size_t required, PyObject* args,
                              PyObject* kwargs, PyObject** bound) noexcept;

[[gnu::cold]] bool to_double_slow(PyObject* object, const char* parameter, double& out) noexcept;
[[gnu::cold]] bool to_size(PyObject* object, const char* parameter, std::size_t& out) noexcept;
[[gnu::cold]] bool to_average_type(PyObject* object, const char* parameter,
                                   AverageType& out) noexcept;
// ValueError: `parameter` names no moving average type.
[[gnu::cold]] PyObject* raise_unknown_average_type(const char* parameter) noexcept;

[[gnu::cold]] PyObject* raise(Error error) noexcept;
// The borrow of `kind` was refused: a conflicting borrow, or a core that was
// never built.
[[gnu::cold]] PyObject* raise_unavailable(const BorrowFlag& flag, Borrow kind,
                                          const char* class_name) noexcept;
[[gnu::cold]] PyObject* raise_not_initialized(const char* class_name) noexcept;
[[gnu::cold]] PyObject* raise_not_instance(PyObject* object, PyTypeObject* expected,
                                           const char* parameter) noexcept;
[[gnu::cold]] PyObject* raise_no_constructor(PyTypeObject* type) noexcept;
[[gnu::cold]] PyObject* raise_internal_fault(const char* text) noexcept;
// Turns the C++ exception being handled into the internal-fault exception.
[[gnu::cold]] PyObject* raise_current_exception() noexcept;

// A tuple of `count` floats.
PyObject* to_python(const double* values, std::size_t count) noexcept;
inline PyObject* to_python_number(double value) noexcept {
    return PyFloat_FromDouble(value);
}
inline PyObject* to_python_number(std::size_t value) noexcept {
    return PyLong_FromSize_t(value);
}
inline PyObject* to_python_number(AverageType value) noexcept {
    return PyLong_FromSize_t(static_cast<std::size_t>(value));
}
PyObject* to_python(Signal signal) noexcept;

// Texts the class objects keep pointers to, made once and kept for the life
// of the process, as the class objects are. Null with an exception set on
// failure.
// "module.Class": the module the class object reports as its __module__.
[[gnu::cold]] const char* lasting_type_name(const char* module, const char* class_name) noexcept;
// "Class(period, deviations=2.0)\n--\n\n": `defaults` is the tuple of the
// last parameters' default values (empty if all are required); then the
// summary and the definition, each a paragraph, where not null.
[[gnu::cold]] const char* lasting_class_doc(const char* class_name, const char* const* parameters,
                                            std::size_t count, PyObject* defaults,
                                            const char* summary, const char* definition) noexcept;
// "Class(period=14, deviations=2.0)" from the parameter values, a tuple.
[[gnu::cold]] PyObject* represent_parameters(const char* class_name, const char* const* parameters,
                                             PyObject* values) noexcept;
[[gnu::cold]] const char* lasting_method_doc(const char* method) noexcept;
// "next($self, high, low)\n--\n\n" for the given parameter names.
[[gnu::cold]] const char* lasting_next_doc(const char* const* parameters,
                                           std::size_t count) noexcept;

PyTypeObject* build_class(const char* type_name, int basicsize, PyType_Slot* slots) noexcept;

// Sets `type` as the module attribute of its name and appends the name to
// the module's __all__ (made on first need). A null `type` (its build failed
// and set the exception) fails at once.
[[gnu::cold]] bool add_class(PyObject* module, PyTypeObject* type) noexcept;

// ---------------------------------------------------------------------------
// The guard around every entry point: no C++ exception reaches the interpreter.

template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return raise_current_exception();
    }
}

// ---------------------------------------------------------------------------
// Conversions

inline PyObject* to_python(double value) noexcept {
    return PyFloat_FromDouble(value);
}
inline PyObject* to_python(std::size_t value) noexcept {
    return PyLong_FromSize_t(value);
}
template <std::size_t count>
PyObject* to_python(const std::array<double, count>& values) noexcept {
    return to_python(values.data(), count);
}

template <class Call>
PyObject* call_and_convert(Call&& call) noexcept {
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        Py_RETURN_NONE;
    } else {
        return to_python(call());
    }
}

template <class T>
struct Argument;

template <>
struct Argument<double> {
    static bool convert(PyObject* object, const char* parameter, double& out) noexcept {
        if (PyFloat_CheckExact(object)) [[likely]] {
            out = PyFloat_AS_DOUBLE(object);
            return true;
        }
        return to_double_slow(object, parameter, out);
    }
};

template <>
struct Argument<std::size_t> {
    static bool convert(PyObject* object, const char* parameter, std::size_t& out) noexcept {
        return to_size(object, parameter, out);
    }
};

// A moving average's type number. One that names no type converts to an
// unknown AverageType, refused by construct_with, naming the parameter, once
// every argument has converted (as a period out of range is).
template <>
struct Argument<AverageType> {
    static bool convert(PyObject* object, const char* parameter, AverageType& out) noexcept {
        return to_average_type(object, parameter, out);
    }
};

// An argument that must be an instance of one of our classes: holds a shared
// borrow of it for the length of the call (unrecorded for immutable values).
template <class Core>
class SharedArgument {
public:
    bool convert(PyObject* object, const char* parameter) noexcept {
        if (!PyObject_TypeCheck(object, class_type<Core>)) {
            raise_not_instance(object, class_type<Core>, parameter);
            return false;
        }
        auto* argument = instance<Core>(object);
        if constexpr (immutable<Core>) {
            if (!argument->borrow.built()) [[unlikely]] {
                raise_not_initialized(class_name<Core>());
                return false;
            }
        } else if (!argument->borrow.try_shared()) {
            raise_unavailable(argument->borrow, Borrow::shared, class_name<Core>());
            return false;
        }
        argument_ = argument;
        return true;
    }
    ~SharedArgument() {
        if constexpr (!immutable<Core>) {
            if (argument_ != nullptr) argument_->borrow.release_shared();
        }
    }

    const Core& core() const noexcept { return argument_->core; }

private:
    Instance<Core>* argument_ = nullptr;
};

// ---------------------------------------------------------------------------
// Construction

// Moves a finished core into freshly allocated object memory (null passes
// through: the allocation error is already set).
template <class Core>
PyObject* emplace_core(PyObject* self, Core&& core) noexcept {
    if (self == nullptr) return nullptr;
    auto* object = instance<Core>(self);
    new (&object->core) Core(std::move(core));
    new (&object->borrow) BorrowFlag();
    object->borrow.mark_built();
    return self;
}

// An instance of `type` (the class the constructor was called on) made
// through its allocation slot.
template <class Core>
PyObject* create_instance(PyTypeObject* type, Core&& core) noexcept {
    return emplace_core(type->tp_alloc(type, 0), std::move(core));
}

// Strong references to the bound arguments for the length of a call: a
// conversion can run Python code that drops the caller's references (say,
// clears the dictionary of keyword arguments) before a later argument has
// been converted.
template <std::size_t count>
class HeldArguments {
public:
    PyObject** slots() noexcept { return objects_.data(); }
    // A parameter that was not given stays null.
    void hold() noexcept {
        for (PyObject* object : objects_) Py_XINCREF(object);
        held_ = true;
    }
    ~HeldArguments() {
        if (!held_) return;
        for (PyObject* object : objects_) Py_XDECREF(object);
    }
    PyObject* operator[](std::size_t i) const noexcept { return objects_[i]; }

private:
    std::array<PyObject*, count> objects_{};
    bool held_ = false;
};

// The largest value a core takes for each of its integer parameters: its
// `largest_period` where a larger one would overflow its arithmetic (its
// lookback, its counts), else any. A core keeps the same test in create().
template <class Core>
constexpr std::size_t largest_period() noexcept {
    if constexpr (requires { Core::largest_period; }) {
        return Core::largest_period;
    } else {
        return std::numeric_limits<std::size_t>::max();
    }
}

// The name of the first integer parameter beyond largest_period<Core>(),
// null if there is none.
template <class Core, class Values>
const char* parameter_beyond_largest(const Values& values) noexcept {
    constexpr auto& names = Description<Core>::parameters;
    const char* beyond = nullptr;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (..., [&](const auto& value) {
            if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(value)>>) {
                if (beyond == nullptr && value > largest_period<Core>()) beyond = names[I];
            }
        }(std::get<I>(values)));
    }(std::make_index_sequence<std::tuple_size_v<Values>>{});
    return beyond;
}

// The name of the first moving average type parameter that names no type,
// null if there is none.
template <class Core, class Values>
const char* unknown_average_type(const Values& values) noexcept {
    constexpr auto& names = Description<Core>::parameters;
    const char* unknown = nullptr;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (..., [&](const auto& value) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, AverageType>) {
                if (unknown == nullptr && !known(value)) unknown = names[I];
            }
        }(std::get<I>(values)));
    }(std::make_index_sequence<std::tuple_size_v<Values>>{});
    return unknown;
}

// Binds, holds and converts the arguments in parameter order, then builds
// the core with `create`, whose parameter types say how each converts; a
// parameter not given takes its default.
template <class Core, class Made, class... Parameters>
PyObject* construct_with(Made (*create)(Parameters...) noexcept, PyTypeObject* type, PyObject* args,
                         PyObject* kwargs) noexcept {
    constexpr auto& names = Description<Core>::parameters;
    constexpr std::size_t count = sizeof...(Parameters);
    constexpr std::size_t optional = std::tuple_size_v<decltype(defaults<Core>)>;
    static_assert(count == names.size() && count <= max_parameters && optional <= count);
    constexpr std::size_t required = count - optional;

    HeldArguments<count> bound;
    if (!bind_tuple({class_name<Core>(), "__new__"}, names.data(), count, required, args, kwargs,
                    bound.slots())) {
        return nullptr;
    }
    bound.hold();
    std::tuple<std::remove_cvref_t<Parameters>...> values{};
    const bool converted = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            using Value = std::tuple_element_t<I, std::tuple<std::remove_cvref_t<Parameters>...>>;
            if constexpr (I >= required) {
                if (bound[I] == nullptr) {
                    std::get<I>(values) = Value{std::get<I - required>(defaults<Core>)};
                    return true;
                }
            }
            return Argument<Value>::convert(bound[I], names[I], std::get<I>(values));
        }() && ...);
    }(std::index_sequence_for<Parameters...>{});
    if (!converted) return nullptr;
    if (const char* beyond = parameter_beyond_largest<Core>(values)) {
        PyErr_Format(PyExc_ValueError, "%s must be from 1 to %zu", beyond, largest_period<Core>());
        return nullptr;
    }
    if (const char* unknown = unknown_average_type<Core>(values)) {
        return raise_unknown_average_type(unknown);
    }

    Expected<Core> made = std::apply(create, values);
    if (!made) return raise(made.error());
    return create_instance(type, std::move(*made));
}

// A tuple of numbers (sizes, doubles) as a tuple of Python numbers.
template <class Numbers>
PyObject* number_objects(const Numbers& values) noexcept {
    constexpr std::size_t count = std::tuple_size_v<Numbers>;
    PyObject* objects = PyTuple_New(count);
    if (objects == nullptr) return nullptr;
    const bool made = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            PyObject* object = to_python_number(std::get<I>(values));
            if (object == nullptr) return false;
            PyTuple_SET_ITEM(objects, I, object);
            return true;
        }() && ...);
    }(std::make_index_sequence<count>{});
    if (made) return objects;
    Py_DECREF(objects);
    return nullptr;
}

template <class Core>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guarded([&] { return construct_with<Core>(&Core::create, type, args, kwargs); });
}

inline PyObject* construct_nothing(PyTypeObject* type, PyObject*, PyObject*) noexcept {
    return raise_no_constructor(type);
}

template <class Core>
void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    auto* object = instance<Core>(self);
    if (object->borrow.built()) object->core.~Core();
    type->tp_free(self);
    Py_DECREF(type);
}

// ---------------------------------------------------------------------------
// Methods

// Runs `body` on the receiver's core under the borrow of `kind`; a shared
// borrow only ever sees the core as const.
template <class Core, Borrow kind, class Body>
PyObject* with_receiver(PyObject* self, Body&& body) noexcept {
    static_assert(kind == Borrow::shared || !immutable<Core>);
    return guarded([&]() -> PyObject* {
        auto* object = instance<Core>(self);
        if constexpr (immutable<Core>) {
            if (!object->borrow.built()) [[unlikely]]
                return raise_not_initialized(class_name<Core>());
            return body(std::as_const(object->core));
        } else {
            BorrowGuard<kind> borrow(object->borrow);
            if (!borrow) [[unlikely]]
                return raise_unavailable(object->borrow, kind, class_name<Core>());
            if constexpr (kind == Borrow::exclusive) {
                return body(object->core);
            } else {
                return body(std::as_const(object->core));
            }
        }
    });
}

// A method without arguments: the interpreter refuses any argument itself.
template <class Core, auto Method, Borrow kind>
PyObject* call_without_arguments(PyObject* self, PyObject*) noexcept {
    return with_receiver<Core, kind>(self, [](auto& core) {
        return call_and_convert([&] { return std::invoke(Method, core); });
    });
}

// The bar fields a core's next() takes as separate floats (description.h),
// or none for a core that takes one value.
template <class Core>
inline constexpr bool takes_fields = requires { Description<Core>::fields; };

template <class Core>
constexpr auto next_parameters() noexcept {
    if constexpr (takes_fields<Core>) {
        return Description<Core>::fields;
    } else {
        return std::array<const char*, 1>{"input"};
    }
}

template <std::size_t count, std::size_t other>
constexpr bool same_names(const std::array<const char*, count>& names,
                          const std::array<const char*, other>& others) noexcept {
    if constexpr (count != other) {
        return false;
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            if (std::string_view(names[i]) != std::string_view(others[i])) return false;
        }
        return true;
    }
}

// The struct of doubles a fields-taking core's next() takes (core/bar_fields.h),
// built from the converted fields in order.
template <class Core, std::size_t count>
Input<Core> fields_input(const std::array<double, count>& values) noexcept {
    using Fields = Input<Core>;
    static_assert(same_names(FieldNames<Fields>::names, Description<Core>::fields),
                  "a core's Takes<...> names the members of the struct its next() takes, in order");
    return std::apply([](auto... value) { return Fields{value...}; }, values);
}

// `next(input)`, or `next(high, low, ...)` for a core that takes bar fields:
// the receiver is borrowed exclusively before the arguments are converted,
// so a conversion that calls back into the object meets the borrow, and a
// failed conversion leaves the core untouched.
template <class Core>
PyObject* call_next(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    static_assert(!immutable<Core>);
    static constexpr auto parameters = next_parameters<Core>();
    constexpr std::size_t count = parameters.size();
    return guarded([&]() -> PyObject* {
        HeldArguments<count> bound;
        if (nargs == static_cast<Py_ssize_t>(count) && kwnames == nullptr) [[likely]] {
            std::copy_n(args, count, bound.slots());
        } else if (!bind_vector({class_name<Core>(), "next"}, parameters.data(), count, args, nargs,
                                kwnames, bound.slots())) {
            return nullptr;
        }
        // The caller's references may be borrowed from a holder that a field's
        // conversion can empty (a functools.partial's stored arguments); one
        // input has no other argument to lose.
        if constexpr (count > 1) bound.hold();
        auto* object = instance<Core>(self);
        BorrowGuard<Borrow::exclusive> borrow(object->borrow);
        if (!borrow) [[unlikely]]
            return raise_unavailable(object->borrow, Borrow::exclusive, class_name<Core>());

        if constexpr (takes_fields<Core>) {
            std::array<double, count> values;
            for (std::size_t i = 0; i < count; ++i) {
                if (!Argument<double>::convert(bound[i], parameters[i], values[i])) return nullptr;
            }
            return call_and_convert([&] { return object->core.next(fields_input<Core>(values)); });
        } else if constexpr (std::is_arithmetic_v<Input<Core>>) {
            PyObject* input = bound[0];
            Input<Core> value;
            if (!Argument<Input<Core>>::convert(input, "input", value)) return nullptr;
            return call_and_convert([&] { return object->core.next(value); });
        } else {
            SharedArgument<Input<Core>> argument;
            if (!argument.convert(bound[0], "input")) return nullptr;
            return call_and_convert([&] { return object->core.next(argument.core()); });
        }
    });
}

template <class Function>
PyCFunction as_cfunction(Function function) noexcept {
    // Through void(*)(), the interpreter's documented way to store a method
    // of another calling convention in a PyMethodDef.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

template <class Core, auto Method, Borrow kind>
PyMethodDef method(const char* name, const char* doc) noexcept {
    return {name, as_cfunction(&call_without_arguments<Core, Method, kind>), METH_NOARGS, doc};
}

// The methods of a class, in the order period, lookback, next, reset, then
// the queries: those of the core's next, reset, period and lookback that it
// has, and its description's queries. Null with an exception set on failure.
template <class Core, Surface surface>
PyMethodDef* method_table() noexcept {
    constexpr bool has_period = requires(const Core& core) { core.period(); };
    constexpr bool has_lookback =
        surface == Surface::documented && requires(const Core& core) { core.lookback(); };
    constexpr bool has_next = requires { &Core::next; };
    constexpr bool has_reset = requires { &Core::reset; };
    constexpr std::size_t query_count = std::tuple_size_v<decltype(queries<Core>)>;
    static std::array<PyMethodDef,
                      has_period + has_lookback + has_next + has_reset + query_count + 1>
        table{};

    std::size_t n = 0;
    // period() only reads, yet takes the exclusive borrow like next() and
    // reset(): every method of an indicator meets a running call on it the
    // same way, with "Already borrowed".
    if constexpr (has_period) {
        table[n++] =
            method<Core, &Core::period, Borrow::exclusive>("period", "period($self)\n--\n\n");
    }
    if constexpr (has_lookback) {
        table[n++] =
            method<Core, &Core::lookback, Borrow::exclusive>("lookback", "lookback($self)\n--\n\n");
    }
    if constexpr (has_next) {
        constexpr auto parameters = next_parameters<Core>();
        const char* doc = lasting_next_doc(parameters.data(), parameters.size());
        if (doc == nullptr) return nullptr;
        table[n++] = {"next", as_cfunction(&call_next<Core>), METH_FASTCALL | METH_KEYWORDS, doc};
    }
    if constexpr (has_reset) {
        table[n++] = method<Core, &Core::reset, Borrow::exclusive>("reset", "reset($self)\n--\n\n");
    }
    const bool queries_added = std::apply(
        [&]<auto... Methods>(const Query<Methods>&... query) {
            return ([&] {
                const char* doc = lasting_method_doc(query.name);
                table[n++] = method<Core, Methods, Borrow::shared>(query.name, doc);
                return doc != nullptr;
            }() && ...);
        },
        queries<Core>);
    return queries_added ? table.data() : nullptr;
}

// ---------------------------------------------------------------------------
// Class objects

// repr: the class called with its parameters by name. The parameters are
// fixed when the core is built and nothing writes them after, so they are
// read without a borrow: a repr works while a feed runs on the object.
template <class Core>
PyObject* represent_core(PyObject* self) noexcept {
    return guarded([&]() -> PyObject* {
        auto* object = instance<Core>(self);
        if (!object->borrow.built()) [[unlikely]]
            return raise_not_initialized(class_name<Core>());
        PyObject* values = number_objects(object->core.parameters());
        if (values == nullptr) return nullptr;
        PyObject* text =
            represent_parameters(class_name<Core>(), Description<Core>::parameters.data(), values);
        Py_DECREF(values);
        return text;
    });
}

template <class Core>
constexpr const char* definition_of() noexcept {
    if constexpr (requires { Description<Core>::definition; }) {
        return Description<Core>::definition;
    } else {
        return nullptr;
    }
}

// Builds the class object on first need, reporting `module` as its
// __module__, and returns it from then on.
template <class Core, Surface surface>
PyTypeObject* class_object(const char* module) noexcept {
    if (class_type<Core> != nullptr) return class_type<Core>;

    using Extras = PythonExtras<Core>;
    constexpr std::size_t extra = [] {
        if constexpr (requires { Extras::slots; }) {
            return std::size(Extras::slots);
        } else {
            return std::size_t{0};
        }
    }();
    PyMethodDef* methods = method_table<Core, surface>();
    const char* type_name = lasting_type_name(module, class_name<Core>());
    if (methods == nullptr || type_name == nullptr) return nullptr;

    std::array<PyType_Slot, 5 + extra + 1> slots{};
    std::size_t n = 0;
    slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Core>)};
    if (methods[0].ml_name != nullptr) slots[n++] = {Py_tp_methods, methods};
    if constexpr (has_constructor<Core>) {
        constexpr auto& parameters = Description<Core>::parameters;
        PyObject* values = number_objects(defaults<Core>);
        if (values == nullptr) return nullptr;
        constexpr bool documented = surface == Surface::documented;
        const char* doc =
            lasting_class_doc(class_name<Core>(), parameters.data(), parameters.size(), values,
                              documented ? Description<Core>::summary : nullptr,
                              documented ? definition_of<Core>() : nullptr);
        Py_DECREF(values);
        if (doc == nullptr) return nullptr;
        slots[n++] = {Py_tp_new, reinterpret_cast<void*>(&construct<Core>)};
        slots[n++] = {Py_tp_doc, const_cast<char*>(doc)};
        if constexpr (documented) {
            slots[n++] = {Py_tp_repr, reinterpret_cast<void*>(&represent_core<Core>)};
        }
    } else {
        slots[n++] = {Py_tp_new, reinterpret_cast<void*>(&construct_nothing)};
    }
    if constexpr (extra > 0) {
        for (const PyType_Slot& slot : Extras::slots) slots[n++] = slot;
    }
    slots[n] = {0, nullptr};

    PyTypeObject* type =
        build_class(type_name, static_cast<int>(sizeof(Instance<Core>)), slots.data());
    if (type == nullptr) return nullptr;
    if constexpr (requires { Extras::finish(type); }) {
        if (!Extras::finish(type)) {
            Py_DECREF(type);
            return nullptr;
        }
    }
    class_type<Core> = type;
    return type;
}

// Builds the classes of `list` and adds them to `module` in order; their
// __module__ is `module_name`.
template <Surface surface, class... Cores>
bool add_classes(PyObject* module, const char* module_name, ClassList<Cores...>) noexcept {
    return (add_class(module, class_object<Cores, surface>(module_name)) && ...);
}

}  // namespace tavrel::binding
