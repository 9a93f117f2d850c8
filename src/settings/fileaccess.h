// File names as the system gives them, and reading and writing the program's own files safely.
//
// A Linux file name is a string of bytes that need not be valid UTF-8. QString cannot hold such
// bytes as they are, so names travel through the program in an escaped form: valid UTF-8 is
// decoded as usual, and each byte that is not part of a valid UTF-8 sequence becomes the lone
// low surrogate U+DC00 + byte (U+DC80 .. U+DCFF), which valid UTF-8 never produces. PathBytes
// turns such a string back into exactly the bytes it came from. Every name handed to the
// engine or to a system call goes through PathBytes; every name that comes from the system
// goes through PathFromBytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace FileAccess {

QString PathFromBytes(const QByteArray &bytes);
QByteArray PathBytes(const QString &path);
inline std::string NativePath(const QString &path)
{
    return PathBytes(path).toStdString();
}
inline QString PathFromNative(const std::string &path)
{
    return PathFromBytes(QByteArray::fromStdString(path));
}

// The path made absolute against the current folder, on the escaped form: the bytes of a name
// that is not UTF-8 stay as they are (QFileInfo and QDir would pass them through the locale's
// codec and lose them). Empty and "." segments and doubled slashes are dropped; ".." is kept
// for the system to resolve, as a symbolic link before it may lead elsewhere than the text
// suggests. An empty path stays empty.
QString AbsolutePath(const QString &path);

// A name that Qt decoded with replacement characters (U+FFFD) in place of bytes it could not
// read (file dialogs, folder listings) is looked up again in its folder: when exactly one entry
// there reads the same way, its real name is returned. Any other path is returned unchanged.
QString RecoverPath(const QString &path);

// lstat/stat on the bytes of the name.
bool Exists(const QString &path);        // also a dangling symbolic link
bool IsDirectory(const QString &path);   // follows links
bool RemoveFile(const QString &path);

// Why path cannot be read as a plain file: empty when it is a regular file (or a link to one),
// else e.g. "it is a FIFO (named pipe), not a regular file". Missing files give
// "the file does not exist".
QString NotRegularReason(const QString &path);

// Reads a whole regular file. Anything else (FIFO, device, socket, folder) is refused before it
// is opened, and the file is opened non-blocking, so that nothing here can hang. A missing file
// gives false with *missing set (when given) and no error text; other failures give an error
// that names the file and the reason.
bool ReadRegularFile(const QString &path, QByteArray &data, QString *error, bool *missing = nullptr);

// Replaces path by data atomically: the bytes go to a temporary file in the same folder, which
// is flushed and then renamed over the old file, so a reader sees either the old file or the
// new one, never a half-written one. The old file's permissions are kept; a symbolic link is
// followed and its target replaced. A path that exists but is not a regular file is refused.
bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error);

} // namespace FileAccess
