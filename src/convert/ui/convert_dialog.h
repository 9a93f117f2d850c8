// The progress dialog of a run ("Converting"): current and total progress, elapsed and
// remaining time, a live preview, and the buttons that pause, resume, stop, send the program to
// the tray and close the dialog once the run is finished. It drives the engine only through
// TFFmpegVCL (StartTask, Pause, Resume, Stop, SetPreviewBitmap); the run (BatchRun) feeds it
// the engine's reports.
#pragma once

#include "run_tray.h"

#include "trelvane/converter.h"

#include <QDialog>
#include <QImage>
#include <QProgressBar>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

// Flags shared by the run, the dialog and the main window. UI thread only.
struct RunFlags
{
    // The engine-in-use mark (the encoder's Tag): -1 never started or closed, 1 a run in
    // progress, 0 the run has ended. Engine reports are ignored while it is 0.
    int engineMark = -1;
    // Set during the join phase of merged groups, and by a stop so that none follows.
    bool joinPhase = false;
    // The program has been sent to the tray and not restored yet.
    bool trayFlag = false;
};

// A gauge 0..100 whose text is set on its own ("57 %", "Converting..").
class TextGauge : public QProgressBar
{
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;
    QString text() const override { return m_text; }
    void SetText(const QString &text)
    {
        m_text = text;
        update();
    }

private:
    QString m_text;
};

// The 278 x 210 preview area: keeps its picture between frames, black at first.
class PreviewBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 278;
    static constexpr int kHeight = 210;
    explicit PreviewBox(QWidget *parent = nullptr);
    void FillBlack();
    // Scaled to fit, centred, aspect kept; an empty frame is not drawn.
    void DrawFrame(const QImage &frame);
    const QImage &Canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QImage m_canvas;
};

class TForm_Convert : public QDialog
{
    Q_OBJECT
public:
    // FormCreate: the preview black, "Show Preview" checked.
    explicit TForm_Convert(RunFlags *flags, QWidget *parent = nullptr);

    // The engine the dialog drives; preview frames are switched on for it at once.
    void SetEngine(trelvane::TFFmpegVCL *engine);
    // The main window: disabled from activation to close, hidden in the tray.
    void SetMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }
    // Asks "Are you sure to stop converting?..." (OK = true). Replaceable for scripted use.
    void SetStopQuestion(std::function<bool(QWidget *parent)> ask) { m_askStop = std::move(ask); }
    // What the tray's "Exit" does when no run is in progress: close the main window.
    void SetCloseMainWindow(std::function<void()> close) { m_closeMain = std::move(close); }
    // Whether the desktop shows tray icons (default: asks Qt). Without a tray, "Background"
    // minimises the program to the task bar instead of hiding it.
    void SetTrayAvailable(std::function<bool()> available)
    {
        m_trayAvailable = std::move(available);
    }

    static const QString &StopQuestion();

    // Handlers, named after their controls.
    void FormActivate(); // starts the run: the state button is pressed with "Start"
    void Button_SPClick();
    void Button_cancelClick();
    void Button2Click();
    void PREVIEW_CHECKClick();
    void Timer1Timer();
    bool FormCloseQuery();
    void FormClose();
    void Pause1Click();
    void Exit2Click();
    void OpenWindow1Click();

    // Closes the dialog if FormCloseQuery allows it; then FormClose runs and finished() is
    // emitted.
    bool CloseDialog();
    // The program is asked to end: a run under way stops as Stop does (the part converted so
    // far is kept) without asking, also from the tray, and the dialog closes.
    void StopForEnd();

    // Used by the run.
    void ResetForRun(); // both gauges 0/100 without text, state button "Start"
    void SetCancelEnabled(bool on);
    void ShowProgress(const QString &clipLine, std::optional<int> percent, int totalPercent);
    // The total gauge and the tray after a report of a task the dialog does not follow (with
    // several conversions at once); `clipLine` is the line of the task it follows.
    void ShowTotalProgress(const QString &clipLine, int totalPercent);
    // How many conversions the engine runs at once (set before the dialog starts the run).
    void SetSimultaneous(int n);
    int SimultaneousCount() const { return m_simultaneous; }
    // The line under the current clip naming the tasks that run at once ("3/8", "4/8"); shown
    // only when the run converts several files at once.
    void ShowRunningTasks(const QStringList &tasks);
    void ShowTaskFinished(); // current gauge full, "100 %", preview black
    void ShowRunFinished(); // the end of the run (not the join phase)
    void ShowPreviewFrame(const QImage &frame);
    // The engine's notes about the current task (encoders it substituted, damaged frames it
    // skipped), one per line; empty hides nothing, the line just stays blank.
    void ShowTaskNotes(const QStringList &notes);
    QString ElapsedText() const;
    QString RemainingText() const;

    // State, for the run and for tests.
    QString StateCaption() const;
    RunTray *Tray() const { return m_tray; }
    int64_t Elapsed() const { return m_elapsed; }
    int AnimationCounter() const { return m_counter; }

    PreviewBox *Image_preview = nullptr;
    QCheckBox *PREVIEW_CHECK = nullptr;
    QCheckBox *m_openFolderCheck = nullptr; // hidden, no effect
    QLabel *Label1 = nullptr;
    QLabel *Label_notes = nullptr; // notes about the current task
    QLabel *Label_running = nullptr; // the tasks running at once (several at a time only)
    TextGauge *Gauge = nullptr;
    TextGauge *Main_Gauge = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label7 = nullptr;
    QPushButton *Button_SP = nullptr;
    QPushButton *Button_cancel = nullptr;
    QPushButton *Button2 = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void SetPreviewOn(bool on);
    void SetMainWindowEnabled(bool on);
    // Pauses (true) or resumes the engine, and remembers which.
    void HoldEngine(bool hold);

    RunFlags *m_flags;
    trelvane::TFFmpegVCL *m_engine = nullptr;
    QWidget *m_mainWindow = nullptr;
    RunTray *m_tray = nullptr;
    std::function<bool(QWidget *)> m_askStop;
    bool m_endingProgram = false; // StopForEnd: the program ends, nothing is asked any more
    std::function<void()> m_closeMain;
    std::function<bool()> m_trayAvailable;

    int64_t m_elapsed = 0; // microseconds
    std::optional<int64_t> m_estimate; // remaining microseconds, kept between ticks
    int m_counter = 1; // waiting animation, 1..4
    int m_simultaneous = 1; // conversions at once, for StartTask
    bool m_engineHeld = false; // the engine was last told to pause (UI thread)
};
