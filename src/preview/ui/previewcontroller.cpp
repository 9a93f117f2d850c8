/*
 * Drives the preview player's controls on the UI thread. Button, slider and speaker handlers call
 * into the player, and player events arriving through PlayerEvents update the labels, the slider
 * and the button states, or go to another target when one is set. The handlers keep the enabled
 * states of Play, Pause, Stop and the snapshot button in step, and hand keyboard focus on when the
 * focused button is disabled. Seeking pauses playback while the slider is held and resumes it on
 * release. Snapshots read their settings through the replaceable function members and store the
 * counter that Save returns.
 */
#include "preview/ui/previewcontroller.h"

#include "settings/fileaccess.h"

#include "preview/previewrules.h"
#include "preview/snapshot.h"
#include "preview/ui/previewdisplay.h"
#include "settings/preferences.h"
#include "trelvane/timetext.h"
#include "widgets/ui/skinmessage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

QString Time(qint64 us)
{
    return QString::fromStdString(trelvane::TimeText(us));
}

// Null-tolerant, because any member of PreviewWidgets may be left null.
void SetEnabled(QWidget *w, bool on)
{
    if (w)
        w->setEnabled(on);
}

} // namespace

TPreviewController::TPreviewController(trelvane::TFFPlayer *player,
                                       const PreviewWidgets &widgets,
                                       QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_w(widgets)
    , m_events(new PlayerEvents(this))
{
    // The defaults read and write Preferences on each call; a caller may replace these members
    // after construction.
    snapshotFolder = [] { return Preferences().SnapshotDir(); };
    snapshotFormat = [] { return Preferences().SnapshotFormat(); };
    snapshotCount = [] { return Preferences().SnapshotCount(); };
    setSnapshotCount = [](int n) { Preferences().SetSnapshotCount(n); };
    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    beep = [] { QApplication::beep(); };

    if (m_w.panel) {
        m_display = new PreviewDisplay(m_w.panel);
        // Reuses the panel's layout when it has one, otherwise creates a vertical one; zero
        // margins let the display fill the panel.
        auto *layout = m_w.panel->layout() ? m_w.panel->layout() : new QVBoxLayout(m_w.panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_display);
    }
    // From here on the player reports to m_events; the destructor detaches it again.
    if (m_player)
        m_player->SetListener(m_events);

    // The target is read at delivery time, so setEventTarget also redirects events that were
    // already queued.
    connect(m_events, &PlayerEvents::fileOpened, this, [this](qint64 d, int w, int h) {
        (m_target ? m_target : this)->FFPlayerFileOpen(d, w, h);
    });
    connect(m_events, &PlayerEvents::positionChanged, this, [this](qint64 p) {
        (m_target ? m_target : this)->FFPlayerPosition(p);
    });
    connect(m_events, &PlayerEvents::stateChanged, this, [this](trelvane::PlayerState s) {
        (m_target ? m_target : this)->FFPlayerState(s);
    });

    if (m_w.play)
        connect(m_w.play, &QAbstractButton::clicked, this, [this] { YCLButton_playClick(); });
    if (m_w.pause)
        connect(m_w.pause, &QAbstractButton::clicked, this, [this] { YCLButton_pauseClick(); });
    if (m_w.stop)
        connect(m_w.stop, &QAbstractButton::clicked, this, [this] { YCLButton_stopClick(); });
    if (m_w.shot)
        connect(m_w.shot, &QAbstractButton::clicked, this, [this] { YCLButton_shotClick(); });
    if (m_w.openFolder)
        connect(m_w.openFolder, &QAbstractButton::clicked, this, [this] { YCLButton_openClick(); });
    if (m_w.slider) {
        connect(
            m_w.slider, &QSlider::valueChanged, this, [this](int v) { bsSkinSlider2Change(v); });
        // Mouse and key events reach eventFilter before the slider sees them.
        m_w.slider->installEventFilter(this);
    }
    if (m_w.volume)
        connect(m_w.volume, &QSlider::valueChanged, this, [this](int v) { SOUND_VOLChange(v); });
    // The speakers act through eventFilter rather than a clicked signal; soundOff starts hidden,
    // so sound is on at start.
    if (m_w.soundOn)
        m_w.soundOn->installEventFilter(this);
    if (m_w.soundOff) {
        m_w.soundOff->installEventFilter(this);
        m_w.soundOff->hide();
    }
}

TPreviewController::~TPreviewController()
{
    // Detached so the player cannot call into m_events, a child that is destroyed with the
    // controller.
    if (m_player)
        m_player->SetListener(nullptr);
}

void TPreviewController::SetPreviewPath(const QString &path, qint64 durationUs)
{
    // An empty path waits for the stop to finish, then resets the slider, shrinks the played bar
    // to 1 pixel and disables the four buttons.
    if (path.isEmpty()) {
        ClosePlayer(true);
        m_previewPath.clear();
        if (m_w.slider) {
            m_w.slider->setValue(0);
            m_w.slider->setEnabled(false);
        }
        if (m_w.playBar)
            m_w.playBar->setFixedWidth(1);
        for (QWidget *w : { static_cast<QWidget *>(m_w.play),
                            static_cast<QWidget *>(m_w.pause),
                            static_cast<QWidget *>(m_w.stop),
                            static_cast<QWidget *>(m_w.shot) })
            SetEnabled(w, false);
        return;
    }
    // For the same path nothing changes, so a running playback continues.
    if (path == m_previewPath)
        return;
    if (m_w.totalLabel)
        m_w.totalLabel->setText(Time(durationUs));
    m_previewPath = path;
    // Stops without waiting; Play then reopens, because the player's file name no longer matches
    // m_previewPath.
    ClosePlayer(false);
    SetEnabled(m_w.play, true);
    SetEnabled(m_w.pause, false);
    SetEnabled(m_w.stop, false);
    SetEnabled(m_w.shot, false);
}

void TPreviewController::ClosePlayer(bool wait)
{
    if (m_player)
        m_player->Stop(wait);
}

namespace {
// The control has the focus of its window (also while another window is active).
bool HoldsFocus(const QWidget *w)
{
    return w && w->window()->focusWidget() == w;
}
} // namespace

void TPreviewController::YCLButton_playClick()
{
    if (m_previewPath.isEmpty() || !m_player)
        return;
    // Both stream indexes at -1 mean the player holds no open file.
    const bool nothingOpen
        = m_player->VideoStreamIndex() == -1 && m_player->AudioStreamIndex() == -1;
    // Reopens when nothing is open or the player holds another file (compared after converting
    // from the native path); otherwise the open file resumes.
    if (nothingOpen || FileAccess::PathFromNative(m_player->FileName()) != m_previewPath) {
        m_player->Stop(true);
        m_player->SetScreenSize(0, 0);
        // A failed open only beeps; the buttons are still switched to the playing state below.
        if (!m_player->Open(FileAccess::NativePath(m_previewPath), m_display, false) && beep)
            beep();
    } else {
        m_player->Resume();
    }
    // Read before the buttons change, since disabling Play takes the focus away from it.
    const bool keyboard = HoldsFocus(m_w.play);
    SetEnabled(m_w.slider, true);
    if (m_w.panel)
        m_w.panel->show();
    SetEnabled(m_w.play, false);
    SetEnabled(m_w.pause, true);
    SetEnabled(m_w.stop, true);
    SetEnabled(m_w.shot, true);
    // Play goes grey under the keyboard user's focus: the focus goes on to Pause.
    if (keyboard)
        MoveFocusWithinPlayer(m_w.pause);
}

void TPreviewController::YCLButton_pauseClick()
{
    // Remembered so that FFPlayerState can hand the focus to Play when the pause arrives.
    m_focusToPlay = HoldsFocus(m_w.pause);
    if (m_player)
        m_player->Pause();
}

void TPreviewController::YCLButton_stopClick()
{
    m_focusToPlay = HoldsFocus(m_w.stop);
    if (m_player)
        m_player->Stop(true);
}

void TPreviewController::MoveFocusWithinPlayer(QAbstractButton *to)
{
    // A disabled or hidden button cannot take the focus.
    if (!to || !to->isEnabled() || !to->isVisible())
        return;
    // Only when the focus is still among the player's buttons (or was lost with them): a user
    // who has gone elsewhere keeps the focus there.
    QWidget *now = to->window()->focusWidget();
    const QList<QWidget *> player = { m_w.play, m_w.pause, m_w.stop, m_w.shot, m_w.openFolder };
    // A null focus widget counts as still within the player.
    if (now && !player.contains(now))
        return;
    to->setFocus(Qt::OtherFocusReason);
}

void TPreviewController::YCLButton_shotClick()
{
    if (!m_player)
        return;
    trelvane::Bitmap frame;
    // CurrentFrame fills the bitmap; a width of 0 means no frame was available, and nothing is
    // saved.
    m_player->CurrentFrame(frame);
    if (frame.width == 0)
        return;
    // Save receives the stored counter and returns the number used in the name: for example, a
    // stored 4 normally writes "<name>_5" and 5 is stored, so the next shot starts from there.
    const int counter = snapshotCount();
    const int next = snapshot::Save(frame,
                                    snapshotFolder(),
                                    FileAccess::PathFromNative(m_player->FileName()),
                                    counter,
                                    snapshotFormat());
    if (next < 0) {
        SkinMessage(messageParent,
                    QStringLiteral("Can not found specified folder, picture has not been saved."),
                    MsgKind::Warning,
                    QMessageBox::Ok);
        return;
    }
    setSnapshotCount(next);
}

void TPreviewController::YCLButton_openClick()
{
    // The result of opening the folder is ignored.
    openUrl(QUrl::fromLocalFile(snapshotFolder()));
}

void TPreviewController::bsSkinSlider2Change(int value)
{
    // The played bar follows every value change, whether it comes from playback or from the user.
    if (m_w.playBar)
        m_w.playBar->setFixedWidth(preview::PlayedBarWidth(value));
    // Only user moves seek. Running playback is paused once and remembered, so that the release
    // can resume it.
    if (m_sliderPressed && m_player) {
        if (!m_player->IsPaused()) {
            m_player->Pause();
            m_resumeAfterSeek = true;
        }
        m_seeking = true;
        m_player->Seek(preview::SliderTime(value, m_duration, m_w.slider->maximum()), 0);
    }
    if (m_w.slider)
        m_w.slider->update();
}

void TPreviewController::bsSkinSlider2MouseUp()
{
    // Only a seek started by a press or a key needs finishing.
    if (!m_seeking || !m_player)
        return;
    // Seeks again to the final value, then waits up to 100 rounds of 10 ms (about a second),
    // processing events so queued positions arrive, until the position label changes. Resuming
    // therefore starts from the new spot.
    const QString before = m_w.positionLabel ? m_w.positionLabel->text() : QString();
    m_player->Seek(preview::SliderTime(m_w.slider->value(), m_duration, m_w.slider->maximum()), 0);
    for (int i = 0; i < 100; ++i) {
        if (m_w.positionLabel && m_w.positionLabel->text() != before)
            break;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // The buttons are set here, because FFPlayerState leaves them unchanged for Play and Resume.
    if (m_resumeAfterSeek) {
        m_player->Resume();
        SetEnabled(m_w.play, false);
        SetEnabled(m_w.pause, true);
        SetEnabled(m_w.stop, true);
        SetEnabled(m_w.shot, true);
        m_resumeAfterSeek = false;
    }
    // Cleared last, so positions shown during the wait do not move the slider.
    m_seeking = false;
}

void TPreviewController::SOUND_VOLChange(int value)
{
    if (m_player)
        m_player->SetAudioVolume(value);
}

void TPreviewController::SOUND_ONClick()
{
    // The speakers swap: soundOff appears while muted and unmutes when clicked.
    if (m_w.soundOff)
        m_w.soundOff->show();
    if (m_player)
        m_player->SetMute(true);
}

void TPreviewController::SOUND_OFFClick()
{
    if (m_w.soundOff)
        m_w.soundOff->hide();
    if (m_player)
        m_player->SetMute(false);
}

void TPreviewController::FFPlayerFileOpen(qint64 duration, int, int)
{
    // The window is disabled while the handler runs, unless something else disabled it already.
    QWidget *window = m_w.panel ? m_w.panel->window() : nullptr;
    if (window && !window->isEnabled())
        window = nullptr;
    // Disabling the window takes the focus away: it comes back where it was afterwards.
    const QPointer<QWidget> focus = window ? window->focusWidget() : nullptr;
    // Read before disabling, since disabling can take the activation away.
    const bool wasActive = window && window->isActiveWindow();
    if (window)
        window->setEnabled(false);
    if (m_w.totalLabel)
        m_w.totalLabel->setText(Time(duration));
    // Used by position updates and slider seeks; a duration of 0 or less makes FFPlayerPosition
    // ignore positions.
    m_duration = duration;
    if (m_w.volume && m_player) {
        // setValue also emits valueChanged, which sets the same volume back on the player.
        m_w.volume->setValue(m_player->AudioVolume());
        m_w.volume->setEnabled(true);
    }
    if (m_w.playBar)
        m_w.playBar->setFixedWidth(0);
    if (m_w.slider) {
        // Blocks valueChanged, so the reset to 0 neither seeks nor resizes the bar (the bar is set
        // to 0 above).
        const QSignalBlocker block(m_w.slider);
        m_w.slider->setValue(0);
        m_w.slider->setEnabled(true);
    }
    SetEnabled(m_w.play, true);
    SetEnabled(m_w.pause, false);
    SetEnabled(m_w.stop, false);
    SetEnabled(m_w.shot, false);
    if (window) {
        window->setEnabled(true);
        if (wasActive && !window->isActiveWindow())
            window->activateWindow();
        if (focus && focus->isEnabled() && focus->isVisible() && QApplication::focusWidget() != focus)
            focus->setFocus(Qt::OtherFocusReason);
    }
}

void TPreviewController::FFPlayerPosition(qint64 position)
{
    // Positions are ignored until a file with a positive duration has opened.
    if (m_duration <= 0)
        return;
    // While the slider is pressed or seeking, it belongs to the user; only the label follows
    // playback.
    if (m_w.slider && !m_sliderPressed && !m_seeking)
        m_w.slider->setValue(preview::SliderValue(position, m_duration, m_w.slider->maximum()));
    if (m_w.positionLabel)
        m_w.positionLabel->setText(Time(position));
}

void TPreviewController::FFPlayerState(trelvane::PlayerState state)
{
    using trelvane::PlayerState;
    switch (state) {
    case PlayerState::Pause:
    case PlayerState::Step:
        SetEnabled(m_w.play, true);
        SetEnabled(m_w.pause, false);
        SetEnabled(m_w.stop, true);
        SetEnabled(m_w.shot, true);
        // exchange reads and clears in one step, so the focus moves once per keyboard Pause or
        // Stop.
        if (std::exchange(m_focusToPlay, false))
            MoveFocusWithinPlayer(m_w.play);
        break;
    case PlayerState::Stop:
        // ClearDisplay only queues an update; repaint clears the last frame at once.
        if (m_display) {
            m_display->ClearDisplay();
            m_display->repaint();
        }
        SetEnabled(m_w.play, true);
        SetEnabled(m_w.pause, false);
        SetEnabled(m_w.stop, false);
        SetEnabled(m_w.shot, false);
        if (std::exchange(m_focusToPlay, false))
            MoveFocusWithinPlayer(m_w.play);
        if (m_w.positionLabel)
            m_w.positionLabel->setText(QStringLiteral("00:00:00.000"));
        if (m_w.slider) {
            // Disabled first; setValue still emits valueChanged, which sets the bar width before
            // the bar is set to 1 below.
            m_w.slider->setEnabled(false);
            m_w.slider->setValue(0);
        }
        if (m_w.playBar)
            m_w.playBar->setFixedWidth(1);
        break;
    case PlayerState::End:
        // At the end the player goes back to the start and pauses there, so a later Play resumes
        // from the beginning of the same file.
        if (m_player) {
            m_player->Seek(0, 0);
            m_player->Pause();
        }
        break;
    // Play and Resume leave the buttons as the handlers set them.
    case PlayerState::Play:
    case PlayerState::Resume:
        break;
    }
}

// x is measured from the groove's start, and the width is at least 1. For example, with a groove
// at x 10 and 270 wide on a 0..270 range, a click at x 145 gives value 135.
void SetSliderFromMouse(QSlider *s, int x)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.orientation = s->orientation();
    const QRect groove
        = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, s);
    s->setValue(QStyle::sliderValueFromPosition(
        s->minimum(), s->maximum(), x - groove.x(), std::max(1, groove.width())));
}

namespace {
// The keys a slider moves with: arrows, Page Up/Down, Home and End.
bool IsSliderKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    switch (static_cast<const QKeyEvent *>(event)->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}
} // namespace

bool TPreviewController::eventFilter(QObject *watched, QEvent *event)
{
    // Slider handling applies only while the slider is enabled; otherwise events fall through to
    // the speaker checks and the default.
    if (watched == m_w.slider && m_w.slider->isEnabled()) {
        // From the keyboard the slider seeks as a drag does: held keys move it with playback
        // paused, and letting go seeks there and resumes playback if it was running.
        if (IsSliderKey(event)) {
            auto *ke = static_cast<QKeyEvent *>(event);
            // Set before the slider handles the key, so the valueChanged it causes seeks as a drag
            // would; auto-repeated presses find the flag already set.
            if (event->type() == QEvent::KeyPress && !m_sliderPressed)
                m_keySeek = m_sliderPressed = true; // the slider moves after this filter
            else if (event->type() == QEvent::KeyRelease && !ke->isAutoRepeat() && m_keySeek) {
                m_keySeek = m_sliderPressed = false;
                bsSkinSlider2MouseUp();
            }
            // Not consumed, so the slider still moves with the key.
            return false;
        }
        // Losing focus in the middle of a key seek finishes it like a release, so the flags cannot
        // stay set.
        if (event->type() == QEvent::FocusOut && m_keySeek) {
            m_keySeek = m_sliderPressed = false;
            bsSkinSlider2MouseUp();
            return false;
        }
        // The cast is used only in the mouse cases below.
        auto *me = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The press jumps to the click position, and returning true stops the slider's own
            // paging.
            if (me->button() == Qt::LeftButton) {
                m_sliderPressed = true;
                SetSliderFromMouse(m_w.slider, me->position().toPoint().x());
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (m_sliderPressed) {
                SetSliderFromMouse(m_w.slider, me->position().toPoint().x());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (me->button() == Qt::LeftButton && m_sliderPressed) {
                m_sliderPressed = false;
                bsSkinSlider2MouseUp();
                return true;
            }
            break;
        default:
            break;
        }
    }
    // The speakers act on the left-button release and consume it.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The speaker that was clicked is covered or hidden now: a keyboard user keeps the
        // focus on the speaker that shows.
        if (watched == m_w.soundOn) {
            const bool focused = m_w.soundOn->hasFocus();
            SOUND_ONClick();
            if (focused && m_w.soundOff)
                m_w.soundOff->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (watched == m_w.soundOff) {
            const bool focused = m_w.soundOff->hasFocus();
            // The focus moves before soundOff hides, since hiding the focused widget would pass
            // the focus on elsewhere; in the branch above, soundOff is shown first so it can take
            // the focus.
            if (focused && m_w.soundOn)
                m_w.soundOn->setFocus(Qt::OtherFocusReason);
            SOUND_OFFClick();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
