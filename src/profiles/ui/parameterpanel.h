// The output parameter panel: eleven selectors that show and change the parameters of the
// current task. The rules live in profiles/panel_rules.h; this class only moves texts between
// the selectors and the task records it reaches through TaskAccess.
#pragma once

#include "profiles/catalogue.h"
#include "profiles/ui/task_access.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

class ParameterPanel : public QWidget
{
    Q_OBJECT
public:
    // catalogue and tasks must outlive the panel.
    ParameterPanel(Catalogue &catalogue, TaskAccess &tasks, QWidget *parent = nullptr);

    // The selectors by their names ("Video_size", "Video_Encoder", "AspectRatio",
    // "video_quality", "Video_FrameRate", "Norm", "Channels", "Audio_Encoder", "Audio_Volume",
    // "audio_quality", "Audio_SampleRate").
    QComboBox *selector(const QString &name) const;

    // The panel-filling flag: while set, the change rule does nothing (and the task list's
    // selection handler should not fill the panel either).
    bool isFilling() const { return *m_filling; }
    void setFilling(bool on) { *m_filling = on; }
    // Makes the panel use a flag kept elsewhere (the main window's), so the task list's selection
    // handler and the panel see one flag. flag must outlive the panel.
    void shareFillingFlag(bool *flag) { m_filling = flag ? flag : &m_ownFilling; }

    // Shows task t with its profile (catalogue index t.ProfileIndex). Replaces empty encoder
    // lists and names by "Default" in the profile record and in t. Never counts as a user change.
    void FillPanel(TTree &t);
    // Empties the profile-dependent selectors and disables "Advanced" / "Profile Settings".
    void ClearPanel();

    // Applies profile index to the selected tasks that fit it and fills the panel from each.
    // Sets the panel-filling flag and leaves it set (the caller clears it). Returns the number
    // of tasks changed; with refresh the list is repainted and "Advanced" enabled.
    int ApplyProfile(int index, bool refresh = true);

    // While on, a change is written into the current task alone (the profile settings dialog
    // edits one task and restores it on Cancel). Off by default: a change goes into every
    // selected task of the shown task's profile.
    void setCurrentTaskOnly(bool on) { m_currentTaskOnly = on; }

    // The change rule for a selector of this panel or of the profile settings dialog.
    void Video_sizeChange(QObject *sender);

    // The profile settings dialog's size and bit-rate selectors, mirrored with the panel's.
    void attachDialogSelectors(QComboBox *Video_size1,
                               QComboBox *video_quality1,
                               QComboBox *audio_quality1);

    // "Advanced" (Button_set, hidden) and the main window's "Profile Settings" follow this.
    bool advancedEnabled() const { return m_advanced; }
    void setAdvancedEnabled(bool on);
    bool showsTask() const { return m_showsTask; }

signals:
    // A task record was changed by the panel (the record stays owned by the task list).
    void taskChanged(TTree *task);
    void advancedEnabledChanged(bool enabled);
    // "Advanced" was pressed: open the profile settings dialog.
    void profileSettingsRequested();

private:
    void fillSelector(QComboBox *box, const QStringList &items, int index);
    // The size selector's tool tip: whether the profile scales to its size or fits within it.
    void showSizeRule(const QString &text);

    Catalogue &m_catalogue;
    TaskAccess &m_tasks;
    bool m_ownFilling = false;
    bool *m_filling = &m_ownFilling;
    bool m_advanced = false;
    bool m_showsTask = false;
    bool m_currentTaskOnly = false;
    QList<QComboBox *> m_selectors;
    QLabel *m_normLabel = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QPushButton *m_buttonSet = nullptr;
    QPointer<QComboBox> m_size1;
    QPointer<QComboBox> m_videoQuality1;
    QPointer<QComboBox> m_audioQuality1;
};
