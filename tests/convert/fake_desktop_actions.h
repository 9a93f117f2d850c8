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

    QStringList calls;
};
