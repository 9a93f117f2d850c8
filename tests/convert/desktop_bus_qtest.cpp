// The desktop services through a real D-Bus daemon started here: fake notification, logind
// and file-manager services answer on it, and the real SystemDesktopActions talks to them.
#include "convert/power.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

// What the fake services were asked, from their own thread.
struct Calls
{
    QMutex mutex;
    QStringList list;
    void Add(const QString &c)
    {
        QMutexLocker lock(&mutex);
        list << c;
    }
    QStringList Get()
    {
        QMutexLocker lock(&mutex);
        return list;
    }
};
Calls g_calls;

} // namespace

class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    uint Notify(const QString &app,
                uint replaces,
                const QString &icon,
                const QString &summary,
                const QString &body,
                const QStringList &actions,
                const QVariantMap &,
                int timeout)
    {
        g_calls.Add(QStringList { "Notify",
                                  app,
                                  QString::number(replaces),
                                  icon,
                                  summary,
                                  body,
                                  actions.join(','),
                                  QString::number(timeout) }
                        .join('|'));
        return 40 + uint(g_calls.Get().size());
    }
};

class FakeLogin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    std::atomic<int> writeEnd { -1 }; // the other end of the last lock handed out
public slots:
    QDBusUnixFileDescriptor
    Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        g_calls.Add(QStringList { "Inhibit", what, who, why, mode }.join('|'));
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = fds[1];
        QDBusUnixFileDescriptor lock(fds[0]); // duplicated: ours closes now
        ::close(fds[0]);
        return lock;
    }
    void PowerOff(bool interactive) { g_calls.Add(QStringLiteral("PowerOff|%1").arg(interactive)); }
    void Reboot(bool interactive) { g_calls.Add(QStringLiteral("Reboot|%1").arg(interactive)); }
};

class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public slots:
    void ShowItems(const QStringList &uris, const QString &)
    {
        g_calls.Add("ShowItems|" + uris.join(','));
    }
};

// Hears the notification actions on the program's own connection, as the program does: a
// signal it has heard was handled after every signal sent before it.
class ActionListener : public QObject
{
    Q_OBJECT
public:
    ActionListener()
    {
        QDBusConnection::sessionBus().connect("org.freedesktop.Notifications",
                                              "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications",
                                              "ActionInvoked",
                                              this,
                                              SLOT(actionInvoked(uint, QString)));
    }
    QList<uint> heard;
public slots:
    void actionInvoked(uint id, const QString &) { heard << id; }
};

class RecordingSystemActions : public SystemDesktopActions
{
public:
    void OpenFolder(const QString &folder) override { opened << folder; }
    QStringList opened;
};

class DesktopBusTest : public QObject
{
    Q_OBJECT

    QThread m_serviceThread;
    FakeNotifications m_notifications;
    FakeLogin m_login;
    FakeFileManager m_fileManager;
    QDBusConnection m_bus { QString() };

    bool LockHeldByUs() const
    {
        // The write end sees an error once the last read end (ours) is closed.
        pollfd p { m_login.writeEnd, POLLOUT, 0 };
        return m_login.writeEnd >= 0 && ::poll(&p, 1, 0) == 1 && !(p.revents & POLLERR);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "no test bus");
        m_bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                              QStringLiteral("fake-services"));
        QVERIFY(m_bus.isConnected());
        // The services answer on their own thread, so that blocking calls from this one work.
        for (QObject *o :
             std::initializer_list<QObject *> { &m_notifications, &m_login, &m_fileManager })
            o->moveToThread(&m_serviceThread);
        m_serviceThread.start();
        const auto all = QDBusConnection::ExportAllSlots;
        QVERIFY(m_bus.registerObject("/org/freedesktop/Notifications", &m_notifications, all));
        QVERIFY(m_bus.registerObject("/org/freedesktop/login1", &m_login, all));
        QVERIFY(m_bus.registerObject("/org/freedesktop/FileManager1", &m_fileManager, all));
        for (const char *name : { "org.freedesktop.Notifications",
                                  "org.freedesktop.login1",
                                  "org.freedesktop.FileManager1" })
            QVERIFY2(m_bus.registerService(QLatin1String(name)), name);
    }
    void cleanupTestCase()
    {
        m_bus.unregisterObject("/org/freedesktop/Notifications");
        m_bus.unregisterObject("/org/freedesktop/login1");
        m_bus.unregisterObject("/org/freedesktop/FileManager1");
        m_serviceThread.quit();
        m_serviceThread.wait();
    }
    void init()
    {
        QMutexLocker lock(&g_calls.mutex);
        g_calls.list.clear();
    }

    // A notification with an action; picking the action shows the folder. Actions on other
    // notifications do nothing.
    void notificationAndItsAction()
    {
        RecordingSystemActions actions;
        actions.Notify("Trelvane: conversion finished", "3 files converted, 1 failed.", "/out/dir");
        QTRY_COMPARE(g_calls.Get().size(), 1);
        const QStringList call = g_calls.Get().first().split('|');
        QCOMPARE(call.value(0), QString("Notify"));
        QCOMPARE(call.value(1), QString("Trelvane"));
        QCOMPARE(call.value(4), QString("Trelvane: conversion finished"));
        QCOMPARE(call.value(5), QString("3 files converted, 1 failed."));
        QCOMPARE(call.value(6), QString("show-folder,Show output folder"));
        auto invoke = [this](uint id) {
            QDBusMessage signal = QDBusMessage::createSignal(
                "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
            signal << id << QString("show-folder");
            return m_bus.send(signal);
        };
        // Everything sent before a marker action has reached the program once the marker has.
        ActionListener listener;
        auto settle = [&](uint marker) {
            QVERIFY(invoke(marker));
            QTRY_VERIFY(listener.heard.contains(marker));
        };
        // Someone else's notification: nothing.
        QVERIFY(invoke(999));
        settle(1001);
        QVERIFY(actions.opened.isEmpty());
        // Ours (id 41): the folder opens once, however often the action comes (it may come
        // before the notification's id has reached us, so it is sent until it is seen).
        QDeadlineTimer deadline(10000);
        while (actions.opened.isEmpty() && !deadline.hasExpired()) {
            QVERIFY(invoke(41));
            QTest::qWait(50);
        }
        QVERIFY(invoke(41));
        settle(1002);
        QCOMPARE(actions.opened, QStringList({ "/out/dir" }));
    }

    // Sleep is inhibited with a logind lock that is given back on release and when the
    // object goes.
    void sleepInhibitedUntilReleased()
    {
        {
            RecordingSystemActions actions;
            actions.InhibitSleep("Converting video and audio files");
            QTRY_VERIFY(actions.SleepInhibited());
            QCOMPARE(g_calls.Get(),
                     QStringList({ "Inhibit|sleep:idle|Trelvane|Converting video and audio "
                                   "files|block" }));
            QVERIFY(LockHeldByUs());
            actions.InhibitSleep("again"); // held already: no second lock
            actions.ReleaseSleep();
            QVERIFY(!actions.SleepInhibited());
            QTRY_VERIFY(!LockHeldByUs());
            QCOMPARE(g_calls.Get().size(), 1);

            actions.InhibitSleep("second run");
            QTRY_VERIFY(actions.SleepInhibited());
            QVERIFY(LockHeldByUs());
        }
        QTRY_VERIFY(!LockHeldByUs()); // the object went: the lock went with it

        // Released before logind answered: the late lock is dropped at once.
        RecordingSystemActions quick;
        quick.InhibitSleep("short");
        quick.ReleaseSleep();
        QTRY_COMPARE(g_calls.Get().size(), 3);
        QTRY_VERIFY(!LockHeldByUs());
        QVERIFY(!quick.SleepInhibited());
    }

    void powerAndFileManager()
    {
        RecordingSystemActions actions;
        actions.PowerOff();
        actions.Restart();
        // Both go one second later, never asking for a password.
        QTRY_COMPARE_WITH_TIMEOUT(g_calls.Get().size(), 2, 10000);
        QVERIFY(g_calls.Get().contains("PowerOff|0"));
        QVERIFY(g_calls.Get().contains("Reboot|0"));

        actions.ShowFileInFolder("/out/dir/a_(new).mp4");
        QTRY_COMPARE(g_calls.Get().size(), 3);
        QCOMPARE(g_calls.Get().last(), QString("ShowItems|file:///out/dir/a_(new).mp4"));
        QVERIFY2(actions.opened.isEmpty(), "the file manager answered: no plain folder");

        // No file manager service: the folder is opened instead.
        QVERIFY(m_bus.unregisterService("org.freedesktop.FileManager1"));
        actions.ShowFileInFolder("/out/dir/b.mp4");
        QCOMPARE(actions.opened, QStringList({ "/out/dir" }));
        QVERIFY(m_bus.registerService("org.freedesktop.FileManager1"));
    }

    // Without a notification service nothing happens, and nothing waits.
    void noNotificationService()
    {
        QVERIFY(m_bus.unregisterService("org.freedesktop.Notifications"));
        RecordingSystemActions actions;
        actions.Notify("s", "b", "/x");
        // A call after it on the program's connection, straight to the fake service: the bus
        // passes on one connection's messages in order and the program's connection hands out
        // the replies in order, so once this one is answered the notification has either
        // reached the service or gone nowhere, and the program has had its answer.
        QDBusMessage marker = QDBusMessage::createMethodCall(
            m_bus.baseService(), "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify");
        marker << QString("marker") << uint(0) << QString() << QString() << QString()
               << QStringList() << QVariantMap() << int(-1);
        QDBusPendingCallWatcher answered(QDBusConnection::sessionBus().asyncCall(marker));
        QSignalSpy done(&answered, &QDBusPendingCallWatcher::finished);
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(g_calls.Get(), QStringList({ "Notify|marker|0|||||-1" }));
        QVERIFY2(actions.opened.isEmpty(), "no folder opened in its place");
        QVERIFY(m_bus.registerService("org.freedesktop.Notifications"));
    }
};

// A private bus for this test, started before anything connects to one; both the session
// and the system bus point at it.
int main(int argc, char *argv[])
{
    FILE *daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char address[1024] = {}, pid[64] = {};
    if (!daemon || !std::fgets(address, sizeof address, daemon)
        || !std::fgets(pid, sizeof pid, daemon)) {
        std::fprintf(stderr, "cannot start dbus-daemon\n");
        return 1;
    }
    ::pclose(daemon);
    QByteArray addr = QByteArray(address).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", addr);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", addr);
    int rc;
    {
        QCoreApplication app(argc, argv);
        DesktopBusTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    ::kill(pid_t(QByteArray(pid).trimmed().toInt()), SIGTERM);
    return rc;
}

#include "desktop_bus_qtest.moc"
