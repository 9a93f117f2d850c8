// Effects and Merge as a person uses them in the program: the wired main window, its buttons,
// the real dialogs, OK, Convert, the real engine; the outputs checked with ffprobe and with
// pictures decoded by the ffmpeg tool.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "edit/ui/effectdialog.h"
#include "edit/ui/mergedialog.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "support/run_support.h"
#include "tasks/tasklist.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Looks the name up among all descendants of w, so a control inside nested panels is found too; a
// missing name gives nullptr, and the callers then dereference it.
QAbstractButton *Button(QWidget &w, const char *name)
{
    return w.findChild<QAbstractButton *>(QLatin1String(name));
}

// Pixels near a colour, allowing for lossy coding.
int Near(const QByteArray &rgb, int r, int g, int b)
{
    // Counts whole pixels, each three bytes in R, G, B order; a trailing part-pixel is skipped
    // because the loop needs i + 2 inside the buffer. A pixel counts only when every channel is
    // under 60 from the target: (230, 20, 240) is near magenta (255, 0, 255) with differences 25,
    // 20 and 15, while (255, 0, 180) is not, since blue is 75 away.
    int n = 0;
    const auto *p = reinterpret_cast<const uint8_t *>(rgb.constData());
    for (qsizetype i = 0; i + 2 < rgb.size(); i += 3)
        n += std::abs(p[i] - r) < 60 && std::abs(p[i + 1] - g) < 60 && std::abs(p[i + 2] - b) < 60;
    return n;
}

} // namespace

class EffectMergeProgramTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_outDir, m_blue, m_red;

    // A 1 s solid-colour clip with a tone, lossless.
    QString Solid(const char *name, const char *colour)
    {
        // The clip is 320x240 at 25 frames a second for one second, with a 440 Hz tone, stored as
        // FFV1 with 4:4:4 chroma and PCM sound. The colour is kept at full resolution, so the
        // pixel checks on the outputs measure only what the program's conversion does.
        const QString path = m_media.filePath(QLatin1String(name));
        fixtures::Ffmpeg({ "-f", "lavfi", "-i", QString("color=c=%1:s=320x240:r=25:d=1").arg(colour),
                           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                           "-pix_fmt", "yuv444p", "-c:v", "ffv1", "-c:a", "pcm_s16le", path });
        return path;
    }

    void RunAndFinish(TForm1 &w, ProgramParts &parts)
    {
        // Refreshes the list first, so the Convert button's state reflects the tasks as they now
        // are before the wait for it to be enabled.
        w.taskList().Refresh();
        QAbstractButton *run = Button(w, "YCLButton_RUN");
        QVERIFY(run);
        QTRY_VERIFY(run->isEnabled());
        // Armed before the click: the tests read the task's state straight after click() returns,
        // so the run has ended by then.
        fixtures::FinishWhenDone(parts.convertDialog());
        run->click();
    }

    QStringList Outputs() const
    {
        // Only the files in the output folder, sorted by name; a missing folder gives an empty
        // list.
        return QDir(m_outDir).entryList(QDir::Files, QDir::Name);
    }

    // Groups every task of the list into one merged item through the merge dialog.
    TaskNode *MergeAllInTheDialog(TForm1 &w, ProgramParts &parts)
    {
        TaskList &list = w.taskList();
        list.Refresh();
        // Gives up after qWaitFor's default timeout if the list never enables Merge, for example
        // when fewer tasks can be grouped.
        if (!QTest::qWaitFor([&] { return Button(w, "button_merge")->isEnabled(); }))
            return nullptr;
        TForm_Merge *dialog = parts.mergeDialog();
        // The merge dialog runs while Merge's click is still being handled, so a 10 ms timer
        // drives it from inside that nested event loop. acted makes it act only once: select every
        // file, group them, OK. The timer is local and stops when the function returns.
        bool acted = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (acted || !dialog->isVisible())
                return;
            acted = true;
            dialog->ListBox1->selectAll();
            dialog->button_merge->click();
            dialog->Button_OK->click();
        });
        poll.start();
        Button(w, "button_merge")->click();
        const auto tasks = list.TopLevelTasks();
        // Success needs three things: the dialog was driven, exactly one top-level task is left,
        // and that task carries the Merged flag.
        if (!acted || tasks.size() != 1 || !tasks.front()->rec.Merged)
            return nullptr;
        return tasks.front();
    }

    // Sets the Red slider of the effect dialog to its top for the selected task, OK.
    bool RedEffectInTheDialog(TForm1 &w, ProgramParts &parts, TaskNode *task)
    {
        TaskList &list = w.taskList();
        // Selects the task and repaints so that the Effect button acts on this task and is enabled
        // for it.
        list.Select(task);
        list.Refresh();
        if (!QTest::qWaitFor([&] { return Button(w, "button_effect")->isEnabled(); }))
            return false;
        TForm_effect *dialog = parts.effectDialog();
        bool acted = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            // Besides being shown, the dialog must report ready() before its slider is set, so the
            // value is not applied before the dialog has loaded the task.
            if (acted || !dialog->isVisible() || !dialog->ready())
                return;
            acted = true;
            dialog->findChild<QSlider *>("bsSkinSlider10")->setValue(255); // Red
            Button(*dialog, "Button_OK")->click();
        });
        poll.start();
        Button(w, "button_effect")->click();
        // Success is checked on the task's record: the effect is switched on and Red holds 255.
        return acted && task->rec.EffectOn && task->rec.Red == 255;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        // The two clips are made once for all tests; each test reads them and never changes them.
        m_blue = Solid("blue.mkv", "blue");
        m_red = Solid("red.mkv", "red");
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void init()
    {
        // Each test gets a new data folder, so its output folder starts empty and Outputs() counts
        // only that test's files.
        m_data = std::make_unique<QTemporaryDir>();
        m_outDir = m_data->filePath("out");
        fixtures::StartProgramData(m_data->path(), m_outDir);
    }

    void cleanup()
    {
        fixtures::EndProgramData();
    }

    // The effect button, the dialog's Red slider at its top, OK: the converted blue picture
    // turns magenta (red at 255, blue kept). Unchecking the "Effect" node brings blue back.
    void effectFromTheDialogReachesTheOutput()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_blue });
        TaskList &list = w.taskList();
        TaskNode *task = list.TopLevelTasks().front();
        QVERIFY(RedEffectInTheDialog(w, parts, task));
        TaskNode *node = nullptr;
        // Looks for the task's child row named "Effect"; if there are several, the last one wins.
        // Unchecking this row later switches the effect off.
        for (int i = 0; i < task->childCount(); ++i)
            if (task->child(i)->rec.NameText == "Effect")
                node = task->child(i);
        QVERIFY(node);

        RunAndFinish(w, parts);
        QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(Outputs().size(), 1);
        const QString first = m_outDir + '/' + Outputs().front();
        int width = 0, height = 0;
        QByteArray rgb = fixtures::DecodeFrameRgb24(first, 0.5, &width, &height);
        QVERIFY(!rgb.isEmpty());
        // At least 90 % of the frame must be near magenta. For a 320x240 frame that is 76800
        // pixels, so more than 69120 of them.
        QVERIFY2(Near(rgb, 255, 0, 255) > width * height * 9 / 10, "magenta: the effect shows");

        // Unchecking the node alone must clear EffectOn on the task's record.
        list.SetChecked(node, false);
        QVERIFY(!task->rec.EffectOn);
        // The task is marked Ready again so that a second Convert takes it; that run must end Done
        // as well.
        task->rec.StateText = QStringLiteral("Ready");
        RunAndFinish(w, parts);
        QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(Outputs().size(), 2);
        QString second;
        // The second file is the one whose path differs from the first output's path, so the two
        // runs must not have written to the same name.
        for (const QString &f : Outputs())
            if (m_outDir + '/' + f != first)
                second = m_outDir + '/' + f;
        rgb = fixtures::DecodeFrameRgb24(second, 0.5, &width, &height);
        QVERIFY2(Near(rgb, 0, 0, 255) > width * height * 9 / 10, "blue again without the effect");
        // No messages.txt in the data folder, so the program raised no message during either run.
        QVERIFY(!QFile::exists(m_data->filePath("messages.txt")));
    }

    // The merge button, both files into one group in the dialog, OK, Convert: one output that
    // plays the red second, then the blue one.
    void mergeFromTheDialogMakesOneOutput()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_red, m_blue });
        TaskList &list = w.taskList();
        QCOMPARE(int(list.TopLevelTasks().size()), 2);
        list.Refresh();
        QTRY_VERIFY(Button(w, "button_merge")->isEnabled());

        TForm_Merge *dialog = parts.mergeDialog();
        QVERIFY(dialog);
        bool acted = false;
        // Set to -1 so that a dialog that never showed cannot pass by chance. The counts are read
        // inside the dialog: files before grouping, then groups and members after the merge.
        int files = -1, groups = -1, members = -1;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (acted || !dialog->isVisible())
                return;
            acted = true;
            files = dialog->ListBox1->count();
            dialog->ListBox1->selectAll();
            dialog->button_merge->click();
            groups = dialog->ListBox2->count();
            members = dialog->ListBox3->count();
            dialog->Button_OK->click();
        });
        poll.start();
        Button(w, "button_merge")->click();
        // Expected: two files listed, one group made, and both files in that group.
        QVERIFY(acted);
        QCOMPARE(files, 2);
        QCOMPARE(groups, 1);
        QCOMPARE(members, 2);
        const auto tasks = list.TopLevelTasks();
        QCOMPARE(int(tasks.size()), 1);
        TaskNode *group = tasks.front();
        QVERIFY(group->rec.Merged);

        RunAndFinish(w, parts);
        QCOMPARE(group->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(Outputs().size(), 1);
        const QString out = m_outDir + '/' + Outputs().front();
        const QJsonObject probe = fixtures::Probe(out);
        QCOMPARE(fixtures::StreamCount(probe, "video"), 1);
        QCOMPARE(fixtures::StreamCount(probe, "audio"), 1);
        const double seconds = fixtures::DurationSeconds(probe);
        // Two one-second clips give about two seconds; the range allows for how the formats round
        // the end.
        QVERIFY2(seconds > 1.8 && seconds < 2.3, qPrintable(QString::number(seconds)));
        int width = 0, height = 0;
        // Sampling at 0.4 s falls in the first clip (red, added first) and 1.6 s in the second
        // (blue); that is how the order of the members is checked.
        QByteArray rgb = fixtures::DecodeFrameRgb24(out, 0.4, &width, &height);
        QVERIFY(!rgb.isEmpty());
        QVERIFY2(Near(rgb, 255, 0, 0) > width * height * 9 / 10, "red first");
        rgb = fixtures::DecodeFrameRgb24(out, 1.6, &width, &height);
        QVERIFY2(Near(rgb, 0, 0, 255) > width * height * 9 / 10, "blue second");
        QVERIFY(!QFile::exists(m_data->filePath("messages.txt")));
    }

    // A merged item with an effect: every member is painted, in the window as in the command
    // line; red and blue both come out with the red channel at its top.
    void effectOnAMergedItemPaintsEveryMember()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_red, m_blue });
        // Both clips go into one merged task, and the effect is then set on that group rather than
        // on a single member.
        TaskNode *group = MergeAllInTheDialog(w, parts);
        QVERIFY(group);
        QVERIFY(RedEffectInTheDialog(w, parts, group));

        RunAndFinish(w, parts);
        QCOMPARE(group->rec.StateText, QStringLiteral("Done"));
        QCOMPARE(Outputs().size(), 1);
        const QString out = m_outDir + '/' + Outputs().front();
        const QJsonObject probe = fixtures::Probe(out);
        QCOMPARE(fixtures::StreamCount(probe, "video"), 1);
        QCOMPARE(fixtures::StreamCount(probe, "audio"), 1);
        int width = 0, height = 0;
        QByteArray rgb = fixtures::DecodeFrameRgb24(out, 0.4, &width, &height);
        QVERIFY(!rgb.isEmpty());
        // With red pushed to the top, a red frame is unchanged, while blue (0, 0, 255) gains full
        // red and becomes magenta (255, 0, 255). Both halves of the output show it, so the effect
        // reached every member.
        QVERIFY2(Near(rgb, 255, 0, 0) > width * height * 9 / 10, "red stays red");
        rgb = fixtures::DecodeFrameRgb24(out, 1.6, &width, &height);
        QVERIFY2(Near(rgb, 255, 0, 255) > width * height * 9 / 10, "blue turns magenta");
    }
};

QTEST_MAIN(EffectMergeProgramTest)
#include "effect_merge_program_qtest.moc"
