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

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace update {

// A GET request for the update: the program's file name as user agent, our TLS settings, a
// transfer time-out, redirects only to addresses at least as safe.
QNetworkRequest MakeRequest(const QUrl &url, const QString &userAgent);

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
// destroyed first. The manifest must arrive with a Content-Length and in full.
void FetchManifest(QNetworkAccessManager &nam, const QUrl &url, const QString &userAgent,
                   QObject *context, std::function<void(const FetchResult &)> done);

// Downloads the files of an update one after another. Each file is streamed into a
// temporary file in its target folder and renamed to its download name only when complete
// and exactly the size the server announced; a failed or cancelled file leaves nothing.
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

    void Start(const QList<Download> &downloads);
    void Cancel(); // the file in progress is removed; failed(Cancelled) follows
    bool Running() const { return m_running; }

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
    void Fail(Failure failure, const QString &detail);

    QNetworkAccessManager &m_nam;
    QString m_userAgent;
    QString m_programDir;
    QList<Download> m_list;
    int m_index = 0;
    bool m_running = false;
    bool m_headers = false;
    qint64 m_size = -1;
    qint64 m_received = 0;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
};

} // namespace update
