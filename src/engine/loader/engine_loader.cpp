/*
 * Locates the running program's folder through /proc/self/exe, and loads the engine library from a
 * given folder. Load opens the file with dlopen, resolves the exported "trelvane_engine" entry,
 * and accepts the returned engine only when its interface version matches this build's.
 */
#include "engine_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace trelvane {

std::string ProgramDirectory()
{
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length; on
    // failure the current folder "." stands in.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

EngineLibrary::~EngineLibrary()
{
    // The library stays mapped: engine objects may still run threads during exit, and
    // unloading FFmpeg and SDL at exit gains nothing.
}

bool EngineLibrary::Load(const std::string &libAvFolder)
{
    // Once an engine is held, later calls return true without touching the library again.
    if (m_engine)
        return true;
    std::string path = libAvFolder + "/" + kEngineFileName;
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *why = dlerror();
        m_error = why ? why : ("cannot load " + path);
        return false;
    }
    using EntryFn = Engine *(*) ();
    auto entry = reinterpret_cast<EntryFn>(dlsym(m_handle, "trelvane_engine"));
    Engine *engine = entry ? entry() : nullptr;
    if (!engine) {
        m_error = path + ": not a Trelvane engine library";
        dlclose(m_handle);
        m_handle = nullptr;
        return false;
    }
    // On a mismatch m_engine stays null, so IsLoaded() keeps reporting false.
    if (engine->AbiVersion() != kEngineAbiVersion) {
        m_error = path + ": engine interface version " + std::to_string(engine->AbiVersion())
                  + ", expected " + std::to_string(kEngineAbiVersion);
        return false;
    }
    m_engine = engine;
    return true;
}

} // namespace trelvane
