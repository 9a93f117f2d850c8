// The update manifest reader on any bytes: never crashes, and whatever it accepts stays inside
// the program folder: every download is an https: address installed below the folder, once
// symbolic links are resolved. The folder holds a link to a sibling folder whose name starts
// like its own, and one to "/", so that a check that compares text prefixes is caught.
#include "update/update_rules.h"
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
        program = QDir(base.filePath(QStringLiteral("prog"))).canonicalPath() + QLatin1Char('/');
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Folders folders;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const double version : { 0.0, 4.5 }) {
        const update::ManifestReading r = update::ReadManifest(bytes, version, folders.program);
        if (r.kind == update::ManifestReading::Refused && r.refusal.isEmpty())
            std::abort();
        if (r.kind != update::ManifestReading::Files && !r.downloads.isEmpty())
            std::abort();
        for (const update::Download &d : r.downloads) {
            if (!d.address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
                std::abort();
            const QString resolved = confinement::ResolvedPath(d.localPath);
            if (!resolved.startsWith(folders.program) || resolved.contains(QLatin1String("/../")))
                std::abort();
            if (!confinement::CheckInstallPath(d.localPath, folders.program).isEmpty())
                std::abort();
        }
        if (r.kind == update::ManifestReading::Files) {
            // The list written for Upgrade reads back line by line.
            QStringList paths;
            for (const update::Download &d : r.downloads)
                paths << d.localPath;
            const QByteArray dat = update::UpdateDatText(QStringLiteral("Trelvane"), paths);
            QList<QByteArray> lines = dat.split('\n');
            if (lines.size() != paths.size() + 2)
                std::abort();
        }
    }
    update::TargetFolder(QString::fromUtf8(bytes));
    update::VersionNumber(QString::fromUtf8(bytes));
    return 0;
}
