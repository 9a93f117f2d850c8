// A DesktopActions that only writes down what it was asked to do.
#pragma once

#include "convert/power.h"

#include <QStringList>

class RecordingDesktopActions : public DesktopActions
{
public:
    void OpenFolder(const QString &folder) override { calls << "OpenFolder " + folder; }
    void ShowFileInFolder(const QString &file) override { calls << "ShowFileInFolder " + file; }
    void PowerOff() override { calls << "PowerOff"; }
    void Restart() override { calls << "Restart"; }
    void ExitProgram() override { calls << "ExitProgram"; }
    // What a run asks of the session (sleep, notifications), apart from the after-done calls.
    void Notify(const QString &summary, const QString &body, const QString &folder) override
    {
        session << "Notify " + summary + " | " + body + " | " + folder;
    }
    void InhibitSleep(const QString &) override { session << "InhibitSleep"; }
    void ReleaseSleep() override { session << "ReleaseSleep"; }

    QStringList calls;
    QStringList session;
};
