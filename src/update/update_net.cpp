/*
 * Fetches the update manifest and downloads update files over HTTPS with Qt Network. Both build
 * their requests with MakeRequest: peer verification, an optional extra CA from
 * TRELVANE_UPDATE_CA, redirects no less safe, identity encoding and a transfer time-out.
 * FetchManifest keeps one shared State that the reply's metaDataChanged, readyRead, deadline and
 * finished handlers all use; the first drop wins and aborts, and finished builds one FetchResult.
 * Downloader moves from Start through StartFile, TakeHeaders, OnReadyRead and OnFinished for each
 * file into a QSaveFile kept in m_arrived, and CommitAll names them after the last one; Fail,
 * Pause and the destructor discard through DropReply.
 */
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
#include <QTimer>

#include <algorithm>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace {

QSslConfiguration TlsConfiguration()
{
    // Without the variable, Qt's default trust store is used unchanged.
    QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
    const QString extra = qEnvironmentVariable("TRELVANE_UPDATE_CA");
    if (!extra.isEmpty()) {
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        cas += QSslCertificate::fromPath(extra, QSsl::Pem);
        // The list set here replaces the default CA list, so the system CAs are added back first.
        cfg.setCaCertificates(cas);
    }
    cfg.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return cfg;
}

// A reply with no HTTP status (for example a refused connection) gives 0, which every caller
// treats as not 2xx.
int Status(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The announced size, or -1.
qint64 ContentLength(QNetworkReply *reply)
{
    // " 1234 " gives 1234; a missing, non-numeric or negative value gives -1.
    if (!reply->hasRawHeader("Content-Length"))
        return -1;
    bool ok = false;
    const qint64 n = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

} // namespace

QNetworkRequest MakeRequest(const QUrl &url, const QString &userAgent, int idleTimeoutMs)
{
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    req.setSslConfiguration(TlsConfiguration());
    // Under this policy a redirect from https to http is not followed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt aborts the reply when no data moves for this long; the whole-request deadline is
    // separate.
    req.setTransferTimeout(idleTimeoutMs);
    // Compressed answers would hide the file's own size.
    req.setRawHeader("Accept-Encoding", "identity");
    return req;
}

void FetchManifest(QNetworkAccessManager &nam, const QUrl &url, const QString &userAgent,
                   QObject *context, std::function<void(const FetchResult &)> done,
                   const Limits &limits)
{
    // refused keeps the default kind, NoConnection.
    FetchResult refused;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        refused.detail = QStringLiteral("only https: addresses are fetched");
        // Queued, so done runs after FetchManifest returns, just as it does for a real request.
        QMetaObject::invokeMethod(context, [done, refused] { done(refused); }, Qt::QueuedConnection);
        return;
    }
    QNetworkReply *reply = nam.get(MakeRequest(url, userAgent, limits.idleTimeoutMs));
    // Why the request was dropped before its end, and what has arrived so far: the body is
    // taken as it comes, so that no more than the cap is ever held.
    struct State
    {
        FetchResult::Kind kind = FetchResult::Ok;
        QString why;
        QByteArray body;
    };
    auto state = std::make_shared<State>();
    const qint64 cap = limits.maxManifest;
    // Only the first reason is kept. abort makes the reply emit finished, and that handler reports
    // the kept kind and reason.
    auto drop = [reply, state](FetchResult::Kind kind, const QString &why) {
        if (!state->why.isEmpty())
            return;
        state->kind = kind;
        state->why = why;
        state->body.clear();
        reply->abort();
    };
    auto tooLarge = QStringLiteral("the manifest is larger than %1 bytes").arg(cap);
    // The size is judged from the headers, before any body is read. Content-Length 70000 against a
    // cap of 65536 is dropped whatever the status; a missing length is dropped only on a 2xx
    // answer.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap, drop, tooLarge] {
        const int status = Status(reply);
        const qint64 size = ContentLength(reply);
        if (size > cap)
            drop(FetchResult::ServerError, tooLarge);
        else if (status >= 200 && status < 300 && size < 0)
            drop(FetchResult::NoConnection,
                 QStringLiteral("the server did not announce the manifest's size"));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, cap, drop, tooLarge] {
        if (!state->why.isEmpty())
            return;
        // At most one byte past the cap is read: with a cap of 100 and 90 held, up to 11 bytes are
        // read, and a 101st byte means too large.
        state->body += reply->read(cap + 1 - state->body.size());
        if (state->body.size() > cap)
            drop(FetchResult::ServerError, tooLarge);
    });
    // The timer is the reply's child, so it goes with the reply; finished finds it with findChild
    // to stop it.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [drop, ms = limits.manifestDeadlineMs] {
        drop(FetchResult::NoConnection,
             QStringLiteral("the manifest did not arrive within %1 s").arg(ms / 1000.0));
    });
    deadline->start(limits.manifestDeadlineMs);
    // This handler is bound to context, so it never runs once context is gone, and done never runs
    // then either.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done, state, cap, tooLarge] {
        reply->deleteLater();
        if (QTimer *t = reply->findChild<QTimer *>())
            t->stop();
        FetchResult r;
        const int status = Status(reply);
        const qint64 size = ContentLength(reply);
        if (state->why.isEmpty() && reply->error() == QNetworkReply::NoError)
            state->body += reply->read(cap + 1 - state->body.size());
        // The checks go in order: a dropped reason, the size cap, an HTTP error of 400 or more
        // (ServerError), a network error, another non-2xx status, a missing length, a short body;
        // only then Ok.
        if (!state->why.isEmpty()) {
            r.kind = state->kind;
            r.detail = state->why;
        } else if (state->body.size() > cap || size > cap) {
            r.kind = FetchResult::ServerError;
            r.detail = tooLarge;
        } else if (status >= 400) {
            r.kind = FetchResult::ServerError;
            r.detail = QStringLiteral("the server answered %1 %2")
                           .arg(status)
                           .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        } else if (reply->error() != QNetworkReply::NoError) {
            // kind stays NoConnection here and in the branches below.
            r.detail = reply->errorString();
        } else if (status < 200 || status >= 300) {
            r.detail = QStringLiteral("the server answered %1").arg(status);
        } else if (size < 0) {
            r.detail = QStringLiteral("the server did not announce the manifest's size");
        } else if (state->body.size() != size) {
            r.detail = QStringLiteral("the manifest arrived with %1 of %2 bytes")
                           .arg(state->body.size())
                           .arg(size);
        } else {
            r.kind = FetchResult::Ok;
            r.text = state->body;
        }
        state->body.clear();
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
    , m_deadline(new QTimer(this))
    , m_rate(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    // Runs only until the headers arrive, because TakeHeaders stops it.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        Fail(DownloadError, QStringLiteral("%1 did not answer within %2 s")
                                .arg(m_list[m_index].address)
                                .arg(m_limits.fileDeadlineMs / 1000.0));
    });
    // This timer repeats. With minRate 1024 and a 60000 ms window the floor is 61440 bytes; 30000
    // bytes in a window fails, reported as 30000*1000/60000 = 500 bytes/s.
    connect(m_rate, &QTimer::timeout, this, [this] {
        const qint64 got = m_received - m_windowStart;
        const qint64 floor = m_limits.minRate * m_limits.rateWindowMs / 1000;
        if (got < floor) {
            Fail(DownloadError,
                 QStringLiteral("%1 arrived at %2 bytes/s, less than %3 bytes/s, for %4 s")
                     .arg(m_list[m_index].address)
                     .arg(got * 1000 / std::max(1, m_limits.rateWindowMs))
                     .arg(m_limits.minRate)
                     .arg(m_limits.rateWindowMs / 1000.0));
            return;
        }
        m_windowStart = m_received;
    });
}

Downloader::~Downloader()
{
    // A downloader deleted mid-run leaves no temporary files, neither the file in progress nor the
    // files that had arrived.
    DropReply();
    for (auto &f : m_arrived)
        f->cancelWriting();
}

void Downloader::Start(const QList<Download> &downloads)
{
    m_list = downloads;
    m_index = 0;
    m_running = true;
    m_paused = false;
    m_arrived.clear();
    // Queued, so the first signals come from the event loop after Start returns.
    QMetaObject::invokeMethod(this, [this] { StartFile(); }, Qt::QueuedConnection);
}

void Downloader::StartFile()
{
    // This guard keeps one request at a time: nothing starts after a failure, while paused, or
    // while a reply is open.
    if (!m_running || m_paused || m_reply)
        return;
    // Past the last file, everything is named. An empty list reaches this at once and calls the
    // naming hook with no names.
    if (m_index >= m_list.size()) {
        QString error;
        if (!CommitAll(&error)) {
            Fail(DownloadError, error);
            return;
        }
        m_running = false;
        emit finished();
        return;
    }
    m_headers = false;
    m_size = -1;
    m_received = 0;
    const Download &d = m_list[m_index];
    m_reply = m_nam.get(MakeRequest(QUrl(d.address), m_userAgent, m_limits.idleTimeoutMs));
    connect(m_reply, &QNetworkReply::readyRead, this, &Downloader::OnReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::OnFinished);
    m_deadline->start(m_limits.fileDeadlineMs);
}

// The answer's headers: a success status and the file's size, then the temporary file.
bool Downloader::TakeHeaders()
{
    if (m_headers)
        return true;
    const int status = Status(m_reply);
    // A status outside 2xx, including 0, counts as NoConnection.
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
    if (m_size > m_limits.maxFile) {
        Fail(DownloadError, QStringLiteral("%1 announces %2 bytes, more than the %3 an update file "
                                           "may have")
                                .arg(m_list[m_index].address)
                                .arg(m_size)
                                .arg(m_limits.maxFile));
        return false;
    }
    m_headers = true;
    // From the headers on, the file must keep coming at the floor rate, window by window.
    m_deadline->stop();
    // m_received is still 0 here, so the first window starts at the file's first byte.
    m_windowStart = 0;
    // A minRate or rateWindowMs of 0 or less turns the rate floor off.
    if (m_limits.minRate > 0 && m_limits.rateWindowMs > 0)
        m_rate->start(m_limits.rateWindowMs);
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
    // Without the fallback, open fails when no temporary file can be made, so the target is never
    // written in place.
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
    // At most one byte past the announced size is read: with size 100 and 100 received, any
    // further byte fails the file as too long.
    const QByteArray chunk = m_reply->read(m_size - m_received + 1);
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
    // An error with a status of 400 or more falls through instead, to TakeHeaders, which fails on
    // the status.
    if (m_reply->error() != QNetworkReply::NoError && Status(m_reply) < 400) {
        // Once the answer's headers have come, a broken body is a failed download.
        const bool answered = m_headers || m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        Fail(answered ? DownloadError : NoConnection,
             QStringLiteral("%1: %2").arg(m_list[m_index].address, m_reply->errorString()));
        return;
    }
    // An empty file never emits readyRead, so its headers are taken here.
    OnReadyRead(); // the rest of the body, or the headers of an empty file
    if (!m_reply)
        return; // failed on the way
    // Bytes still buffered mean the body ran past its size.
    if (m_received != m_size || m_reply->bytesAvailable() > 0) {
        Fail(DownloadError, QStringLiteral("%1 arrived with %2 of %3 bytes")
                                .arg(m_list[m_index].address)
                                .arg(m_received + m_reply->bytesAvailable())
                                .arg(m_size));
        return;
    }
    bool written = m_file->flush();
    if (written && m_list[m_index].executable) {
        // A program of the update: whoever may read it may run it.
        struct stat st{};
        // Each read bit adds the matching execute bit: 0644 becomes 0755, 0600 becomes 0700.
        written = ::fstat(m_file->handle(), &st) == 0
                  && ::fchmod(m_file->handle(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) == 0;
    }
    // fsync puts the bytes on disk before CommitAll gives the file its name.
    if (!written || ::fsync(m_file->handle()) != 0) {
        Fail(DownloadError, QStringLiteral("cannot write %1").arg(m_list[m_index].localPath));
        return;
    }
    m_deadline->stop();
    m_rate->stop();
    // The file keeps its temporary name until CommitAll; m_arrived[i] matches m_list[i], since the
    // files arrive in order.
    m_arrived.push_back(std::move(m_file));
    m_reply->deleteLater();
    m_reply = nullptr;
    emit fileDone(m_index, m_list[m_index].localPath);
    ++m_index;
    StartFile();
}

// Every file has arrived: each takes its download name, where nothing installed is in the
// way. One that cannot takes the ones named before it back with it.
bool Downloader::CommitAll(QString *error)
{
    // Every name is checked before any file is named, so a clash stops the update with nothing
    // named yet.
    const QStringList pending = PendingDownloads(m_programDir);
    for (const Download &d : std::as_const(m_list)) {
        const QString rule = CheckFreeName(d.localPath, pending);
        if (!rule.isEmpty()) {
            *error = rule;
            return false;
        }
    }
    QStringList names;
    for (const Download &d : std::as_const(m_list))
        names << d.localPath;
    if (m_beforeNaming && !m_beforeNaming(names)) {
        *error = QStringLiteral("cannot write the list of the update's files");
        return false;
    }
    QStringList named;
    for (size_t i = 0; i < m_arrived.size(); ++i) {
        const QString path = m_list[int(i)].localPath;
        if (!m_arrived[i]->commit()) {
            *error = QStringLiteral("cannot write %1").arg(path);
            m_arrived[i].reset();
            for (const QString &p : std::as_const(named))
                QFile::remove(p);
            return false;
        }
        m_arrived[i].reset();
        named << path;
    }
    m_arrived.clear();
    return true;
}

void Downloader::DropReply()
{
    m_deadline->stop();
    m_rate->stop();
    if (m_reply) {
        // The reply is disconnected first, so the finished signal that abort emits never reaches
        // OnFinished.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_file) {
        // The partial file is discarded and never takes its name.
        m_file->cancelWriting();
        m_file.reset();
    }
}

void Downloader::Fail(Failure failure, const QString &detail)
{
    // Only the first failure of a run counts. m_running is cleared before DropReply and the
    // signal, so a later call here does nothing.
    if (!m_running)
        return;
    m_running = false;
    m_paused = false;
    DropReply();
    for (auto &f : m_arrived)
        f->cancelWriting();
    m_arrived.clear();
    emit failed(failure, detail);
}

void Downloader::Pause()
{
    if (!m_running || m_paused)
        return;
    m_paused = true;
    // m_index is unchanged and the files that had arrived stay, so Resume fetches the same file
    // again from byte 0.
    DropReply();
}

void Downloader::Resume()
{
    if (!m_running || !m_paused)
        return;
    m_paused = false;
    StartFile();
}

void Downloader::Cancel()
{
    // The dialog shows no message for Cancelled.
    Fail(Cancelled, QStringLiteral("cancelled"));
}

} // namespace update
