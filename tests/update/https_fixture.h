// A real HTTPS server on 127.0.0.1 for the update tests: a certificate authority and a server
// certificate made with openssl when the server starts, Python's http.server wrapped in TLS
// (tests/update/tls_server.py) serving a temporary folder. TRELVANE_UPDATE_CA names the CA so
// the program trusts the server; without it the server is an untrusted stranger.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Start must succeed before url, Put or the request logs mean anything.
class HttpsServer
{
public:
    HttpsServer() = default;
    // Members are destroyed after this body in reverse order, so the server process is stopped
    // before m_dir removes the served folder.
    ~HttpsServer() { Stop(); }
    HttpsServer(const HttpsServer &) = delete;
    HttpsServer &operator=(const HttpsServer &) = delete;

    // Makes the certificates and starts the server; false (with error()) when that fails.
    bool Start()
    {
        if (!m_dir.isValid())
            return Fail(QStringLiteral("no temporary folder"));
        QDir(m_dir.path()).mkpath(QStringLiteral("root"));
        const QString d = m_dir.path() + QLatin1Char('/');
        QFile ext(d + QStringLiteral("server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return Fail(QStringLiteral("cannot write server.ext"));
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n");
        ext.close();
        // An EC P-256 key; -nodes writes the private key unencrypted so the Python server can load
        // it without a passphrase.
        const QStringList ec{ QStringLiteral("-newkey"), QStringLiteral("ec"),
                              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                              QStringLiteral("-nodes") };
        // Three steps in order: a self-signed CA valid two days, a server key with its signing
        // request, then the CA signs that request with server.ext. The first failure stops the
        // chain, and Run has already set m_error.
        if (!Run(QStringList{ "req", "-x509" } + ec
                 + QStringList{ "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2",
                                "-subj", "/CN=Trelvane test CA",
                                "-addext", "basicConstraints=critical,CA:TRUE",
                                "-addext", "keyUsage=critical,keyCertSign,cRLSign" })
            || !Run(QStringList{ "req" } + ec
                    + QStringList{ "-keyout", d + "server.key", "-out", d + "server.csr",
                                   "-subj", "/CN=127.0.0.1" })
            || !Run(QStringList{ "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem",
                                 "-CAkey", d + "ca.key", "-CAcreateserial", "-out",
                                 d + "server.pem", "-days", "2", "-extfile", d + "server.ext" }))
            return false;
        m_server.setProgram(QStringLiteral("python3"));
        // The script receives the served root, the certificate, the key and the request log path,
        // in that order.
        m_server.setArguments({ QStringLiteral(TRELVANE_SOURCE_DIR "/tests/update/tls_server.py"),
                                root(), d + "server.pem", d + "server.key", logPath() });
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start();
        if (!m_server.waitForStarted(30000))
            return Fail(QStringLiteral("python3 did not start"));
        // The first line the script prints on stdout is taken as the port. Each wait allows 30 s,
        // and if one times out its stderr becomes the error.
        while (!m_server.canReadLine()) {
            if (!m_server.waitForReadyRead(30000))
                return Fail(QStringLiteral("the server did not start: ")
                            + QString::fromLocal8Bit(m_server.readAllStandardError()));
        }
        // For example, "43521\n" gives 43521; a line that is not a number gives 0, which fails
        // below.
        m_port = m_server.readLine().trimmed().toInt();
        return m_port > 0 || Fail(QStringLiteral("no port"));
    }

    void Stop()
    {
        // Calling this again after the process has ended does nothing.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }

    QString caFile() const { return m_dir.path() + QStringLiteral("/ca.pem"); }
    QString root() const { return m_dir.path() + QStringLiteral("/root"); }
    QString logPath() const { return m_dir.path() + QStringLiteral("/requests.log"); }
    QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }
    QString error() const { return m_error; }

    // Puts a file into the served folder.
    bool Put(const QString &path, const QByteArray &data) const
    {
        // The path may contain subfolders, and these are created first. WriteOnly truncates any
        // existing file, and a short write returns false.
        const QString full = root() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }

    // The paths requested so far, in order.
    QStringList Requests() const
    {
        // The script writes one path per line; a missing log, as after ClearRequests with no
        // request since, gives an empty list.
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void ClearRequests() const
    {
        QFile::remove(logPath());
        QFile::remove(logPath() + QStringLiteral(".events"));
    }
    // "gone <path> <bytes sent>" for each answer its client left before the end.
    QStringList Events() const
    {
        QFile f(logPath() + QStringLiteral(".events"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The bytes sent on the answer to `path` before its client left; -1 while it has not.
    qint64 SentBeforeGone(const QString &path) const
    {
        // The first matching line wins, and lines without exactly three space-separated fields are
        // skipped. For example, "gone /slow/v46/Trelvane_ 512" gives 512 for
        // "/slow/v46/Trelvane_".
        for (const QString &e : Events()) {
            const QStringList p = e.split(QLatin1Char(' '));
            if (p.size() == 3 && p[1] == path)
                return p[2].toLongLong();
        }
        return -1;
    }

private:
    // It returns false so that callers can write "return Fail(...)".
    bool Fail(const QString &why)
    {
        m_error = why;
        return false;
    }
    bool Run(const QStringList &args)
    {
        QProcess p;
        // Merged channels put openssl's stderr into the message built below.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        // A timeout after 60 s, a crash and a non-zero exit code all fail, and the message names
        // the subcommand, as in "openssl req failed: ...".
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return Fail(QStringLiteral("openssl %1 failed: %2")
                            .arg(args.first(), QString::fromLocal8Bit(p.readAll())));
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_server;
    // Stays 0 until Start reads the port, so url() before that builds an address on port 0.
    int m_port = 0;
    QString m_error;
};
