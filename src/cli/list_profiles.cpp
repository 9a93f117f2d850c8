#include "list_profiles.h"

#include "profiles/catalogue.h"

#include <QDir>

#include <cstdio>

int ListProfiles(const QString &programDir, const QString &dataDir)
{
    Catalogue catalogue;
    QString error;
    const bool ok = LoadProgramCatalogue(QDir(programDir).filePath(QStringLiteral("format.dat")),
                                         QDir(dataDir).filePath(QStringLiteral("User.ini")),
                                         catalogue,
                                         &error);
    for (const QString &line : CatalogueListing(catalogue))
        std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
