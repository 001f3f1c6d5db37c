// Wider instruction sets for kernels, chosen at run time: a kernel compiled for AVX2 (through the
// target attribute, never -march) runs only where the processor and the system report AVX2. No
// fused multiply-add is ever enabled, so a wider form gives the same bits as the baseline.
#pragma once

// Not on Windows: GCC there keeps the stack 16-byte aligned and may spill 32-byte vectors with aligned
// moves, so the Windows build keeps the SSE2 forms (the same bits).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define MSV_HAVE_AVX2_FORMS 1
#define MSV_TARGET_AVX2 __attribute__((target("avx2")))
// Compiled for AVX2 with every call inside inlined, so that the inlined loops use it too.
#define MSV_TARGET_AVX2_FLAT __attribute__((target("avx2"), flatten))
#endif

namespace msv_cpu {

// Whether the AVX2 forms may run here; asked once.
inline bool hasAvx2() {
#if defined(MSV_HAVE_AVX2_FORMS)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace msv_cpu
