// The single-instance channel: where its socket lives, who may talk on it, and the files a
// later start hands over to the running copy.
#include "app/mainwindow.h"
#include "app/singleinstance.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "tasks/tasklist.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Each slot runs with m_runtime as XDG_RUNTIME_DIR, so every socket made here lands in that
// private folder. folder() changes the variable and puts it back at its end, so the slots after it
// depend on that restore.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;

private slots:
    // The mode is set to 0700 before the folder is handed over because folder() expects this
    // private folder to be chosen, while a 0755 folder falls back to the temporary folder.
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    // The runtime folder when it is ours and private; the temporary folder otherwise.
    void folder()
    {
        QCOMPARE(SingleInstance::Folder(), m_runtime.path());
        // The socket is the folder joined with Key() by a single slash.
        QCOMPARE(SingleInstance::SocketPath(), m_runtime.path() + "/" + SingleInstance::Key());

        // Three fallbacks each give QDir::tempPath(): a folder others can read (0755), a path that
        // does not exist, and no variable at all.
        QTemporaryDir open;
        ::chmod(QFile::encodeName(open.path()).constData(), 0755);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
        QCOMPARE(SingleInstance::Folder(), QDir::tempPath());
        qputenv("XDG_RUNTIME_DIR", QByteArray("/no/such/folder"));
        QCOMPARE(SingleInstance::Folder(), QDir::tempPath());
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(SingleInstance::Folder(), QDir::tempPath());
        // Puts back the private folder, so the later slots open their sockets where initTestCase
        // set them up.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    // The rows cover an empty list, a space inside a folder name, and names with a newline,
    // non-ASCII letters and both kinds of quotes. All must come back unchanged, although the
    // message is built from lines.
    void messages_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("none") << QStringList();
        QTest::newRow("plain") << QStringList({ "/home/u/a.mp4", "/home/u/Day 1/b.avi" });
        QTest::newRow("odd names") << QStringList(
            { "/tmp/line\nbreak.mp4", "/tmp/ü ß €.mkv", "/tmp/file with \"quotes\" and 'ticks'" });
    }
    void messages()
    {
        QFETCH(QStringList, files);
        const QByteArray m = SingleInstance::EncodeMessage("/opt/t/Trelvane", files);
        QString path;
        QStringList got;
        // Decoding writes the program path and the file list separately, so each is compared on
        // its own.
        QVERIFY(SingleInstance::DecodeMessage(m, &path, &got));
        QCOMPARE(path, QString("/opt/t/Trelvane"));
        QCOMPARE(got, files);
    }

    void brokenMessagesAreRefused()
    {
        QString path;
        QStringList files;
        // Refused in turn: an empty message, a path with no line end, a line without the "file "
        // prefix, a payload that is not base64, an empty payload, and one that decodes to a name
        // holding a NUL byte.
        const QByteArray bad[] = {
            "",
            "/opt/t/Trelvane",
            "/opt/t/Trelvane\nnot a file line\n",
            "/opt/t/Trelvane\nfile !!!notbase64\n",
            "/opt/t/Trelvane\nfile \n",
            "/opt/t/Trelvane\nfile " + QByteArray("a\0b", 3).toBase64() + "\n",
        };
        for (const QByteArray &m : bad)
            QVERIFY2(!SingleInstance::DecodeMessage(m, &path, &files), m.constData());
    }

    void peerCredentials()
    {
        int fds[2];
        // Both ends of a socketpair belong to this process, so the peer is the same user. An
        // invalid descriptor (-1) and a pipe, which is not a socket, are refused.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        QVERIFY(SingleInstance::PeerIsSameUser(fds[0]));
        ::close(fds[0]);
        ::close(fds[1]);
        QVERIFY(!SingleInstance::PeerIsSameUser(-1));
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        QVERIFY2(!SingleInstance::PeerIsSameUser(pipeFds[0]), "not a socket");
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    // A later start of the same program hands its files over; one of another program file
    // only ends.
    void laterStartHandsOverItsFiles()
    {
        SingleInstance first;
        // While first holds the lock and its socket exists, a second TryBecomePrimary fails.
        QVERIFY(first.TryBecomePrimary());
        QVERIFY(QFileInfo(SingleInstance::SocketPath()).exists());
        SingleInstance second;
        QVERIFY2(!second.TryBecomePrimary(), "the lock is taken");

        QSignalSpy raised(&first, &SingleInstance::activationRequested);
        QSignalSpy files(&first, &SingleInstance::filesRequested);
        const QStringList paths { "/videos/a.mp4", "/videos/b\nc.mkv" };
        // One start with files gives one files signal and one activation; the signal's first
        // argument is the list, newline included.
        QVERIFY(SingleInstance::NotifyPrimary(QCoreApplication::applicationFilePath(), paths));
        QTRY_COMPARE(files.count(), 1);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(files.at(0).at(0).toStringList(), paths);

        // A start without files raises the window only: raised goes to 2 and files stays at 1.
        QVERIFY(SingleInstance::NotifyPrimary(QCoreApplication::applicationFilePath()));
        QTRY_COMPARE(raised.count(), 2);
        QCOMPARE(files.count(), 1); // no files, no files signal

        // The foreign start goes first; the next own start shows that it was passed over.
        QVERIFY(SingleInstance::NotifyPrimary("/somewhere/else/Trelvane", paths));
        QVERIFY(SingleInstance::NotifyPrimary(QCoreApplication::applicationFilePath(), { "/x" }));
        QTRY_COMPARE(files.count(), 2);
        // Each counter rose by one only, from 1 to 2 and from 2 to 3, so the foreign start emitted
        // nothing.
        QCOMPARE(files.at(1).at(0).toStringList(), QStringList({ "/x" }));
        QCOMPARE(raised.count(), 3);
    }

    // The running window adds what a later start hands over, folders searched for media.
    void runningWindowAddsHandedOverFiles()
    {
        QTemporaryDir media, data;
        // The handed-over list is a clip, a folder holding a second clip, and a path that does not
        // exist. The two tasks come out in that order, and the missing path adds none.
        const QString a = fixtures::MakeClip(media.path(), "a.mp4", "160x120", 1.0);
        QDir().mkpath(media.filePath("more"));
        fixtures::MakeClip(media.filePath("more"), "b.mkv", "160x120", 1.0);
        // The program and data folders are set before the engine is loaded and the window is
        // created.
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        Paths::SetDataDirForTesting(data.path());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
        TForm1 w;
        QVERIFY(w.FormCreate());
        w.show();
        SingleInstance first;
        QVERIFY(first.TryBecomePrimary());
        // Only this connection carries the handed-over list into the window.
        connect(&first, &SingleInstance::filesRequested, &w, &TForm1::openPaths);
        QVERIFY(SingleInstance::NotifyPrimary(
            QCoreApplication::applicationFilePath(),
            { a, media.filePath("more"), media.filePath("missing.mp4") }));
        QTRY_COMPARE(int(w.taskList().TopLevelTasks().size()), 2);
        QStringList names;
        for (TaskNode *n : w.taskList().TopLevelTasks())
            names << QFileInfo(n->rec.SourcePath).fileName();
        QCOMPARE(names, QStringList({ "a.mp4", "b.mkv" }));
        // Clears the data folder override set above.
        Paths::SetDataDirForTesting({});
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "singleinstance_qtest.moc"
