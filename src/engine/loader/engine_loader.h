// Loads the engine library from the program's "LibAV" folder at run time.
#pragma once

#include "trelvane/engine.h"

#include <string>

namespace trelvane {

// The one text both programs show when the engine or a required file is missing.
inline constexpr const char *kReinstallMessage = "Can not find required files, please reinstall!";

// The file name of the engine library inside "LibAV".
inline constexpr const char *kEngineFileName = "libtrelvane_engine.so";

// The folder of the running program file, without a trailing separator.
std::string ProgramDirectory();

class EngineLibrary
{
public:
    EngineLibrary() = default;
    EngineLibrary(const EngineLibrary &) = delete;
    EngineLibrary &operator=(const EngineLibrary &) = delete;
    ~EngineLibrary();

    bool IsLoaded() const { return m_engine != nullptr; }
    // Loads "<libAvFolder>/libtrelvane_engine.so"; false with error() set on failure.
    bool Load(const std::string &libAvFolder);
    Engine *engine() const { return m_engine; }
    const std::string &error() const { return m_error; }

private:
    void *m_handle = nullptr;
    Engine *m_engine = nullptr;
    std::string m_error;
};

} // namespace trelvane
