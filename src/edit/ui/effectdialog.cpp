/*
 * Runs the effect dialog. A probe given by the caller opens the task's source, and the left
 * FrameView shows the frame with a band choosing where the effects apply. The right FrameView
 * shows the same frame with the twelve effects painted inside that region. Each tab holds a
 * slider, a number box and a Restore button built from effectrules::Effects(); the sliders hold
 * the values and the boxes mirror them under m_guard. Showing queues FormShow, which loads the
 * file and sets the scales, band and sliders; every change then runs Refresh, which also writes
 * the band and the whole-frame flag into the task, while OK writes the rest and EffectCommand sets
 * EffectOn.
 */
#include "edit/ui/effectdialog.h"

#include "settings/fileaccess.h"
#include "edit/effectrules.h"
#include "edit/ui/frameview.h"
#include "settings/paths.h"
#include "widgets/ui/accessibility.h"
#include "widgets/ui/skinmessage.h"

#include "engine_loader.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Converts edge coordinates to a position and size; left 10, right 50 gives width 40.
QRect ToQRect(const crop::Rect &r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

} // namespace

// The dialog owns the probe but not the renderer; a null renderer leaves the right picture without
// effects, and a null probe makes every showing fail.
TForm_effect::TForm_effect(effects::FrameEffects *renderer,
                           std::unique_ptr<trelvane::TAVProbe> probe,
                           QWidget *parent)
    : QDialog(parent)
    , m_fx(renderer)
    , m_probe(std::move(probe))
{
    setObjectName(QStringLiteral("TForm_effect"));
    setWindowTitle(QStringLiteral("Effect"));
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(8);

    // The two pictures, the band's "Restore" under the left one.
    auto *pictures = new QGridLayout;
    pictures->setHorizontalSpacing(10);
    pictures->setVerticalSpacing(4);
    m_left = new FrameView(this);
    m_left->setObjectName(QStringLiteral("Image32"));
    m_left->setFixedSize(280, 209);
    m_left->setToolTip(QStringLiteral("Drag the band to choose where the effects apply"));
    m_right = new FrameView(this);
    m_right->setObjectName(QStringLiteral("Image"));
    m_right->setFixedSize(280, 209);
    m_right->setBandVisible(false);
    m_left->setAccessibleName(QStringLiteral("Source picture with the effect band"));
    m_right->setAccessibleName(QStringLiteral("Picture with the effects"));
    pictures->addWidget(m_left, 0, 0);
    pictures->addWidget(m_right, 0, 1);
    m_restoreBand = new QPushButton(QStringLiteral("Restore"), this);
    m_restoreBand->setObjectName(QStringLiteral("bsSkinButton6"));
    m_restoreBand->setToolTip(QStringLiteral("The effects cover the whole picture again"));
    m_restoreBand->setAccessibleName(QStringLiteral("Restore whole picture"));
    pictures->addWidget(m_restoreBand, 1, 0, Qt::AlignLeft);
    auto *pictureRow = new QHBoxLayout;
    pictureRow->addStretch(1);
    pictureRow->addLayout(pictures);
    pictureRow->addStretch(1);
    outer->addLayout(pictureRow);

    // The twelve tabs.
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("bsSkinPageControl1"));
    // Every tab caption stays readable: the dialog is as wide as the twelve tabs.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setAccessibleName(QStringLiteral("Effects"));
    const auto &table = effectrules::Effects();
    // One tab per table row, in table order; the index i ties the slider, box and Restore button
    // to the same row.
    for (int i = 0; i < 12; ++i) {
        const effectrules::Effect &e = table[size_t(i)];
        auto *page = new QWidget(m_tabs);
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(10, 12, 10, 12);
        auto *slider = new QSlider(Qt::Horizontal, page);
        slider->setObjectName(QLatin1String(e.slider));
        slider->setRange(e.minimum, e.maximum);
        slider->setSingleStep(1);
        // Page step 10 for ranges wider than 60, else 1; 0..100 steps by 10, -10..10 by 1.
        slider->setPageStep(e.maximum - e.minimum > 60 ? 10 : 1);
        slider->setValue(0);
        auto *edit = new QSpinBox(page);
        edit->setObjectName(QLatin1String(e.edit));
        // Every box gets -255..255 whatever its slider's range; EditChange brings a typed number
        // back to the slider's range.
        edit->setRange(-255, 255);
        edit->setValue(0);
        edit->setMinimumWidth(70);
        auto *restore = new QPushButton(QStringLiteral("Restore"), page);
        restore->setObjectName(QLatin1String(e.restore));
        row->addWidget(slider, 1);
        row->addWidget(edit);
        row->addWidget(restore);
        m_tabs->addTab(page, QLatin1String(e.caption));
        // Named by their effect: the tab's caption is not read with them.
        slider->setAccessibleName(QLatin1String(e.caption));
        edit->setAccessibleName(QLatin1String(e.caption) + QStringLiteral(" amount"));
        restore->setAccessibleName(QStringLiteral("Restore ") + QLatin1String(e.caption));
        m_sliders[size_t(i)] = slider;
        m_edits[size_t(i)] = edit;
        m_restores[size_t(i)] = restore;
        connect(slider, &QSlider::valueChanged, this, [this, i] { SliderChange(i); });
        connect(edit, &QSpinBox::valueChanged, this, [this, i] { EditChange(i); });
        edit->installEventFilter(this); // Enter applies the number instead of pressing OK
        connect(restore, &QPushButton::clicked, this, [this, i] { RestoreClick(i); });
    }
    outer->addWidget(m_tabs);
    // The width comes from the tab bar's own size hint plus a small margin, so the fixed-size
    // dialog fits every caption.
    m_tabs->setMinimumWidth(m_tabs->tabBar()->sizeHint().width() + 4);

    // Preview, Default, OK, Cancel.
    auto *buttons = new QHBoxLayout;
    m_previewCheck = new QCheckBox(QStringLiteral("Preview"), this);
    m_previewCheck->setObjectName(QStringLiteral("PREVIEW_CHECK"));
    m_previewCheck->setChecked(true);
    m_default = new QPushButton(QStringLiteral("Default"), this);
    m_default->setObjectName(QStringLiteral("bsSkinButton14"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("Button_OK"));
    // OK is the default button, which is why the number boxes catch Enter in eventFilter.
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("button_cancel"));
    buttons->addWidget(m_previewCheck);
    buttons->addStretch(1);
    buttons->addWidget(m_default);
    buttons->addSpacing(16);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(50);

    connect(m_restoreBand, &QPushButton::clicked, this, [this] { bsSkinButton6Click(); });
    connect(m_default, &QPushButton::clicked, this, [this] { bsSkinButton14Click(); });
    connect(m_previewCheck, &QCheckBox::clicked, this, [this] { PREVIEW_CHECKClick(); });
    connect(m_timer, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(m_left, &FrameView::bandChanged, this, [this] { Image32BandChanged(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { button_cancelClick(); });

    // The dialog is exactly as large as its contents.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TForm_effect::~TForm_effect() = default;

// Consumes Return and Enter in any watched spin box: the typed text is taken, which runs
// EditChange, then selected for the next number. Other keys and objects pass on as usual.
bool TForm_effect::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *box = qobject_cast<QSpinBox *>(watched);
        if (box && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // The number goes to the slider (and the preview); the dialog stays open.
            box->interpretText();
            box->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QWidget *TForm_effect::control(const QString &objectName) const
{
    return findChild<QWidget *>(objectName);
}

effects::EffectValues TForm_effect::values() const
{
    // A scratch TTree carries the slider values into the fields the table points at, so ValuesOf
    // converts them with the same mapping it uses for a real task.
    TTree t;
    const auto &table = effectrules::Effects();
    for (size_t i = 0; i < 12; ++i)
        t.*(table[i].field) = m_sliders[i]->value();
    return effectrules::ValuesOf(t);
}

void TForm_effect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_ready = false;
    m_failed = false;
    QMetaObject::invokeMethod(this, &TForm_effect::FormShow, Qt::QueuedConnection);
}

// Keeps the first frame in m_source, and success also needs one more decode; a file whose second
// decode fails counts as unreadable here.
bool TForm_effect::DecodeTwo()
{
    if (!m_probe->DecodeNextFrame() || !m_probe->PictureToBitmap(m_source))
        return false;
    return m_probe->DecodeNextFrame();
}

void TForm_effect::FormShow()
{
    // A queued call arriving after the dialog was hidden, a second call for the same showing, or a
    // missing task does nothing.
    if (!isVisible() || m_ready || !m_task)
        return;
    // 2.-3. The task's file, its first frame and one more.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = m_probe
        && m_probe->LoadFile(FileAccess::NativePath(m_task->SourcePath))
        && m_probe->VideoStreamCount() > 0 && DecodeTwo();
    QApplication::restoreOverrideCursor();
    if (!opened) {
        m_failed = true;
        reject();
        return;
    }
    // 4.
    m_left->setFrame(m_source);
    m_preview = m_source;
    m_right->setFrame(m_preview);
    // 5.
    if (m_fx)
        m_fx->RewindOldFilmClip();
    // 6. The picture rectangle and the scales.
    const crop::Rect pic = m_left->pictureRect();
    // Source pixels per shown picture pixel: a 1920-wide frame in a 280-wide picture rectangle
    // gives about 6.86; an empty rectangle gives 0.
    m_scaleX = pic.right > pic.left ? double(m_source.width) / (pic.right - pic.left) : 0;
    m_scaleY = pic.bottom > pic.top ? double(m_source.height) / (pic.bottom - pic.top) : 0;
    // 7. The band: the whole control until a region was confirmed, else where it was.
    if (m_task->EffectLeft == m_task->EffectRight || m_task->EffectTop == m_task->EffectBottom)
        m_left->selectWholeControl();
    else
        m_left->setBand(crop::Band { double(m_task->EffectBandLeft),
                                     double(m_task->EffectBandTop),
                                     double(m_task->EffectBandRight),
                                     double(m_task->EffectBandBottom) });
    // 8. The sliders take the task's values; a slider that changes refreshes.
    const auto &table = effectrules::Effects();
    // Each setValue that moves a slider runs SliderChange and so Refresh, still with m_ready
    // false, so the whole-frame flag is not written yet.
    for (size_t i = 0; i < 12; ++i)
        m_sliders[i]->setValue(m_task->*(table[i].field));
    // 9.
    if (m_previewCheck->isChecked()) {
        m_timer->start();
    } else {
        m_timer->stop();
        Refresh();
    }
    // 10.
    m_ready = true;
    // This refresh runs with m_ready set and so also writes EffectWholeFrame.
    Refresh(); // the task's region and whole-frame flag follow the band from the start
}

void TForm_effect::Refresh()
{
    // Nothing runs before FormShow has a frame.
    if (!m_task || m_source.empty())
        return;
    m_busy = true;
    // 2. The right picture starts as the source frame.
    m_preview = m_source;
    // 3. The band, rounded, goes into the task at once.
    const crop::Band band = m_left->band();
    // Band edges are rounded to the nearest integer by lrint.
    const int l = int(std::lrint(band.left)), t = int(std::lrint(band.top));
    const int r = int(std::lrint(band.right)), b = int(std::lrint(band.bottom));
    // These writes reach the task on every refresh, and they stay there when the dialog is later
    // cancelled.
    m_task->EffectBandLeft = l;
    m_task->EffectBandTop = t;
    m_task->EffectBandRight = r;
    m_task->EffectBandBottom = b;
    // 4. The region in source pixels.
    m_region = effectrules::RegionOfBand(
        l, t, r, b, ToQRect(m_left->pictureRect()), m_scaleX, m_scaleY);
    // 5.-7. The effects inside the region (at least one pixel), drawn into the right picture.
    effects::Rect painted = m_region;
    // A region of zero width or height is painted one pixel wide or high: left 100, right 100
    // gives right 101.
    painted.right = std::max(painted.right, painted.left + 1);
    painted.bottom = std::max(painted.bottom, painted.top + 1);
    if (m_fx)
        m_fx->ApplyFrameEffects(m_preview, values(), false, painted);
    m_right->setFrame(m_preview);
    // 8.
    if (m_ready)
        m_task->EffectWholeFrame
            = effectrules::CoversWholeFrame(m_region, m_source.width, m_source.height);
    m_busy = false;
}

void TForm_effect::SliderChange(int index)
{
    QSlider *slider = m_sliders[size_t(index)];
    // The guard keeps the box's valueChanged from running EditChange and setting the slider again.
    m_guard = true;
    m_edits[size_t(index)]->setValue(slider->value());
    m_guard = false;
    // The old-film effect rebuilds its lines from the new amount and the band's rounded width.
    if (effectrules::Effects()[size_t(index)].field == &TTree::OldFilm && m_fx) {
        const crop::Band band = m_left->band();
        m_fx->RebuildOldFilmLines(slider->value(), int(std::lrint(band.right - band.left)));
    }
    Refresh();
}

void TForm_effect::EditChange(int index)
{
    // Ignored while SliderChange writes the box.
    if (m_guard)
        return;
    QSlider *slider = m_sliders[size_t(index)];
    // If this moves the slider, SliderChange runs and refreshes. The check below covers a number
    // the slider clamped without moving: 200 typed while the slider already sits at its maximum of
    // 100 puts 100 back into the box.
    slider->setValue(m_edits[size_t(index)]->value()); // the slider keeps to its range
    // The box always shows the value in force, also when the slider did not move.
    if (m_edits[size_t(index)]->value() != slider->value()) {
        m_guard = true;
        m_edits[size_t(index)]->setValue(slider->value());
        m_guard = false;
    }
}

void TForm_effect::RestoreClick(int index)
{
    // Setting 0 runs SliderChange only when the slider was not already at 0.
    m_sliders[size_t(index)]->setValue(0);
}

void TForm_effect::bsSkinButton14Click()
{
    // Each slider that moves refreshes once, so Default can run up to twelve refreshes.
    for (QSlider *s : m_sliders)
        s->setValue(0);
}

void TForm_effect::bsSkinButton6Click()
{
    // The band covers the whole control again, and the refresh runs at once, also while the
    // preview plays.
    m_left->selectWholeControl();
    Refresh();
}

void TForm_effect::PREVIEW_CHECKClick()
{
    if (m_previewCheck->isChecked())
        m_timer->start();
    else
        m_timer->stop();
}

void TForm_effect::Timer1Timer()
{
    if (m_busy || !m_probe)
        return;
    // On success the first frame becomes the source for the left picture and the refresh; the
    // second frame is decoded and dropped.
    if (DecodeTwo()) {
        m_left->setFrame(m_source);
        Refresh();
        return;
    }
    // The end of the file: from the start again, next tick. A file that gives no frame even
    // from its start stops the preview rather than the program.
    if (!m_probe->RewindToStart() || !m_probe->DecodeNextFrame()) {
        m_timer->stop();
        // setChecked does not emit clicked, so PREVIEW_CHECKClick does not run; the timer is
        // stopped directly above.
        m_previewCheck->setChecked(false);
    }
}

void TForm_effect::Image32BandChanged()
{
    if (!m_timer->isActive())
        Refresh();
}

void TForm_effect::Button_OKClick()
{
    m_timer->stop();
    if (m_task) {
        // Refresh has already written the band and the whole-frame flag; OK adds the scales, the
        // region in source pixels and the slider values.
        m_task->EffectScaleX = m_scaleX;
        m_task->EffectScaleY = m_scaleY;
        m_task->EffectLeft = m_region.left;
        m_task->EffectTop = m_region.top;
        m_task->EffectRight = m_region.right;
        m_task->EffectBottom = m_region.bottom;
        effectrules::SetValues(*m_task, values());
    }
    accept();
}

void TForm_effect::button_cancelClick()
{
    m_timer->stop();
    reject();
}

void TForm_effect::done(int result)
{
    // Every close ends here: the timer stops, the old-film clip and the probe close, and m_ready
    // is cleared so the next showing runs FormShow in full.
    m_timer->stop();
    if (m_fx)
        m_fx->CloseOldFilmClip();
    if (m_probe)
        m_probe->Close();
    m_ready = false;
    QDialog::done(result);
}

QString TForm_effect::CannotReadMessage()
{
    return QStringLiteral(
        "The picture of this file cannot be read, so no effects can be set for it.");
}

// Returns false for no task, a task without video, an old-film clip that is missing or does not
// load, or any result but OK; only otherwise is EffectOn set and the node rebuilt.
bool EffectCommand(TTree *task,
                   TForm_effect &dialog,
                   trelvane::TAVProbe *oldFilmClip,
                   QWidget *messageParent,
                   const std::function<void(const QString &, const QStringList &)> &addEditNode)
{
    if (!task || !task->HasVideo)
        return false;
    // 1. The old-film clip must be there.
    if (!oldFilmClip
        || !oldFilmClip->LoadFile(FileAccess::NativePath(Paths::OldFilm()))) {
        // A clip that failed to load is closed before the warning.
        if (oldFilmClip)
            oldFilmClip->Close();
        SkinMessage(messageParent, QString::fromLatin1(trelvane::kReinstallMessage),
                    MsgKind::Warning);
        return false;
    }
    // 2.-3.
    dialog.setTask(task);
    if (dialog.exec() != QDialog::Accepted) {
        // m_failed tells a file that could not be read apart from Cancel.
        if (dialog.failedToOpen())
            SkinMessage(messageParent, TForm_effect::CannotReadMessage(), MsgKind::Warning);
        return false;
    }
    // 4.-8.
    task->EffectOn = true;
    if (addEditNode)
        addEditNode(QStringLiteral("Effect"), effectrules::NodeLines(*task));
    return true;
}
