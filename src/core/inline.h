// Forced inlining, for the functions the array path runs a span of inputs
// with (modules/_core/array_path.h): a call left out of line takes the
// address of the core it runs on, whose fields then go back to memory at
// every store of a result instead of staying in registers.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TAVREL_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define TAVREL_ALWAYS_INLINE __forceinline
#else
#define TAVREL_ALWAYS_INLINE inline
#endif
