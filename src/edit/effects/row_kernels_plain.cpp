// The hot loops for any x86-64 (or other) processor.
#include "random_source.h"
#include "row_kernels.h"

#include <algorithm>

#define INLINE_LOOP __attribute__((always_inline)) inline

namespace effects::plain {
#include "row_kernels_loops.inc"
} // namespace effects::plain
