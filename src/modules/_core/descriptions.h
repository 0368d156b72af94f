// The descriptions of every class as plain Python data: what the package
// generates its stubs, its class reference and the command line's catalogue
// from (python/tavrel/_describe.py reads them).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/binding.h"
#include "binding/next_types.h"

namespace tavrel::arrays {

// A dictionary filled key by key; the first failure leaves it null with the
// exception set, and every later set does nothing.
class DictBuilder {
public:
    // A failed PyDict_New leaves the same null state as a failed set(), so a caller has one thing
    // to check: whether release() gives null.
    DictBuilder() noexcept : dict_(PyDict_New()) {}
    DictBuilder(const DictBuilder&) = delete;
    DictBuilder& operator=(const DictBuilder&) = delete;
    ~DictBuilder() { Py_XDECREF(dict_); }

    // Takes the reference to `value`; a null value fails the dictionary.
    void set(const char* key, PyObject* value) noexcept {
        // The order of the tests matters: a null value must not reach PyDict_SetItemString, and
        // the exception that made it null is the one the caller sees.
        if (dict_ != nullptr && (value == nullptr || PyDict_SetItemString(dict_, key, value) < 0)) {
            Py_CLEAR(dict_);
        }
        // PyDict_SetItemString takes its own reference, so the one handed in is dropped on
        // success, on failure and when the dictionary was already null; otherwise it would leak.
        Py_XDECREF(value);
    }
    // Hands the reference to the caller and empties the builder, so that the destructor does not
    // drop it a second time. A builder that is never released frees its dictionary.
    PyObject* release() noexcept {
        PyObject* dict = dict_;
        dict_ = nullptr;
        return dict;
    }

private:
    PyObject* dict_;
};

// Gives a new reference on both paths, as DictBuilder::set consumes the one it is given.
inline PyObject* text_or_none(const char* text) noexcept {
    return text != nullptr ? PyUnicode_FromString(text) : Py_NewRef(Py_None);
}

// A tuple of the first `count` texts (a null text ends it).
template <std::size_t size>
PyObject* text_tuple(const std::array<const char*, size>& texts) noexcept {
    // Counted before the tuple is made, as its size is fixed then. The bound is tested before the
    // text is read, so a full array needs no closing null: {"a", "b", null} gives 2, and {"a",
    // "b"} also gives 2.
    std::size_t count = 0;
    while (count < size && texts[count] != nullptr) ++count;
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
    // The null test covers both a failed PyTuple_New and an item that failed in the previous
    // round, where Py_CLEAR ended the tuple. Slots not yet filled are null, which the tuple's
    // deallocation accepts.
    for (std::size_t k = 0; tuple != nullptr && k < count; ++k) {
        PyObject* text = PyUnicode_FromString(texts[k]);
        if (text == nullptr)
            Py_CLEAR(tuple);
        else
            PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), text);
    }
    return tuple;
}

// A tuple of the Python numbers of `values`.
template <class Values>
PyObject* number_tuple(const Values& values) noexcept {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(std::size(values)));
    Py_ssize_t k = 0;
    for (const auto value : values) {
        if (tuple == nullptr) break;
        // PyTuple_SET_ITEM below takes over this reference, so it is not dropped here.
        PyObject* number = binding::to_python_number(value);
        if (number == nullptr)
            Py_CLEAR(tuple);
        else
            PyTuple_SET_ITEM(tuple, k++, number);
    }
    return tuple;
}

// "int" for a period, "float" for a rate, "type" for a moving average's type number.
template <class Parameter>
constexpr const char* parameter_type() noexcept {
    using Value = std::remove_cvref_t<Parameter>;
    // Tested first because an enumeration is not a floating-point type and would otherwise be
    // described as "int".
    if constexpr (std::is_same_v<Value, AverageType>) {
        return "type";
    } else {
        return std::is_floating_point_v<Value> ? "float" : "int";
    }
}

// The constructor's parameters: (name, type, default) each, "int", "float" or
// "type", with the default left out where there is none.
template <class Core, class Made, class... Parameters>
PyObject* parameter_descriptions(Made (*)(Parameters...) noexcept) noexcept {
    constexpr auto& names = Description<Core>::parameters;
    constexpr std::array<const char*, sizeof...(Parameters)> types{parameter_type<Parameters>()...};
    constexpr auto& defaults = binding::defaults<Core>;
    // Defaults belong to the last parameters, as in Python. With three parameters and one default,
    // required is 2: parameters 0 and 1 become pairs, and parameter 2 takes default 2 - 2 = 0.
    // More defaults than parameters would wrap this unsigned difference.
    constexpr std::size_t required =
        sizeof...(Parameters) - std::tuple_size_v<std::remove_cvref_t<decltype(defaults)>>;
    PyObject* tuple = PyTuple_New(sizeof...(Parameters));
    if (tuple == nullptr) return nullptr;
    // The fold over && stops at the first item that cannot be made, leaving the later slots null;
    // the partly filled tuple is then released below.
    const bool made = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            PyObject* item = nullptr;
            if constexpr (I < required) {
                item = Py_BuildValue("(ss)", names[I], types[I]);
            } else {
                // The "N" in the format passes this reference on to the new tuple, whereas "O"
                // would add another and leak this one. A null value skips the call and keeps its
                // own exception.
                PyObject* value = binding::to_python_number(std::get<I - required>(defaults));
                item =
                    value != nullptr ? Py_BuildValue("(ssN)", names[I], types[I], value) : nullptr;
            }
            if (item == nullptr) return false;
            PyTuple_SET_ITEM(tuple, I, item);
            return true;
        }() && ...);
    }(std::index_sequence_for<Parameters...>{});
    if (made) return tuple;
    Py_DECREF(tuple);
    return nullptr;
}

inline PyObject* pane_description(const Pane& pane) noexcept {
    DictBuilder dict;
    dict.set("name", PyUnicode_FromString(pane.name));
    dict.set("title", PyUnicode_FromString(pane.title));
    // The span cuts the array to the levels in use, so the unused slots after them do not show up
    // as levels.
    dict.set("levels", number_tuple(std::span(pane.levels.values.data(), pane.levels.count)));
    dict.set("limits", pane.limits.given
                           ? Py_BuildValue("(dd)", pane.limits.lowest, pane.limits.highest)
                           : Py_NewRef(Py_None));
    return dict.release();
}

inline PyObject* request_description(const Request& request) noexcept {
    // Indexed by the numeric value of the request's style, so the names must stay in the order of
    // the enumerators, counted from 0. A new style needs its name here, since a value of 5 or more
    // would read past the end.
    static constexpr std::array<const char*, 5> styles{"line", "faint", "dots", "band",
                                                       "histogram"};
    DictBuilder dict;
    dict.set("name", PyUnicode_FromString(request.name));
    dict.set("text", PyUnicode_FromString(request.text));
    // The pane pointer is followed without a test, so a request must always have one. If the
    // nested dictionary fails, its null fails this one too.
    dict.set("pane", pane_description(*request.pane));
    dict.set("style", PyUnicode_FromString(styles[static_cast<std::size_t>(request.style)]));
    dict.set("returns", PyBool_FromLong(request.feed == Feed::returns));
    dict.set("periods", text_tuple(request.periods));
    dict.set("order", number_tuple(request.order));
    dict.set("defaults", number_tuple(request.defaults));
    dict.set("rate", PyFloat_FromDouble(request.rate));
    dict.set("alias", text_or_none(request.alias));
    dict.set("drawn", PyLong_FromSize_t(request.drawn));
    return dict.release();
}

// What next() takes: "float", "bar", "fields" (Takes<...>), or none.
template <class Core>
constexpr const char* input_kind() noexcept {
    // Comes first so that Input<Core> is not instantiated for a class without next(); the null
    // becomes None in the description.
    if constexpr (!requires { &Core::next; }) {
        return nullptr;
    } else if constexpr (binding::takes_fields<Core>) {
        return "fields";
    } else if constexpr (std::is_same_v<Input<Core>, double>) {
        return "float";
    } else {
        return "bar";
    }
}

// What next() returns: "float", "tuple", "signal", or none.
template <class Core>
constexpr const char* result_kind() noexcept {
    if constexpr (!requires { &Core::next; }) {
        return nullptr;
    } else if constexpr (std::is_same_v<Result<Core>, double>) {
        return "float";
    } else if constexpr (std::is_same_v<Result<Core>, Signal>) {
        return "signal";
    } else {
        // Whatever is neither a double nor a Signal ends here, so a new kind of single result
        // needs its own branch above.
        return "tuple";
    }
}

template <class Value>
constexpr const char* value_type() noexcept {
    return std::is_floating_point_v<Value> ? "float" : "int";
}

// The methods without arguments beside next and reset, in the order of the
// class's method table: (name, "int" or "float") each.
template <class Core, binding::Surface surface>
PyObject* query_descriptions() noexcept {
    // An upper bound known at compile time: the two slots are for period and lookback, the rest
    // for the class's queries. A class with period, no lookback and one query has 3 slots and
    // fills n = 2 of them.
    constexpr std::size_t most = 2 + std::tuple_size_v<decltype(binding::queries<Core>)>;
    std::array<const char*, most> names{};
    std::array<const char*, most> types{};
    std::size_t n = 0;
    if constexpr (requires(const Core& core) { core.period(); }) {
        names[n] = "period";
        types[n++] = "int";
    }
    // The surface is part of the condition because a core may have lookback() while its Python
    // class shows no such method.
    if constexpr (surface == binding::Surface::documented &&
                  requires(const Core& core) { core.lookback(); }) {
        names[n] = "lookback";
        types[n++] = "int";
    }
    // The comma fold runs left to right, which keeps the queries in their declared order, and n
    // moves on after both arrays are written. std::invoke stands inside decltype, so no method is
    // called; its return type alone is used.
    std::apply(
        [&]<auto... Methods>(const Query<Methods>&... query) {
            ((names[n] = query.name,
              types[n++] = value_type<std::remove_cvref_t<decltype(std::invoke(
                  Methods, std::declval<const Core&>()))>>()),
             ...);
        },
        binding::queries<Core>);
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(n));
    for (std::size_t k = 0; tuple != nullptr && k < n; ++k) {
        PyObject* item = Py_BuildValue("(ss)", names[k], types[k]);
        if (item == nullptr)
            Py_CLEAR(tuple);
        else
            PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(k), item);
    }
    return tuple;
}

// Every key is set for every class, with None, False or an empty tuple where the class lacks the
// fact, so a reader can index the dictionary without testing for keys.
template <class Core, binding::Surface surface>
PyObject* class_description(const char* module) noexcept {
    using Facts = Description<Core>;
    DictBuilder dict;
    dict.set("name", PyUnicode_FromString(Facts::name));
    dict.set("module", PyUnicode_FromString(module));
    if constexpr (binding::has_constructor<Core>) {
        // create is passed for its signature, from which the parameter types are deduced; it is
        // not called.
        dict.set("parameters", parameter_descriptions<Core>(&Core::create));
    } else {
        dict.set("parameters", PyTuple_New(0));
    }
    // Tells apart a class that cannot be constructed from one whose constructor takes no
    // parameters, as both have an empty "parameters" tuple.
    dict.set("constructible", PyBool_FromLong(binding::has_constructor<Core>));
    dict.set("immutable", PyBool_FromLong(binding::immutable<Core>));
    if constexpr (requires { Facts::windowed; }) {
        dict.set("windowed", PyBool_FromLong(Facts::windowed));
    } else {
        dict.set("windowed", Py_NewRef(Py_False));
    }
    dict.set("input", text_or_none(input_kind<Core>()));
    if constexpr (binding::takes_fields<Core>) {
        dict.set("fields", text_tuple(Facts::fields));
    } else {
        dict.set("fields", PyTuple_New(0));
    }
    dict.set("result", text_or_none(result_kind<Core>()));
    if constexpr (requires { Facts::outputs; }) {
        dict.set("outputs", text_tuple(Facts::outputs));
    } else {
        dict.set("outputs", PyTuple_New(0));
    }
    dict.set("queries", query_descriptions<Core, surface>());
    dict.set("summary", PyUnicode_FromString(Facts::summary));
    dict.set("definition", text_or_none(binding::definition_of<Core>()));
    if constexpr (requires { Facts::saved; }) {
        dict.set("saved", PyUnicode_FromString(Facts::saved));
    } else {
        dict.set("saved", Py_NewRef(Py_None));
    }
    if constexpr (requires { Facts::talib; }) {
        dict.set("talib", PyUnicode_FromString(Facts::talib));
    } else {
        dict.set("talib", Py_NewRef(Py_None));
    }
    if constexpr (requires { Facts::lookback; }) {
        // This is the descriptive text from the class's Description, separate from the lookback
        // method that may be listed under "queries".
        dict.set("lookback", PyUnicode_FromString(Facts::lookback));
    } else {
        dict.set("lookback", Py_NewRef(Py_None));
    }
    if constexpr (requires { Facts::request; }) {
        dict.set("request", request_description(Facts::request));
    } else {
        dict.set("request", Py_NewRef(Py_None));
    }
    return dict.release();
}

// The descriptions of one module's classes, appended to `list` in order.
template <binding::Surface surface, class... Cores>
bool append_descriptions(PyObject* list, const char* module, ClassList<Cores...>) noexcept {
    // The fold stops at the first failure and returns false with the exception set. Descriptions
    // already appended stay in the list, which remains the caller's to release. An empty class
    // list gives true.
    return ([&] {
        PyObject* description = class_description<Cores, surface>(module);
        if (description == nullptr) return false;
        const bool appended = PyList_Append(list, description) == 0;
        // PyList_Append took its own reference, so this one is dropped whether or not it
        // succeeded.
        Py_DECREF(description);
        return appended;
    }() && ...);
}

}  // namespace tavrel::arrays
