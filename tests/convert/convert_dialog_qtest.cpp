// The progress dialog's state machine, timer, closing rules, tray and preview, driven with a
// converter that records the calls it gets.
#include "convert/fake_converter.h"
#include "convert/ui/convert_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

class ConvertDialogTest : public QObject
{
    Q_OBJECT

    RunFlags flags;
    FakeConverter engine;
    // The dialog disables this window while a run is active and re-enables, minimises or hides it,
    // so tests read its state.
    std::unique_ptr<QWidget> mainWindow;
    // Destroyed before mainWindow in cleanup, because SetMainWindow hands the dialog a raw pointer
    // to that window.
    std::unique_ptr<TForm_Convert> dialog;
    int asked = 0;
    bool answer = true;

    // Task i reads /in/i.avi and writes /out/clipi.mp4, so with tasks = 2 the label reads "Current
    // Clip [1/2]: /out/clip0.mp4". Cancel is disabled before the dialog is shown, and once this
    // returns the engine has had "StartTask 1".
    void StartRun(int tasks = 2)
    {
        for (int i = 0; i < tasks; ++i) {
            // AddTask returns the index that SetOutputFile needs.
            int k = engine.AddTask("/in/" + std::to_string(i) + ".avi", {});
            engine.SetOutputFile(k, "/out/clip" + std::to_string(i) + ".mp4", {});
        }
        dialog->ResetForRun();
        dialog->SetCancelEnabled(false);
        dialog->show();
        dialog->FormActivate();
    }

private slots:
    void init()
    {
        // Flags and engine are reassigned rather than recreated, so the dialog built below points
        // at a fresh object while the address stays the same.
        flags = RunFlags {};
        engine = FakeConverter {};
        asked = 0;
        answer = true;
        mainWindow = std::make_unique<QWidget>();
        mainWindow->show();
        dialog = std::make_unique<TForm_Convert>(&flags);
        dialog->SetMainWindow(mainWindow.get());
        dialog->SetEngine(&engine);
        // Stands in for the question asked before stopping; tests flip answer to choose between
        // going on and stopping.
        dialog->SetStopQuestion([this](QWidget *) {
            ++asked;
            return answer;
        });
    }
    void cleanup()
    {
        dialog.reset();
        mainWindow.reset();
    }

    // Nothing has started yet: Timer1 is idle, the preview is on and the tray is hidden.
    void createdState()
    {
        QCOMPARE(dialog->windowTitle(), QString("Converting"));
        QVERIFY(dialog->PREVIEW_CHECK->isChecked());
        QCOMPARE(dialog->PREVIEW_CHECK->text(), QString("Show Preview"));
        QVERIFY(engine.preview);
        QCOMPARE(dialog->Label1->text(), QString("Current Clip [1/1]:"));
        QCOMPARE(dialog->Label5->text(), QString("00:00:00"));
        QCOMPARE(dialog->Label7->text(), QString("00:00:00"));
        QCOMPARE(dialog->StateCaption(), QString("Start"));
        QCOMPARE(dialog->Button_cancel->text(), QString("Cancel"));
        QCOMPARE(dialog->Button2->text(), QString("Background"));
        QCOMPARE(dialog->Timer1->interval(), 1000);
        QVERIFY(!dialog->Timer1->isActive());
        QCOMPARE(dialog->Image_preview->size(), QSize(278, 210));
        // Pixel (139, 105) is the centre of the 278 by 210 canvas, which starts black.
        QCOMPARE(dialog->Image_preview->Canvas().pixelColor(139, 105), QColor(Qt::black));
        QVERIFY(!dialog->Tray()->IsVisible());
        QCOMPARE(dialog->Tray()->TrayPopupMenu2->actions().size(), 3);
        QCOMPARE(dialog->Tray()->OpenWindow1->text(), QString("Open Window"));
        QCOMPARE(dialog->Tray()->Exit2->text(), QString("Exit"));
    }

    void stateButtonCycle()
    {
        StartRun(2);
        // engineMark reads 1 while a run is active and returns to 0 when it ends or is stopped.
        QCOMPARE(engine.calls, QStringList { "StartTask 1" });
        QCOMPARE(flags.engineMark, 1);
        QCOMPARE(dialog->StateCaption(), QString("Pause"));
        QVERIFY(dialog->Timer1->isActive());
        QVERIFY(dialog->Button2->isEnabled());
        QVERIFY(dialog->Tray()->Pause1->isEnabled());
        QCOMPARE(dialog->Tray()->Pause1->text(), QString("Pause"));
        QVERIFY(!mainWindow->isEnabled());
        QCOMPARE(dialog->Label1->text(), QString("Current Clip [1/2]: /out/clip0.mp4"));

        // Pausing stops Timer1, so the elapsed clock stands still until the next Resume.
        dialog->Button_SP->click();
        QCOMPARE(engine.calls.last(), QString("Pause"));
        QCOMPARE(dialog->StateCaption(), QString("Resume"));
        QCOMPARE(dialog->Tray()->Pause1->text(), QString("Resume"));
        QVERIFY(!dialog->Timer1->isActive());

        dialog->Button_SP->click();
        QCOMPARE(engine.calls.last(), QString("Resume"));
        QCOMPARE(dialog->StateCaption(), QString("Pause"));
        QVERIFY(dialog->Timer1->isActive());

        // The tray's item steers the same state.
        dialog->Tray()->Pause1->trigger();
        QCOMPARE(engine.calls.last(), QString("Pause"));
        QCOMPARE(dialog->StateCaption(), QString("Resume"));
        QVERIFY(!dialog->Timer1->isActive());
        dialog->Tray()->Pause1->trigger();
        QCOMPARE(engine.calls.last(), QString("Resume"));
        QCOMPARE(dialog->StateCaption(), QString("Pause"));

        // A finished run disables every run control and sets the tray picture to 10 and both
        // gauges to 100 %.
        dialog->ShowRunFinished();
        QCOMPARE(dialog->StateCaption(), QString("Finish"));
        QCOMPARE(flags.engineMark, 0);
        QVERIFY(!dialog->Timer1->isActive());
        QVERIFY(!dialog->Button_cancel->isEnabled());
        QVERIFY(!dialog->Button2->isEnabled());
        QVERIFY(!dialog->Tray()->Pause1->isEnabled());
        // Together with index 5 at 50 % further down, the picture index equals the percentage
        // divided by ten in both checked cases.
        QCOMPARE(dialog->Tray()->PictureIndex(), 10);
        QCOMPARE(dialog->Tray()->Hint(), QString("100 % Processed"));
        QCOMPARE(dialog->Gauge->text(), QString("100 %"));
        QCOMPARE(dialog->Main_Gauge->value(), 100);
        QCOMPARE(dialog->Label7->text(), QString("00:00:00"));

        QSignalSpy finished(dialog.get(), &QDialog::finished);
        // The Finish caption closes the dialog without asking anything and gives the main window
        // back.
        dialog->Button_SP->click();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dialog->isVisible());
        QVERIFY(mainWindow->isEnabled());
        QCOMPARE(asked, 0);
    }

    // A run that ended while paused leaves no pause behind: the next run's engine is resumed
    // before it starts, so it does not stand at 0 % with "Pause" on its button.
    void nextRunStartsUnpaused()
    {
        StartRun(1);
        dialog->Button_SP->click();
        QCOMPARE(dialog->StateCaption(), QString("Resume"));
        dialog->ShowRunFinished();
        dialog->Button_SP->click(); // Finish
        engine.calls.clear();
        // The same dialog and engine are used again; the list was cleared, so it holds only this
        // run's calls.
        StartRun(1);
        QCOMPARE(engine.calls, QStringList({ "Resume", "StartTask 1" }));
        QCOMPARE(dialog->StateCaption(), QString("Pause"));
    }

    void startFailureStopsTheTimer()
    {
        // The fake reports a failed start, so the dialog stays on "Start" and Timer1 never runs.
        engine.startResult = false;
        StartRun(1);
        QVERIFY(!dialog->Timer1->isActive());
        QCOMPARE(dialog->StateCaption(), QString("Start"));
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->close(); // "Start" closes without a question
        QCOMPARE(finished.count(), 1);
        QCOMPARE(asked, 0);
    }

    void timerWaitingAnimationAndEstimate()
    {
        StartRun(1);
        // The dots cycle through four texts, so the fifth tick shows one dot again, while the
        // gauge value rises by one on each tick.
        const char *texts[]
            = { "Converting.", "Converting..", "Converting...", "Converting", "Converting." };
        for (int k = 0; k < 5; ++k) {
            dialog->Timer1Timer();
            QCOMPARE(dialog->Gauge->text(), QString(texts[k]));
            QCOMPARE(dialog->Main_Gauge->text(), QString(texts[k]));
            QCOMPARE(dialog->Gauge->value(), k + 1);
            QCOMPARE(dialog->Label7->text(), QString("??:??:??"));
        }
        // Each Timer1Timer call counts as one second: five calls give 00:00:05.
        QCOMPARE(dialog->Label5->text(), QString("00:00:05"));

        // The first progress report ends the animation.
        dialog->ShowProgress("Current Clip [1/1]: /out/clip0.mp4", 25, 25);
        QCOMPARE(dialog->Gauge->text(), QString("25 %"));
        for (int k = 5; k < 30; ++k)
            dialog->Timer1Timer();
        QCOMPARE(dialog->Gauge->text(), QString("25 %"));
        QCOMPARE(dialog->Gauge->value(), 25);
        QCOMPARE(dialog->Label5->text(), QString("00:00:30"));
        // 30 s elapsed at 25 % gives a total of 120 s, so 90 s remain: 00:01:30.
        QCOMPARE(dialog->Label7->text(), QString("00:01:30"));

        // A paused run stops the clock; resuming continues from where it stopped.
        dialog->Button_SP->click();
        QVERIFY(!dialog->Timer1->isActive());
        dialog->Button_SP->click();
        QVERIFY(dialog->Timer1->isActive());
        dialog->Timer1Timer();
        // The clock kept its 30 s through pause and resume, so one more tick gives 31.
        QCOMPARE(dialog->Label5->text(), QString("00:00:31"));
    }

    void animationGaugeWrapsAt99()
    {
        StartRun(1);
        // Seeds the animation gauge near the top to show its wrap: 98 goes to 99, then to 1
        // instead of 100.
        dialog->Gauge->setValue(98);
        dialog->Timer1Timer();
        QCOMPARE(dialog->Gauge->value(), 99);
        dialog->Timer1Timer();
        QCOMPARE(dialog->Gauge->value(), 1);
    }

    void progressDrivesGaugesCancelAndTray()
    {
        StartRun(3);
        QVERIFY(!dialog->Button_cancel->isEnabled());
        // Without a total time the label keeps the task text and the gauge text stays empty.
        dialog->ShowProgress("line", std::nullopt, 0); // no total time: nothing changes
        QCOMPARE(dialog->Gauge->text(), QString());
        QCOMPARE(dialog->Label1->text(), QString("Current Clip [1/3]: /out/clip0.mp4"));
        dialog->ShowProgress("line a", 0, 0);
        QVERIFY(!dialog->Button_cancel->isEnabled());
        dialog->ShowProgress("line b", 50, 50);
        QVERIFY(dialog->Button_cancel->isEnabled());
        QCOMPARE(dialog->Label1->text(), QString("line b"));
        QCOMPARE(dialog->Main_Gauge->text(), QString("50 %"));
        QCOMPARE(dialog->Tray()->PictureIndex(), 5);
        // The tray hint joins the label, elapsed time, remaining time and percentage with carriage
        // returns; the times read zero because Timer1 has not ticked.
        QCOMPARE(dialog->Tray()->Hint(),
                 QString("line b\rElapsed time:00:00:00\rRemaining time:00:00:00\r50 % Processed"));
        dialog->SetCancelEnabled(false);
        dialog->ShowProgress("line c", 95, 98);
        QVERIFY(!dialog->Button_cancel->isEnabled()); // unchanged from 90 on
        dialog->ShowProgress("line d", 0, 67);
        QVERIFY(!dialog->Button_cancel->isEnabled());
    }

    void stopQuestionOnClose()
    {
        StartRun(1);
        dialog->ShowProgress("l", 10, 10);
        answer = false;
        // While the question is open the run holds: the engine paused, the clock stopped.
        QStringList callsWhileAsked;
        bool timerWhileAsked = true;
        // Replaces the hook so the engine calls and timer state are captured at the moment the
        // question is asked.
        dialog->SetStopQuestion([&](QWidget *) {
            ++asked;
            callsWhileAsked = engine.calls;
            timerWhileAsked = dialog->Timer1->isActive();
            return answer;
        });
        dialog->Button_cancel->click();
        QCOMPARE(asked, 1);
        // The dialog pauses the engine before asking and resumes it when the answer is no.
        QCOMPARE(callsWhileAsked.last(), QString("Pause"));
        QVERIFY(!timerWhileAsked);
        // Cancel: the run goes on, every control as before the question.
        QCOMPARE(engine.calls.last(), QString("Resume"));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->Button2->isEnabled());
        QVERIFY(dialog->Timer1->isActive());
        QCOMPARE(dialog->StateCaption(), QString("Pause"));
        QVERIFY(!engine.calls.contains("Stop wait"));
        QCOMPARE(flags.engineMark, 1);

        // A run the user paused stays paused after Cancel; nothing is resumed.
        dialog->Button_SP->click(); // Pause
        QCOMPARE(dialog->StateCaption(), QString("Resume"));
        const int callsBefore = int(engine.calls.size());
        dialog->Button_cancel->click();
        QCOMPARE(asked, 2);
        QCOMPARE(engine.calls.size(), callsBefore);
        QVERIFY(!dialog->Timer1->isActive());
        QVERIFY(dialog->Button2->isEnabled());
        dialog->Button_SP->click(); // Resume

        answer = true;
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        // Closing goes through the same question; a yes stops the engine with "Stop wait" and
        // clears engineMark.
        dialog->close();
        QCOMPARE(asked, 3);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(engine.calls.last(), QString("Stop wait"));
        QCOMPARE(flags.engineMark, 0);
        QVERIFY(!flags.joinPhase); // cleared again when the dialog closed
        QVERIFY(!dialog->Timer1->isActive());
        QVERIFY(mainWindow->isEnabled());
    }

    void cancelNeedsProgress()
    {
        StartRun(1);
        dialog->SetCancelEnabled(true);
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        // Called directly, bypassing the button's enabled state; with the gauge at 0 nothing is
        // asked and the dialog stays open.
        dialog->Button_cancelClick(); // gauge at 0: nothing
        QCOMPARE(finished.count(), 0);
        QCOMPARE(asked, 0);
    }

    void backgroundWithoutATrayMinimises()
    {
        // The hook decides whether a tray exists; with none, Background only minimises the main
        // window and leaves trayFlag false.
        dialog->SetTrayAvailable([] { return false; });
        StartRun(1);
        dialog->Button2->click();
        QVERIFY(!flags.trayFlag);
        QVERIFY(!dialog->Tray()->IsVisible());
        QVERIFY(mainWindow->isMinimized());
        QVERIFY(dialog->isVisible());
        dialog->SetTrayAvailable({});
    }

    void backgroundTrayAndRestore()
    {
        // With a tray, Background hides both windows, shows the tray icon and sets trayFlag;
        // OpenWindow1Click undoes all of that while the run goes on.
        dialog->SetTrayAvailable([] { return true; });
        StartRun(1);
        dialog->Button2->click();
        QVERIFY(flags.trayFlag);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!mainWindow->isVisible());
        QVERIFY(dialog->Tray()->IsVisible());

        dialog->OpenWindow1Click();
        QVERIFY(!flags.trayFlag);
        QVERIFY(dialog->isVisible());
        QVERIFY(mainWindow->isVisible());
        QVERIFY(!dialog->Tray()->IsVisible());
        QCOMPARE(flags.engineMark, 1);

        // Closing while in the tray asks nothing.
        dialog->Button2->click();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->close();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(asked, 0);
    }

    void trayExit()
    {
        dialog->SetTrayAvailable([] { return true; });
        bool mainClosed = false;
        // Records the request instead of closing a real window, so the test can see when Exit
        // closes the main window.
        dialog->SetCloseMainWindow([&] { mainClosed = true; });
        StartRun(1);
        dialog->Button2->click();
        answer = false;
        dialog->Tray()->Exit2->trigger();
        // mid(1) skips "StartTask 1"; a no answer pauses and then resumes the engine.
        QCOMPARE(engine.calls.mid(1), QStringList({ "Pause", "Resume" }));
        QCOMPARE(flags.engineMark, 1);

        answer = true;
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->Tray()->Exit2->trigger();
        // mid(3) skips the start and the first question's pair; a yes from the tray stops with
        // "Stop nowait", unlike the "Stop wait" of closing, and leaves trayFlag set and the main
        // window open.
        QCOMPARE(engine.calls.mid(3), QStringList({ "Pause", "Stop nowait" }));
        QCOMPARE(finished.count(), 1);
        QVERIFY(flags.trayFlag); // the run handler then closes the main window
        QVERIFY(!mainClosed);

        // With no run in progress "Exit" closes the main window at once.
        dialog->Tray()->Exit2->trigger();
        QVERIFY(mainClosed);
    }

    void previewFitsAndSwitches()
    {
        // 320 by 240 scaled to fit 278 by 210 takes the full width; the checked pixels show rows 1
        // to 208 red, with row 0 and row 209 left black.
        QImage red(320, 240, QImage::Format_RGB888);
        red.fill(Qt::red);
        dialog->ShowPreviewFrame(red);
        const QImage &c = dialog->Image_preview->Canvas();
        QCOMPARE(c.pixelColor(139, 0), QColor(Qt::black));
        QCOMPARE(c.pixelColor(139, 1), QColor(Qt::red));
        QCOMPARE(c.pixelColor(0, 105), QColor(Qt::red));
        QCOMPARE(c.pixelColor(277, 208), QColor(Qt::red));
        QCOMPARE(c.pixelColor(139, 209), QColor(Qt::black));
        // A null frame is ignored: the canvas keeps the red frame.
        dialog->ShowPreviewFrame(QImage()); // nothing drawn
        QCOMPARE(c.pixelColor(139, 105), QColor(Qt::red));
        // The end of a task clears the canvas back to black.
        dialog->ShowTaskFinished();
        QCOMPARE(dialog->Image_preview->Canvas().pixelColor(139, 105), QColor(Qt::black));

        // The dialog must be shown for the preview's isVisible to report true.
        dialog->show();
        // The checkbox switches the engine's preview flag and the image's visibility together.
        dialog->PREVIEW_CHECK->click();
        QVERIFY(!engine.preview);
        QVERIFY(!dialog->Image_preview->isVisible());
        dialog->PREVIEW_CHECK->click();
        QVERIFY(engine.preview);
        QVERIFY(dialog->Image_preview->isVisible());
    }

    void trayPicturesDiffer()
    {
        // Picture is static, so it is checked without a dialog; indexes 0, 5 and 10 must give
        // different 32 by 32 icons.
        QImage first = RunTray::Picture(0).pixmap(32, 32).toImage();
        QImage half = RunTray::Picture(5).pixmap(32, 32).toImage();
        QImage full = RunTray::Picture(10).pixmap(32, 32).toImage();
        QVERIFY(!first.isNull());
        QVERIFY(first != half);
        QVERIFY(half != full);
    }
};

// QTEST_MAIN builds the application and runs every private slot, with init and cleanup around each
// test.
QTEST_MAIN(ConvertDialogTest)
#include "convert_dialog_qtest.moc"
