/*
 * A progress dialog for a conversion run. The text on Button_SP is the dialog's state. A click on
 * it starts the engine, pauses it, resumes it or closes the dialog, and the tray's Pause item and
 * Timer1 are changed along with it. The run's handlers push progress, notes, preview frames and
 * the end through the Show* methods. A close by button, window frame, Escape or tray goes through
 * CloseDialog: FormCloseQuery may ask the user and stop the engine, then FormClose resets the
 * shared RunFlags and re-enables the main window before done() ends the dialog. PreviewBox draws
 * frames into its own canvas, so the last frame stays shown until another draw or FillBlack.
 */
#include "convert_dialog.h"

#include "settings/fileaccess.h"

#include "convert/run_rules.h"
#include "widgets/ui/accessibility.h"
#include "widgets/ui/skinmessage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Button_SPClick, FormCloseQuery and Pause1Click compare Button_SP's text against these captions
// to tell the run's state, so each caption must match exactly wherever it is set or tested.
const QString kStart = QStringLiteral("Start");
const QString kPause = QStringLiteral("Pause");
const QString kResume = QStringLiteral("Resume");
const QString kFinish = QStringLiteral("Finish");

QString PercentText(int p)
{
    // For example, 42 becomes "42 %".
    return QString::number(p) + QStringLiteral(" %");
}

} // namespace

// --- PreviewBox ---

PreviewBox::PreviewBox(QWidget *parent)
    : QWidget(parent)
    , m_canvas(kWidth, kHeight, QImage::Format_RGB32)
{
    // The widget's size equals the canvas, so paintEvent copies it pixel for pixel at the origin.
    setFixedSize(kWidth, kHeight);
    FillBlack();
}

void PreviewBox::FillBlack()
{
    m_canvas.fill(Qt::black);
    update();
}

void PreviewBox::DrawFrame(const QImage &frame)
{
    // PreviewRect places the frame within the canvas; when it gives no rectangle, nothing is drawn
    // and the previous picture stays.
    const auto rect = RunRules::PreviewRect(m_canvas.size(), frame.size());
    if (!rect)
        return;
    // Only the frame's rectangle is painted over; the rest of the canvas keeps what it held, such
    // as the black from FillBlack.
    QPainter p(&m_canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(*rect, frame);
    // The painter is ended before update() so the canvas is complete when paintEvent reads it.
    p.end();
    update();
}

void PreviewBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_canvas);
}

// --- TForm_Convert ---

const QString &TForm_Convert::StopQuestion()
{
    static const QString text = QStringLiteral(
        "Are you sure to stop converting?\rUnfinished-conversion file in some formats cannot be "
        "played properly.");
    return text;
}

TForm_Convert::TForm_Convert(RunFlags *flags, QWidget *parent)
    : QDialog(parent)
    , m_flags(flags)
{
    setObjectName(QStringLiteral("Form_Convert"));
    setWindowTitle(QStringLiteral("Converting"));

    Image_preview = new PreviewBox;
    Image_preview->setObjectName(QStringLiteral("Image_preview"));
    Image_preview->setAccessibleName(QStringLiteral("Preview"));
    PREVIEW_CHECK = new QCheckBox(QStringLiteral("Show Preview"));
    PREVIEW_CHECK->setObjectName(QStringLiteral("PREVIEW_CHECK"));
    m_openFolderCheck
        = new QCheckBox(QStringLiteral("Open output folder when conversion completed."));
    // Hidden from the start; nothing in this file ever shows it.
    m_openFolderCheck->setVisible(false);
    Label1 = new QLabel(QStringLiteral("Current Clip [1/1]:"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label_running = new QLabel;
    Label_running->setObjectName(QStringLiteral("Label_running"));
    // Plain text, so a file name is shown as typed and never read as markup.
    Label_running->setTextFormat(Qt::PlainText);
    Label_running->setVisible(false);
    Label_notes = new QLabel;
    Label_notes->setObjectName(QStringLiteral("Label_notes"));
    Label_notes->setWordWrap(true);
    Label_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label_notes->setTextFormat(Qt::PlainText);
    // A long note wraps or is cut; it never widens the dialog.
    Label_notes->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Gauge = new TextGauge;
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Main_Gauge = new TextGauge;
    Main_Gauge->setObjectName(QStringLiteral("Main_Gauge"));
    // Both gauges count percent, 0 to 100; ShowProgress and ResetForRun set the same range again.
    for (TextGauge *g : { Gauge, Main_Gauge }) {
        g->setRange(0, 100);
        g->setValue(0);
        g->setTextVisible(true);
    }
    Label5 = new QLabel(QStringLiteral("00:00:00"));
    Label5->setObjectName(QStringLiteral("Label5"));
    Label7 = new QLabel(QStringLiteral("00:00:00"));
    Label7->setObjectName(QStringLiteral("Label7"));
    Button_SP = new QPushButton(kStart);
    Button_SP->setObjectName(QStringLiteral("Button_SP"));
    Button_cancel = new QPushButton(QStringLiteral("Cancel"));
    Button_cancel->setObjectName(QStringLiteral("Button_cancel"));
    Button2 = new QPushButton(QStringLiteral("Background"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // One tick a second; Timer1Timer adds 1000000 to m_elapsed per tick.
    Timer1->setInterval(1000);

    auto *info = new QGridLayout;
    // Each gauge and time is named by the label in front of it.
    auto labelled = [](const QString &text, QWidget *named) {
        auto *l = new QLabel(text);
        l->setBuddy(named);
        // The gauge or time label takes the label's text without its colon as its accessible name,
        // e.g. "Current Progress".
        named->setAccessibleName(QString(text).remove(QLatin1Char(':')));
        return l;
    };
    info->addWidget(labelled(QStringLiteral("Current Progress:"), Gauge), 1, 0, 1, 2);
    info->addWidget(Gauge, 2, 0, 1, 2);
    info->addWidget(labelled(QStringLiteral("Total Progress:"), Main_Gauge), 3, 0, 1, 2);
    info->addWidget(Main_Gauge, 4, 0, 1, 2);
    info->addWidget(labelled(QStringLiteral("Elapsed time:"), Label5), 5, 0);
    info->addWidget(Label5, 5, 1);
    info->addWidget(labelled(QStringLiteral("Remaining time:"), Label7), 6, 0);
    info->addWidget(Label7, 6, 1);
    // The times are read with their values ("Elapsed time: 00:01:05").
    accessibility::MarkValueLabel(Label5, QStringLiteral("Elapsed time"));
    accessibility::MarkValueLabel(Label7, QStringLiteral("Remaining time"));
    info->addWidget(Label_notes, 7, 0, 1, 2);
    // The notes row takes the spare height, so the gauges and times stay packed at the top.
    info->setRowStretch(7, 1);
    info->addWidget(m_openFolderCheck, 8, 0, 1, 2);

    auto *left = new QVBoxLayout;
    left->addWidget(Image_preview);
    left->addWidget(PREVIEW_CHECK);
    auto *top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(info, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_SP);
    buttons->addWidget(Button_cancel);
    buttons->addWidget(Button2);
    auto *root = new QVBoxLayout(this);
    root->addWidget(Label1); // the whole width: the line may hold 65 characters
    root->addWidget(Label_running);
    root->addLayout(top);
    root->addLayout(buttons);
    setMinimumWidth(640);

    m_tray = new RunTray(this);
    // True only when the user picks OK; FormCloseQuery and Exit2Click stop the engine only then.
    m_askStop = [](QWidget *parent) {
        return SkinMessage(
                   parent, StopQuestion(), MsgKind::Warning, QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok;
    };

    connect(Button_SP, &QPushButton::clicked, this, &TForm_Convert::Button_SPClick);
    connect(Button_cancel, &QPushButton::clicked, this, &TForm_Convert::Button_cancelClick);
    connect(Button2, &QPushButton::clicked, this, &TForm_Convert::Button2Click);
    connect(PREVIEW_CHECK, &QCheckBox::clicked, this, &TForm_Convert::PREVIEW_CHECKClick);
    connect(Timer1, &QTimer::timeout, this, &TForm_Convert::Timer1Timer);
    connect(m_tray->Pause1, &QAction::triggered, this, &TForm_Convert::Pause1Click);
    connect(m_tray->Exit2, &QAction::triggered, this, &TForm_Convert::Exit2Click);
    connect(m_tray->OpenWindow1, &QAction::triggered, this, &TForm_Convert::OpenWindow1Click);
    connect(m_tray, &RunTray::doubleClicked, this, &TForm_Convert::OpenWindow1Click);
    connect(m_tray, &RunTray::bringToFront, this, [this] {
        if (m_mainWindow)
            m_mainWindow->raise();
    });

    // FormCreate
    Image_preview->FillBlack();
    // Preview starts on; SetEngine and FormActivate pass this state to the engine.
    PREVIEW_CHECK->setChecked(true);
    Image_preview->setVisible(true);
}

void TForm_Convert::SetEngine(trelvane::TFFmpegVCL *engine)
{
    m_engine = engine;
    // The engine is told the checkbox state, so it sends preview frames only while the box is
    // checked.
    if (m_engine)
        m_engine->SetPreviewBitmap(PREVIEW_CHECK->isChecked());
}

void TForm_Convert::SetMainWindowEnabled(bool on)
{
    // With no main window set there is nothing to enable or disable.
    if (!m_mainWindow)
        return;
    // Disabling a window disables its child windows too: when this dialog belongs to the main
    // window, its application modality alone keeps the main window from input.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (w == m_mainWindow)
            return;
    // Reached only when the main window is not one of this dialog's parents.
    m_mainWindow->setEnabled(on);
}

void TForm_Convert::SetPreviewOn(bool on)
{
    if (m_engine)
        m_engine->SetPreviewBitmap(on);
}

QString TForm_Convert::StateCaption() const
{
    return Button_SP->text();
}

QString TForm_Convert::ElapsedText() const
{
    return Label5->text();
}

QString TForm_Convert::RemainingText() const
{
    return Label7->text();
}

void TForm_Convert::ResetForRun()
{
    for (TextGauge *g : { Gauge, Main_Gauge }) {
        g->setRange(0, 100);
        g->setValue(0);
        g->SetText(QString());
    }
    ShowTaskNotes({});
    Button_SP->setText(kStart);
}

void TForm_Convert::SetCancelEnabled(bool on)
{
    Button_cancel->setEnabled(on);
}

void TForm_Convert::FormActivate()
{
    // The waiting animation in Timer1Timer starts again from its first step.
    m_counter = 1;
    SetMainWindowEnabled(false);
    const int n = m_engine ? m_engine->TaskCount() : 0;
    // The first clip line names the first engine task's output, with its native path converted;
    // with no engine or no task it stays empty.
    const QString first = m_engine && n > 0
        ? FileAccess::PathFromNative(m_engine->GetOutputOptions(0).OutputFile)
        : QString();
    Label1->setText(RunRules::ClipLine(0, n, first));
    m_elapsed = 0;
    Label5->setText(RunRules::HoursText(0));
    Label7->setText(RunRules::HoursText(0));
    Image_preview->FillBlack();
    // When the caption is "Start", this click starts the engine and the timer, so opening the
    // dialog starts the run.
    Button_SPClick();
    if (PREVIEW_CHECK->isChecked())
        SetPreviewOn(true);
}

void TForm_Convert::HoldEngine(bool hold)
{
    // The flag is kept even without an engine, so a later Start knows whether a hold has to be
    // released.
    m_engineHeld = hold;
    if (m_engine)
        hold ? m_engine->Pause() : m_engine->Resume();
}

void TForm_Convert::Button_SPClick()
{
    const QString caption = Button_SP->text();
    if (caption == kStart) {
        // engineMark 1 marks a run under way; StopForEnd and Exit2Click check it, and FormClose
        // and ShowRunFinished set it back to 0.
        m_flags->engineMark = 1;
        // A new run starts running: a pause left by the last run (it ended while paused, or
        // while the stop question held it) is dropped first.
        if (m_engineHeld)
            HoldEngine(false);
        // If the engine refuses to start, the caption stays "Start", the clock does not run and
        // the dialog stays open.
        if (!m_engine || !m_engine->StartTask(m_simultaneous)) {
            Timer1->stop();
            return;
        }
        Button2->setEnabled(true);
        Timer1->start();
        m_tray->Pause1->setEnabled(true);
        m_tray->Pause1->setText(kPause);
        Button_SP->setText(kPause);
    } else if (caption == kPause) {
        HoldEngine(true);
        Timer1->stop();
        m_tray->Pause1->setText(kResume);
        Button_SP->setText(kResume);
    } else if (caption == kResume) {
        HoldEngine(false);
        Timer1->start();
        m_tray->Pause1->setText(kPause);
        Button_SP->setText(kPause);
    } else if (caption == kFinish) {
        Timer1->stop();
        CloseDialog();
    }
}

void TForm_Convert::Button_cancelClick()
{
    // The click is ignored while the current gauge is at 0.
    if (Gauge->value() > 0)
        CloseDialog();
}

void TForm_Convert::Button2Click()
{
    // The m_trayAvailable source, when set, decides instead of Qt's own tray check.
    const bool tray = m_trayAvailable ? m_trayAvailable()
                                      : QSystemTrayIcon::isSystemTrayAvailable();
    if (!tray) {
        // No tray on this desktop: hiding would leave no way back to the run, so the program
        // goes to the task bar instead and comes back from there.
        if (m_mainWindow)
            m_mainWindow->showMinimized();
        else
            showMinimized();
        return;
    }
    // With trayFlag set, FormCloseQuery closes without asking; OpenWindow1Click and StopForEnd
    // clear it again.
    m_flags->trayFlag = true;
    if (m_mainWindow)
        m_mainWindow->hide();
    hide(); // the run waits on finished(), not on exec(): hiding does not end it
    m_tray->Show();
}

void TForm_Convert::PREVIEW_CHECKClick()
{
    // Checked: the engine is asked for frames before the box is shown. Unchecked: the box is
    // hidden before frames are turned off.
    if (PREVIEW_CHECK->isChecked()) {
        SetPreviewOn(true);
        Image_preview->setVisible(true);
    } else {
        Image_preview->setVisible(false);
        SetPreviewOn(false);
    }
}

void TForm_Convert::Timer1Timer()
{
    m_elapsed += 1000000;
    Label5->setText(RunRules::HoursText(m_elapsed));
    // The estimate comes from the total gauge and the elapsed time; the previous estimate is
    // passed back in each tick.
    m_estimate = RunRules::RemainingEstimate(
        Main_Gauge->maximum(), Main_Gauge->value(), m_elapsed, m_estimate);
    Label7->setText(RunRules::RemainingText(m_estimate));
    // Only while RunRules sees the waiting text in the current gauge: each tick advances the
    // counter, sets the next text on both gauges and moves the current gauge's value.
    if (RunRules::WaitingAnimationRuns(Gauge->text())) {
        const RunRules::WaitingStep step = RunRules::NextWaitingStep(m_counter, Gauge->value());
        Gauge->SetText(step.text);
        Main_Gauge->SetText(step.text);
        m_counter = step.nextCounter;
        Gauge->setValue(step.nextGaugeValue);
    }
}

bool TForm_Convert::FormCloseQuery()
{
    // Background is disabled while the close is decided, and its old state is restored if the user
    // cancels.
    const bool backgroundWasEnabled = Button2->isEnabled();
    Button2->setEnabled(false);
    // A run sent to the tray closes without a question.
    if (m_flags->trayFlag) {
        Timer1->stop();
        return true;
    }
    const QString caption = Button_SP->text();
    if (caption == kFinish) {
        Timer1->stop();
        return true;
    }
    if (caption == kPause || caption == kResume) {
        // The run holds while the question is open: nothing more is converted, no new file
        // starts, and the clock stands still. A run the user had paused stays paused.
        const bool wasRunning = caption == kPause;
        if (wasRunning) {
            HoldEngine(true);
            Timer1->stop();
        }
        // When the program is ending, or no question is set, the run stops without asking.
        if (!m_endingProgram && m_askStop && !m_askStop(this)) {
            // Cancel: the run goes on as it was, with every control as it was. A run that
            // ended meanwhile shows its end and stays so.
            if (Button_SP->text() == caption) {
                if (wasRunning) {
                    HoldEngine(false);
                    Timer1->start();
                }
                Button2->setEnabled(backgroundWasEnabled);
            }
            return false;
        }
        m_flags->joinPhase = true; // no join phase after a stop
        if (m_engine)
            m_engine->Stop(true);
        Timer1->stop();
        return true;
    }
    return true;
}

void TForm_Convert::FormClose()
{
    // Clears the run flags and gives input back to the main window and the preview checkbox,
    // whichever way the close was asked for.
    m_flags->engineMark = 0;
    SetMainWindowEnabled(true);
    m_flags->joinPhase = false;
    PREVIEW_CHECK->setEnabled(true);
}

bool TForm_Convert::CloseDialog()
{
    // A refused close leaves the dialog open and returns false.
    if (!FormCloseQuery())
        return false;
    FormClose();
    done(QDialog::Accepted);
    return true;
}

void TForm_Convert::StopForEnd()
{
    // The engine is stopped only while a run is under way (engineMark 1); otherwise only the
    // dialog is closed.
    if (m_flags->engineMark == 1) {
        m_flags->joinPhase = true; // no join phase after a stop
        if (m_engine)
            m_engine->Stop(true);
    }
    m_endingProgram = true; // FormCloseQuery asks nothing from here on
    // Not the tray's way out (which closes the main window at once): the stopped tasks' reports
    // are still to come, and the program ends after them.
    if (m_flags->trayFlag) {
        m_flags->trayFlag = false;
        m_tray->Hide();
    }
    CloseDialog();
}

void TForm_Convert::closeEvent(QCloseEvent *e)
{
    // The event is ignored so that Qt does not close the dialog itself; CloseDialog ends it
    // through done() only when FormCloseQuery allows.
    e->ignore();
    CloseDialog();
}

void TForm_Convert::reject()
{
    // Escape and other rejects take the same path as the close button.
    CloseDialog();
}

void TForm_Convert::Pause1Click()
{
    // The tray item's text decides here; Button_SP's caption and the timer are kept in step so the
    // other handlers see the same state.
    if (m_tray->Pause1->text() == kPause) {
        m_tray->Pause1->setText(kResume);
        HoldEngine(true);
        Button_SP->setText(kResume);
        Timer1->stop();
    } else {
        m_tray->Pause1->setText(kPause);
        HoldEngine(false);
        Button_SP->setText(kPause);
        Timer1->start();
    }
}

void TForm_Convert::Exit2Click()
{
    // With no run under way, the tray's exit closes the main window at once.
    if (m_flags->engineMark != 1) {
        if (m_closeMain)
            m_closeMain();
        return;
    }
    // The engine holds while the question is open; a cancel releases it.
    HoldEngine(true);
    if (!m_endingProgram && m_askStop && !m_askStop(this)) {
        HoldEngine(false);
        return;
    }
    Timer1->stop();
    if (m_engine)
        m_engine->Stop(false);
    CloseDialog();
}

void TForm_Convert::OpenWindow1Click()
{
    // With trayFlag cleared, a later close asks the stop question again.
    m_flags->trayFlag = false;
    if (m_mainWindow)
        m_mainWindow->show();
    m_tray->Hide();
    raise();
    QApplication::processEvents();
    show();
}

void TForm_Convert::ShowProgress(const QString &clipLine,
                                 std::optional<int> percent,
                                 int totalPercent)
{
    // Without a percent nothing changes, not even the clip line or the total gauge.
    if (!percent)
        return;
    const int p = *percent;
    Gauge->SetText(PercentText(p));
    Gauge->setRange(0, 100);
    // The gauge is clamped while the text is not: 105 fills the gauge and reads "105 %".
    Gauge->setValue(qBound(0, p, 100));
    // Keep leaves the Cancel button as it was.
    switch (RunRules::CancelStateFor(p)) {
    case RunRules::CancelState::Disable:
        Button_cancel->setEnabled(false);
        break;
    case RunRules::CancelState::Enable:
        Button_cancel->setEnabled(true);
        break;
    case RunRules::CancelState::Keep:
        break;
    }
    Label1->setText(clipLine);
    Main_Gauge->setRange(0, 100);
    Main_Gauge->setValue(qBound(0, totalPercent, 100));
    Main_Gauge->SetText(PercentText(totalPercent));
    // The tray's picture and hint follow the total percentage.
    m_tray->SetPicture(RunRules::TrayPicture(totalPercent));
    m_tray->SetHint(RunRules::TrayHint(clipLine, ElapsedText(), RemainingText(), totalPercent));
}

void TForm_Convert::ShowTotalProgress(const QString &clipLine, int totalPercent)
{
    Main_Gauge->setRange(0, 100);
    Main_Gauge->setValue(qBound(0, totalPercent, 100));
    Main_Gauge->SetText(PercentText(totalPercent));
    m_tray->SetPicture(RunRules::TrayPicture(totalPercent));
    m_tray->SetHint(RunRules::TrayHint(clipLine, ElapsedText(), RemainingText(), totalPercent));
}

void TForm_Convert::SetSimultaneous(int n)
{
    // At least one: 0 becomes 1, and the running line is shown only for two or more.
    m_simultaneous = std::max(1, n);
    Label_running->setVisible(m_simultaneous > 1);
    ShowRunningTasks({});
}

void TForm_Convert::ShowRunningTasks(const QStringList &tasks)
{
    Label_running->setText(
        QStringLiteral("%1 conversions at once. Running: %2")
            .arg(m_simultaneous)
            .arg(tasks.isEmpty() ? QStringLiteral("-") : tasks.join(QStringLiteral(", "))));
}

void TForm_Convert::ShowTaskNotes(const QStringList &notes)
{
    // The last few fit beside the preview; the tool tip holds them all.
    constexpr int kShown = 3;
    // With five notes the label shows the last three and the tool tip all five; with three or
    // fewer all are shown.
    Label_notes->setText(notes.mid(std::max<qsizetype>(0, notes.size() - kShown))
                             .join(QLatin1Char('\n')));
    Label_notes->setToolTip(notes.join(QLatin1Char('\n')));
}

void TForm_Convert::ShowTaskFinished()
{
    Gauge->setValue(Gauge->maximum());
    Gauge->SetText(PercentText(100));
    // repaint() draws the full gauge at once instead of waiting for the next event loop pass.
    Gauge->repaint();
    Image_preview->FillBlack();
}

void TForm_Convert::ShowRunFinished()
{
    for (TextGauge *g : { Gauge, Main_Gauge }) {
        g->setValue(g->maximum());
        g->SetText(PercentText(100));
        g->repaint();
    }
    Image_preview->FillBlack();
    Button_SP->setText(kFinish);
    Button_cancel->setEnabled(false);
    Timer1->stop();
    Label7->setText(RunRules::HoursText(0));
    // With engineMark 0, StopForEnd stops nothing and Exit2Click just closes the main window.
    m_flags->engineMark = 0;
    m_tray->SetPicture(10);
    m_tray->SetHint(QStringLiteral("100 % Processed"));
    m_tray->Pause1->setEnabled(false);
    // Nothing is left to send to the tray.
    Button2->setEnabled(false);
    // Nothing runs any more: the line of conversions under way goes.
    Label_running->clear();
    Label_running->setVisible(false);
}

void TForm_Convert::ShowPreviewFrame(const QImage &frame)
{
    Image_preview->DrawFrame(frame);
}
