/*
 * Loads the profile catalogue from the program folder's format.dat and the data folder's User.ini,
 * then prints every line the listing yields to stdout even when loading failed. It then writes the
 * loader's error to stderr and returns 1, or returns 0.
 */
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
    // One write for the whole listing: a catalogue may hold 100,000 profiles.
    QByteArray out;
    for (const QString &line : CatalogueListing(catalogue)) {
        out += line.toUtf8();
        out += '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
