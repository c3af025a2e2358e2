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
#define KIT_CPU_HAS(feature, name) CPU_FEATURE_ACTIVE(feature)
#elif defined(__x86_64__) && defined(__GNUC__)
#define KIT_X86_VECTORS 1

// Read before the first use: the kit's files may be initialised before the C library
// has read the processor's model, so the model is read here first.
#define KIT_CPU_HAS(feature, name) (__builtin_cpu_init(), __builtin_cpu_supports(name))
#else
#define KIT_X86_VECTORS 0
#define KIT_CPU_HAS(feature, name) false
#endif

// One list for every way of reading the model.
inline const bool cpu_has_avx2 = KIT_CPU_HAS(AVX2, "avx2");
inline const bool cpu_has_avx512f = KIT_CPU_HAS(AVX512F, "avx512f");
inline const bool cpu_has_avx512bw = KIT_CPU_HAS(AVX512BW, "avx512bw");
inline const bool cpu_has_avx512vl = KIT_CPU_HAS(AVX512VL, "avx512vl");
#undef KIT_CPU_HAS
