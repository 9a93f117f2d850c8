/*
 * Runs an update check, whether started by the user or automatically. Button_nowClick builds the
 * manifest address from preferences, requires a writable program folder, and starts an
 * asynchronous fetch. OnManifest then either shows a message, opens a link, or passes the file
 * list to the update dialog. If a run is going when the result arrives, the result is held, and
 * RunEnded replays it once the run is over. m_busy blocks a second check until Done. Restore drops
 * the wait cursor and re-enables the button, and Done also raises checkFinished.
 */
#include "update_check.h"

#include "settings/preferences.h"
#include "settings/paths.h"
#include "update/update_rules.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QWidget>

#include <unistd.h>
#include <utility>

namespace {

// The program's message box, with its text always plain: no markup and no links of the
// server's making.
QMessageBox::StandardButton PlainMessage(QWidget *parent, const QString &text, MsgKind kind,
                                         QMessageBox::StandardButtons buttons)
{
    // A non-empty value in this environment variable hands the message to SkinMessage instead.
    if (!qEnvironmentVariableIsEmpty("TRELVANE_MESSAGE_LOG"))
        return SkinMessage(parent, text, kind, buttons);
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("SkinMessage1"));
    // Falls back to a fixed title when the application has no name.
    box.setWindowTitle(QApplication::applicationName().isEmpty() ? QStringLiteral("Trelvane")
                                                                 : QApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Warning, Error and Information map to their icons; any other kind gets the question icon.
    box.setIcon(kind == MsgKind::Warning       ? QMessageBox::Warning
                : kind == MsgKind::Error       ? QMessageBox::Critical
                : kind == MsgKind::Information ? QMessageBox::Information
                                               : QMessageBox::Question);
    box.setStandardButtons(buttons);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

UpdateCheck::UpdateCheck(QWidget *window, TForm_Update *dialog, QObject *parent)
    : QObject(parent)
    , programDir(Paths::ProgramDir())
    , setupIni(Paths::SetupIni())
    , buildHost(update::BuildHost())
    , programVersion(update::VersionNumber(update::ProgramVersion()))
    , message(PlainMessage)
    , openLink([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_window(window)
    , m_dialog(dialog)
    , m_nam(new QNetworkAccessManager(this))
{}

bool UpdateCheck::Interactive() const
{
    // False when no callback is set; only a true answer from preferencesShowing makes failures
    // visible.
    return preferencesShowing && preferencesShowing();
}

QWidget *UpdateCheck::MessageParent() const
{
    // An open modal dialog comes first, so the message is parented above it rather than behind it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return m_window;
}

void UpdateCheck::Restore()
{
    // Guarded because OnManifest calls Restore and then Done calls it again; the second call must
    // not pop an override cursor it never pushed.
    if (m_cursor) {
        QApplication::restoreOverrideCursor();
        m_cursor = false;
    }
    if (setUpdateNowEnabled)
        setUpdateNowEnabled(true);
}

void UpdateCheck::Done()
{
    Restore();
    m_busy = false;
    emit checkFinished();
}

void UpdateCheck::Button_nowClick()
{
    // A click during a running check is ignored.
    if (m_busy)
        return;
    m_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursor = true;
    if (setUpdateNowEnabled)
        setUpdateNowEnabled(false);

    QString error;
    const QString address = update::ManifestAddress(
        Preferences(setupIni).UpdateURL(),
        buildHost, &error);
    // An empty address means failure, and the error text says why.
    if (address.isEmpty()) {
        Restore();
        // A refused mirror address is always worth saying; a build without a server only
        // when asked.
        if (error != QLatin1String(update::kNoServer) || Interactive())
            message(MessageParent(), error, MsgKind::Warning, QMessageBox::Ok);
        Done();
        return;
    }
    // A folder that cannot be written ends the check, with a note only for a user who asked.
    if (!update::ProgramFolderWritable(programDir)) {
        Restore();
        if (Interactive())
            message(MessageParent(), QString::fromLatin1(update::kPackageManager),
                    MsgKind::Information, QMessageBox::Ok);
        Done();
        return;
    }
    // m_busy stays set until OnManifest ends in Done, or later still if the result is held.
    update::FetchManifest(
        *m_nam, QUrl(address), update::UserAgent(), this,
        [this](const update::FetchResult &r) { OnManifest(r); }, limits);
}

void UpdateCheck::RunEnded()
{
    // Only a held result is replayed.
    if (!m_waitingForRun)
        return;
    // After the run's own end has been handled to its last step.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Both flags are checked again because a new run may have started before this queued
            // call ran.
            if (!m_waitingForRun || (runGoing && runGoing()))
                return;
            m_waitingForRun = false;
            // Empties m_held, so the result is replayed only once.
            const update::FetchResult held = std::exchange(m_held, {});
            OnManifest(held);
        },
        Qt::QueuedConnection);
}

void UpdateCheck::OnManifest(const update::FetchResult &result)
{
    Restore();
    if (runGoing && runGoing()) {
        // Restore has already re-enabled the button, but m_busy is still set, so clicks are
        // ignored until the replay.
        m_held = result;
        m_waitingForRun = true;
        return;
    }
    if (result.kind == update::FetchResult::NoConnection) {
        if (Interactive())
            message(MessageParent(), update::WithReason(update::kNoNetwork, result.detail),
                    MsgKind::Error, QMessageBox::Ok);
        Done();
        return;
    }
    if (result.kind == update::FetchResult::ServerError) {
        // Like every failure of the automatic check, said only to a user who asked.
        if (Interactive())
            message(MessageParent(), update::WithReason(update::kServerUnavailable, result.detail),
                    MsgKind::Warning, QMessageBox::Ok);
        Done();
        return;
    }
    const update::ManifestReading r = update::ReadManifest(result.text, programVersion, programDir);
    switch (r.kind) {
    // "No newer version" is told only to a user who asked, and NoDownload passes silently.
    case update::ManifestReading::NotNewer:
        if (Interactive())
            message(MessageParent(), QString::fromLatin1(update::kNoUpdates), MsgKind::Information,
                    QMessageBox::Ok);
        break;
    case update::ManifestReading::NoDownload:
        break;
    case update::ManifestReading::Refused:
        // Nothing is fetched or installed; like every failure of the automatic check, said
        // only to a user who asked.
        if (Interactive())
            message(MessageParent(), update::RefusalMessage(r.refusal), MsgKind::Warning,
                    QMessageBox::Ok);
        break;
    case update::ManifestReading::Link:
        // A link or a file list is always offered, even during an automatic check; only OK acts on
        // it.
        if (message(MessageParent(), r.message, MsgKind::Information,
                    QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok)
            openLink(QUrl(r.link));
        break;
    case update::ManifestReading::Files:
        if (message(MessageParent(), r.message, MsgKind::Information,
                    QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok) {
            m_dialog->SetDownloads(r.downloads);
            // The dialog runs modally, and Done follows once it closes.
            m_dialog->exec();
        }
        break;
    }
    // Every reading of the manifest ends the check here.
    Done();
}
