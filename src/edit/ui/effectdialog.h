// The effect dialog: twelve picture effects for one task and the region of the picture they
// apply to. The left picture (Image32) shows a frame of the task's source with a resizable
// band that marks the region; the right picture (Image) shows the same frame with the effects
// painted inside the region by the program's frame effect renderer, the same one that paints
// the conversion. "Preview" plays the file in both pictures, two frames per 50 ms tick.
//
// The dialog writes the band (and whether it covers the whole frame) into the task as it
// refreshes; OK writes the region, the scales and the twelve values. EffectCommand adds the
// "Effect" node after OK.
#pragma once

#include "edit/effects/frame_effects.h"
#include "tasks/ttree.h"

#include "trelvane/probe.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

class FrameView;
class QCheckBox;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

class TForm_effect : public QDialog
{
    Q_OBJECT
public:
    // renderer: the program's renderer, whose old-film clip reader the dialog rewinds when it
    // shows and closes when it closes. probe: the dialog's own probe for the task's file
    // (nullptr: the engine is missing; the dialog then closes at once when shown).
    TForm_effect(effects::FrameEffects *renderer,
                 std::unique_ptr<trelvane::TAVProbe> probe,
                 QWidget *parent = nullptr);
    ~TForm_effect() override;

    // The record to edit; its SourcePath is the file shown.
    void setTask(TTree *task) { m_task = task; }

    // Showing (every time the dialog is shown): opens the file, shows its first frame, places
    // the band, sets the sliders to the task's values and starts the preview.
    void FormShow();
    // The preview picture again from the source frame, the band and the twelve values.
    void Refresh();

    // Handlers, named after their controls.
    void SliderChange(int index); // bsSkinSlider1..12 (index in tab order)
    void EditChange(int index);   // Edit1..5, edit6..12
    void RestoreClick(int index); // the tabs' "Restore" buttons
    void bsSkinButton14Click();   // "Default"
    void bsSkinButton6Click();    // "Restore" under the picture: the band covers it all again
    void PREVIEW_CHECKClick();
    void Timer1Timer();
    void Image32BandChanged();
    void Button_OKClick();
    void button_cancelClick();

    // State, for the main window and tests.
    QWidget *control(const QString &objectName) const;
    FrameView *leftPicture() const { return m_left; }
    FrameView *rightPicture() const { return m_right; }
    QTimer *timer() const { return m_timer; }
    effects::Rect region() const { return m_region; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    const trelvane::Bitmap &sourceFrame() const { return m_source; }
    const trelvane::Bitmap &previewFrame() const { return m_preview; }
    effects::EffectValues values() const;
    bool ready() const { return m_ready; } // the showing's set-up is complete
    // The last showing closed at once: the file's picture could not be read.
    bool failedToOpen() const { return m_failed; }
    // What the effect command says then.
    static QString CannotReadMessage();

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool DecodeTwo(); // the next frame into the source bitmap and one more decoded

    effects::FrameEffects *m_fx;
    std::unique_ptr<trelvane::TAVProbe> m_probe;
    TTree *m_task = nullptr;

    trelvane::Bitmap m_source;  // the frame currently previewed
    trelvane::Bitmap m_preview; // the right picture
    effects::Rect m_region;     // of the last refresh, source pixels
    double m_scaleX = 0, m_scaleY = 0;
    bool m_busy = false;   // a refresh is running; timer ticks are skipped
    bool m_guard = false;  // the dialog writes a number box; its handler does nothing
    bool m_ready = false;  // set-up complete; EffectWholeFrame is written only then
    bool m_failed = false; // the file gave no picture; the dialog closed itself

    QTabWidget *m_tabs = nullptr;
    std::array<QSlider *, 12> m_sliders {};
    std::array<QSpinBox *, 12> m_edits {};
    std::array<QPushButton *, 12> m_restores {};
    FrameView *m_left = nullptr;
    FrameView *m_right = nullptr;
    QPushButton *m_restoreBand = nullptr, *m_default = nullptr, *m_ok = nullptr,
                *m_cancel = nullptr;
    QCheckBox *m_previewCheck = nullptr;
    QTimer *m_timer = nullptr;
};

// The main window's effect command (button_effectClick) for the task (the top-level record of
// the selection): opens "data/oldfilm.dat" in the renderer's clip reader (a warning and
// nothing else when it cannot), shows the dialog (a warning when the task's picture cannot be
// read), and after OK switches the task's effects on and rebuilds the "Effect" node through
// addEditNode(name, lines). True when the task was changed that way.
bool EffectCommand(TTree *task,
                   TForm_effect &dialog,
                   trelvane::TAVProbe *oldFilmClip,
                   QWidget *messageParent,
                   const std::function<void(const QString &, const QStringList &)> &addEditNode);
