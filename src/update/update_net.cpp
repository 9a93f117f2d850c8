#include "update_net.h"

#include "upgrade/confinement.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <unistd.h>

namespace update {

namespace {

constexpr int kTransferTimeoutMs = 30000;

QSslConfiguration TlsConfiguration()
{
    QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
    const QString extra = qEnvironmentVariable("TRELVANE_UPDATE_CA");
    if (!extra.isEmpty()) {
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        cas += QSslCertificate::fromPath(extra, QSsl::Pem);
        cfg.setCaCertificates(cas);
    }
    cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return cfg;
}

int Status(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The announced size, or -1.
qint64 ContentLength(QNetworkReply *reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return -1;
    bool ok = false;
    const qint64 n = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

} // namespace

QNetworkRequest MakeRequest(const QUrl &url, const QString &userAgent)
{
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    req.setSslConfiguration(TlsConfiguration());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(kTransferTimeoutMs);
    // Compressed answers would hide the file's own size.
    req.setRawHeader("Accept-Encoding", "identity");
    return req;
}

void FetchManifest(QNetworkAccessManager &nam, const QUrl &url, const QString &userAgent,
                   QObject *context, std::function<void(const FetchResult &)> done)
{
    FetchResult refused;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        refused.detail = QStringLiteral("only https: addresses are fetched");
        QMetaObject::invokeMethod(context, [done, refused] { done(refused); }, Qt::QueuedConnection);
        return;
    }
    QNetworkReply *reply = nam.get(MakeRequest(url, userAgent));
    auto aborted = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, aborted] {
        if (ContentLength(reply) > kMaxManifestSize) {
            *aborted = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done, aborted] {
        reply->deleteLater();
        FetchResult r;
        const int status = Status(reply);
        const qint64 size = ContentLength(reply);
        if (*aborted || size > kMaxManifestSize) {
            r.kind = FetchResult::ServerError;
            r.detail = QStringLiteral("the manifest is larger than %1 bytes").arg(kMaxManifestSize);
        } else if (status >= 400) {
            r.kind = FetchResult::ServerError;
            r.detail = QStringLiteral("the server answered %1 %2")
                           .arg(status)
                           .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        } else if (reply->error() != QNetworkReply::NoError) {
            r.detail = reply->errorString();
        } else if (status < 200 || status >= 300) {
            r.detail = QStringLiteral("the server answered %1").arg(status);
        } else if (size < 0) {
            r.detail = QStringLiteral("the server did not announce the manifest's size");
        } else {
            r.text = reply->readAll();
            if (r.text.size() != size)
                r.detail = QStringLiteral("the manifest arrived with %1 of %2 bytes")
                               .arg(r.text.size())
                               .arg(size);
            else
                r.kind = FetchResult::Ok;
        }
        if (r.kind != FetchResult::Ok)
            r.text.clear();
        done(r);
    });
    // A context that goes away takes the request with it.
    QObject::connect(context, &QObject::destroyed, reply, &QNetworkReply::abort);
}

Downloader::Downloader(QNetworkAccessManager &nam, QString userAgent, QString programDir,
                       QObject *parent)
    : QObject(parent)
    , m_nam(nam)
    , m_userAgent(std::move(userAgent))
    , m_programDir(std::move(programDir))
{}

Downloader::~Downloader()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (m_file)
        m_file->cancelWriting();
}

void Downloader::Start(const QList<Download> &downloads)
{
    m_list = downloads;
    m_index = 0;
    m_running = true;
    QMetaObject::invokeMethod(this, [this] { StartFile(); }, Qt::QueuedConnection);
}

void Downloader::StartFile()
{
    if (!m_running)
        return;
    if (m_index >= m_list.size()) {
        m_running = false;
        emit finished();
        return;
    }
    m_headers = false;
    m_size = -1;
    m_received = 0;
    const Download &d = m_list[m_index];
    m_reply = m_nam.get(MakeRequest(QUrl(d.address), m_userAgent));
    connect(m_reply, &QNetworkReply::readyRead, this, &Downloader::OnReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::OnFinished);
}

// The answer's headers: a success status and the file's size, then the temporary file.
bool Downloader::TakeHeaders()
{
    if (m_headers)
        return true;
    const int status = Status(m_reply);
    if (status < 200 || status >= 300) {
        Fail(NoConnection, QStringLiteral("the server answered %1 for %2")
                               .arg(status)
                               .arg(m_list[m_index].address));
        return false;
    }
    m_size = ContentLength(m_reply);
    if (m_size < 0) {
        Fail(NoConnection,
             QStringLiteral("the server did not announce the size of %1").arg(m_list[m_index].address));
        return false;
    }
    m_headers = true;
    emit fileStarted(m_index, int(m_list.size()), m_size);

    // The folder may be new; it is checked again once it exists.
    const QString local = m_list[m_index].localPath;
    QDir().mkpath(QFileInfo(local).absolutePath());
    const QString rule = confinement::CheckInstallPath(local, m_programDir);
    if (!rule.isEmpty()) {
        Fail(DownloadError, rule);
        return false;
    }
    m_file = std::make_unique<QSaveFile>(local);
    m_file->setDirectWriteFallback(false);
    if (!m_file->open(QIODevice::WriteOnly)) {
        Fail(DownloadError, QStringLiteral("cannot write %1: %2").arg(local, m_file->errorString()));
        return false;
    }
    return true;
}

void Downloader::OnReadyRead()
{
    if (!m_reply || !TakeHeaders())
        return;
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    if (m_received > m_size) {
        Fail(DownloadError, QStringLiteral("%1 is longer than announced").arg(m_list[m_index].address));
        return;
    }
    if (m_file->write(chunk) != chunk.size()) {
        Fail(DownloadError, QStringLiteral("cannot write %1").arg(m_file->fileName()));
        return;
    }
    emit progress(m_received, m_size);
}

void Downloader::OnFinished()
{
    if (!m_reply)
        return;
    if (m_reply->error() != QNetworkReply::NoError && Status(m_reply) < 400) {
        // Once the answer's headers have come, a broken body is a failed download.
        const bool answered = m_headers || m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        Fail(answered ? DownloadError : NoConnection,
             QStringLiteral("%1: %2").arg(m_list[m_index].address, m_reply->errorString()));
        return;
    }
    OnReadyRead(); // the rest of the body, or the headers of an empty file
    if (!m_reply)
        return; // failed on the way
    if (m_received != m_size) {
        Fail(DownloadError, QStringLiteral("%1 arrived with %2 of %3 bytes")
                                .arg(m_list[m_index].address)
                                .arg(m_received)
                                .arg(m_size));
        return;
    }
    const bool synced = m_file->flush() && ::fsync(m_file->handle()) == 0;
    if (!synced || !m_file->commit()) {
        Fail(DownloadError, QStringLiteral("cannot write %1").arg(m_list[m_index].localPath));
        return;
    }
    m_file.reset();
    m_reply->deleteLater();
    m_reply = nullptr;
    emit fileDone(m_index, m_list[m_index].localPath);
    ++m_index;
    StartFile();
}

void Downloader::Fail(Failure failure, const QString &detail)
{
    if (!m_running)
        return;
    m_running = false;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    emit failed(failure, detail);
}

void Downloader::Cancel()
{
    Fail(Cancelled, QStringLiteral("cancelled"));
}

} // namespace update
