// The update check and download against a real HTTPS server on 127.0.0.1: the messages of
// each situation, the download into the program folder, "Update.dat", the schedule reset, the
// start of Upgrade, failures that leave nothing behind, cancel, servers that trickle or never
// end, hostile manifests that install nothing, and a check that waits for a run.
#include "https_fixture.h"
#include "support/media_fixtures.h"
#include "support/unwritable_folder.h"

#include "settings/inifile.h"
#include "update/ui/update_check.h"
#include "update/ui/update_dialog.h"
#include "update/update_rules.h"

#include <QDate>
#include <QElapsedTimer>
#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct Message
{
    MsgKind kind;
    QString text;
};

// Every file below a folder, relative, sorted.
QStringList Tree(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray Payload(int size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7 + i / 251);
    return b;
}

} // namespace

class UpdateCheckTest : public QObject
{
    Q_OBJECT

    HttpsServer m_server;
    QByteArray m_newProgram = Payload(300 * 1024, 'a');

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_prog; // program folder, ending in "/"
    QString m_setup;
    std::unique_ptr<TForm_Update> m_dialog;
    std::unique_ptr<UpdateCheck> m_check;
    QList<Message> m_messages;
    QStringList m_started;
    int m_ended = 0;
    QList<QUrl> m_links;
    bool m_interactive = true;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok; // to the manifest's message
    // Runs while the cancel question is open and gives its answer (default: OK).
    std::function<QMessageBox::StandardButton()> m_onQuestion;
    // Runs while "Downloading finished" is up.
    std::function<void()> m_onFinished;
    bool m_runGoing = false;

    void Serve(const QString &name, const QByteArray &manifest)
    {
        QVERIFY(m_server.Put(name, manifest));
        IniFile(m_setup).WriteString("Setup", "UpdateURL", m_server.url(name));
    }
    QByteArray OneDownload(const QString &version, const QString &path)
    {
        return version.toUtf8() + "\nTrelvane " + version.toUtf8() + " is ready.\n<download>\n"
               + m_server.url(path).toUtf8() + "\nTarget: \n<end>\n";
    }
    // A manifest of several downloads into the program folder, "|" between their paths.
    QByteArray Downloads(const QString &version, const QString &paths)
    {
        QByteArray pairs;
        for (const QString &p : paths.split('|'))
            pairs += m_server.url(p).toUtf8() + "\nTarget: \n";
        return version.toUtf8() + "\nTrelvane " + version.toUtf8() + " is ready.\n<download>\n"
               + pairs + "<end>\n";
    }
    // Presses Cancel once the dialog shows that some of the file `counter` ("[2/2]") has come.
    void CancelWhenProgressShows(QTimer &poke, const QString &counter = "[1/1]")
    {
        poke.setInterval(20);
        connect(&poke, &QTimer::timeout, this, [this, &poke, counter] {
            auto *gauge = m_dialog->findChild<QProgressBar *>("Gauge1");
            auto *label = m_dialog->findChild<QLabel *>("Label1");
            if (m_dialog->isVisible() && gauge->value() > 0 && label->text() == counter) {
                poke.stop();
                m_dialog->findChild<QPushButton *>("bsSkinButton2")->click();
            }
        });
        poke.start();
    }
    // Runs the check to its end (the update dialog included).
    void RunCheck()
    {
        m_check->Button_nowClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m_check->Busy(), 60000);
    }
    // The messages shown; a failure's reason, on the lines under its message, is left out
    // here and read with Reasons().
    QStringList Texts() const
    {
        QStringList t;
        for (const Message &m : m_messages)
            t << SplitReason(m.text).first;
        return t;
    }
    QStringList Reasons() const
    {
        QStringList t;
        for (const Message &m : m_messages)
            if (!SplitReason(m.text).second.isEmpty())
                t << SplitReason(m.text).second;
        return t;
    }
    static std::pair<QString, QString> SplitReason(const QString &text)
    {
        for (const char *failure :
             { update::kNoNetwork, update::kServerUnavailable, update::kDownloadError }) {
            const QString head = QString::fromLatin1(failure) + QLatin1Char('\n');
            if (text.startsWith(head))
                return { QString::fromLatin1(failure), text.mid(head.size()) };
        }
        return { text, {} };
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.Start(), qPrintable(m_server.error()));
        qputenv("TRELVANE_UPDATE_CA", m_server.caFile().toLocal8Bit());
        QVERIFY(m_server.Put("v46/Trelvane_", m_newProgram));
    }

    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_prog = m_tmp->path() + "/prog/";
        QDir().mkpath(m_prog);
        QFile::copy(QStringLiteral(TRELVANE_SOURCE_DIR "/README.md"), m_prog + "Trelvane");
        m_setup = m_tmp->path() + "/Setup.ini";
        IniFile(m_setup).WriteString("Setup", "Date", "2010-02-02");
        IniFile(m_setup).WriteInteger("Setup", "Date_count", 9);
        m_messages.clear();
        m_started.clear();
        m_links.clear();
        m_ended = 0;
        m_interactive = true;
        m_answer = QMessageBox::Ok;
        m_onQuestion = nullptr;
        m_onFinished = nullptr;
        m_runGoing = false;
        m_server.ClearRequests();

        m_dialog = std::make_unique<TForm_Update>();
        m_dialog->programDir = m_prog;
        m_dialog->programName = "Trelvane";
        m_dialog->setupIni = m_setup;
        auto messenger = [this](QWidget *, const QString &text, MsgKind kind,
                                QMessageBox::StandardButtons buttons) {
            m_messages.append({ kind, text });
            if (text == update::kCancelQuestion && m_onQuestion)
                return m_onQuestion();
            if (text == update::kFinished && m_onFinished)
                m_onFinished();
            if (buttons.testFlag(QMessageBox::Cancel) && text != update::kCancelQuestion)
                return m_answer;
            return QMessageBox::Ok;
        };
        m_dialog->message = messenger;
        m_dialog->startUpgrade = [this](const QString &program, const QString &folder) {
            m_started << program << folder;
            return true;
        };
        m_dialog->endProgram = [this] { ++m_ended; };
        m_check = std::make_unique<UpdateCheck>(nullptr, m_dialog.get());
        m_check->programDir = m_prog;
        m_check->setupIni = m_setup;
        m_check->buildHost = QString();
        m_check->programVersion = 4.5;
        m_check->preferencesShowing = [this] { return m_interactive; };
        m_check->message = messenger;
        m_check->openLink = [this](const QUrl &u) { m_links << u; };
        m_check->runGoing = [this] { return m_runGoing; };
    }

    void cleanup()
    {
        m_check.reset();
        m_dialog.reset();
        m_tmp.reset();
    }

    // A newer version with one download: the message, the file, "Update.dat", the schedule,
    // Upgrade started from the program folder, the program ends.
    void newerVersionDownloadsAndStartsUpgrade()
    {
        Serve("one.txt", OneDownload("4.6", "v46/Trelvane_"));
        RunCheck();
        QCOMPARE(Texts(), QStringList({ "Trelvane 4.6 is ready.\n", update::kFinished }));
        QCOMPARE(ReadAll(m_prog + "Trelvane_"), m_newProgram);
        QCOMPARE(ReadAll(m_prog + "Update.dat"),
                 QByteArray("Trelvane\r\n") + (m_prog + "Trelvane_").toUtf8() + "\r\n");
        QCOMPARE(IniFile(m_setup).ReadInteger("Setup", "Date_count", -1), 0);
        QCOMPARE(IniFile(m_setup).ReadString("Setup", "Date"),
                 QDate::currentDate().toString("yyyy-MM-dd"));
        QCOMPARE(m_started, QStringList({ m_prog + "Upgrade", m_prog }));
        QCOMPARE(m_ended, 1);
        // Nothing else was written: no temporary file is left.
        QCOMPARE(Tree(m_prog), QStringList({ "Trelvane", "Trelvane_", "Update.dat" }));
        QCOMPARE(m_dialog->findChild<QProgressBar *>("Gauge1")->format(), QString("100 %"));
    }

    void sameVersionSaysSoOnlyWhenAsked()
    {
        Serve("same.txt", OneDownload("4.5", "v46/Trelvane_"));
        RunCheck();
        QCOMPARE(Texts(), QStringList{ update::kNoUpdates });
        m_messages.clear();
        m_interactive = false; // the automatic check at start-up
        RunCheck();
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(m_server.Requests(), QStringList({ "/same.txt", "/same.txt" }));
        QCOMPARE(Tree(m_prog), QStringList{ "Trelvane" });
    }

    void linkOpensTheBrowserOnly()
    {
        Serve("link.txt", "4.6\nRead about 4.6 <link>https://example.org/news\n<download>\n"
                          + m_server.url("v46/Trelvane_").toUtf8() + "\nTarget: \n<end>\n");
        RunCheck();
        QCOMPARE(Texts(), QStringList{ "Read about 4.6 \n" });
        QCOMPARE(m_links, QList<QUrl>{ QUrl("https://example.org/news") });
        QCOMPARE(m_server.Requests(), QStringList{ "/link.txt" });
        QCOMPARE(Tree(m_prog), QStringList{ "Trelvane" });
    }

    void cancelOnTheMessageDoesNothing()
    {
        Serve("one.txt", OneDownload("4.6", "v46/Trelvane_"));
        m_answer = QMessageBox::Cancel;
        RunCheck();
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_server.Requests(), QStringList{ "/one.txt" });
        QVERIFY(m_started.isEmpty());
    }

    void downloadWithoutFilesStillRestarts()
    {
        Serve("empty.txt", "4.6\nNothing to fetch.\n<download>\n<end>\n");
        RunCheck();
        QCOMPARE(Texts(), QStringList({ "Nothing to fetch.\n", update::kFinished }));
        QCOMPARE(ReadAll(m_prog + "Update.dat"), QByteArray("Trelvane\r\n"));
        QCOMPARE(m_started.size(), 2);
    }

    void longManifestArrivesWhole()
    {
        QByteArray news;
        for (int i = 0; i < 80; ++i)
            news += "News line " + QByteArray::number(i) + " of this version.\n";
        Serve("long.txt", "4.6\n" + news + "<download>\n<end>\n");
        m_answer = QMessageBox::Cancel;
        RunCheck();
        QCOMPARE(Texts(), QStringList{ QString::fromUtf8(news) });
    }

    // A file that does not arrive as announced leaves nothing: no file, no "Update.dat", no
    // Upgrade.
    // A file that does not arrive as announced, or in time, leaves nothing, the files that
    // came before it included.
    void brokenDownloadsLeaveNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("wrong size") << "lie/v46/Trelvane_" << update::kDownloadError << 60000;
        QTest::newRow("stops half-way") << "cut/v46/Trelvane_" << update::kDownloadError << 60000;
        QTest::newRow("no size") << "nolength/v46/Trelvane_" << update::kNoNetwork << 60000;
        QTest::newRow("missing") << "v46/Gone_" << update::kNoNetwork << 60000;
        // 10^12 bytes announced: refused at the headers, nothing streamed to disk.
        QTest::newRow("huge size") << "huge/v46/Trelvane_" << update::kDownloadError << 60000;
        // One byte every 100 ms of 300 KiB: the rate floor ends it.
        QTest::newRow("trickles") << "slow/v46/Trelvane_" << update::kDownloadError << 1500;
        QTest::newRow("a later file fails")
            << "v46/Trelvane_|cut/v46/Data_" << update::kDownloadError << 60000;
        QTest::newRow("a later file is missing")
            << "v46/Trelvane_|v46/Gone_" << update::kNoNetwork << 60000;
    }
    void brokenDownloadsLeaveNothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(int, deadlineMs);
        QVERIFY(m_server.Put("v46/Data_", Payload(5000, 'd')));
        m_dialog->limits.fileDeadlineMs = deadlineMs;
        m_dialog->limits.rateWindowMs = deadlineMs; // the trickle is measured over this
        Serve("broken.txt", Downloads("4.6", path));
        RunCheck();
        QCOMPARE(Texts(), QStringList({ "Trelvane 4.6 is ready.\n", message }));
        QCOMPARE(Tree(m_prog), QStringList{ "Trelvane" });
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_ended, 0);
        QCOMPARE(IniFile(m_setup).ReadInteger("Setup", "Date_count", -1), 9);
    }

    // The floor rate holds whatever size the file announces: a server that trickles is given
    // up after one window below it; the same file at full speed arrives under the same bounds.
    void tricklingDownloadIsGivenUpAtTheFloorRate()
    {
        m_dialog->limits.minRate = 1024;
        m_dialog->limits.rateWindowMs = 1000;
        m_dialog->limits.fileDeadlineMs = 60000;
        Serve("trickle.txt", Downloads("4.6", "slow/v46/Trelvane_"));
        QElapsedTimer clock;
        clock.start();
        RunCheck();
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Texts(), QStringList({ "Trelvane 4.6 is ready.\n", update::kDownloadError }));
        QCOMPARE(Reasons().size(), 1);
        QVERIFY2(Reasons()[0].contains("less than 1024 bytes/s, for 1 s"), qPrintable(Reasons()[0]));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.SentBeforeGone("/slow/v46/Trelvane_") >= 0, 10000);
        QVERIFY(m_server.SentBeforeGone("/slow/v46/Trelvane_") < 1024);
        QCOMPARE(Tree(m_prog), QStringList { "Trelvane" });
        QVERIFY(m_started.isEmpty());

        m_messages.clear();
        Serve("fast.txt", Downloads("4.6", "v46/Trelvane_"));
        RunCheck();
        QCOMPARE(m_started.size(), 2);
        QCOMPARE(m_ended, 1);
    }

    // The program is ended (a signal, a logout) while "Downloading finished" is up: the list
    // of the update was written before its files took their names, nothing is installed, and
    // the next check downloads the update again. A program killed at that moment leaves a
    // list that the next start recognises, and removes with the files.
    void anUpdateEndedAtTheLastQuestionDoesNotBlockTheNext()
    {
        Serve("one.txt", Downloads("4.6", "v46/Trelvane_|v46/Data_"));
        QVERIFY(m_server.Put("v46/Data_", Payload(5000, 'd')));
        QByteArray listAtQuestion;
        QStringList treeAtQuestion;
        m_onFinished = [&] {
            listAtQuestion = ReadAll(m_prog + "Update.dat");
            treeAtQuestion = Tree(m_prog);
            m_dialog->ProgramEnding();
        };
        RunCheck();
        QCOMPARE(listAtQuestion,
                 update::UpdateDatText("Trelvane", { m_prog + "Trelvane_", m_prog + "Data_" }));
        QCOMPARE(treeAtQuestion,
                 QStringList({ "Data_", "Trelvane", "Trelvane_", "Update.dat" }));
        QCOMPARE(Tree(m_prog), QStringList { "Trelvane" });
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_ended, 0);

        // Killed at the question: what it leaves is removed at the next start (not while
        // Upgrade holds the list), and the update can be downloaded again.
        QFile list(m_prog + "Update.dat");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(listAtQuestion);
        list.close();
        for (const char *name : { "Trelvane_", "Data_" }) {
            QFile f(m_prog + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        {
            QFile held(m_prog + "Update.dat");
            QVERIFY(held.open(QIODevice::ReadOnly));
            QCOMPARE(::flock(held.handle(), LOCK_EX), 0);
            QVERIFY(update::RemoveUnfinishedUpdate(m_prog).isEmpty());
            QCOMPARE(Tree(m_prog).size(), 4);
        }
        QCOMPARE(update::RemoveUnfinishedUpdate(m_prog),
                 QStringList({ m_prog + "Trelvane_", m_prog + "Data_" }));
        QCOMPARE(Tree(m_prog), QStringList { "Trelvane" });

        m_onFinished = nullptr;
        m_messages.clear();
        RunCheck();
        QCOMPARE(m_started.size(), 2);
        QCOMPARE(m_ended, 1);
        QCOMPARE(ReadAll(m_prog + "Update.dat"),
                 update::UpdateDatText("Trelvane", { m_prog + "Trelvane_", m_prog + "Data_" }));
    }

    // Cancel while a file is coming: the question, then the partial file is gone.
    void cancelRemovesTheFileInProgress()
    {
        Serve("stall.txt", OneDownload("4.6", "stall/v46/Trelvane_"));
        QTimer poke;
        poke.setInterval(50);
        bool namedEarly = true;
        connect(&poke, &QTimer::timeout, this, [this, &poke, &namedEarly] {
            auto *gauge = m_dialog->findChild<QProgressBar *>("Gauge1");
            if (m_dialog->isVisible() && gauge->value() > 0) {
                poke.stop();
                // The file in progress has no name of its own yet.
                namedEarly = QFile::exists(m_prog + "Trelvane_");
                m_dialog->findChild<QPushButton *>("bsSkinButton2")->click();
            }
        });
        poke.start();
        RunCheck();
        QVERIFY(!namedEarly);
        QCOMPARE(Texts(), QStringList({ "Trelvane 4.6 is ready.\n", update::kCancelQuestion }));
        QCOMPARE(Tree(m_prog), QStringList{ "Trelvane" });
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_ended, 0);
    }

    // Cancel during the download: while the question is open nothing is transferred (the
    // server sees its client go); OK on it leaves nothing, the file that had already come
    // included, and never reaches "Downloading finished".
    void cancelStopsTheTransferWhileAsking()
    {
        QVERIFY(m_server.Put("v46/Data_", Payload(300 * 1024, 'd')));
        Serve("two.txt", Downloads("4.6", "v46/Trelvane_|stall/v46/Data_"));
        bool stoppedWhileAsking = false;
        bool namedWhileAsking = true;
        m_onQuestion = [&] {
            stoppedWhileAsking = QTest::qWaitFor(
                [&] { return m_server.SentBeforeGone("/stall/v46/Data_") >= 0; }, 20000);
            namedWhileAsking = QFile::exists(m_prog + "Trelvane_") || QFile::exists(m_prog + "Data_");
            return QMessageBox::Ok;
        };
        QTimer poke;
        CancelWhenProgressShows(poke, "[2/2]");
        RunCheck();
        QVERIFY(stoppedWhileAsking);
        QVERIFY(m_dialog->isHidden());
        // Nothing has its download name while the update is incomplete.
        QVERIFY(!namedWhileAsking);
        QCOMPARE(Texts(), QStringList({ "Trelvane 4.6 is ready.\n", update::kCancelQuestion }));
        QCOMPARE(Tree(m_prog), QStringList{ "Trelvane" });
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_ended, 0);
        QCOMPARE(IniFile(m_setup).ReadInteger("Setup", "Date_count", -1), 9);
        // Nothing comes later either: the dialog is gone and no request is open.
        QCOMPARE(m_server.Requests(),
                 QStringList({ "/two.txt", "/v46/Trelvane_", "/stall/v46/Data_" }));
    }

    // "Cancel" on the question goes on: the file is fetched again from its start and the
    // update completes as usual.
    void goingOnAfterTheQuestionCompletes()
    {
        Serve("once.txt", OneDownload("4.6", "stallonce/v46/Trelvane_"));
        m_onQuestion = [&] {
            QTest::qWaitFor(
                [&] { return m_server.SentBeforeGone("/stallonce/v46/Trelvane_") >= 0; }, 20000);
            return QMessageBox::Cancel;
        };
        QTimer poke;
        CancelWhenProgressShows(poke);
        RunCheck();
        QCOMPARE(Texts(), QStringList({ "Trelvane 4.6 is ready.\n", update::kCancelQuestion,
                                        update::kFinished }));
        QCOMPARE(ReadAll(m_prog + "Trelvane_"), m_newProgram);
        QCOMPARE(m_server.Requests(), QStringList({ "/once.txt", "/stallonce/v46/Trelvane_",
                                                    "/stallonce/v46/Trelvane_" }));
        QCOMPARE(m_ended, 1);
    }

    // A file that turns up at a download's name while the update is coming is not replaced:
    // the update fails and leaves it as it was.
    void aFileThatTurnsUpIsLeftAlone()
    {
        // A path of its own: the server stalls only the first request for a path.
        QVERIFY(m_server.Put("turn/Trelvane_", m_newProgram));
        Serve("once.txt", OneDownload("4.6", "stallonce/turn/Trelvane_"));
        m_onQuestion = [&] {
            QFile f(m_prog + "Trelvane_");
            f.open(QIODevice::WriteOnly);
            f.write("mine");
            return QMessageBox::Cancel;
        };
        QTimer poke;
        CancelWhenProgressShows(poke);
        RunCheck();
        QCOMPARE(Texts(), QStringList({ "Trelvane 4.6 is ready.\n", update::kCancelQuestion,
                                        update::kDownloadError }));
        QCOMPARE(ReadAll(m_prog + "Trelvane_"), QByteArray("mine"));
        QCOMPARE(Tree(m_prog), QStringList({ "Trelvane", "Trelvane_" }));
        QVERIFY(m_started.isEmpty());
    }

    // The leftovers of an update that did not finish (listed in "Update.dat") may be fetched
    // again; a file of the update marked as a program is executable, the others are not.
    void leftoversAndPrograms()
    {
        QVERIFY(m_server.Put("v46/tool_", "#!/bin/sh\n"));
        {
            QFile old(m_prog + "Trelvane_");
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old download");
        }
        {
            QFile dat(m_prog + "Update.dat");
            QVERIFY(dat.open(QIODevice::WriteOnly));
            dat.write("Trelvane\r\n" + (m_prog + "Trelvane_").toUtf8() + "\r\n");
        }
        Serve("prog.txt", "4.6\nNews\n<download>\n" + m_server.url("v46/Trelvane_").toUtf8()
                              + "\nFolder: \n" + m_server.url("v46/tool_").toUtf8()
                              + "\nProgram:\n<end>\n");
        RunCheck();
        QCOMPARE(Texts(), QStringList({ "News\n", update::kFinished }));
        QCOMPARE(ReadAll(m_prog + "Trelvane_"), m_newProgram);
        QVERIFY(QFileInfo(m_prog + "tool_").isExecutable());
        QVERIFY(!QFileInfo(m_prog + "Trelvane_").isExecutable());
        QCOMPARE(m_ended, 1);
    }

    // An answer that arrives during a conversion run waits for its end: nothing is asked,
    // downloaded or restarted before; then the update goes on as usual.
    void anUpdateWaitsForTheRun()
    {
        Serve("one.txt", OneDownload("4.6", "v46/Trelvane_"));
        m_runGoing = true;
        m_interactive = false;
        m_check->Button_nowClick();
        QTRY_VERIFY_WITH_TIMEOUT(m_check->WaitingForRun(), 60000);
        QVERIFY(m_check->Busy());
        m_check->RunEnded(); // the end of one phase while the run still goes on
        QCoreApplication::processEvents();
        QVERIFY(m_check->WaitingForRun());
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(m_server.Requests(), QStringList{ "/one.txt" });
        QCOMPARE(Tree(m_prog), QStringList{ "Trelvane" });
        m_runGoing = false;
        m_check->RunEnded();
        QTRY_VERIFY_WITH_TIMEOUT(!m_check->Busy(), 60000);
        QCOMPARE(Texts(), QStringList({ "Trelvane 4.6 is ready.\n", update::kFinished }));
        QCOMPARE(m_ended, 1);
    }

    // The manifest's message is the server's text: shown as plain text, never as markup
    // with links to follow.
    void messageIsPlainText()
    {
        Serve("markup.txt", "4.6\n<a href=\"file:///etc/passwd\">Read</a> <b>me</b>\n<download>\n<end>\n");
        UpdateCheck check(nullptr, m_dialog.get());
        check.programDir = m_prog;
        check.setupIni = m_setup;
        check.buildHost = QString();
        check.programVersion = 4.5;
        check.preferencesShowing = [] { return true; };
        Qt::TextFormat format = Qt::RichText;
        QString shown;
        QTimer poke;
        poke.setInterval(20);
        connect(&poke, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                poke.stop();
                format = box->textFormat();
                shown = box->text();
                box->button(QMessageBox::Cancel)->click();
            }
        });
        poke.start();
        check.Button_nowClick();
        QTRY_VERIFY_WITH_TIMEOUT(!check.Busy(), 60000);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, QString("<a href=\"file:///etc/passwd\">Read</a> <b>me</b>\n"));
    }

    // Manifests that do not come as they should: the user who asked is told; the automatic
    // check says nothing. Answers without end are dropped long before they could fill memory.
    void manifestFailures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("deadlineMs");
        const QString one = "ok/one.txt";
        const QStringList none;
        const QStringList noNetwork{ update::kNoNetwork };
        const QStringList unavailable{ update::kServerUnavailable };
        QTest::newRow("no size, asked") << "nolength/" + one << true << noNetwork << 60000;
        QTest::newRow("no size, automatic") << "nolength/" + one << false << none << 60000;
        QTest::newRow("cut, asked") << "cut/" + one << true << noNetwork << 60000;
        QTest::newRow("server error, asked") << "fail/x" << true << unavailable << 60000;
        QTest::newRow("server error, automatic") << "fail/x" << false << none << 60000;
        QTest::newRow("not found, asked") << "none.txt" << true << unavailable << 60000;
        QTest::newRow("not found, automatic") << "none.txt" << false << none << 60000;
        // Chunked without end: no size announced, dropped at the headers.
        QTest::newRow("endless, asked") << "chunked/x" << true << noNetwork << 60000;
        QTest::newRow("endless, automatic") << "chunked/x" << false << none << 60000;
        // An error page without end: the cap counts its bytes as they come.
        QTest::newRow("endless error, asked") << "errchunked/x" << true << unavailable << 60000;
        QTest::newRow("endless error, automatic") << "errchunked/x" << false << none << 60000;
        // One byte every 100 ms: never idle, ended by the request's deadline.
        QTest::newRow("trickles, asked") << "slow/ok/long.txt" << true << noNetwork << 1500;
        QTest::newRow("trickles, automatic") << "slow/ok/long.txt" << false << none << 1500;
    }
    void manifestFailures()
    {
        QFETCH(QString, url);
        QFETCH(bool, interactive);
        QFETCH(QStringList, messages);
        QFETCH(int, deadlineMs);
        QVERIFY(m_server.Put("ok/one.txt", OneDownload("4.6", "v46/Trelvane_")));
        // 400 bytes: 40 s at the slow pace.
        QVERIFY(m_server.Put("ok/long.txt", "4.6\n" + QByteArray(400, 'x') + "\n<download>\n<end>\n"));
        IniFile(m_setup).WriteString("Setup", "UpdateURL", m_server.url(url));
        m_interactive = interactive;
        m_check->limits.manifestDeadlineMs = deadlineMs;
        RunCheck();
        QCOMPARE(Texts(), messages);
        QCOMPARE(Tree(m_prog), QStringList{ "Trelvane" });
        // The window says why, under the message.
        const QStringList reasons = Reasons();
        QCOMPARE(reasons.size(), messages.size());
        const struct
        {
            const char *url, *reason;
        } why[] = { { "slow/", "did not arrive within 1.5 s" },
                    { "errchunked/", "larger than" },
                    { "nolength/", "did not announce" },
                    { "none.txt", "answered 404" } };
        for (const auto &w : why)
            if (url.startsWith(QLatin1String(w.url)) && !reasons.isEmpty())
                QVERIFY2(reasons[0].contains(QLatin1String(w.reason)), qPrintable(reasons[0]));
        if (url.contains("chunked")) {
            // The server saw its client go after a few megabytes at most.
            QTRY_VERIFY_WITH_TIMEOUT(m_server.SentBeforeGone("/" + url) >= 0, 30000);
            QVERIFY2(m_server.SentBeforeGone("/" + url) < (qint64(32) << 20),
                     qPrintable(m_server.Events().join(", ")));
        }
    }

    // Without our test authority the server is a stranger: the check does not trust it.
    void untrustedServerIsRefused()
    {
        Serve("one.txt", OneDownload("4.6", "v46/Trelvane_"));
        const QByteArray ca = qgetenv("TRELVANE_UPDATE_CA");
        qunsetenv("TRELVANE_UPDATE_CA");
        RunCheck();
        qputenv("TRELVANE_UPDATE_CA", ca);
        QCOMPARE(Texts(), QStringList{ update::kNoNetwork });
        QCOMPARE(Tree(m_prog), QStringList{ "Trelvane" });
    }

    void plainHttpAddressIsRefused()
    {
        IniFile(m_setup).WriteString("Setup", "UpdateURL",
                                     m_server.url("one.txt").replace("https:", "http:"));
        m_interactive = false; // said even during the automatic check
        RunCheck();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].text.contains("only https: addresses are accepted"));
        QVERIFY(m_server.Requests().isEmpty());
    }

    void noServerConfigured()
    {
        RunCheck();
        QCOMPARE(Texts(), QStringList{ update::kNoServer });
        m_messages.clear();
        m_interactive = false;
        RunCheck();
        QVERIFY(m_messages.isEmpty());
    }

    // Hostile manifests over the real server: refused naming the rule, nothing requested
    // beyond the manifest, nothing written inside or outside the program folder.
    void hostileManifestsInstallNothing_data()
    {
        QTest::addColumn<QString>("pairs");
        QTest::addColumn<QString>("rule");
        QTest::newRow("http download") << "http://127.0.0.1:1/Trelvane_\nTarget: \n" << "https:";
        QTest::newRow("empty name") << "{url}v46/\nTarget: \n" << "names no file";
        QTest::newRow("dot-dot name") << "{url}v46/..\nTarget: \n" << "not a file name";
        QTest::newRow("backslash") << "{url}v46/..\\..\\x_\nTarget: \n" << "folder separator";
        QTest::newRow("control") << "{url}v46/Trelvane_\r\nTarget: \n" << "control character";
        QTest::newRow("escape") << "{url}v46/%2e%2e_\nTarget: \n" << "%-escape";
        QTest::newRow("absolute") << "{url}v46/Trelvane_\nTarget: /tmp\n" << "absolute";
        QTest::newRow("dot-dot folder") << "{url}v46/Trelvane_\nTarget: \\..\\outside\n" << "\"..\"";
        QTest::newRow("symlink out") << "{url}v46/Trelvane_\nTarget: \\escape\n" << "outside";
        QTest::newRow("Setup.ini") << "{url}v46/Setup.ini_\nTarget: \n" << "Setup.ini";
        QTest::newRow("User.ini") << "{url}v46/User.ini_\nTarget: \n" << "User.ini";
        QTest::newRow("Update.dat") << "{url}v46/Update.dat_\nTarget: \n" << "Update.dat";
        QTest::newRow("Window.ini") << "{url}v46/Window.ini_\nTarget: \n" << "Window.ini";
        QTest::newRow("output folder") << "{url}v46/x_\nTarget: \\Output\n" << "own folder";
        // Downloads named like installed files would replace them before Upgrade runs.
        QTest::newRow("named like an installed file") << "{url}v46/format.dat\nTarget: \n"
                                                      << "installed \"format.dat\"";
        QTest::newRow("named like the updater") << "{url}v46/Upgrade\nTarget: \n" << "updater";
        QTest::newRow("twice the same") << "{url}v46/Trelvane_\nTarget: \n{url}v47/Trelvane_\nTarget: \n"
                                        << "another file of the update";
        QTest::newRow("onto another download")
            << "{url}v46/Trelvane_\nTarget: \n{url}v46/Trelvane__\nTarget: \n"
            << "would replace another file";
        // "prog-data" beside "prog" starts like it, and is still outside.
        QTest::newRow("sibling folder") << "{url}v46/Trelvane_\nTarget: \\sibling\n" << "outside";
        QTest::newRow("good then bad") << "{url}v46/Trelvane_\nTarget: \nhttp://h/x_\nTarget: \n"
                                       << "https:";
    }
    void hostileManifestsInstallNothing()
    {
        QFETCH(QString, pairs);
        QFETCH(QString, rule);
        const QString outside = m_tmp->path() + "/outside";
        QDir().mkpath(outside);
        QVERIFY(QFile::link(outside, m_prog + "escape"));
        QDir().mkpath(m_tmp->path() + "/prog-data");
        QVERIFY(QFile::link(m_tmp->path() + "/prog-data", m_prog + "sibling"));
        QFile installed(m_prog + "format.dat");
        QVERIFY(installed.open(QIODevice::WriteOnly));
        installed.write("installed catalogue");
        installed.close();
        const QStringList before = Tree(m_tmp->path());
        pairs.replace("{url}", m_server.url(QString()));
        Serve("hostile.txt", "4.6\nNews\n<download>\n" + pairs.toUtf8() + "<end>\n");
        // The automatic check refuses it without a word; the user who asks is told the rule.
        m_interactive = false;
        RunCheck();
        QVERIFY2(m_messages.isEmpty(), qPrintable(Texts().join(", ")));
        QCOMPARE(m_server.Requests(), QStringList{ "/hostile.txt" });
        QCOMPARE(Tree(m_tmp->path()), before);
        m_interactive = true;
        RunCheck();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].text.contains(rule), qPrintable(m_messages[0].text));
        QVERIFY(m_messages[0].text.startsWith("The update was refused"));
        QCOMPARE(m_server.Requests(), QStringList({ "/hostile.txt", "/hostile.txt" }));
        QCOMPARE(Tree(m_tmp->path()), before);
        QVERIFY(m_started.isEmpty());
    }

    // A folder the user cannot write (a system install): the check says where updates come
    // from and fetches nothing. The folder is locked so that root cannot write it either.
    void systemInstallPointsToThePackageManager()
    {
        const QString locked = m_tmp->path() + "/locked/";
        QDir().mkpath(locked);
        fixtures::UnwritableFolder lock(locked);
        QString dir = locked;
        if (!lock.unwritable()) {
            if (fixtures::PermissionChecksRequired())
                QFAIL("a read-only folder is writable: these rights ignore file permissions");
            // Without the immutable flag, root is kept out only by a read-only mount.
            dir = QStringLiteral("/proc/sys/");
            if (::access("/proc/sys/", W_OK) == 0)
                QSKIP("this user writes every folder at hand");
        }
        m_check->programDir = dir;
        Serve("one.txt", OneDownload("4.6", "v46/Trelvane_"));
        RunCheck();
        QCOMPARE(Texts(), QStringList{ update::kPackageManager });
        QVERIFY(m_server.Requests().isEmpty());
        QVERIFY(QDir(locked).isEmpty());
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "update_check_qtest.moc"
