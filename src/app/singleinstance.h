// Only one copy of the program runs per user. The first copy holds a lock file and listens on
// a local socket, both named after "Olvex_Trelvane" and kept in the user's runtime folder
// (XDG_RUNTIME_DIR, private to the user; the temporary folder only where there is none). A
// later copy finds the lock taken, sends the first copy its own program path and the files it
// was started with, and ends. The first copy comes to the front and adds the files when the
// path is its own (a copy started from another folder only ends). Each side checks that the
// other runs as the same user before it sends or accepts anything.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalSocket;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kBaseName = "Olvex_Trelvane";

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The per-user name of the lock and the socket.
    static QString Key();
    // The folder that holds them: XDG_RUNTIME_DIR when it is set to a folder of ours that
    // nobody else may enter, else the temporary folder.
    static QString Folder();
    static QString SocketPath();

    // True when this copy is the first one; it then holds the lock and listens until it ends.
    bool TryBecomePrimary();
    // A later copy: tells the first copy to show its window and add files (absolute paths).
    // False when no first copy of the same user answered.
    static bool NotifyPrimary(const QString &ownProgramPath,
                              const QStringList &files = {},
                              int timeoutMs = 3000);

    // The message a later copy sends, and its reading; exposed for tests.
    static QByteArray EncodeMessage(const QString &programPath, const QStringList &files);
    static bool DecodeMessage(const QByteArray &message, QString *programPath, QStringList *files);
    // Whether the process at the other end of a connected local socket runs as this user.
    static bool PeerIsSameUser(qintptr socketDescriptor);

signals:
    // A later copy of the same program file was started.
    void activationRequested();
    // ... with these files on its command line (after activationRequested).
    void filesRequested(const QStringList &files);

private:
    void onNewConnection();
    void onMessage(const QByteArray &message);

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
