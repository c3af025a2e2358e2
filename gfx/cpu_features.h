// Private to the kit (gfx/kit*.cpp): which vector instructions the processor has, read
// once when the program starts. The kit's inner loops choose their widest stores and
// compares from these; off x86-64 (or without GCC's built-ins) all are false and the
// kit's plain loops run. Nothing outside the kit and its tests includes this header.
#pragma once

// The C library's header is C (it returns _Bool), which clang does not take in C++:
// clang builds (the fuzz targets) read the model through the built-ins below.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    __has_include(<sys/platform/x86.h>)
#define KIT_X86_VECTORS 1
#include <sys/platform/x86.h>

// What the C library's loader found before any of the program's code ran (the
// instructions the processor has and the system lets it use): no CPUID at start-up,
// which in a virtual machine is a trap to the host each time. GCC's own model
// (__builtin_cpu_supports) would read it all again, a few dozen CPUIDs.
inline const bool cpu_has_avx2 = CPU_FEATURE_ACTIVE(AVX2);
inline const bool cpu_has_avx512f = CPU_FEATURE_ACTIVE(AVX512F);
inline const bool cpu_has_avx512bw = CPU_FEATURE_ACTIVE(AVX512BW);
inline const bool cpu_has_avx512vl = CPU_FEATURE_ACTIVE(AVX512VL);
#elif defined(__x86_64__) && defined(__GNUC__)
#define KIT_X86_VECTORS 1

// Read before the first use: the kit's files may be initialised before the C library
// has read the processor's model, so the model is read here first.
inline const bool cpu_has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
inline const bool cpu_has_avx512f = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
inline const bool cpu_has_avx512bw = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw"));
inline const bool cpu_has_avx512vl = (__builtin_cpu_init(), __builtin_cpu_supports("avx512vl"));
#else
#define KIT_X86_VECTORS 0
constexpr bool cpu_has_avx2 = false, cpu_has_avx512f = false, cpu_has_avx512bw = false,
               cpu_has_avx512vl = false;
#endif
