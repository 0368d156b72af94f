// The generic layer that exposes a numeric core as a Python class.
//
// A class binding is a specialisation of ClassDef<Core> in the class's own
// source file: its type name, docstring, constructor parameter names,
// constructor function and method table. Everything else (argument binding,
// conversions, borrowing, result conversion, error raising and the guard
// against C++ exceptions) lives here once, in thin inline templates over the
// cold workers of binding.cpp.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "../bar.h"
#include "../error.h"
#include "../signal.h"

namespace tavrel::binding {

// ---------------------------------------------------------------------------
// Borrowing

enum class Borrow : std::uint8_t { shared, exclusive };

// 0: free; -1: exclusively borrowed; n > 0: n shared borrows. A borrow never
// waits: a conflict can only come from Python code run while converting an
// argument calling back into the same object, and that call fails at once.
class BorrowFlag {
public:
    bool try_exclusive() noexcept {
        std::int32_t free = 0;
        return flag_.compare_exchange_strong(free, -1, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    bool try_shared() noexcept {
        std::int32_t seen = flag_.load(std::memory_order_relaxed);
        return seen != -1 &&
               flag_.compare_exchange_strong(seen, seen + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }
    void release_exclusive() noexcept { flag_.store(0, std::memory_order_release); }
    // Every call holds the interpreter lock, so no other borrow can change the
    // flag between this load and store; a locked read-modify-write would only
    // add cost.
    void release_shared() noexcept {
        flag_.store(flag_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    }

private:
    std::atomic<std::int32_t> flag_{0};
};

// Values that never change after construction. Nothing borrows them
// exclusively, so a shared borrow of one can neither fail nor be seen by any
// other borrow; it is not recorded, which spares a locked instruction per
// read. The method templates refuse an exclusive method on such a class.
template <class Core>
inline constexpr bool immutable_core = false;
template <>
inline constexpr bool immutable_core<Bar> = true;
template <>
inline constexpr bool immutable_core<Signal> = true;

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
// Instances and class descriptions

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

// Specialised by each class's source file. Members:
//   type_name   "builtins.<Class>" (kept by the interpreter, so a literal)
//   doc         "<Class>(<params>)\n--\n\n", or nullptr for no docstring
//   parameters  std::array of the constructor's parameter names
//   create      the core's factory: converted arguments -> Core or Expected<Core>
//               (absent: the class has no constructor)
//   methods     null-terminated PyMethodDef table
//   slots       optional extra PyType_Slot entries
//   finish      optional hook run once on the new class object
template <class Core>
struct ClassDef;

template <class Core>
constexpr const char* class_name() noexcept {
    return ClassDef<Core>::type_name + sizeof("builtins.") - 1;
}

// The class object, built once per process by class_object<Core>().
template <class Core>
inline PyTypeObject* class_type = nullptr;

// ---------------------------------------------------------------------------
// Cold workers (binding.cpp)

// No class takes more constructor parameters than this.
inline constexpr std::size_t max_parameters = 8;

struct FunctionName {
    const char* class_name;
    const char* method;
};

// Binds positional and keyword arguments to `count` required parameters.
[[gnu::cold]] bool bind_vector(FunctionName function, const char* const* parameters,
                               std::size_t count, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames, PyObject** bound) noexcept;
[[gnu::cold]] bool bind_tuple(FunctionName function, const char* const* parameters,
                              std::size_t count, PyObject* args, PyObject* kwargs,
                              PyObject** bound) noexcept;

[[gnu::cold]] bool to_double_slow(PyObject* object, const char* parameter, double& out) noexcept;
[[gnu::cold]] bool to_size(PyObject* object, const char* parameter, std::size_t& out) noexcept;

[[gnu::cold]] PyObject* raise(Error error) noexcept;
[[gnu::cold]] PyObject* raise_borrow_conflict(Borrow wanted) noexcept;
[[gnu::cold]] PyObject* raise_not_instance(PyObject* object, PyTypeObject* expected,
                                           const char* parameter) noexcept;
[[gnu::cold]] PyObject* raise_no_constructor(PyTypeObject* type) noexcept;
[[gnu::cold]] PyObject* raise_internal_fault(const char* text) noexcept;
// Turns the C++ exception being handled into the internal-fault exception.
[[gnu::cold]] PyObject* raise_current_exception() noexcept;

PyObject* to_python(const std::array<double, 3>& values) noexcept;
PyObject* to_python(Signal signal) noexcept;

PyTypeObject* build_class(const char* type_name, int basicsize, PyType_Slot* slots) noexcept;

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
        if constexpr (!immutable_core<Core>) {
            if (!argument->borrow.try_shared()) {
                raise_borrow_conflict(Borrow::shared);
                return false;
            }
        }
        argument_ = argument;
        return true;
    }
    ~SharedArgument() {
        if constexpr (!immutable_core<Core>) {
            if (argument_ != nullptr) argument_->borrow.release_shared();
        }
    }

    const Core& core() const noexcept { return argument_->core; }

private:
    Instance<Core>* argument_ = nullptr;
};

// ---------------------------------------------------------------------------
// Function signatures

template <class F>
struct Signature;

template <class R, class... A>
struct Signature<R (*)(A...) noexcept> {
    using Arguments = std::tuple<std::remove_cvref_t<A>...>;
};

template <class C, class R, class A>
struct Signature<R (C::*)(A) noexcept> {
    using Input = std::remove_cvref_t<A>;
};

template <class T>
inline constexpr bool is_expected = false;
template <class T>
inline constexpr bool is_expected<Expected<T>> = true;

// ---------------------------------------------------------------------------
// Entry points

// Moves a finished core into freshly allocated object memory (null passes
// through: the allocation error is already set).
template <class Core>
PyObject* emplace_core(PyObject* self, Core&& core) noexcept {
    if (self == nullptr) return nullptr;
    auto* object = instance<Core>(self);
    new (&object->core) Core(std::move(core));
    new (&object->borrow) BorrowFlag();
    return self;
}

// An instance of `type` (the class the constructor was called on) made
// through its allocation slot.
template <class Core>
PyObject* create_instance(PyTypeObject* type, Core&& core) noexcept {
    return emplace_core(type->tp_alloc(type, 0), std::move(core));
}

template <class Core, std::size_t... I, class Values>
bool convert_arguments(PyObject* const* bound, Values& values, std::index_sequence<I...>) noexcept {
    constexpr auto& names = ClassDef<Core>::parameters;
    return (Argument<std::tuple_element_t<I, Values>>::convert(bound[I], names[I],
                                                               std::get<I>(values)) &&
            ...);
}

template <class Core>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guarded([&]() -> PyObject* {
        using Def = ClassDef<Core>;
        using Values = typename Signature<std::remove_cv_t<decltype(Def::create)>>::Arguments;
        constexpr std::size_t count = std::tuple_size_v<Values>;
        static_assert(count == Def::parameters.size() && count <= max_parameters);

        std::array<PyObject*, count> bound{};
        if (!bind_tuple({class_name<Core>(), "__new__"}, Def::parameters.data(), count, args,
                        kwargs, bound.data())) {
            return nullptr;
        }
        Values values{};
        if (!convert_arguments<Core>(bound.data(), values, std::make_index_sequence<count>{})) {
            return nullptr;
        }
        auto made = std::apply(Def::create, values);
        if constexpr (is_expected<decltype(made)>) {
            if (!made) return raise(made.error());
            return create_instance(type, std::move(*made));
        } else {
            return create_instance(type, std::move(made));
        }
    });
}

inline PyObject* construct_nothing(PyTypeObject* type, PyObject*, PyObject*) noexcept {
    return raise_no_constructor(type);
}

template <class Core>
void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    instance<Core>(self)->core.~Core();
    type->tp_free(self);
    Py_DECREF(type);
}

// Runs `body` on the receiver's core under the borrow of `kind`; a shared
// borrow only ever sees the core as const.
template <class Core, Borrow kind, class Body>
PyObject* with_receiver(PyObject* self, Body&& body) noexcept {
    static_assert(kind == Borrow::shared || !immutable_core<Core>);
    return guarded([&]() -> PyObject* {
        auto* object = instance<Core>(self);
        if constexpr (immutable_core<Core>) {
            return body(std::as_const(object->core));
        } else {
            BorrowGuard<kind> borrow(object->borrow);
            if (!borrow) return raise_borrow_conflict(kind);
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

inline constexpr const char* next_parameters[] = {"input"};

// `next(input)`: the receiver is borrowed exclusively before `input` is
// converted, so a conversion that calls back into the object meets the
// borrow, and a failed conversion leaves the core untouched.
template <class Core, auto Method>
PyObject* call_next(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        PyObject* input;
        if (nargs == 1 && kwnames == nullptr) [[likely]] {
            input = args[0];
        } else if (!bind_vector({class_name<Core>(), "next"}, next_parameters, 1, args, nargs,
                                kwnames, &input)) {
            return nullptr;
        }
        static_assert(!immutable_core<Core>);
        auto* object = instance<Core>(self);
        BorrowGuard<Borrow::exclusive> borrow(object->borrow);
        if (!borrow) [[unlikely]]
            return raise_borrow_conflict(Borrow::exclusive);

        using Input = typename Signature<decltype(Method)>::Input;
        if constexpr (std::is_arithmetic_v<Input>) {
            Input value;
            if (!Argument<Input>::convert(input, "input", value)) return nullptr;
            return call_and_convert([&] { return std::invoke(Method, object->core, value); });
        } else {
            SharedArgument<Input> argument;
            if (!argument.convert(input, "input")) return nullptr;
            return call_and_convert(
                [&] { return std::invoke(Method, object->core, argument.core()); });
        }
    });
}

// ---------------------------------------------------------------------------
// Method tables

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

template <class Core, auto Method = &Core::next>
PyMethodDef next_method() noexcept {
    return {"next", as_cfunction(&call_next<Core, Method>), METH_FASTCALL | METH_KEYWORDS,
            "next($self, input)\n--\n\n"};
}

template <class Core>
PyMethodDef reset_method() noexcept {
    return method<Core, &Core::reset, Borrow::exclusive>("reset", "reset($self)\n--\n\n");
}

template <class Core>
PyMethodDef period_method() noexcept {
    return method<Core, &Core::period, Borrow::exclusive>("period", "period($self)\n--\n\n");
}

// ---------------------------------------------------------------------------
// Class objects

// Builds the class object on first need and returns it from then on. Each
// class's source file instantiates it for its core; the module's
// registration table only declares those instantiations.
template <class Core>
PyTypeObject* class_object() noexcept {
    using Def = ClassDef<Core>;
    if (class_type<Core> != nullptr) return class_type<Core>;

    constexpr std::size_t extra = [] {
        if constexpr (requires { Def::slots; }) {
            return std::size(Def::slots);
        } else {
            return std::size_t{0};
        }
    }();
    std::array<PyType_Slot, 4 + extra + 1> slots{};
    std::size_t n = 0;
    slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Core>)};
    if constexpr (requires { Def::create; }) {
        slots[n++] = {Py_tp_new, reinterpret_cast<void*>(&construct<Core>)};
    } else {
        slots[n++] = {Py_tp_new, reinterpret_cast<void*>(&construct_nothing)};
    }
    if constexpr (requires { Def::methods; }) {
        slots[n++] = {Py_tp_methods, Def::methods};
    }
    if (Def::doc != nullptr) slots[n++] = {Py_tp_doc, const_cast<char*>(Def::doc)};
    if constexpr (extra > 0) {
        for (const PyType_Slot& slot : Def::slots) slots[n++] = slot;
    }
    slots[n] = {0, nullptr};

    PyTypeObject* type =
        build_class(Def::type_name, static_cast<int>(sizeof(Instance<Core>)), slots.data());
    if (type == nullptr) return nullptr;
    if constexpr (requires { Def::finish(type); }) {
        if (!Def::finish(type)) {
            Py_DECREF(type);
            return nullptr;
        }
    }
    class_type<Core> = type;
    return type;
}

}  // namespace tavrel::binding
