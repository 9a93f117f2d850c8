// The task list survives a kill: a program with a list holding a clip, a crop, an effect and a
// merged group is killed (SIGKILL) while it converts, started again, and the list it restores
// is compared with the list before the run, field by field. Also: a damaged journal at start,
// and the preference that offers the list after a normal end too.
//
// The programs killed and restarted are this test's own executable in a child mode: the main
// window and its parts as main() makes them, in a process of their own.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "app/taskjournal_keeper.h"
#include "edit/merge_apply.h"
#include "edit/merge_lists.h"
#include "profiles/catalogue.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "support/media_fixtures.h"
#include "tasks/taskjournal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

const char *const kProfile = "iPhone and iPad 1080p"; // slow enough to be caught converting

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The settings a child starts with: the output folder and a current profile.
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
    QDir().mkpath(data + "/out");
}

// ---- The child programs ----

// Builds the list (a clipped long file, a cropped file with effects, a merged group of two),
// writes it to the dump file and starts the run; the parent kills it while it converts.
int ChildBuildAndRun(const QStringList &media, const QString &dump)
{
    TForm1 w;
    if (!w.FormCreate())
        return 10;
    ProgramParts parts(w);
    w.show();
    parts.taskJournal()->OfferAtStart(&w);
    w.AddFileList(media);
    TaskList &list = w.taskList();
    auto tasks = list.TopLevelTasks();
    if (tasks.size() != 4)
        return 11;

    TTree &clip = tasks[0]->rec;
    clip.ClipOn = true;
    clip.ClipStart = 1000000;
    clip.ClipEnd = 20000000;
    list.ReplaceEditNode(tasks[0], "Clip", { "Start Time: 00:00:01.000", "End Time: 00:00:20.000" });

    TTree &edited = tasks[1]->rec;
    edited.CropOn = true;
    edited.CropLeft = 16;
    edited.CropTop = 8;
    edited.CropRight = 304;
    edited.CropBottom = 172;
    edited.CropViewLeft = 10;
    edited.CropViewRight = 190;
    edited.CropScaleX = 1.6;
    edited.CropScaleY = 1.6;
    list.ReplaceEditNode(tasks[1], "Crop", { "Left: 16", "Top: 8", "Right: 304", "Bottom: 172" });
    edited.EffectOn = true;
    edited.EffectWholeFrame = true;
    edited.Brightness = 40;
    edited.OldFilm = 3;
    edited.Red = -20;
    list.ReplaceEditNode(tasks[1], "Effect", { "Brightness: 40", "Old Film: 3", "Red: -20" });

    MergeLists lists;
    SavedGroups saved;
    FillMergeLists(list, lists, saved);
    lists.SetSinglesSelection({ 2, 3 }, 3);
    if (!lists.Merge([&list] { return list.TakeNextTaskNumber(); }))
        return 12;
    MergeApplyHooks h;
    h.setPanelFilling = [&w](bool on) { w.setPanelFilling(on); };
    h.durationLabel = [](const QString &) {};
    h.applyCurrentProfile = [&w](TaskNode *node) {
        if (w.hooks.applyCurrentProfile)
            w.hooks.applyCurrentProfile(node);
    };
    ApplyMergeLists(list, lists, saved, *w.probe(), h);
    list.Refresh();
    if (list.TopLevelTasks().size() != 3)
        return 13;

    const Catalogue &cat = w.catalogue();
    if (!WriteAll(dump,
                  taskjournal::Serialize(taskjournal::Capture(list.Root(), false,
                                                              cat.builtInCount))))
        return 14;
    auto *run = qobject_cast<QAbstractButton *>(w.control("YCLButton_RUN"));
    if (!run)
        return 15;
    QTimer::singleShot(0, run, [run] { run->click(); });
    return QApplication::exec();
}

// Starts, lets the journal offer its list (the message log answers yes), writes the list to
// the dump file and ends normally.
int ChildRestore(const QString &dump)
{
    TForm1 w;
    if (!w.FormCreate())
        return 10;
    ProgramParts parts(w);
    w.show();
    const int restored = parts.taskJournal()->OfferAtStart(&w);
    if (!WriteAll(dump,
                  taskjournal::Serialize(taskjournal::Capture(w.taskList().Root(), false,
                                                              w.catalogue().builtInCount))))
        return 14;
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    w.endProgram = [] { QCoreApplication::exit(0); };
    const int rc = QApplication::exec();
    return rc == 0 ? 100 + restored : rc;
}

int ChildMain(const QByteArray &mode)
{
    const QString data = qEnvironmentVariable("JOURNAL_DATA");
    Paths::SetProgramDirForTesting(fixtures::ProgramDir());
    Paths::SetDataDirForTesting(data);
    if (!EngineHost::EnsureLoaded())
        return 9;
    const QString dump = qEnvironmentVariable("JOURNAL_DUMP");
    if (mode == "build")
        return ChildBuildAndRun(qEnvironmentVariable("JOURNAL_MEDIA").split('\n'), dump);
    return ChildRestore(dump);
}

// ---- Comparing lists ----

// The tasks of a journal text, as JSON.
QJsonArray TasksOf(const QByteArray &journal)
{
    return QJsonDocument::fromJson(journal).object().value("tasks").toArray();
}

// Compares two lists node by node and every record field by name; skip names fields that may
// differ. Returns the differences, one per line.
QStringList Differences(const QJsonArray &a, const QJsonArray &b, const QStringList &skip,
                        const QString &where = {})
{
    QStringList diffs;
    if (a.size() != b.size())
        return { QStringLiteral("%1: %2 nodes against %3").arg(where).arg(a.size()).arg(b.size()) };
    for (int i = 0; i < a.size(); ++i) {
        const QJsonObject x = a[i].toObject(), y = b[i].toObject();
        const QJsonObject rx = x["record"].toObject(), ry = y["record"].toObject();
        const QString here = where + "/" + rx["NameText"].toString();
        QStringList keys = rx.keys() + ry.keys();
        keys.removeDuplicates();
        if (keys.size() < 70)
            diffs << here + ": the record lacks fields";
        // Building a task's options writes its encoder names back normalised ("Default"
        // becomes empty): the run did that before the kill.
        auto same = [](const QString &k, const QJsonValue &a, const QJsonValue &b) {
            if (k.endsWith("Encoder")) {
                auto norm = [](const QJsonValue &v) {
                    return v.toString() == "Default" ? QString() : v.toString().toLower();
                };
                return norm(a) == norm(b);
            }
            return a == b;
        };
        for (const QString &k : keys)
            if (!skip.contains(k) && !same(k, rx[k], ry[k]))
                diffs << QStringLiteral("%1: %2 is %3, was %4")
                             .arg(here, k, QJsonDocument(QJsonArray { ry[k] }).toJson(QJsonDocument::Compact),
                                  QJsonDocument(QJsonArray { rx[k] }).toJson(QJsonDocument::Compact));
        for (const char *k : { "hasCheckBox", "checked" })
            if (x[k] != y[k])
                diffs << here + ": " + k;
        diffs << Differences(x["children"].toArray(), y["children"].toArray(), skip, here);
    }
    return diffs;
}

// The first node of a journal's tasks (depth first) whose state is the one given.
QJsonObject NodeInState(const QJsonArray &tasks, const QString &state)
{
    for (const QJsonValue &v : tasks) {
        const QJsonObject o = v.toObject();
        if (o["record"].toObject()["StateText"].toString() == state)
            return o;
        const QJsonObject inner = NodeInState(o["children"].toArray(), state);
        if (!inner.isEmpty())
            return inner;
    }
    return {};
}

} // namespace

class TaskJournalTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    QStringList m_files;

    QProcess *StartChild(const QByteArray &mode, const QString &data, const QString &dump,
                         const QString &messages = {})
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("JOURNAL_CHILD", mode);
        env.insert("JOURNAL_DATA", data);
        env.insert("JOURNAL_DUMP", dump);
        env.insert("JOURNAL_MEDIA", m_files.join('\n'));
        env.insert("TRELVANE_NO_SPLASH", "1");
        if (!messages.isEmpty())
            env.insert("TRELVANE_MESSAGE_LOG", messages);
        else
            env.remove("TRELVANE_MESSAGE_LOG");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {});
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_files << fixtures::MakeClip(m_media.path(), "long.mp4", "320x180", 30.0)
                << fixtures::MakeClip(m_media.path(), "edited.mp4", "320x180", 1.0)
                << fixtures::MakeClip(m_media.path(), "first.mkv", "160x120", 1.0)
                << fixtures::MakeClip(m_media.path(), "second.avi", "160x120", 1.0);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void killedDuringARunRestoresTheList()
    {
        QTemporaryDir data;
        PrepareSettings(data.path());
        const QString journal = data.filePath(taskjournal::kFileName);
        const QString before = data.filePath("before.json");
        const QString after = data.filePath("after.json");
        const QString messages = data.filePath("messages.txt");

        QProcess *run = StartChild("build", data.path(), before, data.filePath("build.txt"));
        QVERIFY(run->waitForStarted());
        // The journal shows the first task converting: the run is under way. Then kill.
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(journal).contains("\"StateText\": \"Converting\"")
                                     || run->state() == QProcess::NotRunning,
                                 180000);
        QCOMPARE(run->state(), QProcess::Running);
        ::kill(pid_t(run->processId()), SIGKILL);
        QVERIFY(run->waitForFinished(30000));
        QCOMPARE(run->exitStatus(), QProcess::CrashExit);

        const QByteArray atKill = ReadAll(journal);
        taskjournal::Journal j;
        QString why;
        QVERIFY2(taskjournal::Parse(atKill, j, &why), qPrintable(why));
        QVERIFY(!j.endedNormally);
        const QJsonObject converting = NodeInState(TasksOf(atKill), "Converting");
        QVERIFY(!converting.isEmpty());
        const QString partial = converting["partialOutput"].toString();
        QVERIFY2(QFileInfo(partial).isFile(), qPrintable(partial));
        QCOMPARE(QFileInfo(partial).absolutePath(), data.filePath("out"));

        QProcess *restore = StartChild("restore", data.path(), after, messages);
        QVERIFY(restore->waitForFinished(120000));
        QCOMPARE(restore->exitStatus(), QProcess::NormalExit);
        QCOMPARE(restore->exitCode(), 100 + 3); // three top-level tasks restored

        // The question was asked, and the partial output was named.
        const QString said = QString::fromUtf8(ReadAll(messages));
        QVERIFY2(said.contains("did not end normally"), qPrintable(said));
        QVERIFY2(said.contains(partial), qPrintable(said));

        // The restored list is the list before the run, field by field; task numbers are
        // handed out anew.
        const QStringList againstBefore
            = Differences(TasksOf(ReadAll(before)), TasksOf(ReadAll(after)), { "TaskId" });
        QVERIFY2(againstBefore.isEmpty(), qPrintable(againstBefore.join('\n')));
        // And the journal at the kill with the interrupted task made not done.
        QByteArray prepared = atKill;
        prepared.replace("\"StateText\": \"Converting\"", "\"StateText\": \"Ready\"");
        const QStringList againstKill
            = Differences(TasksOf(prepared), TasksOf(ReadAll(after)), { "TaskId" });
        QVERIFY2(againstKill.isEmpty(), qPrintable(againstKill.join('\n')));
        const QJsonObject restoredFirst = TasksOf(ReadAll(after))[0].toObject();
        QVERIFY(restoredFirst["record"].toObject()["ClipOn"].toBool());

        // The restored program ended normally: the next start asks nothing.
        QVERIFY2(taskjournal::Parse(ReadAll(journal), j, &why), qPrintable(why));
        QVERIFY(j.endedNormally);
        QFile::remove(messages);
        QProcess *third = StartChild("restore", data.path(), after, messages);
        QVERIFY(third->waitForFinished(120000));
        QCOMPARE(third->exitCode(), 100);
        QVERIFY(!QFile::exists(messages));
    }

    void damagedJournalIsSetAsideWithAMessage()
    {
        QTemporaryDir data;
        PrepareSettings(data.path());
        Paths::SetDataDirForTesting(data.path());
        const QString journal = data.filePath(taskjournal::kFileName);
        const QByteArray garbage("{\"journal\": 1, \"tasks\": [{\"record\": {\"ClipOn\": 7");
        QVERIFY(WriteAll(journal, garbage));
        const QString messages = data.filePath("messages.txt");
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(messages));
        {
            TForm1 w;
            QVERIFY(w.FormCreate());
            ProgramParts parts(w);
            w.show();
            QCOMPARE(parts.taskJournal()->OfferAtStart(&w), 0);
            QCOMPARE(w.taskList().Root().childCount(), 0);
        }
        qunsetenv("TRELVANE_MESSAGE_LOG");
        Paths::SetDataDirForTesting({});
        const QString said = QString::fromUtf8(ReadAll(messages));
        QVERIFY2(said.startsWith("warning: The saved task list cannot be read"), qPrintable(said));
        QVERIFY2(said.contains(journal + ".damaged"), qPrintable(said));
        QCOMPARE(ReadAll(journal + ".damaged"), garbage);
    }

    // After a normal end the list is offered only when the preference asks for it.
    void preferenceOffersTheListAfterANormalEnd()
    {
        TaskNode root;
        TTree t;
        t.SourcePath = m_files[1];
        t.NameText = "edited.mp4";
        t.StateText = "Done";
        t.ProfileIndex = 0;
        root.appendChild(std::make_unique<TaskNode>(t, true, true));
        const QByteArray normalEnd
            = taskjournal::Serialize(taskjournal::Capture(root, true, -1));
        for (bool always : { false, true }) {
            QTemporaryDir data;
            PrepareSettings(data.path());
            Paths::SetDataDirForTesting(data.path());
            Preferences().SetRestoreTasks(always);
            QVERIFY(WriteAll(data.filePath(taskjournal::kFileName), normalEnd));
            const QString messages = data.filePath("messages.txt");
            qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(messages));
            {
                TForm1 w;
                QVERIFY(w.FormCreate());
                ProgramParts parts(w);
                w.show();
                QCOMPARE(parts.taskJournal()->OfferAtStart(&w), always ? 1 : 0);
                QCOMPARE(w.taskList().Root().childCount(), always ? 1 : 0);
                // The restored list is shown, not the empty list's placeholder.
                QWidget *placeholder = w.findChild<QWidget *>("MAIN_LOGO");
                QVERIFY(placeholder);
                QCOMPARE(placeholder->isVisible(), !always);
                if (always)
                    QCOMPARE(w.taskList().Root().child(0)->rec.StateText, QStringLiteral("Done"));
            }
            qunsetenv("TRELVANE_MESSAGE_LOG");
            Paths::SetDataDirForTesting({});
            QCOMPARE(QFile::exists(messages), always);
            if (always)
                QVERIFY(ReadAll(messages).contains("Restore the task list of the last run"));
        }
    }
};

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("JOURNAL_CHILD");
    QApplication app(argc, argv);
    if (!mode.isEmpty())
        return ChildMain(mode);
    TaskJournalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "taskjournal_qtest.moc"
