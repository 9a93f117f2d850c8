/*
 * Runs the update check from the command line. It builds the manifest address from the
 * preferences, stops when the program folder cannot be written, fetches the manifest synchronously
 * and prints what reading it against this version yields. Normal results go to stdout; problems go
 * to stderr with the tool's prefix.
 */
#include "check_update.h"

#include "settings/preferences.h"
#include "settings/paths.h"
#include "update/update_net.h"
#include "update/update_rules.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QUrl>

#include <cstdio>

namespace {

void Out(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
}

void Err(const QString &text)
{
    std::fprintf(stderr, "trelvane-cli: %s\n", text.toUtf8().constData());
}

} // namespace

int CheckUpdate()
{
    const QString programDir = Paths::ProgramDir();
    QString error;
    const QString address
        = update::ManifestAddress(Preferences().UpdateURL(), update::BuildHost(), &error);
    // An empty address means failure; ManifestAddress puts the reason in error.
    if (address.isEmpty()) {
        Err(error);
        return 1;
    }
    // A program folder that cannot be written ends the check before any network access.
    if (!update::ProgramFolderWritable(programDir)) {
        Err(QString::fromLatin1(update::kPackageManager));
        return 1;
    }

    QNetworkAccessManager nam;
    QEventLoop loop;
    update::FetchResult result;
    // The local event loop makes the fetch blocking. The callback stores the result and quits the
    // loop, so exec returns only after FetchManifest has reported.
    update::FetchManifest(nam, QUrl(address), update::UserAgent(), &loop,
                          [&](const update::FetchResult &r) {
                              result = r;
                              loop.quit();
                          });
    loop.exec();
    // Fetch failures print the fixed message with the address and the fetch's detail, and exit 1.
    if (result.kind == update::FetchResult::NoConnection) {
        Err(QStringLiteral("%1 (%2: %3)")
                .arg(QString::fromLatin1(update::kNoNetwork), address, result.detail));
        return 1;
    }
    if (result.kind == update::FetchResult::ServerError) {
        Err(QStringLiteral("%1 (%2: %3)")
                .arg(QString::fromLatin1(update::kServerUnavailable), address, result.detail));
        return 1;
    }

    const update::ManifestReading r = update::ReadManifest(
        result.text, update::VersionNumber(update::ProgramVersion()), programDir);
    // A version that is not newer, or a newer one with something to show, exits 0; only a refusal
    // exits 1.
    switch (r.kind) {
    case update::ManifestReading::NotNewer:
        Out(QString::fromLatin1(update::kNoUpdates));
        return 0;
    case update::ManifestReading::Refused:
        Err(update::RefusalMessage(r.refusal));
        return 1;
    case update::ManifestReading::NoDownload:
        Out(QStringLiteral("Version %1 is available (this is %2); the update lists no downloads.")
                .arg(r.version.trimmed(), update::ProgramVersion()));
        return 0;
    case update::ManifestReading::Link:
        Out(QStringLiteral("Version %1 is available (this is %2).")
                .arg(r.version.trimmed(), update::ProgramVersion()));
        Out(r.message.trimmed());
        Out(QStringLiteral("More at: %1").arg(r.link));
        return 0;
    case update::ManifestReading::Files:
        Out(QStringLiteral("Version %1 is available (this is %2).")
                .arg(r.version.trimmed(), update::ProgramVersion()));
        Out(r.message.trimmed());
        Out(QStringLiteral("Downloads (%1):").arg(r.downloads.size()));
        for (const update::Download &d : r.downloads)
            Out(QStringLiteral("  %1 -> %2").arg(d.address, d.localPath));
        return 0;
    }
    // Reached only for a kind outside the cases above, which counts as failure.
    return 1;
}
