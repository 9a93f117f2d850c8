// The hot loops built for processors with AVX-512 (byte and word instructions), in 512-bit
// vectors: picked at run time, see row_kernels.cpp.
#include "random_source.h"
#include "row_kernels.h"

#include <algorithm>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512")

#define INLINE_LOOP __attribute__((always_inline)) inline

namespace effects::avx512 {
#include "row_kernels_loops.inc"
} // namespace effects::avx512

#pragma GCC pop_options
#endif
