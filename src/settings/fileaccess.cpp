/*
 * Converts between the byte names Linux gives files and the escaped QString form the program
 * carries, and wraps the system calls that need those bytes. PathFromBytes and PathBytes are
 * inverses: names from readdir and getcwd come in through the first, and every stat, open, unlink
 * and rename goes out through the second. AbsolutePath and RecoverPath work on the escaped text,
 * so undecodable bytes never pass through a codec. The reader and the writer check the file type
 * before touching contents, and the writer stages data in a temporary file beside the target.
 */
#include "fileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileAccess {

namespace {

// Only bytes 0x80..0xFF are ever escaped, since every ASCII byte is valid UTF-8, so escapes fall
// in U+DC80..U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
int Utf8SequenceLength(const unsigned char *s, int n, int i, char32_t &cp)
{
    // An ASCII byte is its own code point; a lead byte's high bits give the sequence length and
    // the smallest code point that length may encode.
    const unsigned char b = s[i];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int len = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > n)
        return 0;
    for (int k = 1; k < len; ++k) {
        const unsigned char c = s[i + k];
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and encoded surrogates. For example, C0 80
    // decodes to 0, below the 0x80 minimum, so both bytes are escaped rather than read as NUL; ED
    // A0 80 would give U+D800 and is refused, so real text never lands in the escape range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Plain UTF-8 encoder that callers only ever give scalar values, never a lone surrogate; e.g.
// U+00E9 gives C3 A9.
void AppendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString KindText(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO (named pipe)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("a special file");
}

QString Quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

} // namespace

QString PathFromBytes(const QByteArray &bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    int ascii = 0;
    // An all-ASCII name reads the same in Latin-1 and UTF-8, so it is converted directly.
    while (ascii < n && s[ascii] < 0x80)
        ++ascii;
    if (ascii == n)
        return QString::fromLatin1(bytes); // the common case, without the walk below
    QString out;
    out.reserve(n);
    for (int i = 0; i < n;) {
        char32_t cp = 0;
        const int len = Utf8SequenceLength(s, n, i, cp);
        if (len == 0) {
            // An undecodable byte becomes one escape char: 0xFF becomes U+DCFF, which PathBytes
            // turns back into 0xFF.
            out += QChar(char16_t(kEscapeBase + s[i]));
            ++i;
            continue;
        }
        // Code points above the BMP take a surrogate pair: U+1F600 gives v = 0xF600, high 0xD83D,
        // low 0xDE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out += QChar(char16_t(0xD800 + (v >> 10)));
            out += QChar(char16_t(0xDC00 + (v & 0x3FF)));
        } else {
            out += QChar(char16_t(cp));
        }
        i += len;
    }
    return out;
}

// Proper pairs and ordinary chars are encoded as UTF-8, escapes return their raw byte, and any
// other lone surrogate, which PathFromBytes never produces, becomes U+FFFD (EF BF BD).
QByteArray PathBytes(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    const int n = path.size();
    for (int i = 0; i < n; ++i) {
        const char16_t c = path[i].unicode();
        // The pair test comes first so the low half of a real pair is never taken for an escaped
        // byte.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(path[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out += char(c - kEscapeBase);
        } else if (QChar::isSurrogate(c)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// E.g. in /home/u, "a//./b" gives "/home/u/a/b"; "/" splits into no segments and comes back as
// "/".
QString AbsolutePath(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString full = path;
    if (!path.startsWith(QLatin1Char('/'))) {
        // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from
        // PATH_MAX until the name fits.
        QByteArray cwd(PATH_MAX, '\0');
        while (!getcwd(cwd.data(), size_t(cwd.size()))) {
            if (errno != ERANGE)
                return path; // no current folder (removed): the name is left to fail as given
            cwd.resize(cwd.size() * 2);
        }
        full = PathFromBytes(QByteArray(cwd.constData())) + QLatin1Char('/') + path;
    }
    QString out;
    for (const QString &part : full.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        out += QLatin1Char('/') + part;
    }
    return out.isEmpty() ? QStringLiteral("/") : out;
}

// Walks the segments in order, swapping each one that holds U+FFFD for the single entry of its
// folder that decodes to the same text; any folder that cannot be opened or any match that is not
// unique returns the input unchanged.
QString RecoverPath(const QString &path)
{
    if (!path.contains(QChar(QChar::ReplacementCharacter)) || Exists(path))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    QString done;
    for (int k = 0; k < parts.size(); ++k) {
        const QString &part = parts[k];
        QString next = part;
        if (part.contains(QChar(QChar::ReplacementCharacter))) {
            // An absolute path's first segment is empty, so done stays empty after it and the next
            // segment is looked up in "/"; a relative first segment is looked up in the current
            // folder.
            const QString folder = k == 0 ? QStringLiteral(".")
                                   : done.isEmpty() ? QStringLiteral("/")
                                                    : done;
            const QByteArray dir = PathBytes(folder);
            DIR *d = opendir(dir.constData());
            if (!d)
                return path;
            int matches = 0;
            while (dirent *e = readdir(d)) {
                const QByteArray name(e->d_name);
                // fromUtf8 substitutes U+FFFD for bytes it cannot decode, so entries are compared
                // in that lossy form, while next keeps the escaped form that converts back to the
                // real bytes.
                if (QString::fromUtf8(name) == part) {
                    ++matches;
                    next = PathFromBytes(name);
                }
            }
            closedir(d);
            // Names "a\xFE" and "a\xFF" both read as "a" + U+FFFD, so two hits leave the right one
            // unknown.
            if (matches != 1)
                return path; // none, or several that cannot be told apart
        }
        done = k == 0 ? next : done + QLatin1Char('/') + next;
    }
    return done;
}

bool Exists(const QString &path)
{
    struct stat st;
    return lstat(PathBytes(path).constData(), &st) == 0;
}

bool IsDirectory(const QString &path)
{
    struct stat st;
    return stat(PathBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const QString &path)
{
    return unlink(PathBytes(path).constData()) == 0;
}

QString NotRegularReason(const QString &path)
{
    struct stat st;
    if (stat(PathBytes(path).constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("the file does not exist") : ErrnoText(errno);
    if (S_ISREG(st.st_mode))
        return {};
    return QStringLiteral("it is %1, not a regular file").arg(KindText(st.st_mode));
}

bool ReadRegularFile(const QString &path, QByteArray &data, QString *error, bool *missing)
{
    data.clear();
    if (missing)
        *missing = false;
    const QByteArray name = PathBytes(path);
    struct stat st;
    if (stat(name.constData(), &st) != 0) {
        const int err = errno;
        // ENOENT stays silent only when the caller passed missing; without it, it is reported like
        // any other failure.
        if (err == ENOENT && missing) {
            *missing = true;
            return false;
        }
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(Quoted(path), ErrnoText(err));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: it is %2, not a regular file")
                         .arg(Quoted(path), KindText(st.st_mode));
        return false;
    }
    // Non-blocking: should the name have been swapped for a FIFO since the check above, the
    // open does not wait for a writer, and fstat below refuses it.
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(Quoted(path), ErrnoText(errno));
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: it is %2, not a regular file")
                         .arg(Quoted(path), KindText(st.st_mode));
        close(fd);
        return false;
    }
    // The size only presizes the buffer; reading runs to end of file, so a file that changes
    // length meanwhile is still read whole.
    data.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0) {
            data.append(buf, got);
            continue;
        }
        // An interrupted read is retried; a return of zero is end of file and ends the loop.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (error)
                *error = QStringLiteral("Cannot read %1: %2").arg(Quoted(path), ErrnoText(errno));
            close(fd);
            // Partial data is dropped so a failure never leaves half a file in data.
            data.clear();
            return false;
        }
        break;
    }
    close(fd);
    return true;
}

bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(Quoted(path), why);
        return false;
    };
    QByteArray target = PathBytes(path);
    // A settings file kept elsewhere through a link stays a link: its target is replaced.
    char resolved[PATH_MAX];
    struct stat st;
    // realpath resolves the whole link chain, so the temporary file is created beside the real
    // file, not beside the link.
    if (lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (!realpath(target.constData(), resolved))
            return fail(ErrnoText(errno));
        target = resolved;
    }
    // An existing file keeps all its permission bits, setuid, setgid and sticky included; a new
    // file gets 0666 less the umask, as open would give.
    mode_t mode = 0644;
    if (stat(target.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return fail(QStringLiteral("it is %1, not a regular file").arg(KindText(st.st_mode)));
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(ErrnoText(errno));
    } else {
        // umask can only be read by setting it, so it is set to 0 and restored at once; e.g. mask
        // 022 gives 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    QByteArray temp = target + ".XXXXXX"; // same folder: the rename cannot cross file systems
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return fail(ErrnoText(errno));
    auto abandon = [&](int err) {
        close(fd);
        unlink(temp.constData());
        return fail(ErrnoText(err));
    };
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t put = write(fd, p, size_t(left));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        p += put;
        left -= put;
    }
    // mkstemp creates the file readable by its owner only, so the chosen mode is applied here;
    // fsync makes the data durable before the rename makes it visible.
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0)
        return abandon(errno);
    // close is checked because some file systems report write errors only at close.
    if (close(fd) != 0) {
        const int err = errno;
        unlink(temp.constData());
        return fail(ErrnoText(err));
    }
    if (rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        unlink(temp.constData());
        return fail(ErrnoText(err));
    }
    return true;
}

} // namespace FileAccess
