/*
 * Decides whether an update entry stays inside the program folder; each check returns "" when the
 * entry passes, else the rule it broke. CheckDownloadName judges the bare file name, CheckFolder a
 * manifest target folder, and CheckInstallPath a full path, reusing CheckDownloadName. The last
 * two use ResolvedPath, which follows symbolic links of the nearest existing ancestor, so a folder
 * not yet created is judged by where its parent really lies. IsInside then compares the resolved
 * texts, and OwnFolder keeps them out of the protected folders.
 */
#include "confinement.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace confinement {

namespace {

bool HasControl(const QString &text)
{
    // Besides ASCII controls and DEL, any character of Unicode's control category counts, such as
    // U+0080 to U+009F.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return true;
    return false;
}

QString Clean(const QString &path)
{
    // Example: "/a/./b//" gives "/a/b"; "/" stays "/".
    QString p = QDir::cleanPath(path);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

bool IsInside(const QString &path, const QString &root)
{
    // An empty text on either side is never inside, so a path ResolvedPath could not resolve is
    // refused.
    if (root.isEmpty() || path.isEmpty())
        return false;
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The "/" after root keeps "/opt/t2" from counting as inside "/opt/t".
    return path == root || path.startsWith(root + QLatin1Char('/'));
}


// The protected folder that a relative folder lies in ("" for none): its first part.
QString OwnFolder(const QStringList &parts)
{
    // Only the first part other than "." counts: "lib/Output" is in no protected folder, while
    // "./output/x" is in "Output", matched case-insensitively and returned in the list's spelling.
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        for (const QString &p : ProtectedFolders())
            if (part.compare(p, Qt::CaseInsensitive) == 0)
                return p;
        return {};
    }
    return {};
}

} // namespace

const QStringList &ProtectedNames()
{
    static const QStringList names{ QStringLiteral("Update.dat"),    QStringLiteral("Setup.ini"),
                                    QStringLiteral("User.ini"),      QStringLiteral("Window.ini"),
                                    QStringLiteral("Tasks.journal"),
                                    QStringLiteral("Tasks.journal.damaged") };
    return names;
}

bool IsProtectedName(const QString &name)
{
    for (const QString &p : ProtectedNames()) {
        if (!name.startsWith(p, Qt::CaseInsensitive))
            continue;
        // A name matches as it is or when followed by "." or "-": "setup.ini.tmp" and
        // "Setup.ini-2" are protected, "Setup.inix" is not.
        if (name.size() == p.size() || name[p.size()] == QLatin1Char('.')
            || name[p.size()] == QLatin1Char('-'))
            return true;
    }
    return false;
}

const QStringList &ProtectedFolders()
{
    static const QStringList names{ QStringLiteral("Merge"), QStringLiteral("Output"),
                                    QStringLiteral("Snapshot") };
    return names;
}

QString CheckAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty())
        return QStringLiteral("the download address \"%1\" is not an https: address").arg(address);
    return {};
}

QString CheckDownloadName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a download address names no file");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the download name \"%1\" is not a file name").arg(name);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("the download name \"%1\" holds a folder separator").arg(name);
    if (HasControl(name))
        return QStringLiteral("the download name \"%1\" holds a control character").arg(name);
    if (name.contains(QLatin1Char('%')))
        return QStringLiteral("the download name \"%1\" holds a %-escape").arg(name);
    // Example: "abc_" targets "abc"; a one-character name targets "" and is refused.
    const QString target = name.left(name.size() - 1);
    if (target.isEmpty() || target == QLatin1String(".") || target == QLatin1String(".."))
        return QStringLiteral("the download name \"%1\" names no file to replace").arg(name);
    // Both names are checked: "Setup.ini_" is refused by its target, "Setup.ini" by its own name.
    if (IsProtectedName(target) || IsProtectedName(name))
        return QStringLiteral("the download \"%1\" would replace the program's own file \"%2\"")
            .arg(name, IsProtectedName(target) ? target : name);
    // The updater is started from its own name once the downloads are complete: a download
    // of that name would be started in its place. It is replaced as "Upgrade_", by itself.
    if (name.compare(QLatin1String(kUpdaterName), Qt::CaseInsensitive) == 0)
        return QStringLiteral("the download \"%1\" would take the place of the updater").arg(name);
    return {};
}

QString ResolvedPath(const QString &path)
{
    QString rest;
    // A relative path is made absolute against the current directory and cleaned as text, so ".."
    // is gone before any link is followed.
    QString p = Clean(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // Walks up one part at a time until something exists. Example: with "/opt/t" a link to
    // "/srv/t", "/opt/t/new/sub" reaches "/opt/t" with rest "new/sub" and gives "/srv/t/new/sub".
    while (!p.isEmpty()) {
        QFileInfo fi(p);
        if (fi.exists() || fi.isSymLink()) {
            const QString real = fi.canonicalFilePath();
            if (real.isEmpty())
                return {}; // a dangling link: it resolves nowhere we can check
            return rest.isEmpty() ? real : Clean(real + QLatin1Char('/') + rest);
        }
        const int slash = p.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return {};
        rest = rest.isEmpty() ? p.mid(slash + 1) : p.mid(slash + 1) + QLatin1Char('/') + rest;
        p = slash == 0 ? QStringLiteral("/") : p.left(slash);
        // Even a missing root ends the walk with "".
        if (p == QLatin1String("/") && !QFileInfo(p).exists())
            return {};
    }
    return {};
}

QString CheckFolder(const QString &folder, const QString &programDir)
{
    if (HasControl(folder))
        return QStringLiteral("the target folder \"%1\" holds a control character").arg(folder);
    // "/x", "~x" and a drive form such as "C:x" are refused before anything is resolved.
    if (folder.startsWith(QLatin1Char('/')) || folder.startsWith(QLatin1Char('~'))
        || (folder.size() >= 2 && folder[1] == QLatin1Char(':')))
        return QStringLiteral("the target folder \"%1\" is absolute").arg(folder);
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QLatin1String("..")))
        return QStringLiteral("the target folder \"%1\" holds \"..\"").arg(folder);
    const QString own = OwnFolder(parts);
    if (!own.isEmpty())
        return QStringLiteral("the target folder \"%1\" lies in the program's own folder \"%2\"")
            .arg(folder, own);
    // The program folder is resolved too, so one reached through a link still compares with its
    // own subfolders.
    const QString root = ResolvedPath(programDir);
    const QString resolved = ResolvedPath(programDir + QLatin1Char('/') + folder);
    if (!IsInside(resolved, root))
        return QStringLiteral("the target folder \"%1\" lies outside the program folder").arg(folder);
    return {};
}

QString CheckInstallPath(const QString &path, const QString &programDir)
{
    if (HasControl(path))
        return QStringLiteral("the path \"%1\" holds a control character").arg(path);
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("the path \"%1\" is not a full path").arg(path);
    // The path is absolute here, so a "/" is found; "/x_" gives an empty folder, which is resolved
    // as "/".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    QString refusal = CheckDownloadName(name);
    if (!refusal.isEmpty())
        return refusal;
    const QString folder = path.left(slash);
    if (folder.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QLatin1String("..")))
        return QStringLiteral("the path \"%1\" holds \"..\"").arg(path);
    const QString root = ResolvedPath(programDir);
    const QString resolved = ResolvedPath(folder.isEmpty() ? QStringLiteral("/") : folder);
    if (!IsInside(resolved, root))
        return QStringLiteral("the path \"%1\" lies outside the program folder").arg(path);
    // The protected-folder test uses the resolved folder, so a "lib" that links to the program's
    // "Output" is refused.
    if (resolved != root) {
        const QString own = OwnFolder(resolved.mid(root == QLatin1String("/") ? 1 : root.size() + 1)
                                          .split(QLatin1Char('/'), Qt::SkipEmptyParts));
        if (!own.isEmpty())
            return QStringLiteral("the path \"%1\" lies in the program's own folder \"%2\"")
                .arg(path, own);
    }
    // The file itself must not be a link that leads elsewhere.
    for (const QString &p : { path, path.left(path.size() - 1) }) {
        // The target, the path without its last character, is checked as well.
        QFileInfo fi(p);
        if (fi.isSymLink())
            return QStringLiteral("the path \"%1\" is a symbolic link").arg(p);
    }
    return {};
}

QString CheckTargetIsFile(const QString &path)
{
    // exists() and isFile() follow links, so a link to a plain file passes; a missing target
    // passes too.
    const QFileInfo target(path.left(path.size() - 1));
    if (target.exists() && !target.isFile())
        return QStringLiteral("the download \"%1\" would replace \"%2\", which is not a file")
            .arg(QFileInfo(path).fileName(), target.fileName());
    return {};
}

QString CheckProgramLine(const QString &line, const QString &mainProgram)
{
    // The comparison is exact and case-sensitive.
    if (line != mainProgram)
        return QStringLiteral("the program to restart, \"%1\", is not \"%2\"").arg(line, mainProgram);
    return {};
}

} // namespace confinement
