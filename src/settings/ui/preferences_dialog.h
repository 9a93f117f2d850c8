// The preferences dialog. Its controls hold the program-wide settings while the program runs;
// each change is written to "Setup.ini" at once (Preferences), so "OK" only closes the dialog
// and "Cancel" writes back what the dialog showed when it was last activated.
#pragma once

#include "settings/preferences.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QRadioButton;

class TForm_Preferences : public QDialog
{
    Q_OBJECT
public:
    // Reads the settings into the controls (the dialog is created once, at program start).
    explicit TForm_Preferences(QWidget *parent = nullptr);

    // The settings, as other parts of the program read them.
    int AfterDoneIndex() const;
    void SetAfterDoneIndex(int index); // the main menu's "After Done" items
    int ThreadPriorityIndex() const;
    // "Simultaneous conversions": Preferences::kSimultaneousAutomatic or 1 .. the cores.
    int SimultaneousValue() const;
    trelvane::ThreadPriority ThreadPriority() const;
    QString SnapshotDir() const;
    int SnapshotFormat() const;
    int SnapshotCount() const;
    void SetSnapshotCount(int count); // stored at once
    bool SoundOn() const;
    QString SoundFile() const;
    bool ClipAccuracy() const; // true "Accuracy", false "Speed"
    bool UpdateCheck() const;
    int UpdateInterval() const; // 0..2

    // The activation snapshot, in the order Cancel restores it.
    struct tsave
    {
        int afterDone = 0;
        int threadPriority = Preferences::kDefaultThreadMode;
        int simultaneous = Preferences::kDefaultSimultaneous;
        QString snapshotDir;
        int snapshotFormat = 0;
        QString soundFile;
        bool sound = true;
        bool clipMode = true;
        bool updateCheck = true;
        int updateInterval = Preferences::kDefaultAutoUpdate;
        bool restoreTasks = false;
    };
    tsave Snapshot() const { return m_save; }
    tsave Shown() const; // what the controls show now

    // Platform dialogs, replaceable for scripted use. The folder browser gets its start
    // folder and returns the chosen folder or nothing; the wave browser returns a file or nothing.
    using FolderBrowser = std::function<QString(QWidget *parent, const QString &start)>;
    using FileBrowser = std::function<QString(QWidget *parent)>;
    using FolderOpener = std::function<void(const QString &folder)>;
    void SetFolderBrowser(FolderBrowser browser) { m_browseFolder = std::move(browser); }
    void SetWaveBrowser(FileBrowser browser) { m_browseWave = std::move(browser); }
    void SetFolderOpener(FolderOpener opener) { m_openFolder = std::move(opener); }

    // Handlers, named after their controls.
    // Takes the snapshot: when the dialog opens and when it is back from its own folder and
    // file browsers or the update check.
    void FormActivate();
    void YCLButton1Click();
    void bsSkinButton4Click();
    void bsSkinButton1Click();
    void YCLButton2Click();
    void DefaultButtonClick();
    void button_cancelClick();
    void Button_nowClick();
    // "Update Now": the update check disables it while it runs.
    QPushButton *updateNowButton() const { return Button_now; }
    // Every way of closing without "OK" (Cancel, Escape, the window's close button) restores
    // and stores the snapshot.
    void reject() override;

signals:
    // "After Done:" changed: the main menu checks the item of the same index.
    void afterDoneChanged(int index);
    // "Update Now" pressed: the update check runs (connected by the main window).
    void updateNowRequested();

protected:
    void showEvent(QShowEvent *e) override;

private:
    // Sizes the dialog to its settings, no taller than the screen it opens on.
    void FitToScreen();
    void BuildControls();
    void LoadFromFile();
    void Apply(const tsave &values); // sets the controls and stores each value
    void UpdateEnabling();

    void ComboBox1Change(int index);
    void grpPriorityClick(int index);
    void ComboBox_simultaneousChange(int index);
    void Edit2Change(const QString &text);
    void ComboBox2Change(int index);
    void Edit4Change(const QString &text);
    void Sound_completeClick(bool checked);
    void Restore_tasksClick(bool checked);
    void Edit3Change(const QString &text);
    void Clip_1Click();
    void update_checkClick(bool checked);
    void ComboBox3Change(int index);

    Preferences m_prefs;
    tsave m_save;
    QScrollArea *m_scroll = nullptr; // the settings, above the buttons

    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox_simultaneous = nullptr;
    QGroupBox *grpPriority = nullptr;
    QButtonGroup *m_priorityButtons = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *YCLButton1 = nullptr;
    QPushButton *bsSkinButton4 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QPushButton *bsSkinButton1 = nullptr;
    QCheckBox *Sound_complete = nullptr;
    QCheckBox *Restore_tasks = nullptr; // "Restore the task list at start"
    QLineEdit *Edit3 = nullptr;
    QPushButton *YCLButton2 = nullptr;
    QRadioButton *Clip_1 = nullptr;
    QRadioButton *Clip_2 = nullptr;
    QCheckBox *update_check = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QPushButton *Button_now = nullptr;
    QPushButton *DefaultButton = nullptr;
    QPushButton *Button_OK = nullptr;
    QPushButton *button_cancel = nullptr;

    FolderBrowser m_browseFolder;
    FileBrowser m_browseWave;
    FolderOpener m_openFolder;
};
