// "Update.dat" as Upgrade reads it, on any bytes: never crashes, and every line it would
// install from passes only inside the program folder, symbolic links resolved. The program
// folder holds a link to a sibling folder whose name starts like its own, and one to "/".
#include "upgrade/confinement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Folders
{
    QTemporaryDir base;
    QString program;
    Folders()
    {
        if (!base.isValid())
            std::abort();
        QDir b(base.path());
        b.mkpath(QStringLiteral("prog/sub"));
        b.mkpath(QStringLiteral("prog-data"));
        QFile::link(base.filePath(QStringLiteral("prog-data")),
                    base.filePath(QStringLiteral("prog/sibling")));
        QFile::link(QStringLiteral("/"), base.filePath(QStringLiteral("prog/root")));
        program = QDir(base.filePath(QStringLiteral("prog"))).canonicalPath();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Folders folders;
    // As Upgrade splits it: UTF-8, CR LF line ends, one empty last line dropped.
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Names in the corpus are relative to the program folder, written as "@/".
    text.replace(QLatin1String("@/"), folders.program + QLatin1Char('/'));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString program = lines.isEmpty() ? QString() : lines.takeFirst();
    const bool programOk
        = confinement::CheckProgramLine(program, QStringLiteral("Trelvane")).isEmpty();
    if (programOk && program != QLatin1String("Trelvane"))
        std::abort();
    for (const QString &line : lines) {
        if (!confinement::CheckInstallPath(line, folders.program).isEmpty())
            continue;
        // Accepted: the download and the file it replaces (its name without the last
        // character) lie inside the folder and are none of the program's own files.
        const QString resolved = confinement::ResolvedPath(line);
        if (!resolved.startsWith(folders.program + QLatin1Char('/')))
            std::abort();
        const QString target = line.left(line.size() - 1);
        const QString name = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.isEmpty() || confinement::IsProtectedName(name))
            std::abort();
    }
    return 0;
}
