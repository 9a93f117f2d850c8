// What the desktop does for the end of a run: open a folder, show a file in a file manager,
// restart or power off the computer, end the program. Behind an interface so that tests use a
// recording fake and never power anything off.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class DesktopActions
{
public:
    virtual ~DesktopActions() = default;
    virtual void OpenFolder(const QString &folder) = 0;
    // A file manager window with the file selected.
    virtual void ShowFileInFolder(const QString &file) = 0;
    // Forced, after one second.
    virtual void PowerOff() = 0;
    virtual void Restart() = 0;
    // Closes the main window one second from now (which ends the program).
    virtual void ExitProgram() = 0;

    // A desktop notification with an action that shows `folder`; nothing where no
    // notification service runs.
    virtual void Notify(const QString &summary, const QString &body, const QString &folder)
    {
        Q_UNUSED(summary)
        Q_UNUSED(body)
        Q_UNUSED(folder)
    }
    // Keeps the computer from going to sleep (and the screen from idling it there) until
    // ReleaseSleep, or until the object goes. Both may be called any number of times.
    virtual void InhibitSleep(const QString &why) { Q_UNUSED(why) }
    virtual void ReleaseSleep() { }
};

// The freedesktop services: org.freedesktop.FileManager1 ShowItems (falling back to opening the
// folder), org.freedesktop.login1 PowerOff / Reboot without asking and Inhibit for sleep,
// org.freedesktop.Notifications for the end of a run. Failures are not reported.
class SystemDesktopActions : public DesktopActions
{
public:
    // `closeMainWindow` is what ExitProgram runs one second later; without it the application
    // quits.
    explicit SystemDesktopActions(std::function<void()> closeMainWindow = {});
    ~SystemDesktopActions() override;

    void OpenFolder(const QString &folder) override;
    void ShowFileInFolder(const QString &file) override;
    void PowerOff() override;
    void Restart() override;
    void ExitProgram() override;
    void Notify(const QString &summary, const QString &body, const QString &folder) override;
    void InhibitSleep(const QString &why) override;
    void ReleaseSleep() override;

    bool SleepInhibited() const; // an inhibitor lock is held now

private:
    class Bus;
    std::function<void()> m_closeMainWindow;
    std::unique_ptr<Bus> m_bus; // notification and inhibitor state, UI thread
};
