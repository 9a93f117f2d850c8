/*
 * Runs the crop dialog. A probe opened on the task's source file feeds frames into the left
 * FrameView. Refresh turns that view's selection band into a rectangle in source pixels, fills the
 * four edge boxes and the two size boxes, and copies the kept part into the right FrameView. Edges
 * typed into the boxes move the band, and the typed numbers are kept with the band they produced,
 * so later refreshes give them back unchanged. Showing queues FormActivate, which must run before
 * any refresh has a frame to work on; a 50 ms timer plays the file while Preview is checked, and
 * OK writes the task for CropCommand.
 */
#include "edit/ui/cropdialog.h"

#include "edit/ui/frameview.h"
#include "preview/ui/previewcontroller.h"
#include "settings/engine_host.h"
#include "settings/fileaccess.h"
#include "trelvane/engine.h"
#include "widgets/ui/skinmessage.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace {

// Fixed size of both pictures, in widget pixels.
constexpr int kPictureWidth = 280;
constexpr int kPictureHeight = 209;
// Timer interval: twenty ticks a second while Preview is checked.
constexpr int kPreviewIntervalMs = 50;
// Ticks in a row without any picture after rewinding before the preview gives up.
constexpr int kMaxFailedTicks = 3;

// Indexed alike with m_edit: 0 Left, 1 Right, 2 Top, 3 Bottom; the object names let control() and
// tests find the boxes.
const char *const kEditNames[4] = { "edit1", "edit2", "edit3", "edit4" };
const char *const kEditLabels[4] = { "Left:", "Right:", "Top:", "Bottom:" };
const char *const kEditAccessible[4] = { "Left edge", "Right edge", "Top edge", "Bottom edge" };

QString CannotReadMessage()
{
    return QStringLiteral("The picture of this file cannot be read, so it cannot be cropped.");
}

// The edge shown in edit1..edit4 (index 0..3): Left, Right, Top, Bottom.
int EdgeOf(const crop::Rect &r, int index)
{
    const int edges[4] = { r.left, r.right, r.top, r.bottom };
    return edges[index];
}

QString TooSmallMessage()
{
    return QStringLiteral("The cropped area is too small: at least 2 X 2 pixels must remain "
                          "once its edges are made even. Make the area larger.");
}

// A number box with up/down keys and a small button that pops up a track bar over its range.
QWidget *NumberBoxWithTrackBar(QSpinBox *box, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(box);
    auto *drop = new QToolButton(row);
    drop->setObjectName(box->objectName() + QStringLiteral("_track"));
    drop->setArrowType(Qt::DownArrow);
    drop->setAccessibleName(box->accessibleName() + QStringLiteral(" track bar"));
    drop->setFocusPolicy(Qt::NoFocus);
    // The track bar lives in a menu, so the tool button opens it as a popup under the box.
    auto *menu = new QMenu(drop);
    menu->setAccessibleName(box->accessibleName() + QStringLiteral(" track bar"));
    auto *slider = new QSlider(Qt::Horizontal, menu);
    slider->setMinimumWidth(200);
    slider->setAccessibleName(box->accessibleName());
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(slider);
    menu->addAction(action);
    // Each opening copies the box's current range and value into the bar; the blocker keeps these
    // writes from emitting valueChanged and pushing a value back into the box.
    QObject::connect(menu, &QMenu::aboutToShow, slider, [box, slider] {
        const QSignalBlocker block(slider);
        slider->setRange(box->minimum(), box->maximum());
        slider->setValue(box->value());
        slider->setFocus();
    });
    // The box's own rules apply when the bar is let go, as after typing.
    QObject::connect(
        slider, &QSlider::sliderReleased, box, [box, slider] { box->setValue(slider->value()); });
    // While the handle is dragged this does nothing, so the box, and the refresh its handler
    // starts, change only once on release; arrow keys move the bar without holding it down and so
    // go straight through.
    QObject::connect(slider, &QSlider::valueChanged, box, [box, slider](int v) {
        if (!slider->isSliderDown())
            box->setValue(v); // keys on the bar
    });
    drop->setMenu(menu);
    // InstantPopup opens the menu on a plain click of the button.
    drop->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(drop);
    return row;
}

} // namespace

// Builds the controls and connects every handler; no file is opened here, that waits for
// FormActivate.
TForm_crop::TForm_crop(trelvane::Engine *engine, QWidget *parent)
    : QDialog(parent)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("TForm_crop"));
    setWindowTitle(QStringLiteral("Crop"));
    setModal(true);

    // With no engine given, the program's engine is loaded; if that fails too, m_probe stays null
    // and CropCommand refuses to show the dialog.
    if (!m_engine && EngineHost::EnsureLoaded())
        m_engine = EngineHost::Get();
    if (m_engine)
        m_probe = m_engine->CreateProbe();

    m_left = new FrameView(this);
    m_left->setObjectName(QStringLiteral("Image32"));
    m_left->setAccessibleName(QStringLiteral("Source picture with the selection band"));
    m_left->setFixedSize(kPictureWidth, kPictureHeight);
    m_right = new FrameView(this);
    m_right->setObjectName(QStringLiteral("Image"));
    m_right->setAccessibleName(QStringLiteral("Cropped picture"));
    m_right->setBandVisible(false);
    m_right->setFixedSize(kPictureWidth, kPictureHeight);

    auto *edges = new QGridLayout;
    edges->setHorizontalSpacing(6);
    for (int i = 0; i < 4; ++i) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QLatin1String(kEditNames[i]));
        box->setAccessibleName(QLatin1String(kEditAccessible[i]));
        // Range 0..0 until FormActivate knows the frame size and raises the maxima.
        box->setRange(0, 0);
        box->setSingleStep(1);
        box->setValue(0);
        box->setKeyboardTracking(false); // a typed number counts when it is complete
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 30);
        m_edit[i] = box;
        auto *label = new QLabel(QLatin1String(kEditLabels[i]), this);
        label->setBuddy(box);
        // Two boxes per row: Left and Right on row 0, Top and Bottom on row 1, each label in
        // column 0 or 2 with its box to the right of it.
        const int row = i / 2;
        const int col = (i % 2) * 2;
        edges->addWidget(label, row, col, Qt::AlignRight);
        edges->addWidget(NumberBoxWithTrackBar(box, this), row, col + 1);
    }
    // Each handler returns at once while m_updating is set, so the dialog's own writes to the
    // boxes start no edit.
    connect(m_edit[0], &QSpinBox::valueChanged, this, [this] { edit1Change(); });
    connect(m_edit[1], &QSpinBox::valueChanged, this, [this] { edit2Change(); });
    connect(m_edit[2], &QSpinBox::valueChanged, this, [this] { edit3Change(); });
    connect(m_edit[3], &QSpinBox::valueChanged, this, [this] { edit4Change(); });

    auto sizeBox = [this](const QString &name, const QString &accessible) {
        auto *box = new QSpinBox(this);
        box->setObjectName(name);
        box->setAccessibleName(accessible);
        // Width and height are only shown: read-only, without arrows, with a range up to 1 << 20.
        box->setReadOnly(true);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setRange(0, 1 << 20);
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
        return box;
    };
    m_editX = sizeBox(QStringLiteral("edit_x"), QStringLiteral("Cropped width"));
    m_editY = sizeBox(QStringLiteral("edit_y"), QStringLiteral("Cropped height"));
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("Cropped area size:"), this));
    sizeRow->addWidget(m_editX);
    sizeRow->addWidget(new QLabel(QStringLiteral("X"), this));
    sizeRow->addWidget(m_editY);
    sizeRow->addStretch();

    m_previewCheck = new QCheckBox(QStringLiteral("Preview"), this);
    m_previewCheck->setObjectName(QStringLiteral("PREVIEW_CHECK"));
    m_previewCheck->setChecked(true);
    connect(m_previewCheck, &QCheckBox::clicked, this, [this] { PREVIEW_CHECKClick(); });

    auto *side = new QVBoxLayout;
    side->addLayout(sizeRow);
    side->addWidget(m_previewCheck);

    m_default = new QPushButton(QStringLiteral("Default"), this);
    m_default->setObjectName(QStringLiteral("bsSkinButton14"));
    // No button is the dialog's default, so Enter in a number box takes the typed digits instead
    // of pressing a button.
    m_default->setAutoDefault(false);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("Button_OK"));
    m_ok->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("button_cancel"));
    m_cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_default);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *grid = new QGridLayout(this);
    // SetFixedSize makes the dialog exactly as large as its contents.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(m_left, 0, 0);
    grid->addWidget(m_right, 0, 1);
    grid->addLayout(edges, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addLayout(side, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addLayout(buttons, 2, 0, 1, 2);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(kPreviewIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // Band moves and resizes refresh at once only when the preview is not running; otherwise the
    // next tick does it.
    connect(m_left, &FrameView::bandChanged, this, [this] { BandResized(); });
    connect(m_default, &QPushButton::clicked, this, [this] { bsSkinButton14Click(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { button_cancelClick(); });
}

// Stops ticks and closes the probe also when the dialog is destroyed without passing through
// done().
TForm_crop::~TForm_crop()
{
    m_timer->stop();
    if (m_probe)
        m_probe->Close();
}

QWidget *TForm_crop::control(const QString &objectName) const
{
    return findChild<QWidget *>(objectName);
}

// Returns 0 for any other index.
int TForm_crop::editValue(int index) const
{
    if (index >= 1 && index <= 4)
        return m_edit[index - 1]->value();
    if (index == 5)
        return m_editX->value();
    if (index == 6)
        return m_editY->value();
    return 0;
}

double TForm_crop::ScaleX() const
{
    return m_left->scaleX();
}

double TForm_crop::ScaleY() const
{
    return m_left->scaleY();
}

// Each showing clears the activation and failure flags and queues FormActivate, so it runs after
// the dialog is on screen and opens the file again every time.
void TForm_crop::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_activated = false;
    m_failed = false;
    QMetaObject::invokeMethod(this, &TForm_crop::FormActivate, Qt::QueuedConnection);
}

bool TForm_crop::decodeIntoLeft()
{
    // False when no frame can be decoded or converted; the left picture then keeps its old frame.
    if (!m_probe->DecodeNextFrame() || !m_probe->PictureToBitmap(m_bitmap))
        return false;
    m_left->setFrame(m_bitmap);
    return true;
}

void TForm_crop::FormActivate()
{
    // Ignores a queued call arriving after the dialog was hidden, and a second call for the same
    // showing.
    if (!isVisible() || m_activated)
        return;
    m_activated = true;
    m_timer->stop();
    m_typedValid = false;
    m_failedTicks = 0;
    m_left->clearFrame();
    m_right->clearFrame();

    // The file and its first picture; a file without one closes the dialog.
    const bool opened = m_probe && m_task
        && m_probe->LoadFile(FileAccess::NativePath(m_task->SourcePath))
        && m_probe->VideoStreamCount() > 0 && decodeIntoLeft();
    // reject() passes through done(), which closes the probe; m_failed lets CropCommand tell this
    // apart from Cancel.
    if (!opened) {
        m_failed = true;
        reject();
        return;
    }
    // The second frame may be missing (a single picture): the first one is enough to crop.
    m_probe->DecodeNextFrame();
    // The right picture starts as the whole first frame; Refresh replaces it with the cut-out.
    m_right->setFrame(m_left->frame());

    const TTree &t = *m_task;
    // A task with no confirmed crop gets a band over the whole control; otherwise the stored band
    // comes back as saved.
    if (crop::NoCropConfirmed(t.CropViewLeft, t.CropViewRight, t.CropViewTop, t.CropViewBottom))
        m_left->setBand(crop::WholeControl(m_left->width(), m_left->height()));
    else
        m_left->setBand({ double(t.CropBandLeft),
                          double(t.CropBandTop),
                          double(t.CropBandRight),
                          double(t.CropBandBottom) });

    const int sw = m_left->frame().width();
    const int sh = m_left->frame().height();
    const int maxima[4] = { sw, sw, sh, sh };
    // Left and Right may go up to the frame width, Top and Bottom up to its height, e.g. 1920,
    // 1920, 1080, 1080. Raising a maximum can emit valueChanged, and the guard keeps that from
    // counting as an edit.
    for (int i = 0; i < 4; ++i) {
        m_updating = true;
        m_edit[i]->setMaximum(maxima[i]);
        m_updating = false;
    }
    // The band is clamped before its value is recorded in m_typedBand, so Refresh compares against
    // the clamped band.
    m_left->clampBand();
    if (!crop::NoCropConfirmed(t.CropViewLeft, t.CropViewRight, t.CropViewTop, t.CropViewBottom)) {
        // The confirmed rectangle comes back as it was: the band's whole pixels are coarser
        // than the source's, so the band alone would give neighbouring edges back.
        m_typed = { std::clamp(t.CropLeft, 0, sw),
                    std::clamp(t.CropTop, 0, sh),
                    std::clamp(t.CropRight, 0, sw),
                    std::clamp(t.CropBottom, 0, sh) };
        m_typedBand = m_left->band();
        m_typedValid = true;
    }

    // The boxes show the rectangle at once, also when the preview runs.
    Refresh();
    // Refresh leaves a focused box alone; these writes set all four regardless, since nothing has
    // been typed yet.
    for (int i = 0; i < 4; ++i)
        setBox(m_edit[i], EdgeOf(m_source, i));
    if (m_previewCheck->isChecked())
        m_timer->start();
    else
        m_timer->stop();
}

void TForm_crop::setBox(QSpinBox *box, int value)
{
    // Saves and restores the guard instead of clearing it, so a call made while the guard is
    // already set leaves it set.
    const bool was = m_updating;
    m_updating = true;
    box->setValue(value);
    m_updating = was;
}

bool TForm_crop::beingEdited(const QSpinBox *box)
{
    if (box->hasFocus())
        return true;
    // Typed digits not taken yet (Enter or Tab takes them).
    QString shown = box->locale().toString(box->value());
    shown.remove(box->locale().groupSeparator());
    return box->cleanText() != shown;
}

void TForm_crop::showBox(QSpinBox *box, int value)
{
    if (!beingEdited(box))
        setBox(box, value);
}

void TForm_crop::Refresh()
{
    // There is nothing to cut before FormActivate has put a frame into the left picture.
    if (m_left->frame().isNull())
        return;
    // m_busy makes any timer tick that arrives during a refresh skip.
    m_busy = true;
    crop::Rect r = m_left->sourceRect();
    // Typed edges win only while the band is exactly where they put it; any other band position
    // drops them, and from then on the band's own source rectangle is used.
    if (m_typedValid && m_left->band() == m_typedBand)
        r = m_typed;
    else
        m_typedValid = false;
    m_source = r;
    // A box the person is typing into keeps what they type: the preview refreshes twenty
    // times a second and must not write over it.
    showBox(m_edit[0], r.left);
    showBox(m_edit[1], r.right);
    showBox(m_edit[2], r.top);
    showBox(m_edit[3], r.bottom);
    // Nobody types into the width and height boxes, so they are always written.
    setBox(m_editX, r.width());
    setBox(m_editY, r.height());
    const QImage &frame = m_left->frame();
    // At least 1 x 1 is copied, so an empty rectangle still gives the right picture a frame.
    QImage kept = frame.copy(r.left, r.top, std::max(r.width(), 1), std::max(r.height(), 1));
    m_right->setFrame(kept);
    m_busy = false;
}

void TForm_crop::BandResized()
{
    if (!m_timer->isActive())
        Refresh();
}

// Runs only for a change made by the person, not by the dialog. crop::EditedEdge gets the box's
// value, the opposite edge's value and the maximum, and returns the value to keep, which is
// written back under the guard.
void TForm_crop::editChanged(crop::Edge edge)
{
    if (m_updating)
        return;
    const int i = int(edge);
    // Left (0) pairs with Right (1) and Top (2) with Bottom (3); Right and Bottom go one index
    // down to reach their partner.
    const int opposite = (edge == crop::Edge::Left || edge == crop::Edge::Top) ? i + 1 : i - 1;
    const int value = crop::EditedEdge(
        edge, m_edit[i]->value(), m_edit[opposite]->value(), m_edit[i]->maximum());
    setBox(m_edit[i], value);
    // crop::Rect takes left, top, right, bottom, while the boxes run Left, Right, Top, Bottom,
    // hence the index order 0, 2, 1, 3.
    m_typed = { m_edit[0]->value(), m_edit[2]->value(), m_edit[1]->value(), m_edit[3]->value() };
    // The band follows the typed rectangle, and its position is then recorded so Refresh keeps the
    // typed numbers while the band stays there.
    m_left->setSourceRect(m_typed);
    m_typedBand = m_left->band();
    m_typedValid = true;
    if (!m_timer->isActive())
        Refresh();
}

void TForm_crop::edit1Change()
{
    editChanged(crop::Edge::Left);
}

void TForm_crop::edit2Change()
{
    editChanged(crop::Edge::Right);
}

void TForm_crop::edit3Change()
{
    editChanged(crop::Edge::Top);
}

void TForm_crop::edit4Change()
{
    editChanged(crop::Edge::Bottom);
}

void TForm_crop::Timer1Timer()
{
    // Skips ticks during a refresh, without a probe, and while the dialog is hidden.
    if (m_busy || !m_probe || !isVisible())
        return;
    // Each tick decodes two frames and puts the first into the left picture; the refresh runs only
    // when the second decode also succeeds.
    decodeIntoLeft();
    if (m_probe->DecodeNextFrame()) {
        m_failedTicks = 0;
        Refresh();
        return;
    }
    // The end of the file: start again from its beginning. One attempt per tick, so a file
    // that stops giving pictures never holds the window.
    m_probe->RewindToStart();
    if (m_probe->DecodeNextFrame()) {
        m_failedTicks = 0;
    } else if (++m_failedTicks >= kMaxFailedTicks) {
        // After kMaxFailedTicks ticks in a row with no picture even from the start, the preview
        // stops, and one last refresh matches the boxes to the last frame.
        m_timer->stop();
        Refresh();
    }
    // The left picture is repainted on every path of a tick that ends without a refresh.
    m_left->update();
}

void TForm_crop::PREVIEW_CHECKClick()
{
    if (m_previewCheck->isChecked()) {
        m_timer->start();
    } else {
        m_timer->stop();
        // Stopping refreshes once, so the boxes and the right picture match the band at the moment
        // the preview stops.
        Refresh();
    }
}

void TForm_crop::bsSkinButton14Click()
{
    m_left->selectWholeControl();
    // The boxes and the right picture follow the band at once, so that OK always stores what
    // the band shows.
    if (!m_timer->isActive())
        Refresh();
}

void TForm_crop::Button_OKClick()
{
    // Stops the preview first, so no tick changes the frame or the boxes while the task is
    // written.
    m_timer->stop();
    if (m_task) {
        // Digits typed and not yet taken count as taken.
        for (QSpinBox *box : m_edit)
            if (beingEdited(box))
                box->interpretText();
        Refresh(); // the boxes may still wait for the next tick
        for (int i = 0; i < 4; ++i)
            setBox(m_edit[i], EdgeOf(m_source, i));
        // The engine check gets the source rectangle and the frame size; an invalid result keeps
        // the dialog open and restarts the preview if Preview is checked.
        const crop::EngineCrop kept = crop::CropForEngine(m_source.left,
                                                          m_source.top,
                                                          m_source.right,
                                                          m_source.bottom,
                                                          m_left->frame().width(),
                                                          m_left->frame().height());
        if (!kept.valid) {
            SkinMessage(this, TooSmallMessage(), MsgKind::Warning);
            if (m_previewCheck->isChecked())
                m_timer->start();
            return;
        }
        TTree &t = *m_task;
        // The view and edge fields get the same rectangle, since the boxes were just set from
        // m_source; the band goes in as integers from crop::RoundBand.
        t.CropScaleX = ScaleX();
        t.CropScaleY = ScaleY();
        t.CropViewLeft = m_source.left;
        t.CropViewRight = m_source.right;
        t.CropViewTop = m_source.top;
        t.CropViewBottom = m_source.bottom;
        t.CropLeft = m_edit[0]->value();
        t.CropRight = m_edit[1]->value();
        t.CropTop = m_edit[2]->value();
        t.CropBottom = m_edit[3]->value();
        const crop::Rect band = crop::RoundBand(m_left->band());
        t.CropBandLeft = band.left;
        t.CropBandRight = band.right;
        t.CropBandTop = band.top;
        t.CropBandBottom = band.bottom;
    }
    accept();
}

void TForm_crop::button_cancelClick()
{
    m_timer->stop();
    reject();
}

// Every close ends here, whether from OK, Cancel, Escape or the reject in FormActivate: the timer
// stops, the probe closes, and the next showing opens the file again.
void TForm_crop::done(int result)
{
    m_timer->stop();
    if (m_probe)
        m_probe->Close();
    QDialog::done(result);
}

// Returns false for no task, a merged task, a task without video, a missing probe, any result but
// OK, or a kept area that is empty or fails the engine check; only otherwise is CropOn set and the
// node built.
bool CropCommand(TTree *task,
                 TForm_crop &dialog,
                 TPreviewController *preview,
                 const std::function<void(const QString &, const QStringList &)> &addEditNode)
{
    if (!task || task->Merged || !task->HasVideo)
        return false;
    if (!dialog.hasProbe()) {
        SkinMessage(dialog.parentWidget(),
                    QString::fromLatin1(trelvane::kReinstallMessage),
                    MsgKind::Warning);
        return false;
    }
    dialog.setTask(task);
    // The main window's player is stopped before the dialog's own probe opens the file.
    if (preview)
        preview->YCLButton_stopClick();
    const int result = dialog.exec();
    if (result != QDialog::Accepted) {
        if (dialog.failedToOpen())
            SkinMessage(dialog.parentWidget(), CannotReadMessage(), MsgKind::Warning);
        return false;
    }
    // Width and height from the last refresh, read from edit_x and edit_y.
    const int w = dialog.editValue(5);
    const int h = dialog.editValue(6);
    // A kept area the converter could not use (nothing left once made even) counts as none.
    if (w <= 0 || h <= 0
        || !crop::CropForEngine(task->CropLeft,
                                task->CropTop,
                                task->CropRight,
                                task->CropBottom,
                                task->SourceWidth > 0 ? task->SourceWidth : task->CropRight,
                                task->SourceHeight > 0 ? task->SourceHeight : task->CropBottom)
                .valid)
        return false;
    task->CropOn = true;
    if (addEditNode)
        addEditNode(
            QStringLiteral("Crop"),
            crop::NodeLines(task->CropLeft, task->CropRight, task->CropTop, task->CropBottom));
    return true;
}
