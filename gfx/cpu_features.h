// Private to the kit (gfx/kit*.cpp): which vector instructions the processor has, read
// once when the program starts. The kit's inner loops choose their widest stores and
// compares from these; off x86-64 (or without GCC's built-ins) all are false and the
// kit's plain loops run. Nothing outside the kit and its tests includes this header.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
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
