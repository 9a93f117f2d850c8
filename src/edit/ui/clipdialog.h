// The clip dialog: keeps a part of one task's source, chosen with two markers on a 399-position
// track, typed times, or the player's position. It borrows the main window's player: while it
// shows, the player draws into the dialog's display and its events come here.
//
// The dialog writes the times into the task as its edits change (so a Cancel keeps the last
// values shown); ClipCommand adds the "Clip" node after OK through a callback of the task list:
//   addEditNode(name, lines) - replace the task's child node named name (if any) by a new,
//   checked child with that name, select it, put the lines under it and expand it.
#pragma once

#include "preview/ui/previewcontroller.h"
#include "tasks/ttree.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class PreviewDisplay;

// A marker on the track: reports mouse down, move and up with the mouse's screen X.
class ClipMarker : public QWidget
{
    Q_OBJECT
public:
    explicit ClipMarker(QWidget *parent = nullptr);
signals:
    void mouseDown(int screenX);
    void mouseMove(int screenX);
    void mouseUp();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TForm_clip : public QDialog, public PlayerEventTarget
{
    Q_OBJECT
public:
    explicit TForm_clip(TPreviewController *preview, QWidget *parent = nullptr);
    ~TForm_clip() override;

    // The record to edit; its SourcePath is the file shown.
    void setTask(TTree *task) { m_task = task; }

    // Showing (every time the dialog becomes active): opens the file paused, places the range.
    void FormActivate();

    // Handlers, named after their controls.
    void YCLButton_startMouseDown(int screenX);
    void YCLButton_startMouseUp();
    void YCLButton_startMouseMove(int screenX);
    void YCLButoon_endMouseMove(int screenX);
    void bsSkinButton1Click(); // typed start
    void bsSkinButton2Click(); // typed end
    void YCLButton1Click(); // start := position
    void YCLButton2Click(); // end := position
    void bsSkinButton3Click(); // Reset
    void YCLButton_playClick();
    void YCLButton_pauseClick();
    void YCLButton_stopClick();
    void YCLButton_play1Click();
    void SOUND_ONClick();
    void SOUND_OFFClick();
    void SOUND_VOLChange(int value);
    void bsSkinSlider2Change(int value);
    void bsSkinSlider2MouseUp();
    void Edit1Change();
    void Edit2Change();

    void FFPlayerFileOpen(qint64 duration, int frameWidth, int frameHeight) override;
    void FFPlayerPosition(qint64 position) override;
    void FFPlayerState(trelvane::PlayerState state) override;

    // State, for the main window and tests.
    qint64 StartTime = 0;
    qint64 EndTime = 0;
    qint64 PlayerDuration = 0;
    bool PlaySelection = false;
    bool Dragging = false;
    int LastCursorX = 0;
    bool activated() const { return m_activated; }

    int startLeft() const;
    int endLeft() const;
    QWidget *control(const QString &objectName) const;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 step() const;
    void setStartLeft(int left);
    void setEndLeft(int left);
    void updateRange(); // range bar and selection length
    void setEdit1(const QString &text);
    void setEdit2(const QString &text);
    void afterMarkerChange(bool startMoved);
    void playAfterOpen();

    TPreviewController *m_preview;
    trelvane::TFFPlayer *m_player;
    TTree *m_task = nullptr;
    bool m_activated = false;
    bool m_seeking = false;
    bool m_resumeAfterSeek = false;
    bool m_sliderPressed = false;
    int m_markerTop = 0; // top of the two markers, below the player row

    PreviewDisplay *m_display = nullptr;
    QLabel *m_label8 = nullptr, *m_label7 = nullptr, *m_label3 = nullptr;
    QSlider *m_slider = nullptr;
    QWidget *m_playBar = nullptr;
    QPushButton *m_play = nullptr, *m_pause = nullptr, *m_stop = nullptr, *m_play1 = nullptr,
                *m_set1 = nullptr, *m_set2 = nullptr;
    QLabel *m_soundOn = nullptr, *m_soundOff = nullptr;
    QSlider *m_volume = nullptr;
    ClipMarker *m_start = nullptr, *m_end = nullptr;
    QWidget *m_bar = nullptr;
    QLineEdit *m_edit1 = nullptr, *m_edit2 = nullptr;
    QPushButton *m_ok1 = nullptr, *m_ok2 = nullptr, *m_reset = nullptr, *m_okButton = nullptr,
                *m_cancelButton = nullptr;
};

// The main window's clip command (button_clipClick) for the task (the top-level record of the
// selection). Nothing happens for a merged group. After OK with a range, the task is marked
// clipped, its estimated size rewritten, and the "Clip" node rebuilt through addEditNode.
// True when the task was changed that way.
bool ClipCommand(TTree *task,
                 TForm_clip &dialog,
                 TPreviewController *preview,
                 const std::function<void(const QString &, const QStringList &)> &addEditNode);
