// The main window's player logic with the real player on small files made at test time.
#include "engine_loader.h"
#include "preview/ui/previewcontroller.h"
#include "preview/ui/previewdisplay.h"
#include "settings/preferences.h"
#include "support/media_fixtures.h"
#include "trelvane/engine.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include <thread>

using trelvane::PlayerState;

// Fixture clips and the engine library are made once in initTestCase and shared by all tests. Each
// test gets a new player in init, which cleanup drops, so no test sees another's player state.
class PreviewControllerTest : public QObject
{
    Q_OBJECT

    // The main window's preview controls, as plain widgets.
    struct Window
    {
        QWidget window;
        PreviewWidgets w;
        // The sizes set here fix the numbers the tests expect. The widgets are made without
        // parents, and the layout reparents them to the window. Showing the window lets grabs,
        // focus and mouse events work.
        Window()
        {
            auto *layout = new QVBoxLayout(&window);
            w.panel = new QWidget;
            // For a 4:3 clip, 274 * 4 / 3 = 365.33 gives a 365x274 picture, leaving one column of
            // the 366 black.
            w.panel->setFixedSize(366, 274);
            w.slider = new QSlider(Qt::Horizontal);
            // With 270 slider steps over the 6-second clip, 45 steps are one second, so 90 steps
            // are two.
            w.slider->setRange(0, 270);
            w.slider->setFixedWidth(300);
            w.slider->setEnabled(false);
            // The play bar is a child of the slider, and the tests read its width as the drawn
            // progress.
            w.playBar = new QWidget(w.slider);
            w.totalLabel = new QLabel("00:00:00.000");
            w.positionLabel = new QLabel("00:00:00.000");
            w.play = new QPushButton("Play");
            w.pause = new QPushButton("Pause");
            w.stop = new QPushButton("Stop");
            w.shot = new QPushButton("Shot");
            w.openFolder = new QPushButton("Open");
            w.volume = new QSlider(Qt::Horizontal);
            w.volume->setRange(0, 128);
            w.volume->setValue(128);
            w.soundOn = new QLabel("on");
            w.soundOff = new QLabel("off");
            for (QWidget *c : { w.panel,
                                static_cast<QWidget *>(w.slider),
                                static_cast<QWidget *>(w.totalLabel),
                                static_cast<QWidget *>(w.positionLabel),
                                static_cast<QWidget *>(w.play),
                                static_cast<QWidget *>(w.pause),
                                static_cast<QWidget *>(w.stop),
                                static_cast<QWidget *>(w.shot),
                                static_cast<QWidget *>(w.openFolder),
                                static_cast<QWidget *>(w.volume),
                                w.soundOn,
                                w.soundOff })
                layout->addWidget(c);
            window.show();
        }
    };

    QTemporaryDir m_dir;
    QString m_clip, m_long, m_three;
    trelvane::EngineLibrary m_library;
    std::unique_ptr<trelvane::TFFPlayer> m_player;

    // qWaitFor processes events while it polls, so label updates the player posts from its threads
    // get delivered. It returns false if the text still equals from after ms.
    static bool WaitLabelChange(QLabel *label, const QString &from, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return label->text() != from; }, ms);
    }

private slots:
    void initTestCase()
    {
        // SDL's dummy audio driver lets playback run without a sound device.
        qputenv("SDL_AUDIODRIVER", "dummy");
        QVERIFY(m_dir.isValid());
        // If the engine cannot be loaded, the library's error text becomes the failure message.
        QVERIFY2(m_library.Load((fixtures::ProgramDir() + "/LibAV").toStdString()),
                 m_library.error().c_str());
        // The clips are 160x120, which is 4:3, and last 1, 6 and 3 seconds, the lengths later
        // passed to SetPreviewPath in microseconds.
        m_clip = fixtures::MakeClip(m_dir.path(), "clip.avi", "160x120", 1.0, 2);
        m_long = fixtures::MakeLongClip(m_dir.path(), "long.mp4", "160x120", 6, 2);
        m_three = fixtures::MakeLongClip(m_dir.path(), "three.mp4", "160x120", 3, 2);
    }
    void init()
    {
        m_player = m_library.engine()->CreatePlayer();
        QVERIFY(m_player);
    }
    void cleanup() { m_player.reset(); }

    void playPauseAndTheEndRestingAtStart()
    {
        Window win;
        TPreviewController c(m_player.get(), win.w);
        // Three seconds: it plays on while the checks below look at it, then ends.
        c.SetPreviewPath(m_three, 3000000);
        // 3000000 microseconds shows as 00:00:03.000.
        QCOMPARE(win.w.totalLabel->text(), QString("00:00:03.000"));
        QVERIFY(win.w.play->isEnabled());
        QVERIFY(!win.w.pause->isEnabled());

        c.YCLButton_playClick();
        QVERIFY(!win.w.play->isEnabled());
        QVERIFY(win.w.pause->isEnabled() && win.w.stop->isEnabled() && win.w.shot->isEnabled());
        QVERIFY(win.w.slider->isEnabled());
        QVERIFY(win.w.volume->isEnabled());
        QVERIFY(c.duration() > 2900000);
        QVERIFY(WaitLabelChange(win.w.positionLabel, "00:00:00.000"));
        // The picture fills the panel at the video's 4:3 aspect, black beside it.
        QVERIFY(QTest::qWaitFor([&] { return !c.display()->picture().isNull(); }, 5000));
        // 274 * 4 / 3 = 365.33, which gives a width of 365.
        QCOMPARE(c.display()->picture().size(), QSize(365, 274));
        const QImage shown = c.display()->grab().toImage();
        QCOMPARE(shown.size(), QSize(366, 274));
        // Column 365 lies just past the 365-wide picture at the left edge, so it must be black.
        // Middle row 137 is sampled.
        QCOMPARE(QColor(shown.pixel(365, 137)), QColor(Qt::black));
        int lit = 0;
        for (int x = 1; x < 365; ++x)
            lit += QColor(shown.pixel(x, 137)) != QColor(Qt::black);
        // More than 180 of the 364 inner columns must be lit, which leaves room for dark areas of
        // the clip.
        QVERIFY2(lit > 180, QByteArray::number(lit));

        // The end: back at the start, paused, Play armed; Play then plays again.
        QVERIFY(QTest::qWaitFor([&] { return m_player->IsPaused(); }, 10000));
        QVERIFY(
            QTest::qWaitFor([&] { return win.w.positionLabel->text() == "00:00:00.000"; }, 5000));
        QVERIFY(win.w.play->isEnabled());
        QVERIFY(!win.w.pause->isEnabled());
        QCOMPARE(win.w.slider->value(), 0);
        c.YCLButton_playClick();
        QVERIFY(!m_player->IsPaused());
        QVERIFY(WaitLabelChange(win.w.positionLabel, "00:00:00.000"));

        // Stop comes while a position of the playing file still waits in the event queue: the
        // player moves on twice without this thread running its events, so the report of the
        // first move has been posted by the time of the second.
        QDeadlineTimer moving(10000);
        // The loop waits for two changes of position while only yielding, so no events are
        // processed in between. The first change's report is therefore still queued when Stop
        // runs.
        qint64 last = m_player->Position();
        for (int moves = 0; moves < 2;) {
            QVERIFY2(!moving.hasExpired(), "the player stands still");
            const qint64 now = m_player->Position();
            if (now != last) {
                last = now;
                ++moves;
            } else {
                std::this_thread::yield();
            }
        }
        c.YCLButton_stopClick();
        QCOMPARE(win.w.positionLabel->text(), QString("00:00:00.000"));
        QVERIFY(!win.w.slider->isEnabled());
        // After Stop the bar shrinks to a width of 1, not 0.
        QCOMPARE(win.w.playBar->width(), 1);
        QVERIFY(win.w.play->isEnabled() && !win.w.stop->isEnabled() && !win.w.shot->isEnabled());
        // No late event from the stopped file changes the labels: Stop joined the player's
        // threads, so all of them were posted before this marker and are handled before it.
        bool drained = false;
        // The queued lambda goes to the back of the event queue, so every report posted before it
        // has been handled by the time it runs.
        QMetaObject::invokeMethod(&win.window, [&] { drained = true; }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return drained; }, 5000));
        QCOMPARE(win.w.positionLabel->text(), QString("00:00:00.000"));
        QCOMPARE(win.w.slider->value(), 0);
    }

    void sliderDragPausesAndResumes()
    {
        Window win;
        TPreviewController c(m_player.get(), win.w);
        c.SetPreviewPath(m_long, 6000000);
        c.YCLButton_playClick();
        QVERIFY(WaitLabelChange(win.w.positionLabel, "00:00:00.000"));

        // Pressing in the middle of the slider pauses and seeks there; releasing resumes.
        QSlider *s = win.w.slider;
        // A press at mid-width jumps the slider there and holds it, which pauses playback and
        // starts a seek.
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 2, s->height() / 2));
        QVERIFY(c.seeking());
        QVERIFY(m_player->IsPaused());
        const int value = s->value();
        // The middle of 0..270 is 135. The 100..170 window allows for the slider's groove margins.
        QVERIFY(value > 100 && value < 170);
        // The bar width is value minus 11% of value; for a value of 135 that is 135 - 14.85 =
        // 120.15, which rounds to 120.
        QCOMPARE(win.w.playBar->width(), qRound(value - value * 0.11));
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() / 2, s->height() / 2));
        QVERIFY(!c.seeking());
        QVERIFY(!m_player->IsPaused());
        QVERIFY(!win.w.play->isEnabled() && win.w.pause->isEnabled());
        // Released near the three-second mark, playback must reach 2.5 seconds within five
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return m_player->Position() >= 2500000; }, 5000));

        // While paused a drag leaves it paused.
        c.YCLButton_pauseClick();
        QVERIFY(m_player->IsPaused());
        // A fifth of the width is about value 54, which is 54 / 270 * 6 = 1.2 seconds, hence the
        // check for under two seconds.
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 5, s->height() / 2));
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() / 5, s->height() / 2));
        QVERIFY(m_player->IsPaused());
        QVERIFY(QTest::qWaitFor([&] { return m_player->Position() < 2000000; }, 5000));
    }

    // From the keyboard the slider seeks like a drag: End and Home, Page Up/Down and the
    // arrows move it; playing resumes once the key is let go; while paused it stays paused.
    void sliderKeysSeek()
    {
        Window win;
        TPreviewController c(m_player.get(), win.w);
        c.SetPreviewPath(m_long, 6000000);
        c.YCLButton_playClick();
        QVERIFY(WaitLabelChange(win.w.positionLabel, "00:00:00.000"));
        QSlider *s = win.w.slider;
        // The window is activated and the slider focused before the key events are sent.
        win.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win.window));
        s->setFocus(Qt::TabFocusReason);

        // End is pressed but not yet released, so the seek is held.
        QTest::keyPress(s, Qt::Key_End);
        QCOMPARE(s->value(), 270);
        QVERIFY(c.seeking());
        QVERIFY(m_player->IsPaused()); // held: paused at the new place
        QTest::keyRelease(s, Qt::Key_End);
        QVERIFY(!c.seeking());
        QVERIFY(!c.sliderPressed());

        c.YCLButton_pauseClick();
        QVERIFY(m_player->IsPaused());
        QTest::keyClick(s, Qt::Key_Home);
        QCOMPARE(s->value(), 0);
        QVERIFY(m_player->IsPaused());
        QVERIFY(QTest::qWaitFor([&] { return m_player->Position() < 1000000; }, 5000));
        QTest::keyClick(s, Qt::Key_PageUp);
        // Page Up moves from 0 by one page step, and Right adds one more. Left and Page Down then
        // bring the value back to 0.
        QCOMPARE(s->value(), s->pageStep());
        QTest::keyClick(s, Qt::Key_Right);
        QCOMPARE(s->value(), s->pageStep() + 1);
        QTest::keyClick(s, Qt::Key_Left);
        QTest::keyClick(s, Qt::Key_PageDown);
        QCOMPARE(s->value(), 0);
        QVERIFY(m_player->IsPaused());

        // Playing again, Page Up seeks ahead and playback goes on from there.
        c.YCLButton_playClick();
        QVERIFY(!m_player->IsPaused());
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(s, Qt::Key_PageUp); // 90 of 270: two seconds in
        QVERIFY(!m_player->IsPaused());
        QVERIFY(QTest::qWaitFor([&] { return m_player->Position() >= 2000000; }, 5000));
    }

    // The speakers by keyboard: the focus stays on the speaker that shows.
    void soundKeysKeepTheFocus()
    {
        Window win;
        TPreviewController c(m_player.get(), win.w);
        // Tab focus lets the speaker labels take focus, so the test can see where focus moves
        // after a click.
        win.w.soundOn->setFocusPolicy(Qt::TabFocus);
        win.w.soundOff->setFocusPolicy(Qt::TabFocus);
        win.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win.window));
        win.w.soundOn->setFocus();
        // Muting hides the on speaker and shows the off one, and focus follows to the one now
        // shown.
        QTest::mouseClick(win.w.soundOn, Qt::LeftButton);
        QVERIFY(m_player->Mute());
        QVERIFY(win.w.soundOff->hasFocus());
        QTest::mouseClick(win.w.soundOff, Qt::LeftButton);
        QVERIFY(!m_player->Mute());
        QVERIFY(win.w.soundOn->hasFocus());
    }

    void soundControls()
    {
        Window win;
        TPreviewController c(m_player.get(), win.w);
        // The player starts unmuted, so only the on speaker shows.
        QVERIFY(win.w.soundOff->isHidden());
        QTest::mouseClick(win.w.soundOn, Qt::LeftButton);
        QVERIFY(win.w.soundOff->isVisible());
        QVERIFY(m_player->Mute());
        QTest::mouseClick(win.w.soundOff, Qt::LeftButton);
        QVERIFY(win.w.soundOff->isHidden());
        QVERIFY(!m_player->Mute());
        // The volume starts at the slider's 128, and moving the slider sets the player's volume.
        QCOMPARE(m_player->AudioVolume(), 128);
        win.w.volume->setValue(40);
        QCOMPARE(m_player->AudioVolume(), 40);
    }

    void snapshotsAreNamedAndCounted()
    {
        Window win;
        TPreviewController c(m_player.get(), win.w);
        QTemporaryDir home;
        // Preferences read from a temporary Setup.ini, so the folder, format and counter are kept
        // apart from the real settings.
        Preferences prefs(home.filePath("Setup.ini"));
        const QString shots = home.filePath("shots");
        QVERIFY(QDir().mkdir(shots));
        prefs.SetSnapshotDir(shots);
        prefs.SetSnapshotFormat(5);
        // The controller's hooks are pointed at these preferences. openUrl records the address
        // instead of opening it.
        c.snapshotFolder = [&] { return prefs.SnapshotDir(); };
        c.snapshotFormat = [&] { return prefs.SnapshotFormat(); };
        c.snapshotCount = [&] { return prefs.SnapshotCount(); };
        c.setSnapshotCount = [&](int n) { prefs.SetSnapshotCount(n); };
        QUrl opened;
        c.openUrl = [&](const QUrl &u) {
            opened = u;
            return true;
        };
        const QString log = home.filePath("messages.log");
        // The environment variable sends the controller's messages to a log file, which the test
        // reads back below.
        qputenv("TRELVANE_MESSAGE_LOG", log.toLocal8Bit());

        c.YCLButton_shotClick(); // nothing open: nothing saved, no message
        QVERIFY(QDir(shots).isEmpty());
        QVERIFY(!QFile::exists(log));

        c.SetPreviewPath(m_clip, 1000000);
        c.YCLButton_playClick();
        c.YCLButton_pauseClick();
        // The test waits until the player has a frame before taking shots.
        QVERIFY(QTest::qWaitFor(
            [&] {
                trelvane::Bitmap b;
                return m_player->CurrentFrame(b);
            },
            5000));
        c.YCLButton_shotClick();
        c.YCLButton_shotClick();
        // Names are built from the clip's base name and a counter that starts at 1.
        QCOMPARE(QDir(shots).entryList(QDir::Files), QStringList({ "clip_1.PNG", "clip_2.PNG" }));
        QCOMPARE(prefs.SnapshotCount(), 2);
        // The saved image has the clip's width of 160.
        QCOMPARE(
            fixtures::FirstStream(fixtures::Probe(shots + "/clip_1.PNG"), "video")["width"].toInt(),
            160);

        // A missing folder: the warning, and the counter stays.
        prefs.SetSnapshotDir(home.filePath("gone"));
        // A shot into a missing folder saves nothing, and the counter stays at 2.
        c.YCLButton_shotClick();
        QCOMPARE(prefs.SnapshotCount(), 2);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(
            f.readAll().contains("Can not found specified folder, picture has not been saved."));
        qunsetenv("TRELVANE_MESSAGE_LOG");

        c.YCLButton_openClick();
        // Open passes the configured folder even though it does not exist.
        QCOMPARE(opened, QUrl::fromLocalFile(home.filePath("gone")));
    }

    void failedOpenBeepsAndTriesAgainNextTime()
    {
        Window win;
        TPreviewController c(m_player.get(), win.w);
        int beeps = 0;
        c.beep = [&] { ++beeps; };
        QFile junk(m_dir.filePath("junk.avi"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(1000, 'j'));
        junk.close();
        // The file holds 1000 'j' bytes and is given a duration of 0.
        c.SetPreviewPath(junk.fileName(), 0);
        c.YCLButton_playClick();
        QCOMPARE(beeps, 1);
        // After a failed open, the buttons show the playing state: Play disabled, Pause enabled.
        QVERIFY(!win.w.play->isEnabled() && win.w.pause->isEnabled());
        // A second Play tries to open the file again and beeps again.
        c.YCLButton_playClick();
        QCOMPARE(beeps, 2);

        // Clearing the selection disables everything.
        c.SetPreviewPath(QString(), 0);
        QVERIFY(!win.w.play->isEnabled() && !win.w.pause->isEnabled() && !win.w.stop->isEnabled());
        QVERIFY(!win.w.slider->isEnabled());
        c.YCLButton_playClick(); // no path: nothing
        QCOMPARE(beeps, 2);
    }

    void displayKeepsTheAspect()
    {
        // 366 / (16/9) = 205.9 gives a height of 206, centred at y = (274 - 206) / 2 = 34. A
        // square gives 274 wide at x = (366 - 274) / 2 = 46. A zero width gives an empty
        // rectangle.
        QCOMPARE(PreviewDisplay::FitRect(366, 274, 16.0 / 9), QRect(0, 34, 366, 206));
        QCOMPARE(PreviewDisplay::FitRect(366, 274, 1.0), QRect(46, 0, 274, 274));
        QCOMPARE(PreviewDisplay::FitRect(0, 274, 1.0), QRect());
    }
};

// QTEST_MAIN creates the application object and runs the private slots in order, with init and
// cleanup around each test.
QTEST_MAIN(PreviewControllerTest)
#include "previewcontroller_qtest.moc"
