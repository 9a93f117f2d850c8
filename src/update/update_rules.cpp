/*
 * Turns a fetched manifest into a decision for the update check, and keeps the "Update.dat" list
 * of an update in progress. ReadManifest takes the version line and compares it with the program's
 * version. It then returns either a web link or the address/target pairs, each passed through the
 * confinement checks and CheckFreeName, with the first broken rule refusing the whole manifest.
 * PendingDownloads reads the CR LF list that UpdateDatText writes, so files of an unfinished
 * update may be fetched again. RemoveUnfinishedUpdate deletes them only when it can take the
 * list's lock at once.
 */
#include "update_rules.h"

#include "upgrade/confinement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#ifndef TRELVANE_UPDATE_HOST
// Empty by default, which makes ManifestAddress report kNoServer unless "UpdateURL" is set.
#define TRELVANE_UPDATE_HOST ""
#endif

namespace update {

namespace {

const QLatin1String kDownloadTag("<download>");
const QLatin1String kLinkTag("<link>");
const QLatin1String kEndTag("<end>");

// Takes the text up to the next LF (or the end) off the front of `text`. False when the text
// is used up.
bool TakeLine(QString &text, QString *line)
{
    if (text.isEmpty())
        return false;
    // Only LF ends a line, so a CR before it stays in the line. Example: "a\nb" gives "a" and
    // leaves "b"; "a\n" gives "a" and leaves nothing, so a trailing line end yields no empty last
    // line.
    const int lf = text.indexOf(QLatin1Char('\n'));
    *line = lf < 0 ? text : text.left(lf);
    text = lf < 0 ? QString() : text.mid(lf + 1);
    return true;
}

ManifestReading Refuse(ManifestReading r, const QString &rule)
{
    // The downloads are dropped so that a Refused reading never carries the entries checked before
    // the broken one; version, message and link are kept.
    r.kind = ManifestReading::Refused;
    r.refusal = rule;
    r.downloads.clear();
    return r;
}

QString WithSlash(QString dir)
{
    // An empty folder becomes "/".
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace

QString ProgramVersion() { return QStringLiteral(TRELVANE_VERSION); }

QString BuildHost() { return QStringLiteral(TRELVANE_UPDATE_HOST); }

QString UserAgent()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QStringLiteral("Trelvane") : name;
}

bool ProgramFolderWritable(const QString &programDir)
{
    // Creating files in the folder needs both write and search permission; access() checks them
    // for the real user.
    return ::access(QFile::encodeName(programDir).constData(), W_OK | X_OK) == 0;
}

QString WithReason(const char *message, const QString &reason)
{
    const QString text = QString::fromLatin1(message);
    return reason.trimmed().isEmpty() ? text : text + QLatin1Char('\n') + reason.trimmed();
}

QString RefusalMessage(const QString &rule)
{
    return QStringLiteral("The update was refused and nothing of it is installed: %1.").arg(rule);
}

QString ManifestAddress(const QString &updateUrlSetting, const QString &buildHost, QString *error)
{
    const QString setting = updateUrlSetting.trimmed();
    // A set value wins outright: an unusable one is an error, and the build host is not tried in
    // its place.
    if (!setting.isEmpty()) {
        const QUrl url(setting, QUrl::StrictMode);
        // The scheme compares case-insensitively and a host is required; the trimmed setting is
        // returned as written, not as QUrl would normalise it.
        if (url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && !url.host().isEmpty())
            return setting;
        if (error)
            *error = QStringLiteral("The update address \"%1\" (\"UpdateURL\" in \"Setup.ini\") is "
                                    "refused: only https: addresses are accepted.")
                         .arg(setting);
        return {};
    }
    if (buildHost.trimmed().isEmpty()) {
        if (error)
            *error = QString::fromLatin1(kNoServer);
        return {};
    }
    return QStringLiteral("https://") + buildHost.trimmed() + QLatin1String(kManifestPath);
}

double VersionNumber(const QString &text)
{
    QString t = text.trimmed();
    // A "," becomes "." and the C locale parses, so "4,5" and "4.5" both give 4.5 whatever the
    // user's locale; anything unparsable, "" included, is 1.0. As a double, "4.10" reads as 4.1
    // and so ranks below "4.5".
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    return ok ? v : 1.0;
}

QString TargetFolder(const QString &targetLine)
{
    // A line shorter than 9 characters gives "" (the program folder itself). Example:
    // "Program:\lib\x" gives "\lib\x", then "lib/x", then "lib/x/".
    QString folder = targetLine.mid(8);
    if (folder.isEmpty())
        return {};
    if (folder.startsWith(QLatin1Char('\\')))
        folder.remove(0, 1);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

ManifestReading ReadManifest(const QByteArray &manifest, double programVersion,
                             const QString &programDir)
{
    ManifestReading r;
    QString text = QString::fromUtf8(manifest);
    TakeLine(text, &r.version);
    // An equal version is not newer; an empty manifest leaves version "", which counts as 1.0.
    if (!(VersionNumber(r.version) > programVersion)) {
        r.kind = ManifestReading::NotNewer;
        return r;
    }
    const int download = text.indexOf(kDownloadTag);
    if (download < 0) {
        r.kind = ManifestReading::NoDownload;
        return r;
    }
    r.message = text.left(download);
    const int link = r.message.indexOf(kLinkTag);
    // A link takes precedence: a download list that follows it is not read.
    if (link >= 0) {
        // The link runs to the message's last character (its line end), which stays.
        const int from = link + kLinkTag.size();
        const int last = r.message.size() - 1;
        // Example: message "A\n<link> X\n" gives link "X" (from 8 up to the last index 10,
        // trimmed) and message "A\n\n"; any text after the link leaves the message.
        r.link = last > from ? r.message.mid(from, last - from).trimmed() : QString();
        r.message = r.message.left(link) + (last >= from ? r.message.right(1) : QString());
        const QUrl url(r.link, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            || url.host().isEmpty())
            return Refuse(r, QStringLiteral("the link \"%1\" is not an http: or https: address")
                                 .arg(r.link));
        r.kind = ManifestReading::Link;
        return r;
    }

    // The download list starts after "<download>" and its line end.
    text = text.mid(download + kDownloadTag.size() + 1);
    const QString dir = WithSlash(programDir);
    const QStringList pending = PendingDownloads(dir);
    QStringList names; // every download's path and target, for collisions within the update
    for (;;) {
        QString address;
        if (!TakeLine(text, &address))
            return Refuse(r, QStringLiteral("the download list does not end with \"<end>\""));
        if (address == kEndTag)
            break;
        QString targetLine;
        if (!TakeLine(text, &targetLine))
            return Refuse(r, QStringLiteral("the download \"%1\" has no target line").arg(address));
        const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
        // Each later check runs only while no rule has been found, so the first broken rule is the
        // one reported.
        QString rule = confinement::CheckDownloadName(name);
        if (rule.isEmpty())
            rule = confinement::CheckAddress(address);
        const QString folder = TargetFolder(targetLine);
        if (rule.isEmpty())
            rule = confinement::CheckFolder(folder, dir);
        // Example: programDir "/opt/t", folder "lib/" and an address ending in "a.so_" give
        // "/opt/t/lib/a.so_", whose target below is "/opt/t/lib/a.so".
        const QString local = QDir::cleanPath(dir + folder + name);
        if (rule.isEmpty())
            rule = confinement::CheckInstallPath(local, dir);
        if (rule.isEmpty())
            rule = confinement::CheckTargetIsFile(local);
        if (rule.isEmpty())
            rule = CheckFreeName(local, pending);
        // Keeping each local path and its target in names catches both orders. With "ab" listed
        // before "abc", the target "ab" of "abc" is found below; with "abc" first, the local "ab"
        // is found here.
        if (rule.isEmpty() && names.contains(local))
            rule = QStringLiteral("the download \"%1\" is named like another file of the update")
                       .arg(name);
        const QString target = local.chopped(1);
        if (rule.isEmpty() && names.contains(target))
            rule = QStringLiteral("the download \"%1\" would replace another file of the update")
                       .arg(name);
        if (!rule.isEmpty())
            return Refuse(r, rule);
        names << local << target;
        r.downloads.append({ address, targetLine, local,
                             targetLine.startsWith(QLatin1String(kProgramTag)) });
    }
    // Files even when "<end>" follows at once and no download is listed.
    r.kind = ManifestReading::Files;
    return r;
}

QStringList PendingDownloads(const QString &programDir)
{
    QFile f(WithSlash(programDir) + QStringLiteral("Update.dat"));
    // A missing, unreadable or over-1-MiB list gives no pending files, so CheckFreeName then lets
    // no existing file be taken over.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxManifestSize)
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    for (QString &l : lines)
        l = QDir::cleanPath(l);
    return lines;
}

QString CheckFreeName(const QString &localPath, const QStringList &pending)
{
    const QFileInfo fi(localPath);
    // A dangling symbolic link counts as taken: exists() follows the link, isSymLink() does not.
    if (!fi.exists() && !fi.isSymLink())
        return {};
    // Only a plain file listed in the pending update may be taken over.
    if (fi.isFile() && !fi.isSymLink() && pending.contains(QDir::cleanPath(localPath)))
        return {};
    return QStringLiteral("the download \"%1\" would replace the installed \"%1\" before the "
                          "update is complete")
        .arg(fi.fileName());
}

QStringList RemoveUnfinishedUpdate(const QString &programDir)
{
    const QString dir = WithSlash(programDir);
    const QString listPath = dir + QStringLiteral("Update.dat");
    const QFileInfo info(listPath);
    // The list must be a plain file; O_NOFOLLOW refuses a link again at the open.
    if (!info.isFile() || info.isSymLink())
        return {};
    const int fd = ::open(QFile::encodeName(listPath).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return {};
    QStringList removed;
    // With LOCK_NB, while Upgrade holds the lock the call fails at once and nothing is removed;
    // closing fd releases a lock taken here.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        for (const QString &path : PendingDownloads(dir)) {
            const QFileInfo fi(path);
            if (confinement::CheckInstallPath(path, dir).isEmpty() && fi.isFile()
                && !fi.isSymLink() && QFile::remove(path))
                removed << path;
        }
        // The list goes even when some of its files could not be removed.
        QFile::remove(listPath);
    }
    ::close(fd);
    return removed;
}

QByteArray UpdateDatText(const QString &programName, const QStringList &localPaths)
{
    QByteArray out = programName.toUtf8() + "\r\n";
    for (const QString &p : localPaths)
        out += p.toUtf8() + "\r\n";
    return out;
}

} // namespace update
