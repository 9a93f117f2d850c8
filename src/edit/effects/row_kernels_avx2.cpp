// The hot loops built for processors with AVX2 (picked at run time, see row_kernels.cpp).
#include "random_source.h"
#include "row_kernels.h"

#include <algorithm>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")

#define INLINE_LOOP __attribute__((always_inline)) inline

namespace effects::avx2 {
#include "row_kernels_loops.inc"
} // namespace effects::avx2

#pragma GCC pop_options
#endif
