#include "internal.h"

namespace trelvane::detail {

std::unique_ptr<TFFmpegVCL> MakeConverter()
{
    return nullptr; // not built yet
}

} // namespace trelvane::detail
