// What the main window offers the parts around it: the typed controls are the window's named
// ones, and the selection, the preview path and closing are announced as signals.
#include "app/mainwindow.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "tasks/ui/tasktreeview.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

// Two checks on one window type: each typed member of MainControls is the very object the window
// finds by its old name, and the selection, preview and closing signals fire as the list changes.
class WindowSeamsTest : public QObject
{
    Q_OBJECT

private:
    // The data folder for Paths; it must outlive every window built here, because Setup.ini is
    // read from it.
    QTemporaryDir m_data;
    QTemporaryDir m_media;
    QString m_video, m_audio;

private slots:
    void initTestCase()
    {
        // Both folders are set before any TForm1 is built, and Setup.ini is written with profile 0
        // as the default.
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        Paths::SetDataDirForTesting(m_data.path());
        QFile setup(m_data.filePath("Setup.ini"));
        QVERIFY(setup.open(QIODevice::WriteOnly));
        setup.write("[ProFiles]\nDefault=0\n");
        setup.close();
        m_video = fixtures::MakeClip(m_media.path(), "video.mp4", "320x240", 2.0, 2);
        // With an empty size the clip is sound only; it is one second long.
        m_audio = fixtures::MakeClip(m_media.path(), "tone.wav", "", 1.0, 1);
    }

    void controlsAreTheNamedOnes()
    {
        TForm1 w;
        const MainControls &c = w.controls();
        // Each typed member is paired with the name the window looks it up by.
        const std::pair<QObject *, const char *> controls[] = {
            { c.clip, "button_clip" },       { c.crop, "Button_Crop" },
            { c.effect, "button_effect" },   { c.merge, "button_merge" },
            { c.profile, "Button_profile" }, { c.profileSettings, "Button_set" },
            { c.play, "YCLButton_play" },    { c.pause, "YCLButton_pause" },
            { c.stop, "YCLButton_stop" },    { c.shot, "YCLButton_shot" },
            { c.openSnapshots, "YCLButton_open" }, { c.volume, "SOUND_VOL" },
            { c.soundOn, "SOUND_ON" },       { c.soundOff, "SOUND_OFF" },
            { c.chooseOutput, "YCLButton5" }, { c.openOutput, "bsSkinButton1" },
            { c.run, "YCLButton_RUN" },
        };
        // The `object &&` test makes an unset member fail even when control() also returns null
        // for that name.
        for (const auto &[object, name] : controls)
            QVERIFY2(object && object == w.control(QLatin1String(name)), name);
        const std::pair<QAction *, const char *> actions[] = {
            { c.information, "Information1" },   { c.informationPopup, "Information2" },
            { c.saveProfileAs, "Saveprofileas1" }, { c.preferences, "N5671" },
            { c.profileSettingsAction, "ProfileSettings1" }, { c.addProfile, "casdf1" },
            { c.effects, "Effects1" },           { c.clipTool, "Clip1" },
            { c.cropTool, "Crop1" },             { c.mergeTool, "Merge1" },
            { c.startConversion, "StartConversion1" }, { c.help, "Help2" },
            { c.homePage, "HomePage1" },         { c.productPage, "ProductPage1" },
            { c.email, "Email1" },               { c.about, "About1" },
            { c.changeProfile, "ChangeProfile1" }, { c.addEffect, "Effect1" },
            { c.addClip, "AddClip1" },           { c.addCrop, "AddCrop1" },
        };
        for (const auto &[action, name] : actions)
            QVERIFY2(action && action == w.action(QLatin1String(name)), name);
        // The after-done actions in the order of the preference's index.
        const char *afterDone[] = { "NoActions1",       "Exit3",
                                    "OpenDestinationFolder1", "ExitandOpenDestinaltionFolder1",
                                    "RestartComputer1", "ShutDown1" };
        // The list must hold exactly six actions, in preference order: for example, index 1 must
        // be "Exit3".
        QCOMPARE(c.afterDone.size(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(c.afterDone.at(i), w.action(QLatin1String(afterDone[i])));
    }

    void selectionPreviewAndClosingAreAnnounced()
    {
        TForm1 w;
        // Every removal is answered yes, so Clear1Click below empties the list without stopping to
        // ask.
        w.confirmRemoval = [](int) { return true; };
        QVERIFY(w.FormCreate());
        w.show();
        // The spies are made before AddFileList, so the signals sent while adding are recorded.
        QSignalSpy selection(&w, &TForm1::selectionChanged);
        QSignalSpy preview(&w, &TForm1::previewPathChanged);
        QSignalSpy closing(&w, &TForm1::closing);

        // The audio is added first and the video last, so the video ends up selected.
        w.AddFileList({ m_audio, m_video });
        // The last file added is selected: the preview gets it with its length.
        QVERIFY(!preview.isEmpty());
        QCOMPARE(preview.last().at(0).toString(), m_video);
        const double seconds = fixtures::DurationSeconds(fixtures::Probe(m_video));
        // The second argument is the length in microseconds: a 2 s clip gives about 2000000, which
        // is 2.0 after dividing by 1e6, within 0.1 s of ffprobe.
        QVERIFY(qAbs(preview.last().at(1).toLongLong() / 1e6 - seconds) < 0.1);
        QVERIFY(!selection.isEmpty());
        // value<TaskNode *>() gives null for any other argument, so QVERIFY(top) catches a wrong
        // payload.
        auto *top = selection.last().at(0).value<TaskNode *>();
        QVERIFY(top);
        QCOMPARE(top->rec.SourcePath, m_video);

        // Selecting the other task moves the preview to it.
        w.tree()->ClearSelection();
        // The selection is cleared first, so the first child (the audio, added first) becomes the
        // only one selected.
        w.tree()->Select(w.tree()->Root().firstChild());
        QCOMPARE(preview.last().at(0).toString(), m_audio);
        QCOMPARE(selection.last().at(0).value<TaskNode *>()->rec.SourcePath, m_audio);

        // An emptied list leaves the preview with nothing.
        w.Clear1Click();
        // An empty list sends an empty path with length 0.
        QCOMPARE(preview.last().at(0).toString(), QString());
        QCOMPARE(preview.last().at(1).toLongLong(), 0);

        QCOMPARE(closing.size(), 0);
        w.close();
        // closing fires exactly once, on close().
        QCOMPARE(closing.size(), 1);
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowSeamsTest)
#include "window_seams_qtest.moc"
