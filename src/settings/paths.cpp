/*
 * Resolves the program's two folders and the fixed file names inside them. ProgramDir and DataDir
 * each return an override when one was set and otherwise compute a default. DataDir's default is
 * computed once per process and reused, so a program-folder override set after its first call no
 * longer changes it. Every named path is one of the two folders plus a fixed relative name.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <unistd.h>

namespace {

// Empty means no override; the setters below store non-empty values with a trailing '/'.
QString g_programDir;
QString g_dataDir;

QString WithSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

bool IsWritableDir(const QString &dir)
{
    // Needs both write and search permission on the folder for the process's real user; a folder
    // that does not exist fails too.
    return access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

} // namespace

namespace Paths {

QString ProgramDir()
{
    if (!g_programDir.isEmpty())
        return g_programDir;
    // Resolving the /proc link gives the real file even when the program was started through a
    // symbolic link. When the link cannot be resolved, the current directory is used instead.
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return WithSlash(exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath());
}

QString DataDir()
{
    if (!g_dataDir.isEmpty())
        return g_dataDir;
    static const QString dir = [] {
        QString program = ProgramDir();
        if (IsWritableDir(program))
            return program;
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QString d = WithSlash(base) + QStringLiteral("Trelvane/");
        QDir().mkpath(d);
        // The subfolders are created only in the user data folder; a writable program folder is
        // used as it is.
        for (const char *sub : {"Merge", "Output", "Snapshot"})
            QDir().mkpath(d + QLatin1String(sub));
        return d;
    }();
    return dir;
}

void SetProgramDirForTesting(const QString &dir)
{
    g_programDir = dir.isEmpty() ? QString() : WithSlash(dir);
}

void SetDataDirForTesting(const QString &dir)
{
    g_dataDir = dir.isEmpty() ? QString() : WithSlash(dir);
}

QString SetupIni() { return Writable(QStringLiteral("Setup.ini")); }
QString UserIni() { return Writable(QStringLiteral("User.ini")); }
QString FormatDat() { return Resource(QStringLiteral("format.dat")); }
QString LibAVDir() { return Resource(QStringLiteral("LibAV")); }
QString OldFilm() { return Resource(QStringLiteral("data/oldfilm.dat")); }
QString MergeDir() { return Writable(QStringLiteral("Merge/")); }
QString DefaultOutputDir() { return Writable(QStringLiteral("Output")); }
QString DefaultSnapshotDir() { return Writable(QStringLiteral("Snapshot")); }
QString CompleteWav() { return Resource(QStringLiteral("Complete.wav")); }

} // namespace Paths
