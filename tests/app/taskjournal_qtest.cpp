// The task list survives a kill: a program with a list holding a clip, a crop, an effect, a
// merged group and an unchecked task that converted with a warning is killed (SIGKILL) while
// it converts, started again with a catalogue that has grown meanwhile, and the list it
// restores is compared with the values this test set, field by field (the field list is the
// task record's own). Also: a damaged journal at start, the preference that offers the list
// after a normal end too, and the number of journal writes for a burst of adds.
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
#include "tasks/ttree_fields.h"
#include "tasks/ui/tasktreeview.h"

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

#include <QElapsedTimer>

#include <csignal>
#include <cstring>
#include <unistd.h>
#include <type_traits>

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

// The settings a child starts with: the output folder and a current profile, counted in the
// catalogue of programDir.
void PrepareSettings(const QString &data, const QString &programDir = fixtures::ProgramDir())
{
    Catalogue cat;
    QString error;
    LoadProgramCatalogue(programDir + "/format.dat", QString(), cat, &error);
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

// The values this test gives every field of the unchecked task (apart from what ties it to its
// file and its profile): a text of its own for each text, a number of its own for each number.
void SetUncheckedValues(TTree &t)
{
    int n = 0;
    const TTree keep = t;
    VisitTTreeFields(t, [&n](const char *name, auto &v) {
        using T = std::decay_t<decltype(v)>;
        ++n;
        if constexpr (std::is_same_v<T, QString>)
            v = QStringLiteral("value of %1").arg(QLatin1String(name));
        else if constexpr (std::is_same_v<T, bool>)
            v = true;
        else if constexpr (std::is_same_v<T, double>)
            v = n + 0.25;
        else if constexpr (std::is_same_v<T, qint64>)
            v = 5000000000LL + n;
        else
            v = 1000 + n;
    });
    t.SourcePath = keep.SourcePath;
    t.NameText = keep.NameText;
    t.TaskId = keep.TaskId;
    t.ProfileIndex = keep.ProfileIndex;
    t.ProfileText = keep.ProfileText;
    t.Merged = false;
    // Converted before, with a warning the list shows with the state.
    t.StateText = QStringLiteral("Done");
}

// A node's record, field by field from the record's own list, written by this test (not by the
// journal's own writer), in the shape Differences() reads.
QJsonObject DumpRecord(const TTree &t)
{
    QJsonObject o;
    VisitTTreeFields(t, [&o](const char *name, const auto &v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, QString>)
            o.insert(QLatin1String(name), v);
        else if constexpr (std::is_same_v<T, bool>)
            o.insert(QLatin1String(name), v);
        else if constexpr (std::is_same_v<T, double>)
            o.insert(QLatin1String(name), QString::number(v, 'g', 17));
        else
            o.insert(QLatin1String(name), QString::number(v));
    });
    return o;
}

QJsonArray DumpNodes(const TaskNode &parent)
{
    QJsonArray out;
    for (int i = 0; i < parent.childCount(); ++i) {
        const TaskNode &n = *parent.child(i);
        QJsonObject o;
        o.insert("record", DumpRecord(n.rec));
        o.insert("hasCheckBox", n.hasCheckBox);
        o.insert("checked", n.checked);
        const QJsonArray children = DumpNodes(n);
        if (!children.isEmpty())
            o.insert("children", children);
        out.append(o);
    }
    return out;
}

// The journal's entries in the same shape, with what a restore makes of an interrupted task.
QJsonArray DumpEntries(const std::vector<taskjournal::Entry> &entries)
{
    QJsonArray out;
    for (const taskjournal::Entry &e : entries) {
        TTree rec = e.rec;
        if (rec.StateText == QLatin1String("Converting"))
            rec.StateText = QStringLiteral("Ready");
        QJsonObject o;
        o.insert("record", DumpRecord(rec));
        o.insert("hasCheckBox", e.hasCheckBox);
        o.insert("checked", e.checked);
        const QJsonArray children = DumpEntries(e.children);
        if (!children.isEmpty())
            o.insert("children", children);
        out.append(o);
    }
    return out;
}

QByteArray DumpList(const TaskNode &root)
{
    return QJsonDocument(QJsonObject { { "tasks", DumpNodes(root) } }).toJson();
}

// A program folder whose catalogue is the first `records` profiles of today's "format.dat" (a
// catalogue of an older release): links to the built folder's files, a shortened copy of the
// catalogue.
bool MakeOlderProgramFolder(const QString &dir, int records)
{
    const QDir built(fixtures::ProgramDir());
    for (const QString &name : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (name != QLatin1String("format.dat")
            && !QFile::link(built.filePath(name), dir + "/" + name))
            return false;
    const QByteArray full = ReadAll(built.filePath("format.dat"));
    int at = 0;
    for (int i = 0; i < records; ++i) {
        at = full.indexOf("</Profile>", at);
        if (at < 0)
            return false;
        at += int(strlen("</Profile>\r\n"));
    }
    return WriteAll(dir + "/format.dat", full.left(at) + "</Product>\r\n");
}

constexpr int kOlderRecords = 75; // today's catalogue appends video profiles after these
const char *const kAudioProfile = "MP3 Audio"; // among the older ones, placed after the new ones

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
    if (tasks.size() != 5)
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
    tasks = list.TopLevelTasks();
    if (tasks.size() != 4)
        return 13;

    // The last task: unchecked, an audio profile of the older catalogue, every other field
    // given a value of this test's own.
    const Catalogue &cat = w.catalogue();
    int audio = -1;
    for (int i = 0; i < int(cat.profiles.size()); ++i)
        if (cat.profiles[i].Name == QLatin1String(kAudioProfile))
            audio = i;
    if (audio < 0 || cat.builtInCount != kOlderRecords)
        return 16;
    TaskNode *uncheckedNode = nullptr;
    for (TaskNode *t : tasks)
        if (t->rec.NameText == QLatin1String("unchecked.mkv"))
            uncheckedNode = t;
    if (!uncheckedNode)
        return 17;
    TTree &unchecked = uncheckedNode->rec;
    unchecked.ProfileIndex = audio;
    unchecked.ProfileText = QLatin1String(kAudioProfile);
    SetUncheckedValues(unchecked);
    list.SetChecked(uncheckedNode, false, true);
    list.Refresh();

    if (!WriteAll(dump, DumpList(list.Root())))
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
    if (!WriteAll(dump, DumpList(w.taskList().Root())))
        return 14;
    // What the list shows of each task: every column's text, then the state's tool tip.
    QByteArray shown;
    const QAbstractItemModel &model = *w.tree()->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        cells << model.index(row, model.columnCount() - 1).data(Qt::ToolTipRole).toString();
        shown += cells.join(" | ").toUtf8() + '\n';
    }
    if (!WriteAll(dump + ".shown", shown))
        return 14;
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    w.endProgram = [] { QCoreApplication::exit(0); };
    const int rc = QApplication::exec();
    return rc == 0 ? 100 + restored : rc;
}

int ChildMain(const QByteArray &mode)
{
    const QString data = qEnvironmentVariable("JOURNAL_DATA");
    const QString program = qEnvironmentVariable("JOURNAL_PROGRAM");
    Paths::SetProgramDirForTesting(program.isEmpty() ? fixtures::ProgramDir() : program);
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
                         const QString &messages = {}, const QString &program = {})
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("JOURNAL_CHILD", mode);
        env.insert("JOURNAL_DATA", data);
        env.insert("JOURNAL_DUMP", dump);
        env.insert("JOURNAL_MEDIA", m_files.join('\n'));
        if (!program.isEmpty())
            env.insert("JOURNAL_PROGRAM", program);
        else
            env.remove("JOURNAL_PROGRAM");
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
                << fixtures::MakeClip(m_media.path(), "second.avi", "160x120", 1.0)
                << fixtures::MakeClip(m_media.path(), "unchecked.mkv", "160x120", 1.0);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void killedDuringARunRestoresTheList()
    {
        QTemporaryDir data, older;
        QVERIFY(MakeOlderProgramFolder(older.path(), kOlderRecords));
        PrepareSettings(data.path(), older.path());
        const QString journal = data.filePath(taskjournal::kFileName);
        const QString before = data.filePath("before.json");
        const QString after = data.filePath("after.json");
        const QString messages = data.filePath("messages.txt");

        // The run, with the older catalogue.
        QProcess *run = StartChild("build", data.path(), before, data.filePath("build.txt"),
                                   older.path());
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
        QCOMPARE(j.builtInCount, kOlderRecords);
        const QJsonObject converting = NodeInState(TasksOf(atKill), "Converting");
        QVERIFY(!converting.isEmpty());
        const QString partial = converting["partialOutput"].toString();
        QVERIFY2(QFileInfo(partial).isFile(), qPrintable(partial));
        QCOMPARE(QFileInfo(partial).absolutePath(), data.filePath("out"));

        // Whether the part converted so far plays, told by an independent tool.
        const bool plays = fixtures::DurationSeconds(fixtures::Probe(partial)) > 0;
        // The tasks of the run that had not started: their names reserved by empty files.
        QStringList reserved;
        for (const QFileInfo &f : QDir(data.filePath("out")).entryInfoList(QDir::Files))
            if (f.size() == 0)
                reserved << f.filePath();

        // The next start, with today's catalogue.
        QProcess *restore = StartChild("restore", data.path(), after, messages);
        QVERIFY(restore->waitForFinished(120000));
        QCOMPARE(restore->exitStatus(), QProcess::NormalExit);
        QCOMPARE(restore->exitCode(), 100 + 4); // four top-level tasks restored

        // The question was asked, and the partial output was named.
        const QString said = QString::fromUtf8(ReadAll(messages));
        QVERIFY2(said.contains("did not end normally"), qPrintable(said));
        QVERIFY2(said.contains(partial), qPrintable(said));
        // It says whether the partial file plays; one that does not is removed, as are the
        // empty reserved files, so that converting again takes the same names.
        QVERIFY2(said.contains(plays ? "can be played" : "unplayable partial files were removed"),
                 qPrintable(said));
        QCOMPARE(QFileInfo::exists(partial), plays);
        if (!reserved.isEmpty())
            QVERIFY2(said.contains(QStringLiteral("%1 empty output files").arg(reserved.size())),
                     qPrintable(said));
        for (const QString &f : reserved)
            QVERIFY2(!QFileInfo::exists(f), qPrintable(f));

        // The restored list is the list before the run, field by field; task numbers are
        // handed out anew, and profile indexes count in today's catalogue (below).
        const QJsonArray restored = TasksOf(ReadAll(after));
        const QStringList againstBefore
            = Differences(TasksOf(ReadAll(before)), restored, { "TaskId", "ProfileIndex" });
        QVERIFY2(againstBefore.isEmpty(), qPrintable(againstBefore.join('\n')));
        // And the journal at the kill with the interrupted task made not done.
        const QStringList againstKill
            = Differences(DumpEntries(j.tasks), restored, { "TaskId", "ProfileIndex" });
        QVERIFY2(againstKill.isEmpty(), qPrintable(againstKill.join('\n')));
        QCOMPARE(restored[0].toObject()["record"].toObject()["ClipOn"].toBool(), true);

        // Every profile index names the same profile in today's catalogue; the audio
        // profile's index moved with the catalogue.
        Catalogue today, then;
        QVERIFY(LoadProgramCatalogue(fixtures::ProgramDir() + "/format.dat", QString(), today, &why));
        QVERIFY(LoadProgramCatalogue(older.path() + "/format.dat", QString(), then, &why));
        QVERIFY(today.builtInCount > then.builtInCount);
        for (const QJsonValue &v : restored) {
            const QJsonObject rec = v.toObject()["record"].toObject();
            const int index = rec["ProfileIndex"].toString().toInt();
            QVERIFY2(today.isValidIndex(index), qPrintable(rec["NameText"].toString()));
            QCOMPARE(today.profiles[index].Name, rec["ProfileText"].toString());
        }

        // The unchecked task: unchecked still, and every field as this test set it.
        QJsonObject last;
        int lastRow = -1;
        for (int i = 0; i < restored.size(); ++i)
            if (restored[i].toObject()["record"].toObject()["NameText"] == "unchecked.mkv") {
                last = restored[i].toObject();
                lastRow = i;
            }
        QVERIFY(lastRow >= 0);
        QCOMPARE(last["checked"].toBool(), false);
        TTree expected;
        expected.SourcePath = m_files[4];
        expected.NameText = QFileInfo(m_files[4]).fileName();
        expected.ProfileText = QLatin1String(kAudioProfile);
        SetUncheckedValues(expected);
        const QJsonObject want = DumpRecord(expected);
        const QJsonObject got = last["record"].toObject();
        QCOMPARE(got.keys(), want.keys());
        for (const QString &k : want.keys())
            if (k != "TaskId" && k != "ProfileIndex")
                QVERIFY2(got[k] == want[k],
                         qPrintable(QStringLiteral("%1 is %2, was set to %3")
                                        .arg(k, got[k].toVariant().toString(),
                                             want[k].toVariant().toString())));
        int audioThen = -1, audioToday = -1;
        for (int i = 0; i < int(then.profiles.size()); ++i)
            if (then.profiles[i].Name == QLatin1String(kAudioProfile))
                audioThen = i;
        for (int i = 0; i < int(today.profiles.size()); ++i)
            if (today.profiles[i].Name == QLatin1String(kAudioProfile))
                audioToday = i;
        QVERIFY(audioThen != audioToday);
        QCOMPARE(got["ProfileIndex"].toString().toInt(), audioToday);
        // And the list shows it as it was: each column, and the run's warning with the state.
        const QStringList shown
            = QString::fromUtf8(ReadAll(after + ".shown")).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown[lastRow],
                 QStringLiteral("%1 | value of DurationText | value of SizeText | %2 | "
                                "value of EstimateText | Done (warning) | value of RunWarning")
                     .arg(QFileInfo(m_files[4]).fileName(), QLatin1String(kAudioProfile)));

        // The restored program ended normally: the next start asks nothing.
        QVERIFY2(taskjournal::Parse(ReadAll(journal), j, &why), qPrintable(why));
        QVERIFY(j.endedNormally);
        QFile::remove(messages);
        QProcess *third = StartChild("restore", data.path(), after, messages);
        QVERIFY(third->waitForFinished(120000));
        QCOMPARE(third->exitCode(), 100);
        QVERIFY(!QFile::exists(messages));
    }

    // Adding many files is one burst of changes: the journal is written a few times in all,
    // not once per file, and ends up holding every task.
    void aBurstOfAddsIsWrittenOnce()
    {
        QTemporaryDir data;
        PrepareSettings(data.path());
        Paths::SetDataDirForTesting(data.path());
        QStringList files;
        for (int i = 0; i < 300; ++i) {
            files << data.filePath(QStringLiteral("clip%1.mkv").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(::link(QFile::encodeName(m_files[2]).constData(),
                           QFile::encodeName(files.last()).constData())
                    == 0);
        }
        const QString journal = data.filePath(taskjournal::kFileName);
        {
            TForm1 w;
            QVERIFY(w.FormCreate());
            ProgramParts parts(w);
            w.show();
            QCOMPARE(parts.taskJournal()->OfferAtStart(&w), 0);
            QElapsedTimer clock;
            clock.start();
            w.AddFileList(files);
            const qint64 addMs = clock.elapsed();
            QCOMPARE(w.taskList().Root().childCount(), 300);
            taskjournal::Journal j;
            QString why;
            QTRY_VERIFY_WITH_TIMEOUT(taskjournal::Parse(ReadAll(journal), j, &why)
                                         && j.tasks.size() == 300,
                                     20000);
            const int writes = parts.taskJournal()->WriteCount();
            // One write per wait of the keeper at most, however many files came in.
            QVERIFY2(writes >= 1 && writes <= 2 + addMs / TaskJournalKeeper::kLatestMs,
                     qPrintable(QStringLiteral("%1 writes for 300 adds in %2 ms")
                                    .arg(writes)
                                    .arg(addMs)));
        }
        Paths::SetDataDirForTesting({});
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
