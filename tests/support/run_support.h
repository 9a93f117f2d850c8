// Helpers for tests that run conversions through the progress dialog.
#pragma once

#include "convert/ui/convert_dialog.h"
#include "settings/inifile.h"
#include "settings/paths.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

namespace fixtures {

// Presses "Finish" once the run's dialog shows it, as a person does at the end of a run.
inline void FinishWhenDone(TForm_Convert *dialog)
{
    auto *poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll] {
        if (dialog->StateCaption() == QLatin1String("Finish")) {
            poll->stop();
            poll->deleteLater();
            dialog->Button_SP->click();
        }
    });
    poll->start(20);
}

// Gives one test of the whole program a data folder of its own: its "Setup.ini" names outDir
// (made here) as the output folder, and message boxes answer at once, noting their text in
// "messages.txt" there. EndProgramData undoes it.
inline void StartProgramData(const QString &dataDir, const QString &outDir)
{
    Paths::SetDataDirForTesting(dataDir);
    QDir().mkpath(outDir);
    IniFile(Paths::SetupIni()).WriteString("Setup", "OutputDir", outDir);
    qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(QDir(dataDir).filePath("messages.txt")));
}

inline void EndProgramData()
{
    qunsetenv("TRELVANE_MESSAGE_LOG");
    Paths::SetDataDirForTesting({});
}

} // namespace fixtures
