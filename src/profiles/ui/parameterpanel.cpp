#include "parameterpanel.h"

#include "profiles/panel_rules.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Sets an item position as a choice made by the program: runs the change rule through the
// selector's signal only when the position differs.
void ChoosePosition(QComboBox *box, int index)
{
    if (box && index < box->count() && box->currentIndex() != index)
        box->setCurrentIndex(index);
}

// The fixed lists of the aspect and volume selectors.
constexpr int kAspectItems = 5;
constexpr int kVolumeItems = 9;

// Selects text in a selector whose first fixedCount items are its fixed list. A value that is
// not in the list (a volume of 120 given on the command line) is shown as an extra item after
// it, so that the selector shows what the task holds; extra items of another task go.
void ShowFixedItem(QComboBox *box, const QString &text, int fixedCount)
{
    if (!box)
        return;
    while (box->count() > fixedCount)
        box->removeItem(box->count() - 1);
    int index = box->findText(text);
    if (index < 0) {
        box->addItem(text);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

} // namespace

ParameterPanel::ParameterPanel(Catalogue &catalogue, TaskAccess &tasks, QWidget *parent)
    : QWidget(parent)
    , m_catalogue(catalogue)
    , m_tasks(tasks)
{
    setObjectName(QStringLiteral("ParameterPanel"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *video = new QGroupBox(tr("Video"), this);
    auto *audio = new QGroupBox(tr("Audio"), this);
    video->setLayout(new QGridLayout);
    audio->setLayout(new QGridLayout);
    outer->addWidget(video);
    outer->addWidget(audio);

    auto place = [&](QGroupBox *box, const char *name, const QString &label, int row, int col) {
        auto *grid = static_cast<QGridLayout *>(box->layout());
        auto *l = new QLabel(label, box);
        auto *c = new QComboBox(box);
        c->setObjectName(QLatin1String(name));
        c->setEditable(false);
        // As wide as the longest item ("Keep original volume", "2 Channels Stereo"), never
        // narrower than a typical value.
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        c->setMinimumContentsLength(9);
        l->setBuddy(c);
        grid->addWidget(l, row, col * 2);
        grid->addWidget(c, row, col * 2 + 1);
        m_selectors << c;
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] { Video_sizeChange(c); });
        return std::make_pair(l, c);
    };
    m_sizeLabel = place(video, "Video_size", QStringLiteral("Resolution:"), 0, 0).first;
    // The two encoders and bit rates are told apart by their group.
    place(video, "Video_Encoder", QStringLiteral("Encoder:"), 0, 1)
        .second->setAccessibleName(QStringLiteral("Video encoder"));
    auto aspect = place(video, "AspectRatio", QStringLiteral("Aspect Ratio:"), 1, 0);
    place(video, "video_quality", QStringLiteral("Video Bit Rate:"), 1, 1)
        .second->setAccessibleName(QStringLiteral("Video bit rate"));
    place(video, "Video_FrameRate", QStringLiteral("Frame Rate:"), 2, 0);
    auto norm = place(video, "Norm", QStringLiteral("Norm:"), 2, 1);
    place(audio, "Channels", QStringLiteral("Channels:"), 0, 0);
    place(audio, "Audio_Encoder", QStringLiteral("Encoder:"), 0, 1)
        .second->setAccessibleName(QStringLiteral("Audio encoder"));
    auto volume = place(audio, "Audio_Volume", QStringLiteral("Volume:"), 1, 0);
    place(audio, "audio_quality", QStringLiteral("Bit Rate:"), 1, 1)
        .second->setAccessibleName(QStringLiteral("Audio bit rate"));
    place(audio, "Audio_SampleRate", QStringLiteral("Sample Rate:"), 2, 0);

    {
        const QSignalBlocker b1(aspect.second);
        const QSignalBlocker b2(volume.second);
        aspect.second->addItems({ QStringLiteral("Auto"),
                                  QStringLiteral("4:3"),
                                  QStringLiteral("16:9"),
                                  QStringLiteral("37:20"),
                                  QStringLiteral("47:20") });
        aspect.second->setCurrentIndex(0);
        volume.second->addItems(VolumeItems());
        volume.second->setCurrentIndex(0);
    }
    m_normLabel = norm.first;
    norm.first->hide();
    norm.second->hide();

    m_buttonSet = new QPushButton(QStringLiteral("Advanced"), this);
    m_buttonSet->setObjectName(QStringLiteral("Button_set"));
    m_buttonSet->setEnabled(false);
    m_buttonSet->hide();
    connect(m_buttonSet, &QPushButton::clicked, this, &ParameterPanel::profileSettingsRequested);
}

QComboBox *ParameterPanel::selector(const QString &name) const
{
    for (QComboBox *c : m_selectors)
        if (c->objectName() == name)
            return c;
    return nullptr;
}

void ParameterPanel::setAdvancedEnabled(bool on)
{
    m_buttonSet->setEnabled(on);
    if (m_advanced == on)
        return;
    m_advanced = on;
    emit advancedEnabledChanged(on);
}

void ParameterPanel::fillSelector(QComboBox *box, const QStringList &items, int index)
{
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(index);
}

void ParameterPanel::FillPanel(TTree &t)
{
    if (!m_catalogue.isValidIndex(t.ProfileIndex)) {
        ClearPanel();
        return;
    }
    const bool wasFilling = *m_filling;
    *m_filling = true;
    TFormat &p = m_catalogue.profiles[t.ProfileIndex];
    ApplyDefaultEncoderNames(p, t);
    const PanelFill f = ComputePanelFill(p, t);
    for (const auto &[name, fill] : f.Selectors())
        fillSelector(selector(name), fill->items, fill->selectIndex);
    // Aspect and volume are the task's own too: the panel shows this task's, never the ones
    // of the task shown before.
    ShowFixedItem(selector(QStringLiteral("AspectRatio")), AspectRatioItem(t), kAspectItems);
    ShowFixedItem(selector(QStringLiteral("Audio_Volume")), VolumeItem(t), kVolumeItems);
    showSizeRule(SizeRuleText(t));
    m_showsTask = true;
    *m_filling = wasFilling;
}

void ParameterPanel::showSizeRule(const QString &text)
{
    QComboBox *size = selector(QStringLiteral("Video_size"));
    size->setToolTip(text);
    size->setAccessibleDescription(text);
    m_sizeLabel->setToolTip(text);
}

void ParameterPanel::ClearPanel()
{
    const bool wasFilling = *m_filling;
    *m_filling = true;
    for (const char *name : { "Video_size",
                              "video_quality",
                              "Video_FrameRate",
                              "Video_Encoder",
                              "audio_quality",
                              "Audio_SampleRate",
                              "Channels",
                              "Audio_Encoder" })
        selector(QLatin1String(name))->clear();
    ShowFixedItem(selector(QStringLiteral("AspectRatio")), QStringLiteral("Auto"), kAspectItems);
    ShowFixedItem(selector(QStringLiteral("Audio_Volume")), VolumeText(-1), kVolumeItems);
    showSizeRule({});
    m_showsTask = false;
    *m_filling = wasFilling;
    setAdvancedEnabled(false);
}

int ParameterPanel::ApplyProfile(int index, bool refresh)
{
    *m_filling = true;
    int changed = 0;
    if (m_catalogue.isValidIndex(index)) {
        const QList<TTree *> tasks = m_tasks.selectedTopLevelTasks();
        for (TTree *t : tasks) {
            // The record may move when a profile is appended; read it fresh for every task.
            const TFormat &p = m_catalogue.profiles[index];
            if (!t || !ProfileFitsTask(p, *t))
                continue;
            ApplyProfileToTask(p, index, *t);
            FillPanel(*t);
            ++changed;
            emit taskChanged(t);
        }
    }
    if (refresh) {
        m_tasks.refreshTasks();
        if (m_showsTask)
            setAdvancedEnabled(true);
    }
    return changed;
}

void ParameterPanel::attachDialogSelectors(QComboBox *Video_size1,
                                           QComboBox *video_quality1,
                                           QComboBox *audio_quality1)
{
    m_size1 = Video_size1;
    m_videoQuality1 = video_quality1;
    m_audioQuality1 = audio_quality1;
}

void ParameterPanel::Video_sizeChange(QObject *sender)
{
    if (*m_filling || !sender)
        return;
    TTree *t = m_tasks.currentTask();
    if (!t)
        return;
    auto *box = qobject_cast<QComboBox *>(sender);
    if (!box)
        return;
    const QString name = sender->objectName();
    const bool fromDialog = !m_selectors.contains(box);

    if (name == QLatin1String("Video_size1")) {
        ChoosePosition(selector(QStringLiteral("Video_size")), box->currentIndex());
    } else if (name == QLatin1String("Video_size") && !fromDialog) {
        ChoosePosition(m_size1, box->currentIndex());
    } else if (name == QLatin1String("video_quality1")) {
        ChoosePosition(selector(QStringLiteral("video_quality")), box->currentIndex());
    } else if (name == QLatin1String("video_quality") && !fromDialog) {
        ChoosePosition(m_videoQuality1, box->currentIndex());
    } else if (name == QLatin1String("audio_quality1")) {
        ChoosePosition(selector(QStringLiteral("audio_quality")), box->currentIndex());
    } else if (name == QLatin1String("audio_quality") && !fromDialog) {
        ChoosePosition(m_audioQuality1, box->currentIndex());
    }
    if (fromDialog && name.endsWith(QLatin1Char('1')))
        return; // the panel's own selector has written the change

    // The panel shows the first selected task; a change goes into it and into every other
    // selected task of the same profile (their lists are the same). Tasks of another profile
    // keep their values; so do the others while the profile settings dialog, which edits and
    // restores one task, is open. Any selector writes only its own field: a task keeps every
    // value the user did not touch now, also one the panel cannot show as an item.
    const int profile = t->ProfileIndex;
    const QString text = box->currentText();
    QList<TTree *> targets { t };
    const QList<TTree *> selected
        = m_currentTaskOnly ? QList<TTree *>() : m_tasks.selectedTopLevelTasks();
    for (TTree *other : selected)
        if (other && other != t && other->ProfileIndex == profile)
            targets << other;
    for (TTree *target : targets) {
        if (name == QLatin1String("Video_size"))
            ApplyVideoSizeText(text, *target);
        else if (name == QLatin1String("video_quality"))
            ApplyVideoQualityText(text, *target);
        else if (name == QLatin1String("audio_quality"))
            ApplyAudioQualityText(text, *target);
        ApplyPanelText(name, text, *target);
        FinishPanelChange(*target);
        emit taskChanged(target);
    }
    m_tasks.refreshTasks();
}
