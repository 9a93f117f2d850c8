/*
 * Runs an external opener on an address without blocking and turns its outcome into one callback.
 * open starts a QProcess owned by this object, sends its output to the null device, and routes
 * both the finished signal and the failed-to-start error into one report closure. StatusText
 * supplies the detail text for an ordinary exit.
 */
#include "urlopener.h"

#include <QProcess>

UrlOpener::UrlOpener(QObject *parent)
    : QObject(parent)
{
}

// Status 0 gives an empty detail, so a success carries no text; a status not listed here, such as
// 7, becomes "the opener ended with status 7".
QString UrlOpener::StatusText(int status)
{
    switch (status) {
    case 0:
        return {};
    case 1:
        return QStringLiteral("the address was refused");
    case 2:
        return QStringLiteral("the address was not found");
    case 3:
        return QStringLiteral("no program for it is installed");
    case 4:
        return QStringLiteral("the program for it failed");
    default:
        return QStringLiteral("the opener ended with status %1").arg(status);
    }
}

void UrlOpener::open(const QUrl &url, std::function<void(bool ok, const QString &detail)> done)
{
    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({ url.isLocalFile() ? url.toLocalFile() : url.toString() });
    // The opener's and its program's output are no part of the program's own.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Every copy of the report closure shares this flag, so done runs at most once and the process
    // is scheduled for deletion only once.
    auto reported = std::make_shared<bool>(false);
    auto report = [process, done, reported](bool ok, const QString &detail) {
        if (*reported)
            return;
        *reported = true;
        process->deleteLater();
        if (done)
            done(ok, detail);
    };
    connect(process,
            &QProcess::finished,
            this,
            [process, report](int status, QProcess::ExitStatus how) {
                if (how == QProcess::CrashExit)
                    report(false, QStringLiteral("%1 ended abnormally").arg(process->program()));
                else
                    report(status == 0, StatusText(status));
            });
    connect(process, &QProcess::errorOccurred, this, [process, report](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            report(false, QStringLiteral("%1 could not be started").arg(process->program()));
    });
    process->start();
}
