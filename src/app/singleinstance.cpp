/*
 * Decides which copy of the program is the first one for this user and carries a later copy's
 * program path and file list to it. TryBecomePrimary takes a lock file and only then listens on a
 * local socket, both named by Key() inside Folder(). NotifyPrimary connects to that socket, checks
 * the peer's user, writes one encoded message and disconnects. On the first copy's side,
 * onNewConnection collects each connection's bytes until the peer disconnects, and onMessage
 * decodes them and compares the path with its own before it emits activationRequested and then
 * filesRequested. Because the lock comes before listen, a later copy can find the lock taken but
 * no listener yet, which is why it retries.
 */
#include "singleinstance.h"

#include "settings/fileaccess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The canonical path resolves links and relative parts, so a copy started through a link to the
// same file compares equal in onMessage; it is empty when the file cannot be resolved.
QString OwnProgramPath()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

// One message per connection: the program path on the first line, then one line per file,
// each path base64-encoded (a file name may hold any byte but NUL and "/", a newline too).
constexpr char kFilePrefix[] = "file ";
// One received message may hold at most 16 MiB; a connection that sends more is aborted and its
// bytes are dropped.
constexpr qint64 kMaxMessage = 16 * 1024 * 1024;

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::Key()
{
    // The numeric user id keeps the copies of two users apart even when both fall back to the
    // shared temporary folder; user 1000 gets "Olvex_Trelvane-1000".
    return QStringLiteral("%1-%2").arg(QLatin1String(kBaseName)).arg(uint(getuid()));
}

QString SingleInstance::Folder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st
        {
        };
        // The runtime folder counts only when it is a directory owned by this user with no group
        // or other permission bits: mode 0700 passes, 0755 fails and the temporary folder is used.
        if (::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()
            && (st.st_mode & 0077) == 0)
            return QFile::decodeName(runtime);
    }
    return QDir::tempPath();
}

QString SingleInstance::SocketPath()
{
    return QDir(Folder()).filePath(Key());
}

bool SingleInstance::PeerIsSameUser(qintptr socketDescriptor)
{
    struct ucred cred
    {
    };
    socklen_t len = sizeof cred;
    // SO_PEERCRED yields the uid of the process at the other end of the connected socket; a
    // negative descriptor or a failing call counts as another user.
    if (socketDescriptor < 0
        || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

QByteArray SingleInstance::EncodeMessage(const QString &programPath, const QStringList &files)
{
    QByteArray m = QFile::encodeName(programPath) + '\n';
    for (const QString &f : files)
        m += kFilePrefix + FileAccess::PathBytes(f).toBase64() + '\n'; // the name's own bytes
    return m;
}

bool SingleInstance::DecodeMessage(const QByteArray &message,
                                   QString *programPath,
                                   QStringList *files)
{
    const QList<QByteArray> lines = message.split('\n');
    // The message must end with a newline, so split() leaves an empty last part: "p\n" gives two
    // parts, a path and no files. A message cut short has no final newline and is rejected.
    if (lines.size() < 2 || !message.endsWith('\n'))
        return false;
    *programPath = QFile::decodeName(lines.first());
    files->clear();
    // The last part is the empty one after the final newline, so the loop stops before it.
    for (int i = 1; i < lines.size() - 1; ++i) {
        if (!lines[i].startsWith(kFilePrefix))
            return false;
        const auto decoded = QByteArray::fromBase64Encoding(
            lines[i].mid(int(sizeof kFilePrefix) - 1), QByteArray::AbortOnBase64DecodingErrors);
        // One bad line (a decoding error, an empty name or a NUL byte, which no path can hold)
        // rejects the whole message, not just that file.
        if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.contains('\0'))
            return false;
        files->append(FileAccess::PathFromBytes(decoded.decoded));
    }
    return true;
}

bool SingleInstance::TryBecomePrimary()
{
    // The lock decides between two copies started at the same moment; the socket only carries
    // the message. A lock left by a crashed copy is stale and taken over.
    m_lock = std::make_unique<QLockFile>(QDir(Folder()).filePath(Key() + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0);
    // A timeout of 0 returns at once, so a second copy does not wait on the first.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // A socket file left by a copy that ended without closing it would make listen fail; only the
    // lock holder gets here, so no live listener is removed.
    QLocalServer::removeServer(SocketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(SocketPath());
    return true;
}

bool SingleInstance::NotifyPrimary(const QString &ownProgramPath,
                                   const QStringList &files,
                                   int timeoutMs)
{
    const QByteArray message = EncodeMessage(ownProgramPath, files);
    // The first copy may hold the lock but not listen yet: try again for a while.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(200)) {
            // Whoever listens there must be ourselves: paths go to no one else.
            if (!PeerIsSameUser(socket.socketDescriptor())) {
                socket.abort();
                return false;
            }
            socket.write(message);
            bool ok = true;
            // Writing goes on until the buffer is empty; any 1-second wait that fails ends the
            // loop, and the call returns false.
            while (ok && socket.bytesToWrite() > 0)
                ok = socket.waitForBytesWritten(1000);
            // Disconnecting is what marks the end of the message: the first copy decodes only in
            // its disconnected handler.
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(500);
            return ok;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::onNewConnection()
{
    // Every pending connection is taken in one pass, since one newConnection signal may stand for
    // several.
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The buffer is shared by both handlers and lives as long as either of them is connected.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessage)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            socket->deleteLater();
            if (buffer->size() <= kMaxMessage)
                onMessage(*buffer);
        });
        // Bytes that arrived before readyRead was connected would raise no further signal, so the
        // handler is run by hand.
        if (socket->bytesAvailable() > 0)
            emit socket->readyRead();
    }
}

void SingleInstance::onMessage(const QByteArray &message)
{
    QString path;
    QStringList files;
    if (!DecodeMessage(message, &path, &files))
        return;
    // A copy started from another program file is ignored here.
    if (QFileInfo(path).canonicalFilePath() != OwnProgramPath())
        return;
    emit activationRequested();
    if (!files.isEmpty())
        emit filesRequested(files);
}
