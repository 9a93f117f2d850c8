// The effect dialog on a real clip with the real probe and renderer: sliders and number boxes,
// the band and the region, the preview painted by the renderer, OK, Cancel and the command.
#include "edit/effectrules.h"
#include "edit/ui/effectdialog.h"
#include "edit/ui/frameview.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Reads the file as UTF-8 and splits it on newlines, dropping empty lines; a file that cannot be
// opened gives an empty list, so a message log that was never written compares as no messages at
// all.
QStringList ReadLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Each test gets a new renderer, probe, dialog and task from init(). cleanup() destroys them in
// reverse dependency order: the dialog holds a pointer to m_fx, and m_fx holds m_shared as its
// old-film clip.
class EffectDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    QString m_clip;
    // The renderer the dialog paints with, seeded with 1 and given one thread.
    std::unique_ptr<effects::FrameEffects> m_fx;
    // Passed to EffectCommand as the old-film clip reader; commandAddsTheEffectNode checks that
    // the dialog leaves it closed.
    std::unique_ptr<trelvane::TAVProbe> m_shared; // the main window's probe
    std::unique_ptr<TForm_effect> m_dialog;
    TTree m_task;

    // Looks a control up by its object name; the result is null when the name is unknown or the
    // widget is of another type, so the checks in controlsFollowTheTable guard against that.
    template<typename T>
    T *Control(const char *name)
    {
        return qobject_cast<T *>(m_dialog->control(QLatin1String(name)));
    }
    // setTask must come before show(). Only then can the dialog load the task's source. Tests that
    // read the preview or the region call this first; the last check shows the dialog has already
    // written a band into the task.
    void ShowAndWait()
    {
        m_dialog->setTask(&m_task);
        m_dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->ready(), 20000);
        QVERIFY(!m_dialog->previewFrame().empty());
        QVERIFY(m_task.EffectBandRight > 0);
    }
    // The renderer's own picture for the dialog's source frame, values and region.
    trelvane::Bitmap Expected()
    {
        // A separate renderer, so the expected picture does not depend on the dialog renderer's
        // own state; false means only the given region is painted, not the whole frame.
        effects::FrameEffects fx(std::make_unique<effects::SeededRandom>(1), 1);
        trelvane::Bitmap b = m_dialog->sourceFrame();
        effects::Rect r = m_dialog->region();
        fx.ApplyFrameEffects(b, m_dialog->values(), false, r);
        return b;
    }

private slots:
    void initTestCase()
    {
        // One 2-second 320x240 clip, shared by every test that does not replace the source.
        m_clip = fixtures::MakeClip(m_media.path(), "clip.mp4", "320x240", 2.0, 0);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    // The shared probe is set as the renderer's old-film clip before the dialog that uses the
    // renderer is built; the dialog gets a probe of its own for the source.
    void init()
    {
        m_fx = std::make_unique<effects::FrameEffects>(
            std::make_unique<effects::SeededRandom>(1), 1);
        m_shared = EngineHost::Get()->CreateProbe();
        m_fx->SetOldFilmClip(m_shared.get());
        m_dialog = std::make_unique<TForm_effect>(m_fx.get(), EngineHost::Get()->CreateProbe());
        m_task = TTree {};
        m_task.SourcePath = m_clip;
        m_task.HasVideo = true;
        m_task.SourceWidth = 320;
        m_task.SourceHeight = 240;
    }

    void cleanup()
    {
        m_dialog.reset();
        m_fx.reset();
        m_shared.reset();
        // The message log variable is set by the reporting tests and must not carry over into the
        // next test.
        qunsetenv("TRELVANE_MESSAGE_LOG");
    }

    // A phone's clip turned by its display matrix: the dialog paints the upright picture and
    // its region spans the upright size.
    void turnedClipIsShownUpright()
    {
        // Stored 320x180 with a 270-degree display turn, so the task carries the upright size 180
        // x 320.
        m_task.SourcePath = fixtures::MakeOrientedClip(m_media.path(), "phone270.mp4", 270,
                                                       false, "320x180", 0.4);
        m_task.SourceWidth = 180;
        m_task.SourceHeight = 320;
        ShowAndWait();
        const trelvane::Bitmap source = m_dialog->sourceFrame();
        QCOMPARE(QSize(source.width, source.height), QSize(180, 320));
        // The marker corners show which way the picture is turned, not just its size.
        QCOMPARE(fixtures::MarkerCornersOfRgb(source.pixels.data(), source.width, source.height,
                                              source.stride),
                 fixtures::ExpectedMarkerCorners(270, false));
        QCOMPARE(m_dialog->region().right, 180);
        QCOMPARE(m_dialog->region().bottom, 320);
    }

    void controlsFollowTheTable()
    {
        // Every row of the effect table has a slider with the table's range, a number box and its
        // own Restore button.
        for (const effectrules::Effect &e : effectrules::Effects()) {
            auto *slider = Control<QSlider>(e.slider);
            QVERIFY2(slider, e.slider);
            QCOMPARE(slider->minimum(), e.minimum);
            QCOMPARE(slider->maximum(), e.maximum);
            QVERIFY2(Control<QSpinBox>(e.edit), e.edit);
            QCOMPARE(Control<QPushButton>(e.restore)->text(), QString("Restore"));
        }
        QCOMPARE(Control<QPushButton>("bsSkinButton6")->text(), QString("Restore"));
        QCOMPARE(Control<QPushButton>("bsSkinButton14")->text(), QString("Default"));
        QVERIFY(Control<QCheckBox>("PREVIEW_CHECK")->isChecked());
        // The preview timer ticks every 50 ms but stays idle until the dialog is shown.
        QCOMPARE(m_dialog->timer()->interval(), 50);
        QVERIFY(!m_dialog->timer()->isActive());
        // Both picture boxes are 280x209; the band is measured in these box pixels, not in source
        // pixels.
        QCOMPARE(m_dialog->leftPicture()->size(), QSize(280, 209));
        QCOMPARE(m_dialog->rightPicture()->size(), QSize(280, 209));
        QCOMPARE(m_dialog->windowTitle(), QString("Effect"));
    }

    void previewShowsTheRenderersPictureAndOkStoresIt()
    {
        ShowAndWait();
        QVERIFY(m_dialog->timer()->isActive()); // "Preview" is checked
        // Unchecking Preview stops the timer, so the preview is repainted at each change and the
        // comparisons below do not wait for a tick.
        Control<QCheckBox>("PREVIEW_CHECK")->click();
        QVERIFY(!m_dialog->timer()->isActive());
        // A first confirmed region does not exist: the band covers the whole picture.
        QVERIFY(m_task.EffectWholeFrame);
        Control<QSlider>("bsSkinSlider1")->setValue(-40); // Brightness
        QCOMPARE(Control<QSpinBox>("Edit1")->value(), -40);
        Control<QSlider>("bsSkinSlider4")->setValue(100); // Saturation
        // With the band over the whole box, the region is the whole 320x240 source.
        QCOMPARE(m_dialog->region().right, 320);
        QCOMPARE(m_dialog->region().bottom, 240);
        QCOMPARE(m_dialog->previewFrame().pixels, Expected().pixels);
        QVERIFY(m_dialog->previewFrame().pixels != m_dialog->sourceFrame().pixels);

        // A band in the top-left quarter: only that part changes, the task hears of the band.
        const crop::Rect pic = m_dialog->leftPicture()->pictureRect();
        // A band 100 x 80 box pixels from the picture's top-left corner inside the box.
        m_dialog->leftPicture()->setBand(crop::Band { double(pic.left), double(pic.top),
                                                      pic.left + 100.0, pic.top + 80.0 });
        // The dialog reacts to bandChanged, which the test emits itself after setBand.
        emit m_dialog->leftPicture()->bandChanged();
        QCOMPARE(m_task.EffectBandRight, pic.left + 100);
        QVERIFY(!m_task.EffectWholeFrame);
        const effects::Rect r = m_dialog->region();
        QCOMPARE(r.left, 0);
        // The region's right edge is 100 box pixels times a scale above 1 (320 source columns over
        // a picture at most 280 wide), so it lies past 100 but inside the source.
        QVERIFY(r.right > 100 && r.right < 320);
        QCOMPARE(m_dialog->previewFrame().pixels, Expected().pixels);
        const trelvane::Bitmap &p = m_dialog->previewFrame(), &s = m_dialog->sourceFrame();
        // Row 239 lies below the band's rows, so the whole row, padding included, is still the
        // source's.
        QVERIFY(std::equal(p.row(239), p.row(239) + p.stride, s.row(239)));

        // OK copies the slider values and the confirmed region into the task. EffectScaleX exceeds
        // 1 because the source is wider than the picture in the box.
        Control<QPushButton>("Button_OK")->click();
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QCOMPARE(m_task.Brightness, -40);
        QCOMPARE(m_task.Saturation, 100);
        QCOMPARE(m_task.EffectLeft, r.left);
        QCOMPARE(m_task.EffectRight, r.right);
        QCOMPARE(m_task.EffectBottom, r.bottom);
        QVERIFY(m_task.EffectScaleX > 1.0);
        QVERIFY(!m_dialog->timer()->isActive());

        // Shown again: the band comes back where it was, the sliders take the task's values.
        m_task.Blur = 3;
        // Showing again reads the values back from the task, so Blur 3 set above reaches slider 5
        // and box 5.
        ShowAndWait();
        QCOMPARE(m_dialog->leftPicture()->band().right, pic.left + 100.0);
        QCOMPARE(Control<QSlider>("bsSkinSlider5")->value(), 3);
        QCOMPARE(Control<QSpinBox>("Edit5")->value(), 3);
        // "Restore" under the picture: the whole picture again.
        Control<QPushButton>("bsSkinButton6")->click();
        // The Restore button under the picture puts the band back over the whole picture.
        QVERIFY(m_task.EffectWholeFrame);
        Control<QPushButton>("button_cancel")->click();
    }

    void numberBoxesKeepToTheSlidersRange()
    {
        ShowAndWait();
        // Blur's range is 0..10.
        auto *box = Control<QSpinBox>("Edit5"); // Blur, 0..10
        // A value past the slider's maximum is clamped to it, and the box then shows the slider's
        // value.
        box->setValue(100);
        QCOMPARE(Control<QSlider>("bsSkinSlider5")->value(), 10);
        QCOMPARE(box->value(), 10);
        box->setValue(200); // the slider is at its maximum already: the box still shows 10
        QCOMPARE(box->value(), 10);
        Control<QSpinBox>("Edit1")->setValue(-255);
        // -255 is Brightness's minimum and passes unchanged.
        QCOMPARE(Control<QSlider>("bsSkinSlider1")->value(), -255);
        // Restore on a tab, then Default for all.
        Control<QPushButton>("bsSkinButton5")->click();
        // A tab's own Restore sets only that effect back to 0.
        QCOMPARE(Control<QSlider>("bsSkinSlider5")->value(), 0);
        Control<QSlider>("bsSkinSlider12")->setValue(20);
        // Default clears all twelve values, so slider 12 set to 20 just before ends at 0 and its
        // box follows.
        Control<QPushButton>("bsSkinButton14")->click();
        QVERIFY(m_dialog->values().AllZero());
        QCOMPARE(Control<QSpinBox>("edit12")->value(), 0);
        Control<QPushButton>("button_cancel")->click();
    }

    void oldFilmSliderRebuildsTheLineSet()
    {
        ShowAndWait();
        // Each Old Film value gives this many scratch lines: 4 gives one, 5 gives two, 30 gives
        // seven.
        for (auto [v, n] : { std::pair { 4, 1 }, std::pair { 5, 2 }, std::pair { 30, 7 } }) {
            Control<QSlider>("bsSkinSlider9")->setValue(v);
            QCOMPARE(int(m_fx->OldFilmLineSet().size()), n);
        }
        for (const effects::TOLDLine &l : m_fx->OldFilmLineSet())
            QVERIFY(l.PosX < 281); // the band's width in picture pixels
        Control<QPushButton>("button_cancel")->click();
    }

    void cancelKeepsTheBandButNotTheValues()
    {
        // A confirmed region over the whole 320x240 source and a band over the whole 280x209 box,
        // so that Cancel's effect on each can be seen.
        m_task.EffectLeft = 0, m_task.EffectTop = 0, m_task.EffectRight = 320,
        m_task.EffectBottom = 240;
        m_task.EffectBandLeft = 0, m_task.EffectBandTop = 0, m_task.EffectBandRight = 280,
        m_task.EffectBandBottom = 209;
        ShowAndWait();
        Control<QSlider>("bsSkinSlider3")->setValue(50);
        m_dialog->leftPicture()->setBand(crop::Band { 10, 10, 100, 100 });
        emit m_dialog->leftPicture()->bandChanged();
        // The band reaches the task only on the preview's next tick, hence the retrying compare.
        QTRY_COMPARE(m_task.EffectBandRight, 100); // the preview's next tick refreshes
        Control<QPushButton>("button_cancel")->click();
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
        // Cancel drops the slider values and the region (Contrast and EffectRight keep their old
        // values), but the band written during the preview and the cleared whole-frame flag stay.
        QCOMPARE(m_task.Contrast, 0);
        QCOMPARE(m_task.EffectRight, 320);
        QCOMPARE(m_task.EffectBandRight, 100);
        QVERIFY(!m_task.EffectWholeFrame);
        QVERIFY(!m_dialog->timer()->isActive());
    }

    void previewPlaysTheFile()
    {
        ShowAndWait();
        // The frame as first shown; while the dialog is open the preview plays the clip, so the
        // source frame must change within 10 s.
        const std::vector<uint8_t> first = m_dialog->sourceFrame().pixels;
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->sourceFrame().pixels != first, 10000);
        Control<QPushButton>("button_cancel")->click();
    }

    void fileWithoutVideoClosesTheDialog()
    {
        // An empty size makes an audio-only file; the dialog closes itself without being accepted.
        const QString audio = fixtures::MakeClip(m_media.path(), "tone.wav", "", 1.0, 1);
        m_task.SourcePath = audio;
        m_dialog->setTask(&m_task);
        m_dialog->show();
        QTRY_VERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    }

    void commandAddsTheEffectNode()
    {
        QStringList added;
        // Records the node name followed by its lines, the way the command hands them over.
        auto addEditNode = [&](const QString &name, const QStringList &lines) {
            added = QStringList { name } + lines;
        };
        // OK with all values 0: the effects are on, the node has no lines.
        QTimer::singleShot(0, this, [this] {
            QTRY_VERIFY_WITH_TIMEOUT(m_dialog->ready(), 20000);
            Control<QPushButton>("Button_OK")->click();
        });
        QVERIFY(EffectCommand(&m_task, *m_dialog, m_shared.get(), nullptr, addEditNode));
        QVERIFY(m_task.EffectOn);
        // All values 0: the node is added with its name alone.
        QCOMPARE(added, QStringList { "Effect" });
        QVERIFY(!m_shared->IsOpen()); // the dialog closed the old-film clip reader

        // Values: one line each, in order.
        QTimer::singleShot(0, this, [this] {
            QTRY_VERIFY_WITH_TIMEOUT(m_dialog->ready(), 20000);
            Control<QSlider>("bsSkinSlider12")->setValue(7);
            Control<QSlider>("bsSkinSlider1")->setValue(-40);
            Control<QPushButton>("Button_OK")->click();
        });
        QVERIFY(EffectCommand(&m_task, *m_dialog, m_shared.get(), nullptr, addEditNode));
        // Lines follow the table's order, not the order the sliders were set in: Blue was set
        // first but comes last.
        QCOMPARE(added, (QStringList { "Effect", "Brightness = -40", "Blue = 7" }));

        // Cancel: nothing added.
        added.clear();
        // Cleared so that the Cancel case shows EffectCommand does not turn the effects on.
        m_task.EffectOn = false;
        QTimer::singleShot(0, this, [this] {
            QTRY_VERIFY_WITH_TIMEOUT(m_dialog->ready(), 20000);
            Control<QPushButton>("button_cancel")->click();
        });
        QVERIFY(!EffectCommand(&m_task, *m_dialog, m_shared.get(), nullptr, addEditNode));
        QVERIFY(added.isEmpty());
        QVERIFY(!m_task.EffectOn);
    }

    // Enter in a number box applies the number (slider, preview); the dialog stays open. Only
    // OK itself accepts the dialog.
    void enterInANumberBoxAppliesItAndKeepsTheDialogOpen()
    {
        // Key presses only reach the box once the dialog's window is active.
        ShowAndWait();
        Control<QCheckBox>("PREVIEW_CHECK")->click(); // the preview then follows at once
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
        const struct
        {
            const char *edit, *slider;
            int typed, applied;
        } rows[] = { { "Edit1", "bsSkinSlider1", -60, -60 },
                     { "Edit5", "bsSkinSlider5", 40, 10 }, // Blur stops at 10
                     { "edit9", "bsSkinSlider9", 12, 12 } };
        for (const auto &r : rows) {
            auto *box = Control<QSpinBox>(r.edit);
            // The box's tab must be current before the box can take focus and keys.
            m_dialog->findChild<QTabWidget *>()->setCurrentWidget(box->parentWidget());
            box->setFocus();
            // Selecting the text first makes the typed digits replace the old value.
            box->selectAll();
            QTest::keyClicks(box, QString::number(r.typed));
            QTest::keyClick(box, Qt::Key_Return);
            QVERIFY2(m_dialog->isVisible(), r.edit);
            QCOMPARE(Control<QSlider>(r.slider)->value(), r.applied);
            QCOMPARE(box->value(), r.applied);
            if (QLatin1String(r.edit) != QLatin1String("edit9")) // Old Film draws at random
                QCOMPARE(m_dialog->previewFrame().pixels, Expected().pixels);
        }
        // After Return the dialog has neither accepted nor rejected; 0 is the result of an open
        // dialog.
        QCOMPARE(m_dialog->result(), 0);
        Control<QPushButton>("Button_OK")->click();
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QCOMPARE(m_task.Brightness, -60);
        QCOMPARE(m_task.Blur, 10);
        QCOMPARE(m_task.OldFilm, 12);
    }

    // A source whose picture cannot be read: the dialog closes at once and the command says
    // why, as the crop command does.
    void unreadableSourceIsReported()
    {
        QTemporaryDir log;
        const QString messages = log.filePath("messages.txt");
        // Warnings go to this file instead of a message box, and are read back below.
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(messages));
        const QString junk = m_media.filePath("junk.mp4");
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a video");
        f.close();
        m_task.SourcePath = junk;
        bool called = false;
        // Nothing presses a button here: the dialog cannot read the source and closes before any
        // interaction.
        const bool changed = EffectCommand(&m_task, *m_dialog, m_shared.get(), nullptr,
                                           [&](const QString &, const QStringList &) {
                                               called = true;
                                           });
        QVERIFY(!changed && !called && !m_task.EffectOn);
        QVERIFY(m_dialog->failedToOpen());
        // Exactly one line, a warning with the dialog's own text.
        QCOMPARE(ReadLines(messages),
                 QStringList { "warning: " + TForm_effect::CannotReadMessage() });
    }

    void missingOldFilmClipIsReported()
    {
        QTemporaryDir log;
        const QString messages = log.filePath("messages.txt");
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(messages));
        // A program folder without "data/oldfilm.dat": Paths points at it only for the command
        // call.
        QTemporaryDir bare; // a program folder without "data/oldfilm.dat"
        Paths::SetProgramDirForTesting(bare.path());
        bool called = false;
        const bool changed = EffectCommand(&m_task, *m_dialog, m_shared.get(), nullptr,
                                           [&](const QString &, const QStringList &) {
                                               called = true;
                                           });
        // Restored before any check, so a failing check cannot leave later tests pointing at the
        // bare folder.
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY(!changed && !called);
        // The missing old-film clip stops the command before the dialog is shown.
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(ReadLines(messages),
                 QStringList { "warning: Can not find required files, please reinstall!" });
    }
};

// QTEST_MAIN creates the application object and runs each private slot, with init() before and
// cleanup() after each test.
QTEST_MAIN(EffectDialogTest)
#include "effectdialog_qtest.moc"
