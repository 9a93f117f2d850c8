// The program's one engine library, loaded from "LibAV" on first use.
#pragma once

#include "engine_loader.h"

#include <QString>

namespace EngineHost {

// Loads the engine from the program folder's "LibAV" unless it is loaded already.
bool EnsureLoaded();
// The loaded engine, or nullptr before a successful EnsureLoaded().
trelvane::Engine *Get();
QString LastError();

} // namespace EngineHost
