// The ways the program ends, and what the next start makes of each: Exit, SIGTERM while idle
// and during a run, SIGHUP, the run's after-done "Shut Down" (through a recording stand-in for
// the power services, then a hard kill as a powered-off machine gives), kill -9 during a run,
// and the end an accepted update asks for (Upgrade starts the program again).
//
// Each program is this test's own executable in a child mode: the main window and its parts as
// main() makes them, in a process of its own, with its own settings folder; questions go to a
// message log (answered with their default button).
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "app/taskjournal_keeper.h"
#include "convert/power.h"
#include "profiles/catalogue.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "tasks/taskjournal.h"
#include "update/ui/update_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

const char *const kProfile = "iPhone and iPad 1080p"; // slow enough to be caught converting

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Append(const QString &path, const QByteArray &line)
{
    QFile f(path);
    if (f.open(QIODevice::Append))
        f.write(line + '\n');
}

// The power services' stand-in: writes down what it was asked to do.
class FileRecordingDesktop : public DesktopActions
{
public:
    explicit FileRecordingDesktop(QString file)
        : m_file(std::move(file))
    {}
    void OpenFolder(const QString &) override { Append(m_file, "OpenFolder"); }
    void ShowFileInFolder(const QString &) override { Append(m_file, "ShowFileInFolder"); }
    void PowerOff() override { Append(m_file, "PowerOff"); }
    void Restart() override { Append(m_file, "Restart"); }
    void ExitProgram() override { Append(m_file, "ExitProgram"); }

private:
    QString m_file;
};

void PrepareSettings(const QString &data)
{
    Catalogue cat;
    QString error;
    LoadProgramCatalogue(fixtures::ProgramDir() + "/format.dat", QString(), cat, &error);
    int index = 0;
    for (int i = 0; i < cat.builtInCount; ++i)
        if (cat.profiles[i].Name == QLatin1String(kProfile))
            index = i;
    IniFile setup(data + "/Setup.ini");
    setup.WriteString("Setup", "OutputDir", data + "/out");
    setup.WriteInteger("ProFiles", "Default", index);
    setup.WriteInteger("Catalogue", "BuiltIn", cat.builtInCount);
    QDir().mkpath(data + "/out");
}

// ---- The child programs ----

// Builds a list of the media (the last task unchecked) and ends as ENDING_ACTION says:
// "exit" (File > Exit), "idle" (waits to be signalled), "run" (converts, waits to be
// signalled or killed), "shutdown" (converts with after-done "Shut Down"), "upgrade" (the
// update dialog's end of the program).
int ChildEnd(const QString &data, const QStringList &media, const QByteArray &action)
{
    TForm1 w;
    if (!w.FormCreate())
        return 10;
    ProgramParts parts(w, std::make_unique<FileRecordingDesktop>(data + "/desktop.txt"));
    parts.WatchEndSignals();
    w.endProgram = [] { QCoreApplication::exit(0); };
    w.show();
    parts.taskJournal()->OfferAtStart(&w);
    w.AddFileList(media);
    TaskList &list = w.taskList();
    const auto tasks = list.TopLevelTasks();
    if (tasks.size() != size_t(media.size()))
        return 11;
    list.SetChecked(tasks.back(), false, true);
    list.Refresh();
    parts.taskJournal()->WriteNow();
    const QString ready = data + "/ready";
    if (action == "exit") {
        QTimer::singleShot(0, &w, [&w] { w.Exit1Click(); });
    } else if (action == "idle") {
        QTimer::singleShot(0, &w, [ready] { Append(ready, "idle"); });
    } else if (action == "run" || action == "shutdown") {
        if (action == "shutdown")
            parts.AfterDoneClick(5);
        auto *run = qobject_cast<QAbstractButton *>(w.control("YCLButton_RUN"));
        if (!run)
            return 15;
        QTimer::singleShot(0, run, [run] { run->click(); });
    } else if (action == "upgrade") {
        QTimer::singleShot(0, &w, [&parts] { parts.updateDialog()->endProgram(); });
    }
    return QApplication::exec();
}

// The next start: what it offers goes to the message log, the restored tasks (name, state,
// check) to the dump file; exits with 100 + the number of restored tasks.
int ChildNext(const QString &dump)
{
    TForm1 w;
    if (!w.FormCreate())
        return 10;
    ProgramParts parts(w);
    w.show();
    const int restored = parts.taskJournal()->OfferAtStart(&w);
    QByteArray text;
    for (TaskNode *t : w.taskList().TopLevelTasks())
        text += t->rec.NameText.toUtf8() + " | " + t->rec.StateText.toUtf8() + " | "
                + (t->checked ? "checked" : "unchecked") + "\n";
    QFile f(dump);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return 14;
    f.close();
    w.endProgram = [] { QCoreApplication::exit(0); };
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    const int rc = QApplication::exec();
    return rc == 0 ? 100 + restored : rc;
}

int ChildMain(const QByteArray &mode)
{
    const QString data = qEnvironmentVariable("ENDING_DATA");
    Paths::SetProgramDirForTesting(fixtures::ProgramDir());
    Paths::SetDataDirForTesting(data);
    if (!EngineHost::EnsureLoaded())
        return 9;
    if (mode == "end")
        return ChildEnd(data, qEnvironmentVariable("ENDING_MEDIA").split('\n'),
                        qgetenv("ENDING_ACTION"));
    return ChildNext(qEnvironmentVariable("ENDING_DUMP"));
}

} // namespace

class EndingsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    QString m_long, m_short, m_other;

    QProcess *StartChild(const QByteArray &mode, const QString &data, const QStringList &media,
                         const QByteArray &action, const QString &messages)
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ENDING_CHILD", mode);
        env.insert("ENDING_DATA", data);
        env.insert("ENDING_MEDIA", media.join('\n'));
        env.insert("ENDING_ACTION", action);
        env.insert("ENDING_DUMP", data + "/next.txt");
        env.insert("TRELVANE_NO_SPLASH", "1");
        env.insert("TRELVANE_MESSAGE_LOG", messages);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {});
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_long = fixtures::MakeLongClip(m_media.path(), "long.mp4", "320x180", 30);
        m_short = fixtures::MakeClip(m_media.path(), "short.mp4", "160x120", 1.0);
        m_other = fixtures::MakeClip(m_media.path(), "other.mkv", "160x120", 1.0);
    }

    void endings_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("sig");          // sent once the program is where `waitFor` says
        QTest::addColumn<QString>("waitFor");  // "ready", "converting", "poweroff", "" (ends alone)
        QTest::addColumn<bool>("endedNormally"); // what the journal says afterwards
        QTest::addColumn<bool>("asked");         // the next start asks "did not end normally"
        QTest::addColumn<int>("restored");       // tasks the next start brings back
        QTest::addColumn<QString>("partial");    // "" none, "plays", "named" (kept, not checked)

        QTest::newRow("Exit") << QByteArray("exit") << 0 << "" << true << false << 0 << "";
        QTest::newRow("SIGTERM idle")
            << QByteArray("idle") << int(SIGTERM) << "ready" << true << false << 0 << "";
        QTest::newRow("SIGHUP idle")
            << QByteArray("idle") << int(SIGHUP) << "ready" << true << false << 0 << "";
        QTest::newRow("SIGTERM during a run") << QByteArray("run") << int(SIGTERM)
                                              << "converting" << true << false << 0 << "plays";
        QTest::newRow("after-done Shut Down, then powered off")
            << QByteArray("shutdown") << int(SIGKILL) << "poweroff" << true << false << 0 << "";
        QTest::newRow("kill -9 during a run") << QByteArray("run") << int(SIGKILL)
                                              << "converting" << false << true << 2 << "named";
        QTest::newRow("Upgrade's restart")
            << QByteArray("upgrade") << 0 << "" << true << false << 2 << "";
    }

    void endings()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, sig);
        QFETCH(QString, waitFor);
        QFETCH(bool, endedNormally);
        QFETCH(bool, asked);
        QFETCH(int, restored);
        QFETCH(QString, partial);

        QTemporaryDir data;
        PrepareSettings(data.path());
        const QString journal = data.filePath(taskjournal::kFileName);
        // A run converts the long file; a shut down run only the short one.
        const QStringList media = action == "shutdown" ? QStringList { m_short, m_other }
                                                       : QStringList { m_long, m_other };

        QProcess *p = StartChild("end", data.path(), media, action, data.filePath("end.txt"));
        QVERIFY(p->waitForStarted());
        if (waitFor == "ready")
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data.filePath("ready"))
                                         || p->state() == QProcess::NotRunning,
                                     120000);
        else if (waitFor == "converting")
            QTRY_VERIFY_WITH_TIMEOUT(ReadAll(journal).contains("\"StateText\": \"Converting\"")
                                         || p->state() == QProcess::NotRunning,
                                     180000);
        else if (waitFor == "poweroff")
            QTRY_VERIFY_WITH_TIMEOUT(ReadAll(data.filePath("desktop.txt")).contains("PowerOff")
                                         || p->state() == QProcess::NotRunning,
                                     180000);
        if (sig != 0) {
            QCOMPARE(p->state(), QProcess::Running);
            ::kill(pid_t(p->processId()), sig);
        }
        QVERIFY(p->waitForFinished(60000));
        if (sig == SIGKILL) {
            QCOMPARE(p->exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }

        // On disk: the journal's word on the end, and the interrupted task's output.
        taskjournal::Journal j;
        QString why;
        QVERIFY2(taskjournal::Parse(ReadAll(journal), j, &why), qPrintable(why));
        QCOMPARE(j.endedNormally, endedNormally);
        QCOMPARE(j.resumeAtStart, action == "upgrade");
        QCOMPARE(int(j.tasks.size()), 2);
        QVERIFY(j.tasks[0].checked);
        QVERIFY(!j.tasks[1].checked);
        if (!partial.isEmpty()) {
            const QString file = j.tasks[0].partialOutput;
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
            if (partial == "plays") {
                // Stopped as Stop does: the task says so, and the part kept plays.
                QCOMPARE(j.tasks[0].rec.StateText, QStringLiteral("Stopped"));
                QVERIFY2(fixtures::DurationSeconds(fixtures::Probe(file)) > 0, qPrintable(file));
            } else {
                QCOMPARE(j.tasks[0].rec.StateText, QStringLiteral("Converting"));
            }
        }
        if (action == "shutdown")
            QCOMPARE(ReadAll(data.filePath("desktop.txt")), QByteArray("PowerOff\n"));

        // The next start.
        const QString messages = data.filePath("next-messages.txt");
        QProcess *next = StartChild("next", data.path(), {}, {}, messages);
        QVERIFY(next->waitForFinished(120000));
        QCOMPARE(next->exitStatus(), QProcess::NormalExit);
        QCOMPARE(next->exitCode(), 100 + restored);
        const QString said = QString::fromUtf8(ReadAll(messages));
        QCOMPARE(said.contains("did not end normally"), asked);
        if (!asked && restored == 0)
            QVERIFY2(said.isEmpty(), qPrintable(said));
        if (partial == "named")
            QVERIFY2(said.contains(j.tasks[0].partialOutput), qPrintable(said));
        if (restored > 0) {
            const QStringList lines
                = QString::fromUtf8(ReadAll(data.filePath("next.txt"))).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), restored);
            QVERIFY2(lines[0].endsWith("| checked"), qPrintable(lines[0]));
            QVERIFY2(lines[1].endsWith("| unchecked"), qPrintable(lines[1]));
        }
    }

    // A FIFO (or anything else than a regular file) in a settings file's place: the program
    // starts and ends without waiting for a writer, saying what it passed over.
    void settingsFifoDoesNotHangTheStart_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : { "Setup.ini", "User.ini", "Window.ini", "Tasks.journal" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void settingsFifoDoesNotHangTheStart()
    {
        QFETCH(QString, name);
        QTemporaryDir data;
        PrepareSettings(data.path());
        const QString fifo = data.filePath(name);
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QProcess *p = StartChild("next", data.path(), {}, {}, data.filePath("messages.txt"));
        QVERIFY(p->waitForStarted());
        if (!p->waitForFinished(60000)) {
            p->kill();
            p->waitForFinished(10000);
            QFAIL(qPrintable(name + " as a FIFO made the start wait"));
        }
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 100);
    }
};

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("ENDING_CHILD");
    QApplication app(argc, argv);
    if (!mode.isEmpty())
        return ChildMain(mode);
    EndingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "endings_qtest.moc"
