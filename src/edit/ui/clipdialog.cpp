#include "edit/ui/clipdialog.h"

#include "settings/fileaccess.h"

#include "edit/cliprules.h"
#include "edit/mediatime.h"
#include "preview/previewrules.h"
#include "preview/ui/previewdisplay.h"
#include "profiles/panel_rules.h"
#include "trelvane/timetext.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QThread>

namespace {

constexpr int kMarkerTop = 332;
constexpr int kMarkerWidth = 7;
constexpr int kMarkerHeight = 16;
const QString kZero = QStringLiteral("00:00:00.000");

QString Time(qint64 us)
{
    return QString::fromStdString(trelvane::TimeText(us));
}

} // namespace

ClipMarker::ClipMarker(QWidget *parent)
    : QWidget(parent)
{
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
    if (event->button() == Qt::LeftButton)
        emit mouseDown(qRound(event->globalPosition().x()));
}

void ClipMarker::mouseMoveEvent(QMouseEvent *event)
{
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
    setFixedSize(466, 440);

    auto label = [this](const QString &name, const QString &text, int x, int y, int w) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(x, y, w, 18);
        return l;
    };
    auto button = [this](const QString &name, const QString &text, int x, int y, int w) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setGeometry(x, y, w, 24);
        return b;
    };

    m_display = new PreviewDisplay(this);
    m_display->setGeometry(22, 8, 422, 236);
    m_label8 = label(QStringLiteral("Label8"), kZero, 22, 248, 120);
    m_label7 = label(QStringLiteral("Label7"), kZero, 344, 248, 100);
    m_label7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("bsSkinSlider2"));
    m_slider->setRange(0, clip::kSliderMax);
    m_slider->setGeometry(22, 268, 422, 20);
    m_slider->setEnabled(false);
    m_slider->installEventFilter(this);
    m_playBar = new QWidget(m_slider);
    m_playBar->setObjectName(QStringLiteral("PLAY_BAR"));
    m_playBar->setAttribute(Qt::WA_StyledBackground);
    m_playBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_playBar->setStyleSheet(QStringLiteral("background: #3a7bd5"));
    m_playBar->setGeometry(0, 8, 1, 4);

    m_play = button(QStringLiteral("YCLButton_play"), QStringLiteral("Play"), 22, 294, 48);
    m_pause = button(QStringLiteral("YCLButton_pause"), QStringLiteral("Pause"), 72, 294, 48);
    m_stop = button(QStringLiteral("YCLButton_stop"), QStringLiteral("Stop"), 122, 294, 48);
    m_play1 = button(QStringLiteral("YCLButton_play1"), QStringLiteral("Play Sel."), 172, 294, 64);
    m_set1 = button(QStringLiteral("YCLButton1"), QStringLiteral("["), 240, 294, 24);
    m_set2 = button(QStringLiteral("YCLButton2"), QStringLiteral("]"), 266, 294, 24);
    for (QPushButton *b : { m_play, m_pause, m_stop, m_play1, m_set1, m_set2 })
        b->setEnabled(false);
    m_soundOn = label(QStringLiteral("SOUND_ON"), QStringLiteral("Sound"), 300, 297, 40);
    m_soundOff = label(QStringLiteral("SOUND_OFF"), QStringLiteral("Muted"), 300, 297, 40);
    m_soundOff->setAutoFillBackground(true);
    m_soundOff->hide();
    m_soundOn->installEventFilter(this);
    m_soundOff->installEventFilter(this);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("SOUND_VOL"));
    m_volume->setRange(0, 128);
    m_volume->setValue(128);
    m_volume->setEnabled(false);
    m_volume->setGeometry(344, 296, 100, 20);

    // The track the markers run on, under the range bar.
    auto *track = new QWidget(this);
    track->setAttribute(Qt::WA_StyledBackground);
    track->setStyleSheet(QStringLiteral("background: #9a9a9a"));
    track->setGeometry(
        clip::LeftOfPosition(0), kMarkerTop + 7, clip::kTrackSteps + kMarkerWidth, 2);
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("Image_clip"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("background: #f0c040"));
    m_start = new ClipMarker(this);
    m_start->setObjectName(QStringLiteral("YCLButton_start"));
    m_end = new ClipMarker(this);
    m_end->setObjectName(QStringLiteral("YCLButoon_end"));
    m_start->move(clip::LeftOfPosition(0), kMarkerTop);
    m_end->move(clip::LeftOfPosition(clip::kTrackSteps), kMarkerTop);
    updateRange();

    m_label3 = label(QStringLiteral("Label3"), kZero, 190, 352, 100);
    m_edit1 = new QLineEdit(kZero, this);
    m_edit1->setObjectName(QStringLiteral("Edit1"));
    m_edit1->setGeometry(22, 376, 100, 24);
    m_ok1 = button(QStringLiteral("bsSkinButton1"), QStringLiteral("OK"), 124, 376, 36);
    m_edit2 = new QLineEdit(kZero, this);
    m_edit2->setObjectName(QStringLiteral("Edit2"));
    m_edit2->setGeometry(306, 376, 100, 24);
    m_ok2 = button(QStringLiteral("bsSkinButton2"), QStringLiteral("OK"), 408, 376, 36);
    m_reset = button(QStringLiteral("bsSkinButton3"), QStringLiteral("Reset"), 200, 376, 64);
    m_okButton = button(QStringLiteral("Button_OK"), QStringLiteral("OK"), 290, 410, 74);
    m_cancelButton
        = button(QStringLiteral("button_cancel"), QStringLiteral("Cancel"), 370, 410, 74);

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
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) { SOUND_VOLChange(v); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { bsSkinSlider2Change(v); });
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
    if (m_preview)
        m_preview->setEventTarget(nullptr);
}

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

qint64 TForm_clip::step() const
{
    return clip::Step(PlayerDuration);
}

void TForm_clip::setStartLeft(int left)
{
    m_start->move(left, kMarkerTop);
}

void TForm_clip::setEndLeft(int left)
{
    m_end->move(left, kMarkerTop);
}

void TForm_clip::updateRange()
{
    const clip::Bar bar = clip::RangeBar(startLeft(), endLeft());
    m_bar->setGeometry(bar.left, kMarkerTop + 6, std::max(0, bar.width), 4);
    if (m_label3)
        m_label3->setText(Time(EndTime - StartTime));
}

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
    if (m_task)
        m_task->ClipStart = StartTime;
}

void TForm_clip::Edit2Change()
{
    if (m_task)
        m_task->ClipEnd = EndTime;
}

void TForm_clip::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_activated = false;
    QMetaObject::invokeMethod(this, &TForm_clip::FormActivate, Qt::QueuedConnection);
}

void TForm_clip::FormActivate()
{
    if (!isVisible() || m_activated)
        return;
    m_activated = true;
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_preview)
        m_preview->setEventTarget(this);
    bool opened = false;
    if (m_player && m_task) {
        m_player->Stop(true);
        m_player->SetScreenSize(0, 0);
        opened = m_player->Open(FileAccess::NativePath(m_task->SourcePath), m_display, true);
    }
    QApplication::restoreOverrideCursor();
    if (!opened) {
        reject();
        return;
    }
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
        EndTime = clip::TimeOfPosition(clip::kTrackSteps, step());
        setEdit1(Time(StartTime));
        setEdit2(Time(EndTime));
    }
    updateRange();
    m_set1->setEnabled(false);
    m_set2->setEnabled(false);
}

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
    LastCursorX = screenX;
}

void TForm_clip::YCLButton_startMouseUp()
{
    Dragging = false;
}

void TForm_clip::afterMarkerChange(bool startMoved)
{
    m_play1->setEnabled(clip::PlaySelectionEnabled(m_play1->isEnabled(),
                                                   startMoved,
                                                   clip::PositionOfLeft(startLeft()),
                                                   clip::PositionOfLeft(endLeft())));
}

void TForm_clip::YCLButton_startMouseMove(int screenX)
{
    if (!Dragging)
        return;
    setStartLeft(clip::DragStartMarker(startLeft(), endLeft(), screenX - LastCursorX));
    LastCursorX = screenX;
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
    if (v == -1 || v >= EndTime) {
        setEdit1(Time(StartTime));
    } else {
        StartTime = v;
        setEdit1(Time(v));
    }
    setStartLeft(clip::LeftOfPosition(clip::PositionOfTime(StartTime, PlayerDuration)));
    updateRange();
    afterMarkerChange(true);
}

void TForm_clip::bsSkinButton2Click()
{
    const qint64 v = ParseMediaTime(m_edit2->text());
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
    if (p >= EndTime)
        return;
    StartTime = p;
    setEdit1(Time(p));
    setStartLeft(clip::LeftOfPosition(clip::PositionOfTime(p, PlayerDuration)));
    updateRange();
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
    PlaySelection = false;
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
    if (m_player->VideoStreamIndex() == -1 && m_player->AudioStreamIndex() == -1) {
        m_player->SetScreenSize(0, 0);
        m_player->Open(m_player->FileName(), m_display, false);
    }
    m_player->Seek(StartTime, 0);
    YCLButton_playClick();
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
    m_set1->setEnabled(false);
    m_set2->setEnabled(false);
}

void TForm_clip::SOUND_ONClick()
{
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
    m_playBar->setFixedWidth(clip::PlayedBarWidth(value));
    if (m_sliderPressed && m_player) {
        if (!m_player->IsPaused()) {
            m_player->Pause();
            m_resumeAfterSeek = true;
        }
        m_seeking = true;
        m_player->Seek(preview::SliderTime(value, PlayerDuration, clip::kSliderMax), 0);
    }
}

void TForm_clip::bsSkinSlider2MouseUp()
{
    if (!m_seeking || !m_player)
        return;
    const QString before = m_label8->text();
    m_player->Seek(preview::SliderTime(m_slider->value(), PlayerDuration, clip::kSliderMax), 0);
    for (int i = 0; i < 100 && m_label8->text() == before; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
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
        m_volume->setValue(m_player->AudioVolume());
        m_volume->setEnabled(true);
    }
    m_playBar->setFixedWidth(0);
    {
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
    if (PlayerDuration <= 0)
        return;
    m_label8->setText(Time(p));
    if (!m_sliderPressed && !m_seeking)
        m_slider->setValue(preview::SliderValue(p, PlayerDuration, clip::kSliderMax));
    if (PlaySelection && p >= EndTime && m_player)
        m_player->Pause();
    if (p > 0) {
        m_set1->setEnabled(true);
        m_set2->setEnabled(true);
    }
    m_set2->setEnabled(p > StartTime);
    m_set1->setEnabled(p < EndTime);
}

void TForm_clip::FFPlayerState(trelvane::PlayerState state)
{
    using trelvane::PlayerState;
    switch (state) {
    case PlayerState::Pause:
    case PlayerState::Step:
        m_play->setEnabled(true);
        m_play1->setEnabled(true);
        m_pause->setEnabled(false);
        m_stop->setEnabled(true);
        break;
    case PlayerState::Stop:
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
    auto *me = static_cast<QMouseEvent *>(event);
    if (watched == m_slider && m_slider->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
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
    if (!task || task->Merged)
        return false;
    dialog.setTask(task);
    if (preview)
        preview->YCLButton_stopClick();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (task->ClipStart == 0 && task->ClipEnd == 0)
        return false;
    task->ClipOn = true;
    task->EstimateText = EstimatedSizeText(
        task->ClipEnd - task->ClipStart, task->Video_Bitrate, task->Audio_Bitrate);
    if (addEditNode)
        addEditNode(QStringLiteral("Clip"), clip::NodeLines(task->ClipStart, task->ClipEnd));
    return true;
}
