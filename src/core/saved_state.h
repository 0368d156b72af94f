// What a core's saved state is made of, said once for writing and reading.
//
// Every core that can be saved provides two members:
//
//   auto parameters() const noexcept
//       a std::tuple of exactly create()'s arguments, in create()'s order
//       (std::tuple<> when create() takes none). A saved core is rebuilt
//       through its own create(), so a refused period meets the
//       constructor's own error.
//   template <class Fields> void state(Fields& fields) noexcept
//       names every mutable field once, in a fixed order, through the
//       vocabulary below. The same member writes a snapshot (Fields is a
//       Writer) and reads one into a freshly created core (Fields is a
//       Reader), so the two cannot disagree. Embedded cores are named by
//       calling their own state(fields). Immutable values (Description's
//       `immutable`) have no state(): their parameters are all of them.
//
// The vocabulary, and what a Reader checks before it stores a value:
//   fields.number(double&)                  any bit pattern, kept exactly
//   fields.maybe_number(std::optional<double>&)  a flag, then a number that
//                                           must be +0.0 when the flag is off
//   fields.count(std::size_t&, limit)       0 to limit inclusive
//   fields.index(std::size_t&, length)      0 to length - 1
//   fields.flag(bool&)                      0 or 1
//   fields.ring(Ring&)                      the ring's length (must equal the
//                                           rebuilt ring's), position, count
//                                           and every slot (ring.h)
//   fields.require(condition, "message")    an invariant across fields; the
//                                           Reader refuses the snapshot with
//                                           the message when it is false
// Bounds are taken from the rebuilt core, never from the snapshot. A Reader
// stops at the first problem and reports it; the half-read core is then
// discarded, never used.
//
// The byte layout these make is documented field by field in docs/guide.md
// ("Saving and restoring state"): numbers and integers are 8 bytes, little
// endian; a flag is one byte.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/ring.h"

namespace tavrel::state {

// The header that starts every snapshot: magic, format version, checksum and
// the class's name, which is the class tag (stable across versions and
// modules: adding a class shifts nothing).
inline constexpr char magic[8] = {'t', 'a', 'v', 'r', 'e', 'l', '\r', '\n'};
inline constexpr std::uint32_t format_version = 1;
inline constexpr std::size_t name_offset = 16;
inline constexpr std::size_t name_size = 48;
inline constexpr std::size_t header_size = name_offset + name_size;
// Where the checksum sits and where the bytes it covers start.
inline constexpr std::size_t checksum_offset = 12;

// CRC-32 as zlib.crc32 computes it (reflected polynomial 0xEDB88320), eight
// bytes per step through eight tables: table[k][b] is the CRC of byte b
// followed by k zero bytes.
inline constexpr auto crc32_tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t n = 0; n < 256; ++n) {
            const std::uint32_t previous = tables[k - 1][n];
            tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}();

inline std::uint32_t crc32(const unsigned char* bytes, std::size_t size) noexcept {
    const auto& t = crc32_tables;
    std::uint32_t c = 0xFFFFFFFFu;
    for (; size >= 8; bytes += 8, size -= 8) {
        const std::uint32_t low =
            c ^ (std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                 std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
        c = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
            t[4][low >> 24] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (; size > 0; ++bytes, --size) c = t[0][(c ^ *bytes) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes the fields of a core. Without a buffer it only counts the bytes,
// so a snapshot is measured with one pass and written with a second.
class Writer {
public:
    explicit Writer(unsigned char* out = nullptr) noexcept : out_(out) {}

    std::size_t size() const noexcept { return size_; }

    void number(const double& x) noexcept { integer(std::bit_cast<std::uint64_t>(x)); }
    void maybe_number(const std::optional<double>& x) noexcept {
        flag(x.has_value());
        number(x.value_or(0.0));
    }
    void count(const std::size_t& n, std::size_t) noexcept { integer(n); }
    void index(const std::size_t& i, std::size_t) noexcept { integer(i); }
    void flag(const bool& b) noexcept {
        if (out_ != nullptr) out_[size_] = b ? 1 : 0;
        size_ += 1;
    }
    void ring(Ring& ring) noexcept { ring.state(*this); }
    void require(bool, const char*) noexcept {}

    // Ring's part: its length as it is, and its slots.
    void length(const std::size_t& length, std::size_t) noexcept { integer(length); }
    void numbers(const double* values, std::size_t count) noexcept {
        for (std::size_t i = 0; i < count; ++i) number(values[i]);
    }

    void integer(std::uint64_t value) noexcept {
        if (out_ != nullptr) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out_ + size_, &value, 8);
            } else {
                for (std::size_t i = 0; i < 8; ++i) {
                    out_[size_ + i] = static_cast<unsigned char>(value >> (8 * i));
                }
            }
        }
        size_ += 8;
    }

private:
    unsigned char* out_;
    std::size_t size_ = 0;
};

// Reads the fields of a snapshot into a freshly created core, checking each
// before it is stored. After the first problem it reads nothing more.
class Reader {
public:
    Reader(const unsigned char* begin, const unsigned char* end) noexcept : at_(begin), end_(end) {}

    // The first problem found, null while there is none.
    const char* problem() const noexcept { return problem_; }
    bool at_end() const noexcept { return at_ == end_; }
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - at_); }

    void number(double& x) noexcept {
        std::uint64_t bits;
        if (integer(bits)) x = std::bit_cast<double>(bits);
    }
    void maybe_number(std::optional<double>& x) noexcept {
        bool present = false;
        double value = 0.0;
        flag(present);
        number(value);
        require(present || std::bit_cast<std::uint64_t>(value) == 0,
                "an absent number is not written as zero");
        if (problem_ == nullptr) x = present ? std::optional<double>(value) : std::nullopt;
    }
    void count(std::size_t& n, std::size_t limit) noexcept {
        std::uint64_t value;
        if (!integer(value)) return;
        if (value > limit) return fail("count out of range");
        n = static_cast<std::size_t>(value);
    }
    void index(std::size_t& i, std::size_t length) noexcept {
        std::uint64_t value;
        if (!integer(value)) return;
        if (value >= length) return fail("index out of range for period");
        i = static_cast<std::size_t>(value);
    }
    void flag(bool& b) noexcept {
        if (!available(1)) return;
        const unsigned char byte = *at_++;
        if (byte > 1) return fail("a flag is neither 0 nor 1");
        b = byte == 1;
    }
    void ring(Ring& ring) noexcept { ring.state(*this); }
    void require(bool condition, const char* message) noexcept {
        if (problem_ == nullptr && !condition) fail(message);
    }

    // Ring's part: a length that must be the rebuilt one, and its slots.
    void length(std::size_t& length, std::size_t expected) noexcept {
        std::uint64_t value;
        if (!integer(value)) return;
        if (value != expected) return fail("window length disagrees with the period");
        length = expected;
    }
    void numbers(double* values, std::size_t count) noexcept {
        if (problem_ != nullptr) return;
        if (static_cast<std::size_t>(end_ - at_) / 8 < count) return fail("truncated");
        for (std::size_t i = 0; i < count; ++i) number(values[i]);
    }

    bool integer(std::uint64_t& value) noexcept {
        if (!available(8)) return false;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, at_, 8);
        } else {
            value = 0;
            for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{at_[i]} << (8 * i);
        }
        at_ += 8;
        return true;
    }

    void fail(const char* message) noexcept {
        if (problem_ == nullptr) problem_ = message;
    }

private:
    bool available(std::size_t size) noexcept {
        if (problem_ != nullptr) return false;
        if (static_cast<std::size_t>(end_ - at_) < size) {
            fail("truncated");
            return false;
        }
        return true;
    }

    const unsigned char* at_;
    const unsigned char* end_;
    const char* problem_ = nullptr;
};

}  // namespace tavrel::state
