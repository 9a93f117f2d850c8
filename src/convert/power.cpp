/*
 * Implements the desktop actions over D-Bus and Qt: notifications with a "show folder" action, a
 * logind sleep inhibitor, a file-manager ShowItems call, and delayed logind power-off, reboot or
 * program exit. The private Bus holds what asynchronous replies share: the map from our
 * notification ids to folders, the inhibitor descriptor and a request counter. Notify's reply
 * records the notification id so a later ActionInvoked signal can open that folder. InhibitSleep's
 * reply keeps the lock only if neither ReleaseSleep nor a newer request came in meanwhile.
 * Watchers and their reply handlers live under Bus::context, so they go away with the Bus.
 */
#include "power.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUrl>

namespace {

// The one-second delay before PowerOff, Restart and ExitProgram act.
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
    // Sent without waiting for a reply, so errors go nowhere.
    QDBusConnection::systemBus().asyncCall(call);
}

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kShowFolderAction = QStringLiteral("show-folder");

} // namespace

// What the desktop calls back: the notification actions the user picks. The signal comes by
// name only (QDBusConnection connects D-Bus signals to slots by signature).
class NotificationActions : public QObject
{
    Q_OBJECT
public:
    explicit NotificationActions(DesktopActions &actions)
        : m_actions(actions)
    {
        // Subscribes to ActionInvoked from every notification on the bus; actionInvoked filters
        // out the ids that are not ours.
        QDBusConnection::sessionBus().connect(kNotifyService,
                                              kNotifyPath,
                                              kNotifyService,
                                              QStringLiteral("ActionInvoked"),
                                              this,
                                              SLOT(actionInvoked(uint, QString)));
    }
    void remember(uint id, const QString &folder) { m_folders.insert(id, folder); }

public slots:
    void actionInvoked(uint id, const QString &key)
    {
        // Ids from other programs' notifications, or ones already handled, are not in the map and
        // are ignored.
        const auto it = m_folders.constFind(id);
        if (it == m_folders.constEnd())
            return;
        const QString folder = *it;
        // Removed first, so a second invocation of the same notification does nothing.
        m_folders.remove(id);
        // "default" is the key sent when the notification itself is clicked rather than a button.
        if (key == kShowFolderAction || key == QLatin1String("default"))
            m_actions.OpenFolder(folder);
    }

private:
    DesktopActions &m_actions;
    QHash<uint, QString> m_folders; // notifications of ours that are still up
};

class SystemDesktopActions::Bus
{
public:
    explicit Bus(DesktopActions &owner)
        : notifications(owner)
    {
    }
    NotificationActions notifications;
    QDBusUnixFileDescriptor inhibitLock; // held while sleep is inhibited
    bool wantInhibit = false;
    // Example: InhibitSleep makes it 1, ReleaseSleep makes it 2, so the reply for request 1 is
    // dropped on arrival.
    int inhibitRequest = 0; // a reply for an older request is dropped
    QObject context; // owns the pending-call watchers
};

SystemDesktopActions::SystemDesktopActions(std::function<void()> closeMainWindow)
    : m_closeMainWindow(std::move(closeMainWindow))
    , m_bus(std::make_unique<Bus>(*this))
{
}

SystemDesktopActions::~SystemDesktopActions()
{
    // Bumps the counter too, so a reply still pending cannot store a lock.
    ReleaseSleep();
}

void SystemDesktopActions::Notify(const QString &summary,
                                  const QString &body,
                                  const QString &folder)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNotifyService, kNotifyPath, kNotifyService, QStringLiteral("Notify"));
    QStringList actions;
    if (!folder.isEmpty())
        actions << kShowFolderAction << QStringLiteral("Show output folder");
    // Notify's arguments in order: app name, replaces id 0 (a new notification), icon, summary,
    // body, key/label action pairs, hints, and timeout -1 (the server's default).
    call << QStringLiteral("Trelvane") << uint(0) << QStringLiteral("trelvane") << summary << body
         << actions << QVariantMap() << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call),
                                                &m_bus->context);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, &m_bus->context, [this, watcher, folder] {
            // deleteLater because the watcher is still emitting the signal being handled.
            watcher->deleteLater();
            QDBusPendingReply<uint> reply = *watcher;
            // The reply value is the server's id for this notification, the one ActionInvoked
            // reports.
            if (reply.isValid() && !folder.isEmpty())
                m_bus->notifications.remember(reply.value(), folder);
        });
}

void SystemDesktopActions::InhibitSleep(const QString &why)
{
    // While a lock is wanted, repeat calls return here, so at most one request is current.
    if (m_bus->wantInhibit)
        return;
    m_bus->wantInhibit = true;
    const int request = ++m_bus->inhibitRequest;
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("Inhibit"));
    // Inhibit's arguments: what (sleep and idle), who, why, and mode "block", which holds them off
    // for as long as the returned descriptor stays open.
    call << QStringLiteral("sleep:idle") << QStringLiteral("Trelvane") << why
         << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call),
                                                &m_bus->context);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, &m_bus->context, [this, watcher, request] {
            watcher->deleteLater();
            QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
            // Released (or asked again) meanwhile: the lock goes at once.
            if (reply.isValid() && m_bus->wantInhibit && request == m_bus->inhibitRequest)
                m_bus->inhibitLock = reply.value();
        });
}

void SystemDesktopActions::ReleaseSleep()
{
    m_bus->wantInhibit = false;
    // Invalidates any Inhibit reply still on its way.
    ++m_bus->inhibitRequest;
    m_bus->inhibitLock = QDBusUnixFileDescriptor(); // closing the descriptor ends the lock
}

bool SystemDesktopActions::SleepInhibited() const
{
    return m_bus->inhibitLock.isValid();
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
    // The second argument is the startup id, left empty.
    call << QStringList { QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString() }
         << QString();
    // Waits at most 5000 ms; an error reply or a timeout falls back to opening the file's folder.
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        OpenFolder(QFileInfo(file).absolutePath());
}

void SystemDesktopActions::PowerOff()
{
    // The call happens later from the event loop, so a failure is never seen by the caller.
    QTimer::singleShot(kActionDelayMs, [] { Login1("PowerOff"); });
}

void SystemDesktopActions::Restart()
{
    QTimer::singleShot(kActionDelayMs, [] { Login1("Reboot"); });
}

void SystemDesktopActions::ExitProgram()
{
    // A copy, so the delayed lambda never reads a member of this object.
    auto close = m_closeMainWindow;
    // Bound to this object: once the program's parts are gone, there is nothing left to close.
    QTimer::singleShot(kActionDelayMs, &m_bus->notifications, [close] {
        if (close)
            close();
        else
            QCoreApplication::quit();
    });
}

#include "power.moc"
