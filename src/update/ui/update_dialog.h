// The update download dialog ("Updating"): downloads the files of an accepted update, writes
// "Update.dat" before they take their names, resets the update schedule, starts Upgrade and
// ends the program.
#pragma once

#include "update/update_net.h"
#include "update/update_rules.h"
#include "widgets/ui/skinmessage.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QTimer;

class TForm_Update : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_Update(QWidget *parent = nullptr);
    ~TForm_Update() override;

    // The download lists, filled by the check before the dialog is shown.
    void SetDownloads(const QList<update::Download> &downloads);
    const QList<update::Download> &Downloads() const { return m_downloads; }

    // Where and what: the program folder (ending in "/"), the main program's file name,
    // "Setup.ini". Defaults: the running program's.
    QString programDir;
    QString programName;
    QString setupIni;

    // Replaceable for scripted use: the message box, starting Upgrade (program, working
    // folder; false when it could not be started) and ending the program.
    using Messenger = std::function<QMessageBox::StandardButton(
        QWidget *, const QString &, MsgKind, QMessageBox::StandardButtons)>;
    Messenger message;
    std::function<bool(const QString &program, const QString &folder)> startUpgrade;
    std::function<void()> endProgram;
    // The bounds of the downloads (tests set smaller ones).
    update::Limits limits;

    void FormShow();
    void Timer1Timer();
    void Button_OKClick(); // the download
    void bsSkinButton2Click(); // Cancel

    // The program is asked to end: a download under way is cancelled (nothing of it stays),
    // and an update that has arrived is not installed (its files go).
    void ProgramEnding();

    bool Downloading() const;
    // The transfer stands still (the user is asked whether to cancel).
    bool Paused() const;

protected:
    void showEvent(QShowEvent *e) override;
    void reject() override; // Esc and the window's close button ask as Cancel does

private:
    void OnFileStarted(int index, int count, qint64 size);
    void OnProgress(qint64 received, qint64 size);
    void OnFinished();
    void OnFailed(update::Downloader::Failure failure, const QString &detail);
    void SetGauge(qint64 value, qint64 maximum);
    void CloseDialog(int result);
    bool Finish(); // the schedule, Upgrade
    bool WriteUpdateDat(const QStringList &localPaths);
    void RemoveUpdate(); // the update's files and its "Update.dat"

    QList<update::Download> m_downloads;
    QStringList m_updateDat; // line 1 the program, then the downloaded files
    qint64 m_value = 0;
    bool m_cancel = false;
    bool m_ending = false;
    bool m_datWritten = false;

    QNetworkAccessManager *m_nam = nullptr;
    update::Downloader *m_downloader = nullptr;

    QLabel *Label6 = nullptr;
    QLabel *Label1 = nullptr;
    QProgressBar *Gauge1 = nullptr;
    QPushButton *bsSkinButton2 = nullptr;
    QPushButton *Button_OK = nullptr;
    QTimer *Timer1 = nullptr;
};
