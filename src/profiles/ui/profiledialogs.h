// The "Save Profile As" dialog and the profile settings dialog.
#pragma once

#include "profiles/catalogue.h"
#include "profiles/ui/task_access.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class ParameterPanel;

// "Save Profile As": asks for a user profile's name.
class TForm_SavePro : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_SavePro(QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr;

    // Shows the dialog modally with name filled in; true with the typed name (taken as typed,
    // also when empty) when closed with "OK".
    bool askName(QString &name);
};

// "Profile settings": the task's parameters with "Save as", "Default", "OK" and "Cancel".
// Its size and bit-rate selectors mirror the panel's; a choice in any other selector is passed
// to the panel's selector of the same name, so every choice reaches the task through the
// panel's change rule.
class TForm_seting : public QDialog
{
    Q_OBJECT
public:
    TForm_seting(ParameterPanel &panel,
                 Catalogue &catalogue,
                 TaskAccess &tasks,
                 QWidget *parent = nullptr);

    QComboBox *selector(const QString &name) const;
    QPushButton *saveAsButton() const { return m_saveAs; }

    // The parameters "Cancel" restores.
    struct Snapshot
    {
        qint32 Width = 0, Height = 0;
        qint64 Video_Bitrate = 0;
        double Frame_Rate = 0;
        qint64 Sample_Rate = 0, Audio_Bitrate = 0;
        qint32 Channels = 0, Interpolation = 0, ResizeStyle = 0, Zoom = 0;
        QString AudioEncoder, VideoEncoder;
        qint32 Norm = 0, Formate = 0;
        QString AspectRatio;
        qint32 Volume = -1;
    };
    const Snapshot &snapshot() const { return m_snapshot; }

    // When the dialog opens and when it is back from its own "Save Profile As": snapshot of the
    // first selected task; "Save as" only for a built-in profile. Switching to another program
    // and back takes no new snapshot.
    void FormActivate();
    void bsSkinButton3Click(); // "Save as"
    void bsSkinButton1Click(); // "Default"
    void bsSkinButton2Click(); // "Cancel"
    // Every way of closing without "OK" (Cancel, Escape, the window's close button) puts the
    // snapshot back into the task.
    void reject() override;

signals:
    // "Save as" was pressed; the owner runs the saving steps.
    void saveAsRequested();

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void refreshSelectors(TTree &t);
    void restoreSnapshot();
    void selectorChanged(QComboBox *box);

    ParameterPanel &m_panel;
    Catalogue &m_catalogue;
    TaskAccess &m_tasks;
    QList<QComboBox *> m_selectors;
    QPushButton *m_saveAs = nullptr;
    Snapshot m_snapshot;
};
