#include "power.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int kActionDelayMs = 1000;

// Asks logind to power off or reboot at once; interactive=false: no authentication dialog,
// the call fails instead (and a failure is not reported, as with the rest of these actions).
void Login1(const char *method)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QLatin1String(method));
    call << false;
    QDBusConnection::systemBus().asyncCall(call);
}

} // namespace

SystemDesktopActions::SystemDesktopActions(std::function<void()> closeMainWindow)
    : m_closeMainWindow(std::move(closeMainWindow))
{
}

void SystemDesktopActions::OpenFolder(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void SystemDesktopActions::ShowFileInFolder(const QString &file)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                         QStringLiteral("/org/freedesktop/FileManager1"),
                                         QStringLiteral("org.freedesktop.FileManager1"),
                                         QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString() }
         << QString();
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        OpenFolder(QFileInfo(file).absolutePath());
}

void SystemDesktopActions::PowerOff()
{
    QTimer::singleShot(kActionDelayMs, [] { Login1("PowerOff"); });
}

void SystemDesktopActions::Restart()
{
    QTimer::singleShot(kActionDelayMs, [] { Login1("Reboot"); });
}

void SystemDesktopActions::ExitProgram()
{
    auto close = m_closeMainWindow;
    QTimer::singleShot(kActionDelayMs, [close] {
        if (close)
            close();
        else
            QCoreApplication::quit();
    });
}
