// The update's network side, over Qt Network and HTTPS only: fetching the manifest and
// downloading the listed files. Everything is asynchronous; the window stays responsive.
//
// TLS certificates are checked against the system's trust store; the environment variable
// TRELVANE_UPDATE_CA may name a PEM file with one more trusted authority (a private mirror,
// the tests' own server).
#pragma once

#include "update/update_rules.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

namespace update {

// The bounds of every request: what a server may make the program hold, and for how long.
// Tests set smaller ones.
struct Limits
{
    qint64 maxManifest = kMaxManifestSize;     // bytes, counted while they arrive
    qint64 maxFile = qint64(1) << 30;          // bytes a download may announce
    int manifestDeadlineMs = 60000;            // the whole manifest request
    int fileDeadlineMs = 120000;               // a download's answer (its headers)
    // Then the file must keep arriving at this many bytes/s at least, measured over each
    // rateWindowMs: a server that trickles is given up whatever size it announced.
    qint64 minRate = 1024;
    int rateWindowMs = 60000;
    int idleTimeoutMs = 30000;                 // no byte moving at all
};

// A GET request for the update: the program's file name as user agent, our TLS settings, a
// transfer time-out, redirects only to addresses at least as safe.
QNetworkRequest MakeRequest(const QUrl &url, const QString &userAgent, int idleTimeoutMs = 30000);

struct FetchResult
{
    enum Kind {
        Ok,
        NoConnection, // no answer, no TLS trust, no Content-Length, cut short
        ServerError,  // the server answered with an error, or the manifest is too large
    };
    Kind kind = NoConnection;
    QByteArray text;
    QString detail; // what went wrong, for the command line
};

// Fetches the manifest whole; `done` runs once, on the calling thread, unless `context` is
// destroyed first. The manifest must arrive with a Content-Length and in full; an answer
// without one, or larger than limits.maxManifest (counted as the bytes arrive), is dropped at
// once, and the whole request ends after limits.manifestDeadlineMs.
void FetchManifest(QNetworkAccessManager &nam, const QUrl &url, const QString &userAgent,
                   QObject *context, std::function<void(const FetchResult &)> done,
                   const Limits &limits = {});

// Downloads the files of an update one after another. Each file is streamed into a
// temporary file in its target folder and must arrive exactly the size the server announced
// (at most limits.maxFile), at no less than limits.minRate. The files take their download names only
// when every one of them has arrived, and only where nothing is yet (or a leftover of an
// update that did not finish): nothing installed is touched before Upgrade runs. A failed or
// cancelled download leaves nothing, the files that had arrived included.
class Downloader : public QObject
{
    Q_OBJECT
public:
    enum Failure {
        NoConnection,  // the file's request got no usable answer (no Content-Length ...)
        DownloadError, // cut short, too long, or it could not be written
        Cancelled,
    };
    Q_ENUM(Failure)

    Downloader(QNetworkAccessManager &nam, QString userAgent, QString programDir,
               QObject *parent = nullptr);
    ~Downloader() override;

    void SetLimits(const Limits &limits) { m_limits = limits; }
    // Runs once every file has arrived, before any of them takes its name, with the names
    // they are to take: it records them (in "Update.dat") so that a program ended from here on
    // leaves an update a later start recognises and removes. False stops the update (nothing
    // is named).
    void SetBeforeNaming(std::function<bool(const QStringList &localPaths)> f)
    {
        m_beforeNaming = std::move(f);
    }
    void Start(const QList<Download> &downloads);
    void Cancel(); // every file of the update is removed; failed(Cancelled) follows
    // While the user is asked whether to cancel, nothing is transferred: the file in progress
    // is dropped; Resume fetches it again from its start.
    void Pause();
    void Resume();
    bool Running() const { return m_running; }
    bool Paused() const { return m_paused; }

signals:
    void fileStarted(int index, int count, qint64 size);
    void progress(qint64 received, qint64 size);
    void fileDone(int index, const QString &localPath);
    void finished();
    void failed(update::Downloader::Failure failure, const QString &detail);

private:
    void StartFile();
    bool TakeHeaders();
    void OnReadyRead();
    void OnFinished();
    void DropReply();
    bool CommitAll(QString *error);
    void Fail(Failure failure, const QString &detail);

    QNetworkAccessManager &m_nam;
    QString m_userAgent;
    QString m_programDir;
    QList<Download> m_list;
    int m_index = 0;
    bool m_running = false;
    bool m_paused = false;
    bool m_headers = false;
    qint64 m_size = -1;
    qint64 m_received = 0;
    Limits m_limits;
    QTimer *m_deadline = nullptr; // the answer's headers
    QTimer *m_rate = nullptr;     // one window of the rate floor
    qint64 m_windowStart = 0;     // m_received when the window began
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    std::vector<std::unique_ptr<QSaveFile>> m_arrived; // complete, not yet named
    std::function<bool(const QStringList &)> m_beforeNaming;
};

} // namespace update
