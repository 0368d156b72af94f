// Cold workers of the binding layer: argument binding, slow conversions and
// every generic error message. Nothing here runs on a successful fast call.
#include "binding/binding.h"

#include <cstdint>
#include <exception>
#include <limits>

namespace tavrel::binding {

namespace {

// The exception being raised, taken out of the interpreter, and back.
PyObject* take_exception() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    // Returns an owned reference and clears the error indicator, or returns null when no exception
    // is set.
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // A fetched value may still be null or a bare message instead of an exception instance.
    // Normalizing makes it an instance, which the traceback and cause calls need.
    PyErr_NormalizeException(&type, &value, &traceback);
    // The traceback was fetched separately, so it is stored on the instance; otherwise
    // restore_exception could not find it again.
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

// Consumes the caller's reference to the exception, which must not be null: the older branch reads
// its type directly.
void restore_exception(PyObject* exception) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception);
#else
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
    Py_INCREF(type);
    // PyErr_Restore takes over all three references. That is why the type is increfed first, while
    // PyException_GetTraceback already returns a new reference or null.
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

// A conversion of `parameter` failed. An exception of exactly TypeError is
// replaced by one naming the parameter, with the same __cause__; any other
// exception passes through unchanged.
void name_failed_argument(const char* parameter) noexcept {
    PyObject* exception = take_exception();
    if (exception == nullptr) return;
    // The comparison is on the exact type, so a subclass of TypeError keeps its own class and
    // message.
    if (Py_TYPE(exception) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        restore_exception(exception);
        return;
    }
    PyObject* replacement = nullptr;
    // %S inserts str(exception), so "must be real number, not str" for parameter high becomes
    // "argument 'high': must be real number, not str". If building the text or the new exception
    // fails, that failure's own exception stays set and the caller still sees an error.
    if (PyObject* message = PyUnicode_FromFormat("argument '%s': %S", parameter, exception)) {
        replacement = PyObject_CallOneArg(PyExc_TypeError, message);
        Py_DECREF(message);
    }
    if (replacement != nullptr) {
        // PyException_GetCause returns a new reference and PyException_SetCause takes it over, so
        // there is nothing to release here.
        if (PyObject* cause = PyException_GetCause(exception)) {
            PyException_SetCause(replacement, cause);
        }
        // Restore steals its references: the type needs a fresh one, and replacement is given away
        // and must not be released afterwards.
        PyErr_Restore(Py_NewRef(PyExc_TypeError), replacement, nullptr);
    }
    Py_DECREF(exception);
}

// The quoted list of the missing parameters: 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
PyObject* quoted_names(const char* const* names, std::size_t count) noexcept {
    PyObject* text = PyUnicode_FromString("");
    for (std::size_t i = 0; text != nullptr && i < count; ++i) {
        // For three names the separators are "", ", " and ", and "; for two they are "" and " and
        // ". The test for two comes before the test for the last name, which keeps the comma out
        // of the shorter form.
        const char* separator = i == 0           ? ""
                                : count == 2     ? " and "
                                : i + 1 == count ? ", and "
                                                 : ", ";
        PyObject* joined = PyUnicode_FromFormat("%U%s'%s'", text, separator, names[i]);
        // Releases the old text and stores the new one. A failed format stores null, which ends
        // the loop and is returned with the exception still set.
        Py_SETREF(text, joined);
    }
    return text;
}

// Positional arguments, then keyword arguments in the order given, then the
// check that nothing is missing; the first offence is the one reported.
template <class EachKeyword>
bool bind(FunctionName function, const char* const* parameters, std::size_t count,
          std::size_t required, PyObject* const* positional, Py_ssize_t npositional,
          EachKeyword each_keyword, PyObject** bound) noexcept {
    const std::size_t given = static_cast<std::size_t>(npositional);
    // A surplus of positional arguments is refused before bound is written, so the copy below
    // cannot read or write past count entries.
    if (given > count) {
        // "was" can appear only when the callable takes no parameters at all, since one argument
        // is a surplus only when count is 0.
        const char* verb = npositional == 1 ? "was" : "were";
        if (required == count) {
            PyErr_Format(PyExc_TypeError, "%s.%s() takes %zu positional arguments but %zd %s given",
                         function.class_name, function.method, count, npositional, verb);
        } else {
            PyErr_Format(PyExc_TypeError,
                         "%s.%s() takes from %zu to %zu positional arguments but %zd %s given",
                         function.class_name, function.method, required, count, npositional, verb);
        }
        return false;
    }
    // The entries are borrowed references. Null marks a parameter not yet given; the duplicate and
    // missing checks both read that mark, and an omitted optional parameter is still null when
    // bind succeeds.
    for (std::size_t i = 0; i < count; ++i) bound[i] = i < given ? positional[i] : nullptr;

    // each_keyword passes every name and value pair to this callback and stops at the first false,
    // by which time the callback has set the exception.
    const bool keywords_bound = each_keyword([&](PyObject* keyword, PyObject* value) {
        for (std::size_t i = 0; i < count; ++i) {
            // The type check must come first, because the comparison call requires a string. A key
            // that is not a string matches no parameter and ends up reported as unexpected.
            if (!PyUnicode_Check(keyword) ||
                PyUnicode_CompareWithASCIIString(keyword, parameters[i]) != 0) {
                continue;
            }
            // The slot may have been filled by position or by an earlier keyword: with parameters
            // (high, low), a call f(1.0, high=2.0) finds high already bound and fails here.
            if (bound[i] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s.%s() got multiple values for argument '%s'",
                             function.class_name, function.method, parameters[i]);
                return false;
            }
            bound[i] = value;
            return true;
        }
        PyErr_Format(PyExc_TypeError, "%s.%s() got an unexpected keyword argument '%S'",
                     function.class_name, function.method, keyword);
        return false;
    });
    if (!keywords_bound) return false;

    // Sized by the shared limit, so required must not exceed max_parameters.
    const char* missing[max_parameters];
    std::size_t nmissing = 0;
    // Only the first required slots are checked, which means optional parameters must come last.
    // With required 1 and count 3, null in slots 1 and 2 is accepted.
    for (std::size_t i = 0; i < required; ++i) {
        if (bound[i] == nullptr) missing[nmissing++] = parameters[i];
    }
    if (nmissing == 0) return true;
    // When the list itself cannot be built, its exception is already set and false is returned
    // just the same.
    if (PyObject* names = quoted_names(missing, nmissing)) {
        PyErr_Format(PyExc_TypeError, "%s.%s() missing %zu required positional argument%s: %U",
                     function.class_name, function.method, nmissing, nmissing == 1 ? "" : "s",
                     names);
        Py_DECREF(names);
    }
    return false;
}

// Returns the class without giving the caller a reference to release, or null with an exception
// set.
PyObject* internal_fault_class() noexcept {
    // Created on first need and kept for the life of the process. Each
    // extension links its own copy of this file, so the class is kept in the
    // interpreter's dictionary for extensions, where the other finds it: one
    // class, whichever extension raises first.
    static PyObject* fault = nullptr;
    if (fault != nullptr) return fault;
    constexpr const char* key = "_tavrel.InternalFault";
    // The dictionary is borrowed, and a null result comes without an exception, so one is set here
    // to keep the rule that null means a pending error.
    PyObject* shared = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (shared == nullptr) {
        PyErr_SetString(PyExc_SystemError, "no interpreter dictionary for _tavrel.InternalFault");
        return nullptr;
    }
    PyObject* found = PyDict_GetItemString(shared, key);
    if (found != nullptr) {
        // The lookup returns a borrowed reference; the static pointer needs one of its own to
        // outlast a change to the dictionary.
        fault = Py_NewRef(found);
        return fault;
    }
    // The key doubles as the dotted class name, which this call requires: the part before the last
    // dot becomes the module and the rest the class name.
    PyObject* made = PyErr_NewExceptionWithDoc(
        key,
        "A fault inside the _tavrel extension, such as a window too large to size.\n\n"
        "It derives from BaseException rather than Exception so that ordinary\n"
        "'except Exception' handlers let it through and it normally ends the program.",
        PyExc_BaseException, nullptr);
    if (made == nullptr) return nullptr;
    if (PyDict_SetItemString(shared, key, made) < 0) {
        Py_DECREF(made);
        return nullptr;
    }
    // PyDict_SetItemString took its own reference, so the one from creation now belongs to the
    // static pointer.
    fault = made;
    return fault;
}

}  // namespace

// Binds a fast call. Passing count as required too means these methods have no optional
// parameters: every slot is filled when it returns true.
bool bind_vector(FunctionName function, const char* const* parameters, std::size_t count,
                 PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 PyObject** bound) noexcept {
    // Strips the flag bit that a vectorcall caller may set in the argument count; the raw value
    // could be taken for a huge number.
    const Py_ssize_t npositional = PyVectorcall_NARGS(nargs);
    return bind(
        function, parameters, count, count, args, npositional,
        [&](auto&& take) {
            const Py_ssize_t nkeywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
            for (Py_ssize_t i = 0; i < nkeywords; ++i) {
                // Keyword values sit directly after the positional ones in args. For f(1.0,
                // low=2.0), npositional is 1, kwnames is ("low",) and the value is args[1].
                if (!take(PyTuple_GET_ITEM(kwnames, i), args[npositional + i])) {
                    return false;
                }
            }
            return true;
        },
        bound);
}

// Binds a constructor-style call, with a tuple and a dictionary that may be null. The bound
// entries borrow from both, so args and kwargs must stay alive while they are used.
bool bind_tuple(FunctionName function, const char* const* parameters, std::size_t count,
                std::size_t required, PyObject* args, PyObject* kwargs, PyObject** bound) noexcept {
    return bind(
        function, parameters, count, required, reinterpret_cast<PyTupleObject*>(args)->ob_item,
        PyTuple_GET_SIZE(args),
        [&](auto&& take) {
            Py_ssize_t position = 0;
            PyObject *keyword, *value;
            // PyDict_Next follows insertion order, so keywords are checked in the order the caller
            // wrote them.
            while (kwargs != nullptr && PyDict_Next(kwargs, &position, &keyword, &value)) {
                if (!take(keyword, value)) return false;
            }
            return true;
        },
        bound);
}

// Takes whatever PyFloat_AsDouble accepts, including objects with __float__ or __index__. On
// failure out is left unwritten and the exception is set.
bool to_double_slow(PyObject* object, const char* parameter, double& out) noexcept {
    const double value = PyFloat_AsDouble(object);
    // -1.0 is also a legitimate input, so only a pending exception tells failure from value.
    if (value == -1.0 && PyErr_Occurred()) {
        name_failed_argument(parameter);
        return false;
    }
    out = value;
    return true;
}

bool to_size(PyObject* object, const char* parameter, std::size_t& out) noexcept {
    // Either branch yields an owned reference, so one release below serves both. PyNumber_Index
    // refuses a float: 3.0 raises TypeError instead of being cut to 3.
    PyObject* integer = PyLong_Check(object) ? Py_NewRef(object) : PyNumber_Index(object);
    if (integer == nullptr) {
        name_failed_argument(parameter);
        return false;
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(integer);
    Py_DECREF(integer);
    // The largest unsigned value is both the error mark and a valid result, hence the second test.
    // A negative or too large integer raises OverflowError, which name_failed_argument passes on
    // without adding the parameter name.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        name_failed_argument(parameter);
        return false;
    }
    // Compiled in only where size_t is narrower than 64 bits; there a value such as 2^32 would
    // otherwise be silently truncated by the cast.
    if constexpr (sizeof(std::size_t) < sizeof(unsigned long long)) {
        if (value > std::numeric_limits<std::size_t>::max()) {
            PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
            return false;
        }
    }
    out = static_cast<std::size_t>(value);
    return true;
}

namespace {

// "0 SMA, 1 EMA, ...": the type numbers and their names.
PyObject* average_type_list() noexcept {
    PyObject* text = PyUnicode_FromString("");
    for (std::size_t i = 0; text != nullptr && i < average_type_names.size(); ++i) {
        // A null entry is a number without a name. Skipping it leaves the other numbers unchanged,
        // because the index itself is printed.
        if (average_type_names[i] == nullptr) continue;
        // The new text is formatted while the old one is still alive, and only then does Py_SETREF
        // release the old one.
        Py_SETREF(text, PyUnicode_FromFormat("%U%s%zu %s", text, i == 0 ? "" : ", ", i,
                                             average_type_names[i]));
    }
    return text;
}

}  // namespace

// Returns null in every case, so a caller can return its result directly. If the list cannot be
// built, the exception from that failure stands instead.
PyObject* raise_unknown_average_type(const char* parameter) noexcept {
    if (PyObject* types = average_type_list()) {
        PyErr_Format(PyExc_ValueError, "%s must be a moving average type number (%U).", parameter,
                     types);
        Py_DECREF(types);
    }
    return nullptr;
}

// True means only that the argument was an integer. An unknown number is stored as
// average_type_names.size(), one past the last index, and the caller must still refuse it.
bool to_average_type(PyObject* object, const char* parameter, AverageType& out) noexcept {
    std::size_t number;
    if (!to_size(object, parameter, number)) {
        // A negative number or one beyond 64 bits names no type either: refused
        // with the others, once every argument has converted.
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
        // The overflow must be cleared because the function goes on to report success; returning a
        // result with an exception pending breaks the interpreter's calling rules.
        PyErr_Clear();
        number = average_type_names.size();
    }
    // Clamping keeps the value within 0 to size() before the cast, so a huge number cannot wrap
    // into a valid type in a narrower enum. With a table of 9 names, 500 becomes 9.
    out = static_cast<AverageType>(std::min(number, average_type_names.size()));
    return true;
}

// Turns an error value from the C++ side into a pending Python exception and returns null, so a
// binding can return the call itself. Refused parameters become ValueError; exhausted memory and
// internal limits have their own classes.
PyObject* raise(Error error) noexcept {
    // There is no default label, so a compiler that checks enum switches can point out a new Error
    // value without a case here.
    switch (error) {
        case Error::zero_period:
            PyErr_SetString(PyExc_ValueError, "Period cannot be 0.");
            return nullptr;
        case Error::short_period_not_less:
            PyErr_SetString(PyExc_ValueError, "Short period must be less than long period.");
            return nullptr;
        case Error::fast_period_not_less:
            PyErr_SetString(PyExc_ValueError, "fast must be less than slow.");
            return nullptr;
        case Error::minimum_period_above_maximum:
            PyErr_SetString(PyExc_ValueError,
                            "minimum_period must not be greater than maximum_period.");
            return nullptr;
        case Error::capacity_overflow:
            // This fault derives from BaseException, so unlike the ValueError cases it is not
            // caught by "except Exception".
            return raise_internal_fault("capacity overflow");
        case Error::out_of_memory:
            return PyErr_NoMemory();
        case Error::acceleration_out_of_range:
            PyErr_SetString(PyExc_ValueError, "acceleration must be a finite number >= 0.");
            return nullptr;
        case Error::maximum_out_of_range:
            PyErr_SetString(PyExc_ValueError, "maximum must be a finite number >= 0.");
            return nullptr;
        case Error::deviations_out_of_range:
            PyErr_SetString(PyExc_ValueError, "deviations must be a finite number >= 0.");
            return nullptr;
        case Error::start_value_out_of_range:
            PyErr_SetString(PyExc_ValueError, "start_value must be a finite number.");
            return nullptr;
        case Error::offset_out_of_range:
            PyErr_SetString(PyExc_ValueError, "offset_on_reverse must be a finite number >= 0.");
            return nullptr;
        case Error::acceleration_init_long_out_of_range:
            PyErr_SetString(PyExc_ValueError,
                            "acceleration_init_long must be a finite number >= 0.");
            return nullptr;
        case Error::acceleration_long_out_of_range:
            PyErr_SetString(PyExc_ValueError, "acceleration_long must be a finite number >= 0.");
            return nullptr;
        case Error::acceleration_max_long_out_of_range:
            PyErr_SetString(PyExc_ValueError,
                            "acceleration_max_long must be a finite number >= 0.");
            return nullptr;
        case Error::acceleration_init_short_out_of_range:
            PyErr_SetString(PyExc_ValueError,
                            "acceleration_init_short must be a finite number >= 0.");
            return nullptr;
        case Error::acceleration_short_out_of_range:
            PyErr_SetString(PyExc_ValueError, "acceleration_short must be a finite number >= 0.");
            return nullptr;
        case Error::unknown_average_type:
            // The error value carries no parameter name, so a general label is used in its place.
            return raise_unknown_average_type("average type");
        case Error::acceleration_max_short_out_of_range:
            PyErr_SetString(PyExc_ValueError,
                            "acceleration_max_short must be a finite number >= 0.");
            return nullptr;
        case Error::vfactor_out_of_range:
            PyErr_SetString(PyExc_ValueError, "vfactor must be a finite number.");
            return nullptr;
        case Error::fast_limit_out_of_range:
            PyErr_SetString(PyExc_ValueError, "fast_limit must be a number from 0.01 to 0.99.");
            return nullptr;
        case Error::slow_limit_out_of_range:
            PyErr_SetString(PyExc_ValueError, "slow_limit must be a number from 0.01 to 0.99.");
            return nullptr;
        case Error::deviations_up_out_of_range:
            PyErr_SetString(PyExc_ValueError, "deviations_up must be a finite number.");
            return nullptr;
        case Error::deviations_down_out_of_range:
            PyErr_SetString(PyExc_ValueError, "deviations_down must be a finite number.");
            return nullptr;
        case Error::volume_divisor_out_of_range:
            PyErr_SetString(PyExc_ValueError, "volume_divisor must be a finite number > 0.");
            return nullptr;
        case Error::sigma_out_of_range:
            PyErr_SetString(PyExc_ValueError, "sigma must be a number from 0.01 to 3e37.");
            return nullptr;
        case Error::weight_offset_out_of_range:
            PyErr_SetString(PyExc_ValueError, "offset must be a number from 0 to 1.");
            return nullptr;
        case Error::multiplier_out_of_range:
            PyErr_SetString(PyExc_ValueError, "multiplier must be a finite number.");
            return nullptr;
        case Error::limit_move_out_of_range:
            PyErr_SetString(PyExc_ValueError, "limit_move must be a number from 1e-08 to 3e37.");
            return nullptr;
        case Error::sensitivity_out_of_range:
            PyErr_SetString(PyExc_ValueError, "sensitivity must be a number from 0 to 100.");
            return nullptr;
        case Error::delta_out_of_range:
            PyErr_SetString(PyExc_ValueError, "delta must be a number from 0.05 to 0.5.");
            return nullptr;
        case Error::annualization_out_of_range:
            PyErr_SetString(PyExc_ValueError, "annualization must be a finite number >= 0.");
            return nullptr;
        case Error::percentile_out_of_range:
            PyErr_SetString(PyExc_ValueError, "percentile must be a number from 0 to 100.");
            return nullptr;
        case Error::factors_out_of_range:
            PyErr_SetString(PyExc_ValueError,
                            "the factors must be finite numbers with wide_factor >= "
                            "normal_factor >= narrow_factor >= 0.");
            return nullptr;
    }
    // Reached only by a value that matches no case, such as an integer cast to Error.
    return raise_internal_fault("unknown error value");
}

// Explains a refused borrow. The built check comes first, so an object whose constructor never
// completed is reported as uninitialized and not as a borrow conflict.
PyObject* raise_unavailable(const BorrowFlag& flag, Borrow kind, const char* class_name) noexcept {
    if (!flag.built()) return raise_not_initialized(class_name);
    PyErr_SetString(PyExc_RuntimeError,
                    kind == Borrow::exclusive ? "Already borrowed" : "Already mutably borrowed");
    return nullptr;
}

PyObject* raise_not_initialized(const char* class_name) noexcept {
    PyErr_Format(PyExc_TypeError, "%s object is not initialized", class_name);
    return nullptr;
}

PyObject* raise_not_instance(PyObject* object, PyTypeObject* expected,
                             const char* parameter) noexcept {
    PyObject* qualname =
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__");
    // The pointer refers to text held inside qualname, so qualname must stay alive until the
    // message has been formatted; it is released only at the end.
    const char* type_name =
        qualname != nullptr && PyUnicode_Check(qualname) ? PyUnicode_AsUTF8(qualname) : nullptr;
    if (type_name == nullptr) {
        // A failed lookup leaves an exception behind. It is dropped so that the placeholder can be
        // used and the calls below start with no error pending.
        PyErr_Clear();
        type_name = "<failed to extract type name>";
    }
    PyObject* expected_name =
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(expected), "__name__");
    // Here the lookup's own exception is left set and becomes the one reported.
    if (expected_name == nullptr) {
        Py_XDECREF(qualname);
        return nullptr;
    }
    // A null parameter means no argument name is known, and the message then omits the "argument
    // '...'" prefix.
    if (parameter != nullptr) {
        PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be converted to '%S'",
                     parameter, type_name, expected_name);
    } else {
        PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%S'", type_name,
                     expected_name);
    }
    Py_DECREF(expected_name);
    Py_XDECREF(qualname);
    return nullptr;
}

PyObject* raise_no_constructor(PyTypeObject* type) noexcept {
    PyObject* name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__");
    if (name != nullptr && PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name);
    } else {
        // Covers both a failed lookup, whose exception is discarded, and a __name__ that is not a
        // string, where there is nothing to clear.
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "No constructor defined for <unknown>");
    }
    Py_XDECREF(name);
    return nullptr;
}

PyObject* raise_internal_fault(const char* text) noexcept {
    // If the class cannot be obtained, internal_fault_class has already set an exception, so null
    // still comes with an error.
    if (PyObject* fault = internal_fault_class()) PyErr_SetString(fault, text);
    return nullptr;
}

// Must be called from inside a catch handler: the bare throw rethrows the exception being handled,
// and with none active it ends the program through std::terminate.
PyObject* raise_current_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& exception) {
        // The text is copied into a Python string before the handler ends, so the exception object
        // may be destroyed afterwards.
        return raise_internal_fault(exception.what());
    } catch (...) {
        return raise_internal_fault("unknown C++ exception");
    }
}

// Builds a new tuple of count floats, owned by the caller; a count of 0 gives an empty tuple.
PyObject* to_python(const double* values, std::size_t count) noexcept {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
    if (tuple == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(count); ++i) {
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (item == nullptr) {
            // Slots not yet filled are null, which tuple deallocation accepts, so releasing the
            // tuple also frees the items stored so far.
            Py_DECREF(tuple);
            return nullptr;
        }
        // Takes over the reference to item, so it is not released here.
        PyTuple_SET_ITEM(tuple, i, item);
    }
    return tuple;
}

namespace {

// The UTF-8 text of a new string that is never released.
const char* keep(PyObject* text) noexcept {
    // The UTF-8 buffer belongs to the string object, so the pointer stays valid only because the
    // string is kept. A null text passes through with its exception pending.
    return text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
}

}  // namespace

const char* lasting_type_name(const char* module, const char* class_name) noexcept {
    return keep(PyUnicode_FromFormat("%s.%s", module, class_name));
}

// Builds the signature line and the text below it for a class. The defaults tuple belongs to the
// last parameters and must not be longer than count, or the subtraction below would wrap.
const char* lasting_class_doc(const char* class_name, const char* const* parameters,
                              std::size_t count, PyObject* defaults, const char* summary,
                              const char* definition) noexcept {
    const std::size_t required = count - static_cast<std::size_t>(PyTuple_GET_SIZE(defaults));
    PyObject* text = PyUnicode_FromFormat("%s(", class_name);
    for (std::size_t i = 0; text != nullptr && i < count; ++i) {
        const char* separator = i == 0 ? "" : ", ";
        if (i < required) {
            Py_SETREF(text, PyUnicode_FromFormat("%U%s%s", text, separator, parameters[i]));
        } else {
            // With 3 parameters and defaults (2, 0.5), required is 1: parameter 1 takes
            // defaults[0] and parameter 2 takes defaults[1], giving "Name(a, b=2, c=0.5)".
            PyObject* value = PyTuple_GET_ITEM(defaults, static_cast<Py_ssize_t>(i - required));
            Py_SETREF(text,
                      PyUnicode_FromFormat("%U%s%s=%R", text, separator, parameters[i], value));
        }
    }
    // The ")\n--\n\n" ending is what CPython looks for to split the signature from the visible
    // docstring.
    if (text != nullptr) Py_SETREF(text, PyUnicode_FromFormat("%U)\n--\n\n", text));
    for (const char* paragraph : {summary, definition}) {
        if (text == nullptr || paragraph == nullptr) continue;
        // Comparing pointers tells which paragraph this is: the summary follows the signature
        // directly, the definition after a blank line. Either may be null and is then skipped.
        const char* separator = paragraph == summary ? "" : "\n\n";
        Py_SETREF(text, PyUnicode_FromFormat("%U%s%s", text, separator, paragraph));
    }
    return keep(text);
}

// Returns a new string such as "Name(period=14)", owned by the caller, or null with an exception.
// The length comes from values, so parameters must have at least that many names.
PyObject* represent_parameters(const char* class_name, const char* const* parameters,
                               PyObject* values) noexcept {
    PyObject* text = PyUnicode_FromFormat("%s(", class_name);
    const Py_ssize_t count = PyTuple_GET_SIZE(values);
    for (Py_ssize_t i = 0; text != nullptr && i < count; ++i) {
        const char* separator = i == 0 ? "" : ", ";
        Py_SETREF(text, PyUnicode_FromFormat("%U%s%s=%R", text, separator, parameters[i],
                                             PyTuple_GET_ITEM(values, i)));
    }
    if (text != nullptr) Py_SETREF(text, PyUnicode_FromFormat("%U)", text));
    return text;
}

// $self marks the bound instance in the signature, so introspection leaves it out for a bound
// method.
const char* lasting_method_doc(const char* method) noexcept {
    return keep(PyUnicode_FromFormat("%s($self)\n--\n\n", method));
}

// For parameters high and low this yields "next($self, high, low)" plus the signature ending; with
// none it is just "next($self)".
const char* lasting_next_doc(const char* const* parameters, std::size_t count) noexcept {
    PyObject* text = PyUnicode_FromString("next($self");
    for (std::size_t i = 0; text != nullptr && i < count; ++i) {
        Py_SETREF(text, PyUnicode_FromFormat("%U, %s", text, parameters[i]));
    }
    if (text != nullptr) Py_SETREF(text, PyUnicode_FromFormat("%U)\n--\n\n", text));
    return keep(text);
}

PyTypeObject* build_class(const char* type_name, int basicsize, PyType_Slot* slots) noexcept {
    // The spec is needed only during the call, but a method table reached through the slots is not
    // copied and must outlive the class. Without Py_TPFLAGS_BASETYPE, Python code cannot subclass
    // the result.
    PyType_Spec spec = {type_name, basicsize, 0, Py_TPFLAGS_DEFAULT, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

bool add_class(PyObject* module, PyTypeObject* built) noexcept {
    // Lets the result of build_class be passed in unchecked: null means that call failed and its
    // exception is still set.
    if (built == nullptr) return false;
    PyObject* type = reinterpret_cast<PyObject*>(built);

    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        // Only a missing attribute leads to a new list; any other lookup error is passed to the
        // caller.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr) return false;
        // The module takes its own reference to the list, so the local one is still owned and is
        // released on both the failing and the normal path.
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return false;
        }
    }
    bool registered = false;
    if (!PyList_Check(all)) {
        PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
    } else if (PyObject* name = PyObject_GetAttrString(type, "__name__")) {
        // Names are appended in call order, so the order of add_class calls decides the order of
        // __all__.
        if (PyList_Append(all, name) < 0) {
            PyErr_Clear();
            raise_internal_fault("could not append __name__ to __all__");
        } else {
            // The module takes its own reference to the class; the one passed in as built is not
            // consumed.
            registered = PyObject_SetAttr(module, name, type) == 0;
        }
        Py_DECREF(name);
    }
    Py_DECREF(all);
    return registered;
}

}  // namespace tavrel::binding
