// The bar fields the standard family's cores take: the combinations their
// next() reads, as structs of doubles. Python passes the fields as separate
// floats, named by the core's Takes<...> (description.h) in order, and the
// binding builds the struct from them in that order. So each struct names
// its members (FieldNames), the names are checked here against the order the
// members are declared in, and the binding checks them against Takes<...>:
// a struct or a description that lists the fields in another order does not
// compile.
#pragma once

#include <array>
#include <cstddef>

#include "core/description.h"

namespace tavrel {

struct OpenHighLowClose {
    double open;
    double high;
    double low;
    double close;
};

struct OpenClose {
    double open;
    double close;
};

struct HighLow {
    double high;
    double low;
};

struct HighLowClose {
    double high;
    double low;
    double close;
};

struct HighLowVolume {
    double high;
    double low;
    double volume;
};

struct Volume {
    double volume;
};

struct CloseVolume {
    double close;
    double volume;
};

struct HighLowCloseVolume {
    double high;
    double low;
    double close;
    double volume;
};

// A price and a number the caller gives with it per bar, not a field of the
// bar: the period of a moving average whose period varies (TA-Lib's MAVP).
struct ClosePeriod {
    double close;
    double period;
};

// A member of a fields struct and its name.
template <Text Name, auto Member>
struct Field {
    static constexpr const char* name = Name.value;
    static constexpr auto member = Member;
};

namespace fields_check {

template <class Struct>
inline constexpr Struct probe{};

// Whether `Fields` are every member of Struct, a double each, in the order
// the struct declares them.
template <class Struct, class... Fields>
constexpr bool declared_in_order() noexcept {
    const double* at[] = {&(probe<Struct>.*Fields::member)...};
    for (std::size_t i = 1; i < sizeof...(Fields); ++i) {
        if (!(at[i - 1] < at[i])) return false;
    }
    return sizeof(Struct) == sizeof...(Fields) * sizeof(double);
}

}  // namespace fields_check

template <class Struct, class... Fields>
struct NamedFields {
    static_assert(fields_check::declared_in_order<Struct, Fields...>(),
                  "a fields struct's members are named in the order it declares them");
    static constexpr std::array<const char*, sizeof...(Fields)> names{Fields::name...};
};

// The names of a fields struct's members, in order.
template <class Struct>
struct FieldNames;

template <>
struct FieldNames<OpenHighLowClose>
    : NamedFields<OpenHighLowClose, Field<"open", &OpenHighLowClose::open>,
                  Field<"high", &OpenHighLowClose::high>, Field<"low", &OpenHighLowClose::low>,
                  Field<"close", &OpenHighLowClose::close>> {};

template <>
struct FieldNames<OpenClose>
    : NamedFields<OpenClose, Field<"open", &OpenClose::open>, Field<"close", &OpenClose::close>> {};

template <>
struct FieldNames<HighLow>
    : NamedFields<HighLow, Field<"high", &HighLow::high>, Field<"low", &HighLow::low>> {};

template <>
struct FieldNames<HighLowClose>
    : NamedFields<HighLowClose, Field<"high", &HighLowClose::high>,
                  Field<"low", &HighLowClose::low>, Field<"close", &HighLowClose::close>> {};

template <>
struct FieldNames<HighLowVolume>
    : NamedFields<HighLowVolume, Field<"high", &HighLowVolume::high>,
                  Field<"low", &HighLowVolume::low>, Field<"volume", &HighLowVolume::volume>> {};

template <>
struct FieldNames<Volume> : NamedFields<Volume, Field<"volume", &Volume::volume>> {};

template <>
struct FieldNames<CloseVolume> : NamedFields<CloseVolume, Field<"close", &CloseVolume::close>,
                                             Field<"volume", &CloseVolume::volume>> {};

template <>
struct FieldNames<ClosePeriod> : NamedFields<ClosePeriod, Field<"close", &ClosePeriod::close>,
                                             Field<"period", &ClosePeriod::period>> {};

template <>
struct FieldNames<HighLowCloseVolume>
    : NamedFields<HighLowCloseVolume, Field<"high", &HighLowCloseVolume::high>,
                  Field<"low", &HighLowCloseVolume::low>,
                  Field<"close", &HighLowCloseVolume::close>,
                  Field<"volume", &HighLowCloseVolume::volume>> {};

}  // namespace tavrel
