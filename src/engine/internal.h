// Factories of the engine's components, one per source file.
#pragma once

#include "trelvane/engine.h"

namespace trelvane::detail {

std::unique_ptr<TAVProbe> MakeProbe();
std::unique_ptr<TFFmpegVCL> MakeConverter();
std::unique_ptr<TFFPlayer> MakePlayer();

} // namespace trelvane::detail
