// What the desktop does for the end of a run: open a folder, show a file in a file manager,
// restart or power off the computer, end the program. Behind an interface so that tests use a
// recording fake and never power anything off.
#pragma once

#include <QString>

#include <functional>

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
};

// The freedesktop services: org.freedesktop.FileManager1 ShowItems (falling back to opening the
// folder), org.freedesktop.login1 PowerOff / Reboot without asking. Failures are not reported.
class SystemDesktopActions : public DesktopActions
{
public:
    // `closeMainWindow` is what ExitProgram runs one second later; without it the application
    // quits.
    explicit SystemDesktopActions(std::function<void()> closeMainWindow = {});

    void OpenFolder(const QString &folder) override;
    void ShowFileInFolder(const QString &file) override;
    void PowerOff() override;
    void Restart() override;
    void ExitProgram() override;

private:
    std::function<void()> m_closeMainWindow;
};
