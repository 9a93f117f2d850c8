// Upgrade: finishes an update that the main program has downloaded. It reads "Update.dat" in
// its own folder (the program folder), checks every line against the confinement rules,
// installs each download over the file it replaces (the download's name without its last
// character) and starts the main program again. No window of its own: only "Updating failed!"
// is shown when a file cannot be installed.
//
// Each file is installed atomically: copied to a temporary file in the target's folder,
// flushed to disk, given the target's permission bits and renamed over the target, so a crash
// or a full disk never leaves a half-written program behind.

#include "confinement.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRetryMs = 20000;   // per file, from the first failed attempt
constexpr int kRetryPauseMs = 100; // between attempts: the disk and the CPU get a rest
const char kFailed[] = "Updating failed!";

QString ProgramDir()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

int RetryWindowMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TRELVANE_UPGRADE_RETRY_MS", &ok);
    return ok && ms >= 0 ? ms : kRetryMs;
}

// The failure message: the one window of this program. Scripted runs (TRELVANE_MESSAGE_LOG)
// get it as a line in that file instead, as the main program's messages do.
void ShowFailure(int &argc, char **argv, const QString &detail)
{
    std::fprintf(stderr, "Upgrade: %s %s\n", kFailed, qPrintable(detail));
    const QByteArray log = qgetenv("TRELVANE_MESSAGE_LOG");
    if (!log.isEmpty()) {
        QFile f(QString::fromLocal8Bit(log));
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write(QByteArray("error: ") + kFailed + "\n");
        return;
    }
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Upgrade"), QString::fromLatin1(kFailed),
                    QMessageBox::Ok);
    box.exec();
}

bool WriteAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// One attempt: source copied to a temporary file beside target, synced, renamed over target.
bool InstallOnce(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(source);
        return false;
    }
    const QString folder = QFileInfo(target).absolutePath();
    QByteArray tmpl = QFile::encodeName(folder + QStringLiteral("/.upgrade-XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        *error = QStringLiteral("cannot create a file in %1").arg(folder);
        return false;
    }
    auto fail = [&](const QString &why) {
        ::close(fd);
        ::unlink(tmpl.constData());
        *error = why;
        return false;
    };
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0)
            return fail(QStringLiteral("cannot read %1").arg(source));
        if (n == 0)
            break;
        if (!WriteAll(fd, buf, n))
            return fail(QStringLiteral("cannot write into %1").arg(folder));
    }
    // Permission bits: the installed file's (keeps the program executable); a new file takes
    // the download's.
    struct stat st{};
    const QByteArray targetName = QFile::encodeName(target);
    if (::stat(targetName.constData(), &st) != 0
        && ::stat(QFile::encodeName(source).constData(), &st) != 0)
        st.st_mode = 0644;
    if (::fchmod(fd, st.st_mode & 07777) != 0 || ::fsync(fd) != 0)
        return fail(QStringLiteral("cannot finish the copy of %1").arg(source));
    if (::close(fd) != 0) {
        ::unlink(tmpl.constData());
        *error = QStringLiteral("cannot finish the copy of %1").arg(source);
        return false;
    }
    if (::rename(tmpl.constData(), targetName.constData()) != 0) {
        ::unlink(tmpl.constData());
        *error = QStringLiteral("cannot replace %1").arg(target);
        return false;
    }
    const int dfd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// The ending main program (its process id in TRELVANE_UPGRADE_WAIT_PID) is given the retry
// window to go away, so that the restarted program does not find it still running.
void WaitForMainProgram(int windowMs)
{
    bool ok = false;
    const qint64 pid = qEnvironmentVariable("TRELVANE_UPGRADE_WAIT_PID").toLongLong(&ok);
    if (!ok || pid <= 1)
        return;
    QElapsedTimer t;
    t.start();
    while (::kill(pid_t(pid), 0) == 0 && t.elapsed() <= windowMs)
        QThread::msleep(kRetryPauseMs);
}

} // namespace

int main(int argc, char *argv[])
{
    const QString programDir = ProgramDir();
    const QString listPath = programDir + QStringLiteral("/Update.dat");
    QFile list(listPath);
    if (!list.exists())
        return 0;
    if (!list.open(QIODevice::ReadOnly)) {
        ShowFailure(argc, argv, QStringLiteral("cannot read %1").arg(listPath));
        return 1;
    }
    // The list stays locked while this program works: a start of the main program meanwhile
    // does not take it for an update that did not finish.
    ::flock(list.handle(), LOCK_EX);
    QStringList lines = QString::fromUtf8(list.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    // Every line is checked before anything is copied.
    const QString program = lines.isEmpty() ? QString() : lines.takeFirst();
    QString refusal = confinement::CheckProgramLine(program, QStringLiteral(TRELVANE_MAIN_PROGRAM));
    for (int i = 0; refusal.isEmpty() && i < lines.size(); ++i) {
        refusal = confinement::CheckInstallPath(lines[i], programDir);
        if (refusal.isEmpty() && !QFileInfo(lines[i]).isFile())
            refusal = QStringLiteral("the download %1 is missing").arg(lines[i]);
    }
    if (!refusal.isEmpty()) {
        ShowFailure(argc, argv, QStringLiteral("\"Update.dat\" refused: ") + refusal);
        return 1;
    }

    const int window = RetryWindowMs();
    WaitForMainProgram(window);

    for (const QString &source : lines) {
        const QString target = source.left(source.size() - 1);
        QString error;
        if (InstallOnce(source, target, &error))
            continue;
        QElapsedTimer t;
        t.start();
        bool done = false;
        while (!done) {
            QThread::msleep(kRetryPauseMs);
            done = InstallOnce(source, target, &error);
            if (!done && t.elapsed() > window)
                break;
        }
        if (!done) {
            ShowFailure(argc, argv, error);
            return 1;
        }
    }
    for (const QString &source : lines)
        QFile::remove(source);
    QFile::remove(listPath);
    list.close();

    QProcess::startDetached(programDir + QLatin1Char('/') + program, {}, programDir);
    return 0;
}
