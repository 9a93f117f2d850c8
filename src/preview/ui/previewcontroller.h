// The main window's preview player logic: play, pause, stop, the position slider with its
// played-part bar, seeking, volume and mute, snapshots and the snapshot folder.
//
// The main window hands its controls over in PreviewWidgets; the controller connects to them,
// puts a PreviewDisplay into the display panel, and receives the player's events through its
// PlayerEvents. While another window borrows the player (the clip dialog), that window is set
// as the event target and the events go to it instead.
#pragma once

#include "preview/ui/playerevents.h"
#include "preview/ui/previewdisplay.h"
#include "trelvane/player.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QLabel;
class QSlider;
class QUrl;

// Receives the player's events (the main window's FFPlayer handlers, or the clip dialog's).
class PlayerEventTarget
{
public:
    virtual ~PlayerEventTarget() = default;
    virtual void FFPlayerFileOpen(qint64 duration, int frameWidth, int frameHeight) = 0;
    virtual void FFPlayerPosition(qint64 position) = 0;
    virtual void FFPlayerState(trelvane::PlayerState state) = 0;
};

// Moves a slider to the value under a mouse x position (the player sliders jump to the
// click instead of paging).
void SetSliderFromMouse(QSlider *slider, int x);

struct PreviewWidgets
{
    QWidget *panel = nullptr; // Panel1: the display is placed inside it
    QSlider *slider = nullptr; // bsSkinSlider2, 0..270
    QWidget *playBar = nullptr; // PLAY_BAR
    QLabel *totalLabel = nullptr; // Label7
    QLabel *positionLabel = nullptr; // Label8
    QAbstractButton *play = nullptr; // YCLButton_play
    QAbstractButton *pause = nullptr; // YCLButton_pause
    QAbstractButton *stop = nullptr; // YCLButton_stop
    QAbstractButton *shot = nullptr; // YCLButton_shot
    QAbstractButton *openFolder = nullptr; // YCLButton_open
    QSlider *volume = nullptr; // SOUND_VOL, 0..128
    QWidget *soundOn = nullptr; // SOUND_ON (clicked: mute)
    QWidget *soundOff = nullptr; // SOUND_OFF (clicked: sound on)
};

class TPreviewController : public QObject, public PlayerEventTarget
{
    Q_OBJECT
public:
    // The player is not owned; it must outlive the controller.
    TPreviewController(trelvane::TFFPlayer *player,
                       const PreviewWidgets &widgets,
                       QObject *parent = nullptr);
    ~TPreviewController() override;

    trelvane::TFFPlayer *player() const { return m_player; }
    PlayerEvents *events() const { return m_events; }
    PreviewDisplay *display() const { return m_display; }
    const PreviewWidgets &widgets() const { return m_w; }

    // The file to play: the task list's preview path.
    QString previewPath() const { return m_previewPath; }
    // Selection rules: a new file (with its length for the total-time label) stops the player
    // without waiting and arms Play; an empty path stops it and disables the controls.
    void SetPreviewPath(const QString &path, qint64 durationUs);
    // The main window's "player closes its file" (Stop with or without waiting).
    void ClosePlayer(bool wait);

    // Another window takes the events while it shows (nullptr gives them back).
    void setEventTarget(PlayerEventTarget *target) { m_target = target; }

    // Where the snapshot settings come from; by default "Setup.ini" through Preferences.
    std::function<QString()> snapshotFolder;
    std::function<int()> snapshotFormat;
    std::function<int()> snapshotCount;
    std::function<void(int)> setSnapshotCount; // stores the counter at once
    std::function<bool(const QUrl &)> openUrl; // QDesktopServices::openUrl
    std::function<void()> beep; // QApplication::beep
    QWidget *messageParent = nullptr; // parent of the warning box

    // Handlers.
    void YCLButton_playClick();
    void YCLButton_pauseClick();
    void YCLButton_stopClick();
    void YCLButton_shotClick();
    void YCLButton_openClick();
    void bsSkinSlider2Change(int value);
    void bsSkinSlider2MouseUp();
    void SOUND_VOLChange(int value);
    void SOUND_ONClick();
    void SOUND_OFFClick();

    // The main window's player event handlers (used when no other target is set).
    void FFPlayerFileOpen(qint64 duration, int frameWidth, int frameHeight) override;
    void FFPlayerPosition(qint64 position) override;
    void FFPlayerState(trelvane::PlayerState state) override;

    qint64 duration() const { return m_duration; }
    bool seeking() const { return m_seeking; }
    bool sliderPressed() const { return m_sliderPressed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A keyboard user's focus follows the player's buttons as they are enabled and disabled.
    void MoveFocusWithinPlayer(QAbstractButton *to);

    trelvane::TFFPlayer *m_player;
    PreviewWidgets m_w;
    PlayerEvents *m_events;
    QPointer<PreviewDisplay> m_display;
    PlayerEventTarget *m_target = nullptr;
    QString m_previewPath;
    qint64 m_duration = 0;
    bool m_seeking = false;
    bool m_resumeAfterSeek = false;
    bool m_sliderPressed = false; // the left mouse button or a moving key is down on the slider
    bool m_keySeek = false; // the slider is being moved from the keyboard
    bool m_focusToPlay = false; // Pause or Stop was pressed from the keyboard
};
