// The update check behind "Update Now" and the start-up schedule (Button_nowClick): fetches
// the manifest without blocking the window, compares the version, shows the manifest's
// message and, when the user accepts, hands the downloads to the update dialog.
#pragma once

#include "update/ui/update_dialog.h"

#include <QObject>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QWidget;

class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    UpdateCheck(QWidget *window, TForm_Update *dialog, QObject *parent = nullptr);

    // Starts the check and returns at once; ignored while a check is still going on.
    void Button_nowClick();
    bool Busy() const { return m_busy; }

    // Where and what (defaults: the running program's).
    QString programDir;       // ending in "/"
    QString setupIni;         // "Setup.ini", for "UpdateURL"
    QString buildHost;        // the update server of this build
    double programVersion;
    update::Limits limits; // of the manifest request

    // Hooks: is the preferences dialog showing (messages that only the user's own check
    // shows), "Update Now" enabled or not, the message box (by default one that shows its
    // text as plain text: the manifest's message is the server's), the browser.
    std::function<bool()> preferencesShowing;
    std::function<void(bool)> setUpdateNowEnabled;
    TForm_Update::Messenger message;
    std::function<void(const QUrl &)> openLink;
    // Is a conversion run going? Its answer waits until RunEnded: accepting an update ends
    // the program, which must not end the run.
    std::function<bool()> runGoing;

    // The run has ended: a check that waited for it goes on.
    void RunEnded();
    bool WaitingForRun() const { return m_waitingForRun; }

signals:
    void checkFinished();

private:
    void OnManifest(const update::FetchResult &result);
    void Restore(); // cursor and "Update Now" back
    void Done();
    bool Interactive() const;
    QWidget *MessageParent() const;

    QWidget *m_window;
    TForm_Update *m_dialog;
    QNetworkAccessManager *m_nam;
    bool m_busy = false;
    bool m_cursor = false;
    bool m_waitingForRun = false;
    update::FetchResult m_held; // the answer that waits for the run
};
