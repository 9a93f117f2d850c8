/*
 * Lets the user keep one part of a task's source: two draggable markers on a track, typed start
 * and end times, and buttons that take the player's current position all set StartTime and
 * EndTime. Each path moves the matching marker, updates the range bar and the length label, and
 * writes the time into the task through setEdit1 or setEdit2. The borrowed player is opened only
 * after the dialog shows, through a queued FormActivate. From then on its callbacks
 * (FFPlayerFileOpen, FFPlayerPosition, FFPlayerState) drive the slider, the time labels and which
 * buttons are enabled. done and the destructor stop the player and detach the dialog as event
 * target, and ClipCommand runs the dialog modally and marks the task clipped after OK.
 */
#include "edit/ui/clipdialog.h"

#include "settings/fileaccess.h"

#include "edit/cliprules.h"
#include "edit/mediatime.h"
#include "preview/previewrules.h"
#include "preview/ui/previewdisplay.h"
#include "profiles/panel_rules.h"
#include "trelvane/timetext.h"
#include "widgets/ui/accessibility.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QThread>

namespace {

// The track is drawn kTrackSteps plus one marker width wide, so a marker at the last position
// still lies on it.
constexpr int kMarkerWidth = 7;
constexpr int kMarkerHeight = 16;
// Shown in the time labels and edits before a file is open; its rendered width also sets the width
// of both time edits.
const QString kZero = QStringLiteral("00:00:00.000");

// Every label and edit in the dialog shows its time through this conversion.
QString Time(qint64 us)
{
    return QString::fromStdString(trelvane::TimeText(us));
}

} // namespace

ClipMarker::ClipMarker(QWidget *parent)
    : QWidget(parent)
{
    // A fixed size, so the marker's x is exactly its track place for startLeft and endLeft.
    setFixedSize(kMarkerWidth, kMarkerHeight);
    setCursor(Qt::SizeHorCursor);
}

void ClipMarker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xe0, 0x80, 0x20));
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ClipMarker::mousePressEvent(QMouseEvent *event)
{
    // Screen X rather than widget X: the marker moves under the cursor while dragging, so local
    // coordinates would shift with it and spoil the deltas.
    if (event->button() == Qt::LeftButton)
        emit mouseDown(qRound(event->globalPosition().x()));
}

void ClipMarker::mouseMoveEvent(QMouseEvent *event)
{
    // Sent for any move; the dialog ignores it unless a left press set Dragging.
    emit mouseMove(qRound(event->globalPosition().x()));
}

void ClipMarker::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit mouseUp();
}

TForm_clip::TForm_clip(TPreviewController *preview, QWidget *parent)
    : QDialog(parent)
    , m_preview(preview)
    , m_player(preview ? preview->player() : nullptr)
{
    setObjectName(QStringLiteral("TForm_clip"));
    setWindowTitle(QStringLiteral("Clip"));
    setModal(true);

    // The track's place is fixed (its origin 22 pixels from the left edge, 399 positions); the
    // rows around it take the height and the width their texts need in the current font.
    constexpr int kLeft = 22;
    constexpr int kGap = 4;
    // The right edge that the display, slider, labels and button rows all align to: the last
    // marker place plus the marker width plus a margin.
    const int right = clip::LeftOfPosition(clip::kTrackSteps) + kMarkerWidth + 16; // 444
    const QFontMetrics fm(font());
    const int labelHeight = qMax(18, fm.height() + 2);

    // The width comes from the initial text only; with no layout, nothing resizes the label when
    // its text changes later.
    auto label = [this, labelHeight](const QString &name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        l->resize(l->sizeHint().width(), labelHeight);
        return l;
    };
    // A button as wide and as high as its caption needs, at least minWidth wide.
    auto button = [this](const QString &name, const QString &text, int minWidth) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        // Not auto-default, so Enter never presses a focused row button; only the dialog's OK is
        // default.
        b->setAutoDefault(false);
        const QSize hint = b->sizeHint(); // the caption with the style's padding and frame
        b->resize(qMax(minWidth, hint.width()), qMax(24, hint.height()));
        return b;
    };

    // y runs down the dialog: each row adds its height and gap, and the final y becomes the
    // dialog's fixed height.
    int y = 8;
    m_display = new PreviewDisplay(this);
    m_display->setGeometry(kLeft, y, right - kLeft, 236);
    y += 236 + 4;
    m_label8 = label(QStringLiteral("Label8"), kZero);
    m_label8->move(kLeft, y);
    m_label7 = label(QStringLiteral("Label7"), kZero);
    m_label7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label7->move(right - m_label7->width(), y);
    y += labelHeight + 2;

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("bsSkinSlider2"));
    m_slider->setRange(0, clip::kSliderMax);
    m_slider->setGeometry(kLeft, y, right - kLeft, 20);
    // Disabled until FFPlayerFileOpen; the event filter handles its mouse input to seek.
    m_slider->setEnabled(false);
    m_slider->installEventFilter(this);
    // The played part is drawn as a child of the slider and passes mouse events through, so
    // presses still reach the slider's filter.
    m_playBar = new QWidget(m_slider);
    m_playBar->setObjectName(QStringLiteral("PLAY_BAR"));
    m_playBar->setAttribute(Qt::WA_StyledBackground);
    m_playBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_playBar->setStyleSheet(QStringLiteral("background: #3a7bd5"));
    m_playBar->setGeometry(0, 8, 1, 4);
    y += 26;

    // The player row.
    m_play = button(QStringLiteral("YCLButton_play"), QStringLiteral("Play"), 48);
    m_pause = button(QStringLiteral("YCLButton_pause"), QStringLiteral("Pause"), 48);
    m_stop = button(QStringLiteral("YCLButton_stop"), QStringLiteral("Stop"), 48);
    m_play1 = button(QStringLiteral("YCLButton_play1"), QStringLiteral("Play Sel."), 64);
    m_set1 = button(QStringLiteral("YCLButton1"), QStringLiteral("["), 24);
    m_set2 = button(QStringLiteral("YCLButton2"), QStringLiteral("]"), 24);
    m_set1->setToolTip(QStringLiteral("Start at the current position"));
    m_set2->setToolTip(QStringLiteral("End at the current position"));
    // The row is as high as its tallest button; the sound labels and volume are centred on that
    // height.
    int rowHeight = 0;
    int x = kLeft;
    for (QPushButton *b : { m_play, m_pause, m_stop, m_play1, m_set1, m_set2 }) {
        b->move(x, y);
        x += b->width() + kGap;
        rowHeight = qMax(rowHeight, b->height());
        b->setEnabled(false);
    }
    m_soundOn = label(QStringLiteral("SOUND_ON"), QStringLiteral("Sound"));
    m_soundOff = label(QStringLiteral("SOUND_OFF"), QStringLiteral("Muted"));
    // Both sound labels share one place; SOUND_OFF fills its background so that, when shown, it
    // hides SOUND_ON.
    const int soundWidth = qMax(m_soundOn->width(), m_soundOff->width());
    x += 6;
    for (QLabel *l : { m_soundOn, m_soundOff })
        l->setGeometry(x, y + (rowHeight - labelHeight) / 2, soundWidth, labelHeight);
    m_soundOff->setAutoFillBackground(true);
    m_soundOff->hide();
    m_soundOn->installEventFilter(this);
    m_soundOff->installEventFilter(this);
    x += soundWidth + kGap;
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("SOUND_VOL"));
    m_volume->setRange(0, 128);
    m_volume->setValue(128);
    m_volume->setEnabled(false);
    // The volume takes the rest of the row but at least 60 pixels; e.g. with x = 400 it gets 60,
    // and the dialog width becomes 400 + 60 + 22 = 482 instead of right + 22.
    const int volumeWidth = qMax(60, right - x);
    m_volume->setGeometry(x, y + (rowHeight - 20) / 2, volumeWidth, 20);
    const int dialogWidth = qMax(right, x + volumeWidth) + 22;
    y += rowHeight + 14;

    // The track the markers run on, under the range bar.
    m_markerTop = y;
    auto *track = new QWidget(this);
    track->setAttribute(Qt::WA_StyledBackground);
    track->setStyleSheet(QStringLiteral("background: #9a9a9a"));
    // The 2-pixel track sits 7 pixels below the marker top, inside the 4-pixel range bar placed at
    // +6.
    track->setGeometry(
        clip::LeftOfPosition(0), m_markerTop + 7, clip::kTrackSteps + kMarkerWidth, 2);
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("Image_clip"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("background: #f0c040"));
    // The markers are created after the bar, so as later siblings they are drawn above it.
    m_start = new ClipMarker(this);
    m_start->setObjectName(QStringLiteral("YCLButton_start"));
    m_end = new ClipMarker(this);
    m_end->setObjectName(QStringLiteral("YCLButoon_end"));
    m_start->move(clip::LeftOfPosition(0), m_markerTop);
    m_end->move(clip::LeftOfPosition(clip::kTrackSteps), m_markerTop);
    y += kMarkerHeight + 4;

    m_label3 = label(QStringLiteral("Label3"), kZero);
    m_label3->setAlignment(Qt::AlignCenter);
    m_label3->move((kLeft + right - m_label3->width()) / 2, y);
    // With both times still 0 this shows a zero length and sizes the bar for the initial marker
    // places.
    updateRange();
    y += labelHeight + 6;

    // The typed times: each edit with its own small "OK"; "Reset" between them.
    const int editWidth = fm.horizontalAdvance(kZero) + 16;
    m_edit1 = new QLineEdit(kZero, this);
    m_edit1->setObjectName(QStringLiteral("Edit1"));
    m_ok1 = button(QStringLiteral("bsSkinButton1"), QStringLiteral("OK"), 36);
    m_edit2 = new QLineEdit(kZero, this);
    m_edit2->setObjectName(QStringLiteral("Edit2"));
    m_ok2 = button(QStringLiteral("bsSkinButton2"), QStringLiteral("OK"), 36);
    m_reset = button(QStringLiteral("bsSkinButton3"), QStringLiteral("Reset"), 64);
    const int editHeight = qMax(m_ok1->height(), m_edit1->sizeHint().height());
    m_edit1->setGeometry(kLeft, y, editWidth, editHeight);
    m_ok1->setGeometry(kLeft + editWidth + 2, y, m_ok1->width(), editHeight);
    m_ok2->setGeometry(right - m_ok2->width(), y, m_ok2->width(), editHeight);
    m_edit2->setGeometry(m_ok2->x() - 2 - editWidth, y, editWidth, editHeight);
    // Reset is centred in the gap between the first OK's right edge and the end time field.
    m_reset->setGeometry((m_ok1->geometry().right() + m_edit2->x() - m_reset->width()) / 2,
                         y,
                         m_reset->width(),
                         editHeight);
    // Enter in a time field applies the typed time, as its "OK" beside it does.
    m_edit1->installEventFilter(this);
    m_edit2->installEventFilter(this);
    y += editHeight + 10;

    m_okButton = button(QStringLiteral("Button_OK"), QStringLiteral("OK"), 74);
    m_cancelButton = button(QStringLiteral("button_cancel"), QStringLiteral("Cancel"), 74);
    m_cancelButton->move(right - m_cancelButton->width(), y);
    m_okButton->move(m_cancelButton->x() - 6 - m_okButton->width(), y);
    // Enter anywhere but the time fields accepts the dialog; the filter takes Enter in those
    // fields.
    m_okButton->setDefault(true);
    y += qMax(m_okButton->height(), m_cancelButton->height()) + 12;
    // Every control has an absolute place, so the dialog cannot be resized.
    setFixedSize(dialogWidth, y);

    // What screen readers call the controls whose captions are signs or times.
    m_display->setAccessibleName(QStringLiteral("Video display"));
    m_slider->setAccessibleName(QStringLiteral("Position"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_set1->setAccessibleName(QStringLiteral("Set start"));
    m_set1->setToolTip(m_set1->accessibleName());
    m_set2->setAccessibleName(QStringLiteral("Set end"));
    m_set2->setToolTip(m_set2->accessibleName());
    m_edit1->setAccessibleName(QStringLiteral("Start time"));
    m_edit2->setAccessibleName(QStringLiteral("End time"));
    // The two "OK" beside the time fields are told apart from the dialog's own OK.
    m_ok1->setAccessibleName(QStringLiteral("OK, start time"));
    m_ok1->setAccessibleDescription(QStringLiteral("Use the start time"));
    m_ok2->setAccessibleName(QStringLiteral("OK, end time"));
    m_ok2->setAccessibleDescription(QStringLiteral("Use the end time"));
    accessibility::MarkValueLabel(m_label8, QStringLiteral("Position time"));
    accessibility::MarkValueLabel(m_label7, QStringLiteral("Total time"));
    accessibility::MarkValueLabel(m_label3, QStringLiteral("Clip length"));
    // Tab in reading order: "Reset" sits between the two time fields.
    setTabOrder(m_ok1, m_reset);
    setTabOrder(m_reset, m_edit2);

    // Both markers share the press and release handlers, since one Dragging flag and LastCursorX
    // serve either drag; only the move handlers differ.
    connect(m_start, &ClipMarker::mouseDown, this, [this](int x) { YCLButton_startMouseDown(x); });
    connect(m_end, &ClipMarker::mouseDown, this, [this](int x) { YCLButton_startMouseDown(x); });
    connect(m_start, &ClipMarker::mouseUp, this, [this] { YCLButton_startMouseUp(); });
    connect(m_end, &ClipMarker::mouseUp, this, [this] { YCLButton_startMouseUp(); });
    connect(m_start, &ClipMarker::mouseMove, this, [this](int x) { YCLButton_startMouseMove(x); });
    connect(m_end, &ClipMarker::mouseMove, this, [this](int x) { YCLButoon_endMouseMove(x); });
    connect(m_ok1, &QPushButton::clicked, this, [this] { bsSkinButton1Click(); });
    connect(m_ok2, &QPushButton::clicked, this, [this] { bsSkinButton2Click(); });
    connect(m_set1, &QPushButton::clicked, this, [this] { YCLButton1Click(); });
    connect(m_set2, &QPushButton::clicked, this, [this] { YCLButton2Click(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { bsSkinButton3Click(); });
    connect(m_play, &QPushButton::clicked, this, [this] { YCLButton_playClick(); });
    connect(m_pause, &QPushButton::clicked, this, [this] { YCLButton_pauseClick(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { YCLButton_stopClick(); });
    connect(m_play1, &QPushButton::clicked, this, [this] { YCLButton_play1Click(); });
    // FFPlayerFileOpen sets this slider to the player's volume, which passes back through here as
    // well.
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) { SOUND_VOLChange(v); });
    // Every value change redraws the played bar; it seeks only while m_sliderPressed is set.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { bsSkinSlider2Change(v); });
    // textEdited fires only on typing; Edit1Change copies StartTime, not the typed text, so a
    // typed time reaches the task once its OK or Enter has set StartTime.
    connect(m_edit1, &QLineEdit::textEdited, this, [this] { Edit1Change(); });
    connect(m_edit2, &QLineEdit::textEdited, this, [this] { Edit2Change(); });
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_clip::~TForm_clip()
{
    // A dialog that goes while its file still plays must not leave the player drawing into
    // the display that goes with it.
    if (m_player && m_activated && isVisible())
        m_player->Stop(true);
    // Detaching keeps the controller from forwarding player events to a dialog that no longer
    // exists.
    if (m_preview)
        m_preview->setEventTarget(nullptr);
}

// The first descendant with that object name, or null when none has it.
QWidget *TForm_clip::control(const QString &objectName) const
{
    return findChild<QWidget *>(objectName);
}

int TForm_clip::startLeft() const
{
    return m_start->x();
}

int TForm_clip::endLeft() const
{
    return m_end->x();
}

// Recomputed on every call from PlayerDuration, so it is only meaningful once FFPlayerFileOpen has
// set the duration.
qint64 TForm_clip::step() const
{
    return clip::Step(PlayerDuration);
}

void TForm_clip::setStartLeft(int left)
{
    m_start->move(left, m_markerTop);
}

void TForm_clip::setEndLeft(int left)
{
    m_end->move(left, m_markerTop);
}

// The bar follows the marker places, while the length label is computed from the times; a negative
// bar width is clamped to 0.
void TForm_clip::updateRange()
{
    const clip::Bar bar = clip::RangeBar(startLeft(), endLeft());
    m_bar->setGeometry(bar.left, m_markerTop + 6, std::max(0, bar.width), 4);
    if (m_label3)
        m_label3->setText(Time(EndTime - StartTime));
}

// setText does not emit textEdited, so the task is updated here explicitly.
void TForm_clip::setEdit1(const QString &text)
{
    m_edit1->setText(text);
    Edit1Change();
}

void TForm_clip::setEdit2(const QString &text)
{
    m_edit2->setText(text);
    Edit2Change();
}

void TForm_clip::Edit1Change()
{
    // Before setTask nothing is written.
    if (m_task)
        m_task->ClipStart = StartTime;
}

void TForm_clip::Edit2Change()
{
    if (m_task)
        m_task->ClipEnd = EndTime;
}

// m_activated is cleared on each show, and FormActivate is queued so the dialog finishes showing
// before the file is opened.
void TForm_clip::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_activated = false;
    QMetaObject::invokeMethod(this, &TForm_clip::FormActivate, Qt::QueuedConnection);
}

void TForm_clip::FormActivate()
{
    // Skips a queued call that arrives after the dialog was hidden, or a second one for the same
    // show.
    if (!isVisible() || m_activated)
        return;
    m_activated = true;
    // Lets the dialog paint before Open, which can take a while under the wait cursor.
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_preview)
        m_preview->setEventTarget(this);
    bool opened = false;
    if (m_player && m_task) {
        // Stops whatever the main window was playing before the file is opened into this dialog's
        // display.
        m_player->Stop(true);
        m_player->SetScreenSize(0, 0);
        opened = m_player->Open(FileAccess::NativePath(m_task->SourcePath), m_display, true);
    }
    QApplication::restoreOverrideCursor();
    // Without a player, without a task, or when the file fails to open, the dialog closes as
    // cancelled; an opened file implies m_task is set.
    if (!opened) {
        reject();
        return;
    }
    // A clipped task gets its stored times back; the end marker is placed from the start marker
    // and the end's position through StoredEndLeft.
    if (m_task->ClipOn) {
        StartTime = m_task->ClipStart;
        EndTime = m_task->ClipEnd;
        setEdit1(Time(StartTime));
        setEdit2(Time(EndTime));
        setStartLeft(clip::LeftOfPosition(clip::PositionOfTime(StartTime, PlayerDuration)));
        setEndLeft(clip::StoredEndLeft(startLeft(), clip::PositionOfTime(EndTime, PlayerDuration)));
    } else {
        setStartLeft(clip::LeftOfPosition(0));
        setEndLeft(clip::LeftOfPosition(clip::kTrackSteps));
        StartTime = 0;
        // EndTime depends on PlayerDuration, which is whatever FFPlayerFileOpen had set by the
        // time Open returned.
        EndTime = clip::TimeOfPosition(clip::kTrackSteps, step());
        setEdit1(Time(StartTime));
        setEdit2(Time(EndTime));
    }
    updateRange();
    // The position buttons wait for the first position report, which enables them.
    m_set1->setEnabled(false);
    m_set2->setEnabled(false);
}

// OK, Cancel and closing all pass here, so the player stops and is detached before exec returns;
// the destructor then sees the dialog hidden and does not stop it again.
void TForm_clip::done(int result)
{
    if (m_player)
        m_player->Stop(true);
    if (m_preview)
        m_preview->setEventTarget(nullptr);
    QDialog::done(result);
}

void TForm_clip::YCLButton_startMouseDown(int screenX)
{
    Dragging = true;
    // Both markers start a drag here; later moves use deltas from this screen X.
    LastCursorX = screenX;
}

void TForm_clip::YCLButton_startMouseUp()
{
    Dragging = false;
}

void TForm_clip::afterMarkerChange(bool startMoved)
{
    // The current enabled state, which marker moved and both track positions decide whether Play
    // Sel is enabled.
    m_play1->setEnabled(clip::PlaySelectionEnabled(m_play1->isEnabled(),
                                                   startMoved,
                                                   clip::PositionOfLeft(startLeft()),
                                                   clip::PositionOfLeft(endLeft())));
}

void TForm_clip::YCLButton_startMouseMove(int screenX)
{
    if (!Dragging)
        return;
    // The drag delta since the last event (e.g. cursor 500 then 503 gives 3) goes to
    // DragStartMarker, which also gets the end marker to bound it; LastCursorX is updated
    // afterwards so each delta is incremental.
    setStartLeft(clip::DragStartMarker(startLeft(), endLeft(), screenX - LastCursorX));
    LastCursorX = screenX;
    // The time comes from the marker's place rather than the cursor, so it lands on one of the
    // track positions.
    StartTime = clip::TimeOfPosition(clip::PositionOfLeft(startLeft()), step());
    setEdit1(Time(StartTime));
    updateRange();
    afterMarkerChange(true);
}

void TForm_clip::YCLButoon_endMouseMove(int screenX)
{
    if (!Dragging)
        return;
    setEndLeft(clip::DragEndMarker(startLeft(), endLeft(), screenX - LastCursorX));
    LastCursorX = screenX;
    EndTime = clip::TimeOfPosition(clip::PositionOfLeft(endLeft()), step());
    setEdit2(Time(EndTime));
    updateRange();
    afterMarkerChange(false);
}

void TForm_clip::bsSkinButton1Click()
{
    const qint64 v = ParseMediaTime(m_edit1->text());
    // -1 means unreadable text; a start not before EndTime is refused and the field shows the old
    // start again (e.g. end 00:00:10.000, typed 00:00:12.000).
    if (v == -1 || v >= EndTime) {
        setEdit1(Time(StartTime));
    } else {
        StartTime = v;
        setEdit1(Time(v));
    }
    // The marker is placed from the time in both cases, so a refused entry leaves it where the
    // kept start puts it.
    setStartLeft(clip::LeftOfPosition(clip::PositionOfTime(StartTime, PlayerDuration)));
    updateRange();
    afterMarkerChange(true);
}

void TForm_clip::bsSkinButton2Click()
{
    const qint64 v = ParseMediaTime(m_edit2->text());
    // The end must lie strictly after the start; otherwise the old end text comes back.
    if (v == -1 || StartTime >= v) {
        setEdit2(Time(EndTime));
    } else {
        EndTime = v;
        setEdit2(Time(v));
    }
    setEndLeft(clip::LeftOfPosition(clip::PositionOfTime(EndTime, PlayerDuration)));
    updateRange();
    afterMarkerChange(false);
}

void TForm_clip::YCLButton1Click()
{
    if (!m_player)
        return;
    const qint64 p = m_player->Position();
    // A position at or after the end cannot become the start.
    if (p >= EndTime)
        return;
    StartTime = p;
    setEdit1(Time(p));
    setStartLeft(clip::LeftOfPosition(clip::PositionOfTime(p, PlayerDuration)));
    updateRange();
    // FFPlayerPosition enables it again on the next position report.
    m_set2->setEnabled(false);
}

void TForm_clip::YCLButton2Click()
{
    if (!m_player)
        return;
    const qint64 p = m_player->Position();
    if (p <= StartTime)
        return;
    EndTime = p;
    setEdit2(Time(p));
    // Placed 6 pixels further right than every other placement of the end marker.
    setEndLeft(clip::LeftOfPosition(clip::PositionOfTime(p, PlayerDuration)) + 6);
    updateRange();
    m_set1->setEnabled(false);
}

// Restores the full range just as FormActivate does for an unclipped task, and Play Sel goes off.
void TForm_clip::bsSkinButton3Click()
{
    setStartLeft(clip::LeftOfPosition(0));
    setEndLeft(clip::LeftOfPosition(clip::kTrackSteps));
    StartTime = 0;
    EndTime = clip::TimeOfPosition(clip::kTrackSteps, step());
    setEdit1(Time(StartTime));
    setEdit2(Time(EndTime));
    updateRange();
    m_play1->setEnabled(false);
}

// Button states once playback runs; FFPlayerState enables Play again on pause or stop.
void TForm_clip::playAfterOpen()
{
    m_slider->setEnabled(true);
    m_display->show();
    m_play->setEnabled(false);
    m_pause->setEnabled(true);
    m_stop->setEnabled(true);
}

void TForm_clip::YCLButton_playClick()
{
    if (!m_player)
        return;
    // Plain play is not bounded, so FFPlayerPosition no longer pauses at EndTime.
    PlaySelection = false;
    // Neither stream present means the player was stopped, so the file is opened again instead of
    // resumed.
    if (m_player->VideoStreamIndex() == -1 && m_player->AudioStreamIndex() == -1) {
        m_player->SetScreenSize(0, 0);
        m_player->Open(m_player->FileName(), m_display, false);
    } else {
        m_player->Resume();
    }
    playAfterOpen();
}

void TForm_clip::YCLButton_play1Click()
{
    if (!m_player)
        return;
    // After a stop the file is opened again first, so the seek has something to act on.
    if (m_player->VideoStreamIndex() == -1 && m_player->AudioStreamIndex() == -1) {
        m_player->SetScreenSize(0, 0);
        m_player->Open(m_player->FileName(), m_display, false);
    }
    m_player->Seek(StartTime, 0);
    YCLButton_playClick();
    // Set after YCLButton_playClick, which clears it; in the other order FFPlayerPosition would
    // never pause at EndTime.
    PlaySelection = true;
}

void TForm_clip::YCLButton_pauseClick()
{
    if (m_player)
        m_player->Pause();
}

void TForm_clip::YCLButton_stopClick()
{
    if (m_player)
        m_player->Stop(true);
    // With playback stopped there is no position to take as start or end.
    m_set1->setEnabled(false);
    m_set2->setEnabled(false);
}

void TForm_clip::SOUND_ONClick()
{
    // The Muted label now covers Sound, and a release on it unmutes through SOUND_OFFClick.
    m_soundOff->show();
    if (m_player)
        m_player->SetMute(true);
}

void TForm_clip::SOUND_OFFClick()
{
    m_soundOff->hide();
    if (m_player)
        m_player->SetMute(false);
}

void TForm_clip::SOUND_VOLChange(int value)
{
    if (m_player)
        m_player->SetAudioVolume(value);
}

void TForm_clip::bsSkinSlider2Change(int value)
{
    // PlayedBarWidth maps the slider value to the width of the played bar.
    m_playBar->setFixedWidth(clip::PlayedBarWidth(value));
    // Only presses caught by the filter seek; a playing file is paused first, and
    // m_resumeAfterSeek makes the release resume it.
    if (m_sliderPressed && m_player) {
        if (!m_player->IsPaused()) {
            m_player->Pause();
            m_resumeAfterSeek = true;
        }
        // m_seeking stops FFPlayerPosition from moving the slider while the user drags it.
        m_seeking = true;
        m_player->Seek(preview::SliderTime(value, PlayerDuration, clip::kSliderMax), 0);
    }
}

void TForm_clip::bsSkinSlider2MouseUp()
{
    if (!m_seeking || !m_player)
        return;
    const QString before = m_label8->text();
    // One final seek to the released value; the loop then waits up to 100 rounds of 10 ms (about a
    // second) for the position label to change, which signals that a report for the seek arrived,
    // and gives up after that.
    m_player->Seek(preview::SliderTime(m_slider->value(), PlayerDuration, clip::kSliderMax), 0);
    for (int i = 0; i < 100 && m_label8->text() == before; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // Resumes only what the drag paused; a file that was paused before stays paused.
    if (m_resumeAfterSeek) {
        m_player->Resume();
        m_play->setEnabled(false);
        m_pause->setEnabled(true);
        m_stop->setEnabled(true);
        m_play1->setEnabled(false);
        m_resumeAfterSeek = false;
    }
    m_seeking = false;
}

void TForm_clip::FFPlayerFileOpen(qint64 duration, int, int)
{
    m_label7->setText(Time(duration));
    PlayerDuration = duration;
    if (m_player) {
        // Copying the player's volume also passes it back to the player through SOUND_VOLChange.
        m_volume->setValue(m_player->AudioVolume());
        m_volume->setEnabled(true);
    }
    m_playBar->setFixedWidth(0);
    {
        // Blocked so resetting to 0 neither seeks nor redraws the played bar.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(0);
    }
    m_slider->setEnabled(true);
    m_play->setEnabled(true);
    m_play1->setEnabled(false);
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);
    m_set2->setEnabled(false);
}

void TForm_clip::FFPlayerPosition(qint64 p)
{
    // Reports are ignored until the duration is known, as every slider value below is scaled by
    // it.
    if (PlayerDuration <= 0)
        return;
    m_label8->setText(Time(p));
    // While pressed or seeking, the slider is left where the user put it.
    if (!m_sliderPressed && !m_seeking)
        m_slider->setValue(preview::SliderValue(p, PlayerDuration, clip::kSliderMax));
    // Only during Play Sel does reaching the end time pause playback.
    if (PlaySelection && p >= EndTime && m_player)
        m_player->Pause();
    if (p > 0) {
        m_set1->setEnabled(true);
        m_set2->setEnabled(true);
    }
    // Set End is offered only after the start and Set Start only before the end, matching the
    // checks in YCLButton1Click and YCLButton2Click.
    m_set2->setEnabled(p > StartTime);
    m_set1->setEnabled(p < EndTime);
}

void TForm_clip::FFPlayerState(trelvane::PlayerState state)
{
    using trelvane::PlayerState;
    switch (state) {
    // Paused or stepped: both play buttons are offered and Stop stays available.
    case PlayerState::Pause:
    case PlayerState::Step:
        m_play->setEnabled(true);
        m_play1->setEnabled(true);
        m_pause->setEnabled(false);
        m_stop->setEnabled(true);
        break;
    case PlayerState::Stop:
        // Stopping clears the picture and resets the position; the slider stays disabled until
        // playAfterOpen or the next FFPlayerFileOpen.
        m_display->ClearDisplay();
        m_play->setEnabled(true);
        m_pause->setEnabled(false);
        m_stop->setEnabled(false);
        m_label8->setText(kZero);
        m_slider->setEnabled(false);
        m_slider->setValue(0);
        m_playBar->setFixedWidth(1);
        break;
    case PlayerState::End:
        if (m_player) {
            // At the end the file is rewound to the start and paused instead of being left
            // finished.
            m_player->Seek(0, 0);
            m_player->Pause();
        }
        break;
    case PlayerState::Play:
    case PlayerState::Resume:
        break;
    }
}

bool TForm_clip::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in a time field applies it as its OK would, and is consumed so the dialog's default OK
    // is not pressed.
    if ((watched == m_edit1 || watched == m_edit2) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_edit1)
                bsSkinButton1Click();
            else
                bsSkinButton2Click();
            return true; // not the dialog's OK
        }
    }
    // The cast is only read after the event type has been checked as a mouse event.
    auto *me = static_cast<QMouseEvent *>(event);
    if (watched == m_slider && m_slider->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            // Set before the value moves, so the resulting valueChanged seeks.
            m_sliderPressed = true;
            SetSliderFromMouse(m_slider, me->position().toPoint().x());
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_sliderPressed) {
            SetSliderFromMouse(m_slider, me->position().toPoint().x());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton
            && m_sliderPressed) {
            m_sliderPressed = false;
            bsSkinSlider2MouseUp();
            return true;
        }
    }
    // The sound labels act as toggle buttons on left release.
    if (event->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
        if (watched == m_soundOn) {
            SOUND_ONClick();
            return true;
        }
        if (watched == m_soundOff) {
            SOUND_OFFClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool ClipCommand(TTree *task,
                 TForm_clip &dialog,
                 TPreviewController *preview,
                 const std::function<void(const QString &, const QStringList &)> &addEditNode)
{
    // A missing task or a merged group is refused before the dialog opens.
    if (!task || task->Merged)
        return false;
    dialog.setTask(task);
    if (preview)
        preview->YCLButton_stopClick();
    // On Cancel, times already written by the edits stay in the task, but ClipOn and the node are
    // left alone.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A 0 to 0 range counts as no clip.
    if (task->ClipStart == 0 && task->ClipEnd == 0)
        return false;
    task->ClipOn = true;
    // The estimate is recomputed from the clip's length, ClipEnd minus ClipStart.
    task->EstimateText = EstimatedSizeText(*task, task->ClipEnd - task->ClipStart);
    if (addEditNode)
        addEditNode(QStringLiteral("Clip"), clip::NodeLines(task->ClipStart, task->ClipEnd));
    return true;
}
