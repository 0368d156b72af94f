// What tavrel._core does with each class, as a table of plain functions: the
// module's entry points are written once over the table, and the code of the
// classes themselves (class_shard.h) compiles in several translation units
// that a parallel build compiles at once.
#pragma once

#include <array>
#include <cstddef>

#include "binding/binding.h"
#include "core/saved_state.h"
#include "modules/_core/class_list.h"

namespace tavrel::arrays {

// The operations on one class of SteppedClasses; one the class does not take
// (feed for a Bar, snapshot for a class that does not rebuild from its
// parameters) is null. Each may raise a C++ exception, so callers guard it.
struct ClassOperations {
    const char* name;
    // A new reference to the class object: for _tavrel's classes the one in
    // `native` (that module), checked to be the class compiled here; for the
    // package's own, built.
    PyTypeObject* (*class_object)(PyObject* native);
    // The class's description as plain Python data (descriptions.h).
    PyObject* (*describe)();
    // feed(indicator, inputs, outputs, on_main_thread), array_path.h.
    PyObject* (*feed)(PyObject* indicator, PyObject* inputs, PyObject* outputs,
                      bool on_main_thread);
    // feed_grouped(objects, codes, inputs, outputs, on_main_thread), array_path.h;
    // `objects` a tuple of at least one object.
    PyObject* (*feed_grouped)(PyObject* objects, PyObject* codes, PyObject* inputs,
                              PyObject* outputs, bool on_main_thread);
    // (input names, output names, output format).
    PyObject* (*shape)(PyObject* indicator);
    PyObject* (*lookback)(PyObject* indicator);
    // The tuple of the arguments the object was built with, in the constructor's order.
    PyObject* (*parameters)(PyObject* indicator);
    PyObject* (*snapshot)(PyObject* object);
    // A new instance of `type` from a snapshot's parameters and fields.
    PyObject* (*restore)(PyTypeObject* type, state::Reader& reader);
};

template <class... Cores>
constexpr std::size_t count_classes(ClassList<Cores...>) noexcept {
    return sizeof...(Cores);
}
inline constexpr std::size_t class_count = count_classes(SteppedClasses{});
inline constexpr std::size_t native_class_count = count_classes(TavrelClasses{});

using OperationsTable = std::array<const ClassOperations*, class_count>;

// The classes are shared out among TAVREL_CLASS_SHARDS translation units
// (CMakeLists.txt): shard k fills the entries whose index is k modulo that.
inline constexpr std::size_t class_shards = TAVREL_CLASS_SHARDS;
static_assert(class_shards >= 1 && class_shards <= class_count);
template <std::size_t shard>
void fill_shard(OperationsTable& table) noexcept;

}  // namespace tavrel::arrays
