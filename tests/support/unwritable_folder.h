// A folder this process cannot write, also with root's rights, for the checks of folders that
// cannot be written (a system-wide install, a locked settings folder).
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

// The folder's write permissions are taken away, and where they do not bind (root's rights),
// the file system's immutable flag is set as well (chattr +i), which binds root too. Both are
// given back when the object goes, so that the temporary folder can be removed. unwritable()
// says whether the folder really cannot be written now: the immutable flag needs a file system
// that has it and the right to set it.
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString &path)
        : m_path(path)
    {
        ::chmod(Name().constData(), 0555);
        if (Writable())
            m_immutable = SetImmutable(true);
    }
    ~UnwritableFolder()
    {
        if (m_immutable)
            SetImmutable(false);
        ::chmod(Name().constData(), 0755);
    }
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;

    bool unwritable() const { return !Writable(); }
    // How it was locked, for messages.
    const char *how() const { return m_immutable ? "immutable flag" : "permissions"; }

private:
    QByteArray Name() const { return QFile::encodeName(m_path); }
    bool Writable() const { return ::access(Name().constData(), W_OK) == 0; }
    bool SetImmutable(bool on)
    {
        const int fd = ::open(Name().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    bool m_immutable = false;
};

} // namespace fixtures
