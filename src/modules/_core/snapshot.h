// snapshot() and restore() for one class: a core's parameters and fields
// (core/saved_state.h) as the bytes of a snapshot, and back into a new object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/binding.h"
#include "core/saved_state.h"

namespace tavrel::arrays {

// The classes that can be saved: those that rebuild from parameters.
template <class Core>
inline constexpr bool savable = requires(const Core& core) { core.parameters(); };

template <class Core>
constexpr std::size_t name_length() noexcept {
    return std::char_traits<char>::length(Description<Core>::name);
}

// How a parameter is written: a double as its bits, an integer (a period,
// a volume, a moving average's type number) as 64 bits whatever the
// platform's size type.
template <class T>
using Wire = std::conditional_t<std::is_floating_point_v<T>, double, std::uint64_t>;

template <class T>
Wire<T> to_wire(T value) noexcept {
    return static_cast<Wire<T>>(value);
}

template <class Fields, class T>
void parameter(Fields& fields, T& value) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        fields.number(value);
    } else {
        fields.integer(value);
    }
}

// The parameters, then the fields.
template <class Core>
void save_fields(Core& core, state::Writer& writer) noexcept {
    std::apply(
        [&](const auto&... values) {
            (..., [&](auto value) { parameter(writer, value); }(to_wire(values)));
        },
        core.parameters());
    if constexpr (!binding::immutable<std::remove_const_t<Core>>) core.state(writer);
}

inline void store_u32(unsigned char* out, std::uint32_t value) noexcept {
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint32_t load_u32(const unsigned char* in) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{in[i]} << (8 * i);
    return value;
}

// The snapshot of `object`, an instance of Core's class, taken under its
// borrow like any other method: while another thread feeds it, the borrow
// is refused and nothing is read.
template <class Core>
PyObject* snapshot(PyObject* object) noexcept {
    static_assert(name_length<Core>() <= state::name_size);
    constexpr auto kind =
        binding::immutable<Core> ? binding::Borrow::shared : binding::Borrow::exclusive;
    return binding::with_receiver<Core, kind>(object, [](auto& core) -> PyObject* {
        state::Writer measure;
        save_fields(core, measure);
        const std::size_t size = state::header_size + measure.size();
        PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
        if (bytes == nullptr) return nullptr;
        auto* out = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(bytes));
        std::memset(out, 0, state::header_size);
        std::memcpy(out, state::magic, sizeof state::magic);
        store_u32(out + 8, state::format_version);
        std::memcpy(out + state::name_offset, Description<Core>::name, name_length<Core>());
        state::Writer writer(out + state::header_size);
        save_fields(core, writer);
        const std::size_t covered = state::checksum_offset + 4;
        store_u32(out + state::checksum_offset, state::crc32(out + covered, size - covered));
        return bytes;
    });
}

// The type of each of create()'s parameters as a tuple of plain values.
template <class Made, class... Parameters>
std::tuple<std::remove_cvref_t<Parameters>...> parameter_values(Made (*)(Parameters...) noexcept);

// Calls the class itself with the parameters read, for the error its
// constructor gives them (a refused period, a period this platform's size
// type cannot hold).
template <class Values>
PyObject* constructor_error(PyTypeObject* type, const Values& values) noexcept {
    PyObject* arguments = PyTuple_New(std::tuple_size_v<Values>);
    if (arguments == nullptr) return nullptr;
    bool converted = true;
    Py_ssize_t i = 0;
    std::apply(
        [&](const auto&... value) {
            ((converted =
                  converted &&
                  [&] {
                      PyObject* item;
                      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, double>) {
                          item = PyFloat_FromDouble(value);
                      } else {
                          item = PyLong_FromUnsignedLongLong(value);
                      }
                      if (item == nullptr) return false;
                      PyTuple_SET_ITEM(arguments, i++, item);
                      return true;
                  }()),
             ...);
        },
        values);
    if (converted) {
        PyObject* made = PyObject_Call(reinterpret_cast<PyObject*>(type), arguments, nullptr);
        if (made != nullptr) {
            Py_DECREF(made);
            binding::raise_internal_fault("a snapshot's parameters were refused and then accepted");
        }
    }
    Py_DECREF(arguments);
    return nullptr;
}

inline PyObject* refuse(const char* class_name, const char* problem) noexcept {
    PyErr_Format(PyExc_ValueError, "invalid snapshot of %s: %s", class_name, problem);
    return nullptr;
}

// A new instance of `type` (Core's class) from the parameters and fields of
// a snapshot whose header has been checked; `reader` is at the parameters.
template <class Core>
PyObject* restore(PyTypeObject* type, state::Reader& reader) noexcept {
    const char* name = Description<Core>::name;
    // Read as written first: a period too large for this platform's size
    // type is refused by the constructor, with its own error.
    using Values = decltype(parameter_values(&Core::create));
    static_assert(std::is_same_v<decltype(std::declval<const Core&>().parameters()), Values>,
                  "parameters() must give create()'s arguments, in create()'s order");
    auto wide = std::apply([](auto... v) { return std::tuple<Wire<decltype(v)>...>{}; }, Values{});
    std::apply([&](auto&... value) { (parameter(reader, value), ...); }, wide);
    if (reader.problem() != nullptr) return refuse(name, reader.problem());

    Values values{};
    const bool fit = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (... && [&](auto& value, auto read) {
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_enum_v<T>) {
                // A type number that names no type: the constructor's refusal.
                using Number = std::underlying_type_t<T>;
                if (read > std::numeric_limits<Number>::max()) return false;
                if (!known(static_cast<T>(read))) return false;
            } else if constexpr (!std::is_floating_point_v<T>) {
                if (read > std::numeric_limits<T>::max()) return false;
            }
            value = static_cast<T>(read);
            return true;
        }(std::get<I>(values), std::get<I>(wide)));
    }(std::make_index_sequence<std::tuple_size_v<Values>>{});
    if (!fit) return constructor_error(type, wide);
    if (const char* beyond = binding::parameter_beyond_largest<Core>(values)) {
        PyErr_Format(PyExc_ValueError, "invalid snapshot of %s: %s must be from 1 to %zu", name,
                     beyond, binding::largest_period<Core>());
        return nullptr;
    }

    // The windows are allocated before their slots are read: they may take
    // no more slots than the snapshot has numbers left.
    const Ring::Allowance allowance(reader.remaining() / 8);
    auto made = std::apply(&Core::create, values);
    Core* core;
    if constexpr (std::is_same_v<decltype(made), Core>) {
        core = &made;
    } else {
        if (!made) {
            if (Ring::Allowance::exceeded()) return refuse(name, "truncated");
            const Error error = made.error();
            // Windows larger than any allocation: a forged period.
            if (error == Error::capacity_overflow || error == Error::out_of_memory) {
                return refuse(name, "its periods need more memory than this machine can give");
            }
            // A period of 0, periods out of order, a rate without meaning: the
            // constructor's own refusals.
            return binding::raise(error);
        }
        core = &*made;
    }
    if constexpr (!binding::immutable<Core>) core->state(reader);
    if (reader.problem() != nullptr) return refuse(name, reader.problem());
    if (!reader.at_end()) return refuse(name, "trailing bytes after the state");
    return binding::create_instance(type, std::move(*core));
}

}  // namespace tavrel::arrays
