// The crop dialog: chooses the rectangle of the picture a task keeps. The left picture shows the
// task's source with a selection band, the right one the kept rectangle alone; four number boxes
// show and take the edges in source pixels. "Preview" plays the file in both pictures, two
// frames per 50 ms tick, decoded by the dialog's own probe.
//
// The dialog writes the task only on OK (scales, view rectangle, edges, band); CropCommand then
// switches the crop on and rebuilds the task's "Crop" node.
#pragma once

#include "edit/croprules.h"
#include "tasks/ttree.h"
#include "trelvane/bitmap.h"

#include <QDialog>

#include <functional>
#include <memory>

class FrameView;
class QCheckBox;
class QPushButton;
class QSpinBox;
class QTimer;
class TPreviewController;

namespace trelvane {
class Engine;
class TAVProbe;
} // namespace trelvane

class TForm_crop : public QDialog
{
    Q_OBJECT
public:
    // engine: where the dialog's probe comes from; nullptr loads the program's engine from
    // "LibAV" (hasProbe() tells whether that worked).
    explicit TForm_crop(trelvane::Engine *engine = nullptr, QWidget *parent = nullptr);
    ~TForm_crop() override;

    bool hasProbe() const { return m_probe != nullptr; }
    // The record to edit; its SourcePath is the file shown.
    void setTask(TTree *task) { m_task = task; }

    // Showing (every time the dialog becomes active): opens the file, shows its first frame and
    // places the band. Closes the dialog (Cancel) when the file has no picture to show; then
    // failedToOpen() is true.
    void FormActivate();
    bool activated() const { return m_activated; }
    bool failedToOpen() const { return m_failed; }

    // Handlers, named after their controls.
    void edit1Change();
    void edit2Change();
    void edit3Change();
    void edit4Change();
    void Timer1Timer();
    void PREVIEW_CHECKClick();
    void bsSkinButton14Click(); // Default
    void Button_OKClick();
    void button_cancelClick();
    void BandResized(); // the user moved or resized the band

    // One refresh: source rectangle from the band, number boxes, right picture.
    void Refresh();

    // State, for the command and tests.
    double ScaleX() const;
    double ScaleY() const;
    crop::Rect SourceRect() const { return m_source; } // the last computed rectangle
    FrameView *leftPicture() const { return m_left; }
    FrameView *rightPicture() const { return m_right; }
    QTimer *timer() const { return m_timer; }
    QWidget *control(const QString &objectName) const;
    int editValue(int index) const; // 1..4: edit1..edit4; 5: edit_x; 6: edit_y

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void editChanged(crop::Edge edge);
    void setBox(QSpinBox *box, int value); // under the update guard
    // A box with the focus or with typed digits not yet taken: refreshes leave it alone.
    static bool beingEdited(const QSpinBox *box);
    void showBox(QSpinBox *box, int value); // setBox unless the box is being edited
    bool decodeIntoLeft(); // DecodeNextFrame + PictureToBitmap into the left picture

    trelvane::Engine *m_engine = nullptr;
    std::unique_ptr<trelvane::TAVProbe> m_probe;
    TTree *m_task = nullptr;
    trelvane::Bitmap m_bitmap; // the last picture taken from the probe
    crop::Rect m_source; // the source rectangle of the last refresh
    // Typed edges stay as typed while the band is where they put it (the band's pixels are
    // coarser than the source's).
    bool m_typedValid = false;
    crop::Rect m_typed;
    crop::Band m_typedBand;
    bool m_busy = false; // a refresh is running: timer ticks are skipped
    bool m_updating = false; // the dialog writes the number boxes: their handlers do nothing
    bool m_activated = false;
    bool m_failed = false;
    int m_failedTicks = 0; // ticks in a row that found no picture after rewinding

    FrameView *m_left = nullptr; // Image32
    FrameView *m_right = nullptr; // Image
    QSpinBox *m_edit[4] = {}; // edit1..edit4: Left, Right, Top, Bottom
    QSpinBox *m_editX = nullptr, *m_editY = nullptr;
    QCheckBox *m_previewCheck = nullptr;
    QTimer *m_timer = nullptr;
    QPushButton *m_default = nullptr, *m_ok = nullptr, *m_cancel = nullptr;
};

// The main window's crop command (Button_CropClick) for the task (the top-level record of the
// selection). Nothing happens for a merged group or a task without video. The main window's
// player is stopped first. After OK with a kept area the task is marked cropped and the "Crop"
// node rebuilt through addEditNode. True when the task was changed that way.
bool CropCommand(TTree *task,
                 TForm_crop &dialog,
                 TPreviewController *preview,
                 const std::function<void(const QString &, const QStringList &)> &addEditNode);
