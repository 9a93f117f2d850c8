#include "singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {

QString OwnProgramPath()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::Key()
{
    return QStringLiteral("%1-%2").arg(QLatin1String(kBaseName)).arg(uint(getuid()));
}

bool SingleInstance::TryBecomePrimary()
{
    // The lock decides between two copies started at the same moment; the socket only carries
    // the message. A lock left by a crashed copy is stale and taken over.
    m_lock = std::make_unique<QLockFile>(QDir::temp().filePath(Key() + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    QLocalServer::removeServer(Key());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(Key());
    return true;
}

bool SingleInstance::NotifyPrimary(const QString &ownProgramPath, int timeoutMs)
{
    // The first copy may hold the lock but not listen yet: try again for a while.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(Key());
        if (socket.waitForConnected(200)) {
            socket.write(QFile::encodeName(ownProgramPath) + '\n');
            bool ok = socket.waitForBytesWritten(1000);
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
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QString path = QFile::decodeName(socket->readLine().trimmed());
            if (QFileInfo(path).canonicalFilePath() == OwnProgramPath())
                emit activationRequested();
        });
    }
}
