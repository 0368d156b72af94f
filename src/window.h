// The fixed ring storage shared by every windowed indicator.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>

#include "error.h"

namespace tavrel {

// `length` doubles allocated once and never resized. The ring position is
// kept by each indicator, because each advances it at its own step.
class Window {
public:
    // Largest length whose size in bytes stays within the largest signed size
    // value rounded down to a multiple of 8. Dividing instead of multiplying
    // keeps the test exact for lengths whose byte count would wrap.
    static constexpr std::size_t max_length =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double);

    static Expected<Window> allocate(std::size_t length, double fill) noexcept {
        if (length > max_length) return Error::capacity_overflow;
        // Zero-filled windows come from calloc, which can hand out untouched
        // zero pages; any other fill value has to be written slot by slot.
        double* slots = fill == 0.0 && !std::signbit(fill)
                            ? static_cast<double*>(std::calloc(length, sizeof(double)))
                            : static_cast<double*>(std::malloc(length * sizeof(double)));
        if (slots == nullptr) return Error::out_of_memory;
        Window window(slots, length);
        if (fill != 0.0 || std::signbit(fill)) window.fill(fill);
        return window;
    }

    std::size_t size() const noexcept { return length_; }
    double& operator[](std::size_t i) noexcept { return slots_[i]; }
    double operator[](std::size_t i) const noexcept { return slots_[i]; }
    const double* begin() const noexcept { return slots_.get(); }
    const double* end() const noexcept { return slots_.get() + length_; }
    void fill(double value) noexcept { std::fill_n(slots_.get(), length_, value); }

private:
    struct Free {
        void operator()(double* p) const noexcept { std::free(p); }
    };

    Window(double* slots, std::size_t length) noexcept : slots_(slots), length_(length) {}

    std::unique_ptr<double[], Free> slots_;
    std::size_t length_;
};

// The ring position that follows `index` in a window of `length` slots.
constexpr std::size_t next_slot(std::size_t index, std::size_t length) noexcept {
    return index + 1 < length ? index + 1 : 0;
}

}  // namespace tavrel
