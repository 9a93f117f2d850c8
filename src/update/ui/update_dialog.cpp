/*
 * Runs the download dialog for an accepted update. Showing it arms a half-second single-shot
 * timer, whose timeout builds a fresh Downloader over the lists given to SetDownloads; the
 * downloader's signals then drive the label, the gauge and the close. Before the files take their
 * names, WriteUpdateDat records the program name and the target paths in "Update.dat". When
 * everything has arrived, Finish resets the schedule in Setup.ini and starts Upgrade, and then
 * endProgram runs. Cancel, Esc, the close button and ProgramEnding all end through the
 * downloader's Cancel or through CloseDialog, and m_datWritten tells each failure path whether
 * "Update.dat" must go.
 */
#include "update_dialog.h"

#include "settings/preferences.h"
#include "settings/paths.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// QProgressBar counts in int, so each file's progress is mapped onto this fixed range: a 3 GB file
// half done shows 5000 steps, never a byte count.
constexpr int kGaugeSteps = 10000; // the gauge counts in steps; file sizes may pass 2 GB

// Because of the && order, a program that is not executable is never launched, and the call
// returns false. The child gets this process's pid in its environment.
bool StartUpgradeProgram(const QString &program, const QString &folder)
{
    QProcess p;
    p.setProgram(program);
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Upgrade waits for this program to end before it starts the new one.
    env.insert(QStringLiteral("TRELVANE_UPGRADE_WAIT_PID"),
               QString::number(QCoreApplication::applicationPid()));
    p.setProcessEnvironment(env);
    return QFileInfo(program).isExecutable() && p.startDetached();
}

} // namespace

// endProgram is left empty here, so OnFinished ends nothing unless a caller sets it.
TForm_Update::TForm_Update(QWidget *parent)
    : QDialog(parent)
    , programDir(Paths::ProgramDir())
    , programName(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
    , setupIni(Paths::SetupIni())
    , message([](QWidget *parent, const QString &text, MsgKind kind,
                 QMessageBox::StandardButtons buttons) { return SkinMessage(parent, text, kind, buttons); })
    , startUpgrade(StartUpgradeProgram)
{
    setObjectName(QStringLiteral("TForm_Update"));
    setWindowTitle(QStringLiteral("Updating"));
    setModal(true);

    Label6 = new QLabel(QStringLiteral("Updating ..."), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label1 = new QLabel(QStringLiteral("[1/1]"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, kGaugeSteps);
    Gauge1->setValue(0);
    Gauge1->setFormat(QStringLiteral("0 %"));
    Gauge1->setTextVisible(true);
    Gauge1->setMinimumWidth(320);
    bsSkinButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    Button_OK = new QPushButton(QStringLiteral("Download Now"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    // This button is in no layout and stays hidden; the download is started by Timer1Timer calling
    // Button_OKClick directly.
    Button_OK->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The download starts 500 ms after each show, and only once per show.
    Timer1->setInterval(500);
    Timer1->setSingleShot(true);

    auto *top = new QHBoxLayout;
    top->addWidget(Label6);
    top->addStretch(1);
    top->addWidget(Label1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bsSkinButton2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Gauge1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // One manager for the dialog's lifetime, shared by every Downloader that Button_OKClick
    // creates.
    m_nam = new QNetworkAccessManager(this);
    connect(Timer1, &QTimer::timeout, this, &TForm_Update::Timer1Timer);
    connect(bsSkinButton2, &QPushButton::clicked, this, &TForm_Update::bsSkinButton2Click);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_Update::Button_OKClick);
}

TForm_Update::~TForm_Update() = default;

void TForm_Update::SetDownloads(const QList<update::Download> &downloads)
{
    m_downloads = downloads;
}

bool TForm_Update::Downloading() const
{
    return m_downloader && m_downloader->Running();
}

bool TForm_Update::Paused() const
{
    return m_downloader && m_downloader->Paused();
}

void TForm_Update::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TForm_Update::FormShow()
{
    // With three downloads this shows "[1/3]"; OnFileStarted then keeps the counter current.
    Label1->setText(QStringLiteral("[1/%1]").arg(m_downloads.size()));
    SetGauge(0, 0);
    // The dialog paints itself while the timer runs; the download starts after that.
    Timer1->start();
}

void TForm_Update::Timer1Timer()
{
    Timer1->stop();
    Button_OKClick();
}

// value 750 of maximum 1000 gives 7500 steps and "75 %". A maximum of 0 or less shows 0 %. m_value
// is kept for bsSkinButton2Click, which asks before cancelling only when bytes have arrived.
void TForm_Update::SetGauge(qint64 value, qint64 maximum)
{
    m_value = value;
    const double part = maximum > 0 ? double(value) / double(maximum) : 0.0;
    Gauge1->setValue(int(std::lround(part * kGaugeSteps)));
    Gauge1->setFormat(QStringLiteral("%1 %").arg(std::lround(part * 100)));
}

void TForm_Update::Button_OKClick()
{
    Button_OK->setEnabled(false);
    // The flags belong to one run and are reset here, because the dialog may be shown again after
    // a failed or cancelled run.
    m_cancel = false;
    m_ending = false;
    m_datWritten = false;
    m_updateDat = QStringList{ programName };
    // The earlier run's downloader goes first; its destructor drops its request and discards its
    // unnamed temporary files.
    delete m_downloader;
    m_downloader = new update::Downloader(*m_nam, programName, programDir, this);
    m_downloader->SetLimits(limits);
    // A false return makes CommitAll stop before any file is named, and the run then ends through
    // OnFailed.
    m_downloader->SetBeforeNaming(
        [this](const QStringList &paths) { return WriteUpdateDat(paths); });
    connect(m_downloader, &update::Downloader::fileStarted, this, &TForm_Update::OnFileStarted);
    connect(m_downloader, &update::Downloader::progress, this, &TForm_Update::OnProgress);
    connect(m_downloader, &update::Downloader::fileDone, this,
            [this](int, const QString &path) { m_updateDat << path; });
    connect(m_downloader, &update::Downloader::finished, this, &TForm_Update::OnFinished);
    connect(m_downloader, &update::Downloader::failed, this, &TForm_Update::OnFailed);
    m_downloader->Start(m_downloads);
}

void TForm_Update::OnFileStarted(int index, int count, qint64 size)
{
    SetGauge(0, size);
    Label1->setText(QStringLiteral("[%1/%2]").arg(index + 1).arg(count));
}

void TForm_Update::OnProgress(qint64 received, qint64 size)
{
    SetGauge(received, size);
}

void TForm_Update::OnFailed(update::Downloader::Failure failure, const QString &detail)
{
    // Cancelled shows no message, since the user asked for it.
    if (failure == update::Downloader::NoConnection)
        message(this, update::WithReason(update::kNoNetwork, detail), MsgKind::Error,
                QMessageBox::Ok);
    else if (failure == update::Downloader::DownloadError)
        message(this, update::WithReason(update::kDownloadError, detail), MsgKind::Error,
                QMessageBox::Ok);
    if (failure != update::Downloader::Cancelled)
        qWarning("update: %s", qPrintable(detail));
    // CommitAll can fail after "Update.dat" was written, so the file is removed here to leave no
    // list of an update that never arrived.
    if (m_datWritten)
        QFile::remove(programDir + QStringLiteral("Update.dat"));
    m_datWritten = false;
    CloseDialog(QDialog::Rejected);
}

void TForm_Update::OnFinished()
{
    Gauge1->setValue(kGaugeSteps);
    Gauge1->setFormat(QStringLiteral("100 %"));
    // The message box is modal, so ProgramEnding may run while it is up; m_ending is checked only
    // after it closes.
    message(this, QString::fromLatin1(update::kFinished), MsgKind::Information, QMessageBox::Ok);
    if (m_ending) {
        // The program was asked to end while the message was up: nothing is installed.
        RemoveUpdate();
        CloseDialog(QDialog::Rejected);
        return;
    }
    if (!Finish()) {
        // The downloads go with it: nothing is left for a later start to find.
        RemoveUpdate();
        message(this, QStringLiteral("Updating failed!"), MsgKind::Error, QMessageBox::Ok);
        CloseDialog(QDialog::Rejected);
        return;
    }
    CloseDialog(QDialog::Accepted);
    if (endProgram)
        endProgram();
}

bool TForm_Update::WriteUpdateDat(const QStringList &localPaths)
{
    QSaveFile dat(programDir + QStringLiteral("Update.dat"));
    // m_datWritten is true only when open, write and commit all succeed; QSaveFile replaces
    // "Update.dat" only on commit.
    m_datWritten = dat.open(QIODevice::WriteOnly)
                   && dat.write(update::UpdateDatText(programName, localPaths)) >= 0
                   && dat.commit();
    return m_datWritten;
}

void TForm_Update::RemoveUpdate()
{
    for (const QString &f : m_updateDat.mid(1))
        QFile::remove(f);
    if (m_datWritten)
        QFile::remove(programDir + QStringLiteral("Update.dat"));
    m_datWritten = false;
}

// Three cases: before the download has started (timer running) the dialog just closes; during a
// download it is cancelled; otherwise the update has arrived, and OnFinished sees m_ending and
// installs nothing.
void TForm_Update::ProgramEnding()
{
    m_ending = true;
    if (Timer1->isActive()) {
        CloseDialog(QDialog::Rejected);
        return;
    }
    if (Downloading()) {
        m_cancel = true;
        m_downloader->Cancel(); // removes every file of the update; closes through OnFailed
    }
}

bool TForm_Update::Finish()
{
    // Without "Update.dat", Upgrade would find no list, so nothing is started.
    if (!m_datWritten)
        return false;
    Preferences setup(setupIni);
    setup.SetDateCount(0);
    // The date is written as in 2024-03-09 form, "yyyy-MM-dd", with the date count reset to 0.
    setup.SetDate(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    if (!startUpgrade(programDir + QStringLiteral("Upgrade"), programDir))
        return false; // nothing is left half-done: the caller removes the update

    return true;
}

void TForm_Update::bsSkinButton2Click()
{
    // While the timer runs, no download exists yet, and closing is enough.
    if (Timer1->isActive()) {
        Timer1->stop();
        CloseDialog(QDialog::Rejected);
        return;
    }
    if (!Downloading()) {
        CloseDialog(QDialog::Rejected);
        return;
    }
    // The user is asked only when bytes of the current file have arrived; with none, the download
    // is cancelled at once.
    if (m_value > 0) {
        // Nothing moves while the user is asked: the file in progress is dropped, and fetched
        // again from its start when the user goes on.
        QPointer<update::Downloader> downloader = m_downloader;
        downloader->Pause();
        const auto answer = message(this, QString::fromLatin1(update::kCancelQuestion),
                                    MsgKind::Warning, QMessageBox::Ok | QMessageBox::Cancel);
        // The run already ended during the question (through OnFailed or OnFinished), so there is
        // nothing to resume or cancel.
        if (!downloader || !downloader->Running())
            return;
        if (answer != QMessageBox::Ok) {
            downloader->Resume();
            return;
        }
    }
    m_cancel = true;
    if (m_downloader)
        m_downloader->Cancel(); // removes every file of the update; closes through OnFailed
}

// Rejection is routed through the Cancel logic, so the dialog closes only through CloseDialog.
void TForm_Update::reject()
{
    bsSkinButton2Click();
}

void TForm_Update::CloseDialog(int result)
{
    Timer1->stop();
    // The button is enabled again for the next show, since Button_OKClick disabled it.
    Button_OK->setEnabled(true);
    QDialog::done(result);
}
