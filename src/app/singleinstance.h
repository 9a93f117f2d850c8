// Only one copy of the program runs per user. The first copy holds a lock file and listens on
// a local socket, both named after "Olvex_Trelvane"; a later copy finds the lock taken, sends
// the first copy its own program path over the socket and ends. The first copy raises its main
// window when the path is its own (a copy started from another folder only ends).
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kBaseName = "Olvex_Trelvane";

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The per-user name of the lock and the socket (in the temporary folder).
    static QString Key();

    // True when this copy is the first one; it then holds the lock and listens until it ends.
    bool TryBecomePrimary();
    // A later copy: tells the first copy to show its window. False when no first copy answered.
    static bool NotifyPrimary(const QString &ownProgramPath, int timeoutMs = 3000);

signals:
    // A later copy of the same program file was started.
    void activationRequested();

private:
    void onNewConnection();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
