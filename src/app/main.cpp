#include "mainwindow.h"

#include "desktopentry.h"
#include "settings/fileaccess.h"
#include "settings/paths.h"
#include "programparts.h"
#include "taskjournal_keeper.h"
#include "singleinstance.h"
#include "skinart.h"
#include "splash.h"
#include "startuprules.h"
#include "update/update_rules.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScreen>

#include <climits>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    // Files to add, as the system gave their names (Qt has taken its own options out).
    // A relative name is made absolute on its bytes: a name that is not UTF-8 keeps them.
    QStringList files;
    QByteArray workingDir(PATH_MAX + 1, '\0');
    workingDir = getcwd(workingDir.data(), workingDir.size()) ? QByteArray(workingDir.constData())
                                                              : QByteArray("/");
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '\0')
            files << startup::ArgumentPath(QByteArray(argv[i]), workingDir);

    // A copied or moved portable folder: its desktop entry starts this program again.
    desktopentry::RefreshPortableEntry(Paths::ProgramDir());

    // A second copy hands over to the first and ends: no window, no settings.
    SingleInstance instance;
    if (!instance.TryBecomePrimary()) {
        SingleInstance::NotifyPrimary(QCoreApplication::applicationFilePath(), files);
        return 0;
    }

    // An update that was ended before Upgrade installed it is not finished later: its files go,
    // so that the next check may download them again.
    if (update::ProgramFolderWritable(Paths::ProgramDir()))
        for (const QString &f : update::RemoveUnfinishedUpdate(Paths::ProgramDir()))
            qInfo("Trelvane: removed %s of an update that did not finish", qPrintable(f));

    QApplication::setApplicationName(QStringLiteral("Trelvane"));
    skin::ApplyTheme();

    TForm1 window;
    // Closing the main window ends the program (also from the tray, with the window hidden).
    window.endProgram = [] { QCoreApplication::exit(0); };
    QObject::connect(
        &instance, &SingleInstance::activationRequested, &window, &TForm1::activateFromSecondStart);
    QObject::connect(
        &instance, &SingleInstance::filesRequested, &window, [&window](const QStringList &files) {
            qInfo("Trelvane: %lld files handed over by a second start", qlonglong(files.size()));
            window.openPaths(files);
        });
    if (!window.FormCreate())
        return 1;
    // The dialogs of the other features, created once in the program's window order and
    // wired to the main window.
    ProgramParts parts(window);
    // SIGTERM, SIGHUP, SIGINT and a logout close the program as Exit does.
    parts.WatchEndSignals();
    // Asked to end before the event loop runs: the window closes here, and the journal is
    // finished here (the loop's end would do both).
    auto endedEarly = [&parts, &window] {
        if (!parts.EndRequested())
            return false;
        window.close();
        parts.taskJournal()->EndNormally();
        return true;
    };

    if (qEnvironmentVariableIsEmpty("TRELVANE_NO_SPLASH")) {
        Tlogo_flash splash;
        if (QScreen *s = splash.screen())
            splash.move(startup::CenteredTopLeft(s->size(), splash.size()));
        splash.exec();
    }

    if (endedEarly())
        return 0;
    window.show();
    // The task list of a run that did not end normally (or of every run, when the user wants it).
    parts.taskJournal()->OfferAtStart(&window);
    window.openPaths(files);
    if (endedEarly())
        return 0;
    return app.exec();
}
