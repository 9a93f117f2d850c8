/*
 * Holds one engine library for the whole process, created on first use and loaded on demand, and
 * hands out its engine and its error text.
 */
#include "engine_host.h"

#include "paths.h"

#include <QFile>

namespace {
trelvane::EngineLibrary &Library()
{
    static trelvane::EngineLibrary library;
    return library;
}
} // namespace

namespace EngineHost {

bool EnsureLoaded()
{
    return Library().IsLoaded() || Library().Load(QFile::encodeName(Paths::LibAVDir()).toStdString());
}

trelvane::Engine *Get()
{
    return Library().engine();
}

QString LastError()
{
    return QString::fromStdString(Library().error());
}

} // namespace EngineHost
