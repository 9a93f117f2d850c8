// The main window: the task list, the button bar, the preview area, the places of the profile
// bar and the parameter panel, the output folder row, and the menus.
//
// Other parts of the program plug in through the accessors and hooks below: the profile
// panel into panelParamsPlace(), the profile bar logic onto profileBar(), the player onto the
// preview controls, and the run, preferences and dialogs onto the menu actions (the actions of
// later features exist already and stay disabled until something is connected to them).
#pragma once

#include "profiles/catalogue.h"
#include "tasks/addqueue.h"
#include "tasks/tasklist.h"
#include "tasks/taskrules.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStackedLayout;
class QTimer;
class TTaskTree;
class TYCLButton;
class TYCLImage;

namespace trelvane {
class TAVProbe;
}

class QAbstractButton;

// The window's controls and actions that the program's parts wire to, typed and by role (their
// object names, which stay as they are, in the comments). Every one is there once the window
// is built.
struct MainControls
{
    // Button bar, and the hidden buttons the menus share.
    QAbstractButton *clip = nullptr; // button_clip
    QAbstractButton *crop = nullptr; // Button_Crop
    QAbstractButton *effect = nullptr; // button_effect
    QAbstractButton *merge = nullptr; // button_merge
    QAbstractButton *profile = nullptr; // Button_profile
    QAbstractButton *profileSettings = nullptr; // Button_set
    // Preview player.
    QAbstractButton *play = nullptr; // YCLButton_play
    QAbstractButton *pause = nullptr; // YCLButton_pause
    QAbstractButton *stop = nullptr; // YCLButton_stop
    QAbstractButton *shot = nullptr; // YCLButton_shot
    QAbstractButton *openSnapshots = nullptr; // YCLButton_open
    QSlider *volume = nullptr; // SOUND_VOL
    QWidget *soundOn = nullptr; // SOUND_ON
    QWidget *soundOff = nullptr; // SOUND_OFF
    // Output row.
    QAbstractButton *chooseOutput = nullptr; // YCLButton5
    QAbstractButton *openOutput = nullptr; // bsSkinButton1
    QAbstractButton *run = nullptr; // YCLButton_RUN
    // Menus and the task pop-up.
    QAction *information = nullptr; // Information1
    QAction *informationPopup = nullptr; // Information2
    QAction *saveProfileAs = nullptr; // Saveprofileas1
    QAction *preferences = nullptr; // N5671
    QAction *profileSettingsAction = nullptr; // ProfileSettings1
    QAction *addProfile = nullptr; // casdf1
    QAction *effects = nullptr; // Effects1
    QAction *clipTool = nullptr; // Clip1
    QAction *cropTool = nullptr; // Crop1
    QAction *mergeTool = nullptr; // Merge1
    QAction *startConversion = nullptr; // StartConversion1
    // NoActions1, Exit3, OpenDestinationFolder1, ExitandOpenDestinaltionFolder1,
    // RestartComputer1, ShutDown1: the after-done actions by their preference index.
    QList<QAction *> afterDone;
    QAction *help = nullptr; // Help2
    QAction *homePage = nullptr; // HomePage1
    QAction *productPage = nullptr; // ProductPage1
    QAction *email = nullptr; // Email1
    QAction *about = nullptr; // About1
    QAction *changeProfile = nullptr; // ChangeProfile1
    QAction *addEffect = nullptr; // Effect1
    QAction *addClip = nullptr; // AddClip1
    QAction *addCrop = nullptr; // AddCrop1
};

class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // FormCreate: loads the engine, the settings and the catalogue. False when start-up failed
    // (the warning has been shown); the program then ends.
    bool FormCreate();
    bool createFailed() const { return m_createFailed; }
    // The catalogue could not be read to its end: the program runs without the profile menu.
    bool catalogueFailed() const { return m_catalogueFailed; }

    // ---- What other parts use ----
    TTaskTree *tree() const { return m_tree; }
    TaskList &taskList();
    Catalogue &catalogue() { return m_catalogue; }
    trelvane::TAVProbe *probe() const { return m_probe.get(); }
    QWidget *panelParamsPlace() const { return m_panelParams; }
    void setParameterPanel(QWidget *panel); // placed into "PanelParams"
    TYCLImage *profileBar() const { return m_profileBar; }
    QWidget *profileBarPlace() const { return m_profileBarPlace; }
    QWidget *previewDisplay() const { return m_panel1; } // Panel1
    QSlider *positionSlider() const { return m_slider; } // bsSkinSlider2
    QWidget *playBar() const { return m_playBar; } // PLAY_BAR
    QLabel *durationLabel() const { return m_label7; } // Label7
    QLabel *positionLabel() const { return m_label8; } // Label8
    QLineEdit *outputFolderBox() const { return m_videoName1; }
    QPlainTextEdit *hiddenLog() const { return m_mmoLog; } // mmoLog
    QAction *action(const QString &objectName) const;
    QWidget *control(const QString &objectName) const;
    // The controls and actions other parts wire to.
    const MainControls &controls() const { return m_controls; }

    // The panel-filling flag: while set, the selection handler does nothing.
    bool panelFilling() const { return m_panelFilling; }
    bool *panelFillingFlag() { return &m_panelFilling; } // shared with the parameter panel
    void setPanelFilling(bool on) { m_panelFilling = on; }
    const QString &previewPath() const { return m_previewPath; }
    // The engine-in-use mark: -1 never started or closed, 1 run in progress, 0 run ended.
    int engineMark() const { return engineMarkSource ? engineMarkSource() : m_engineMark; }
    void setEngineMark(int mark) { m_engineMark = mark; }
    // Where the mark really lives once the run is wired (the run's flags).
    std::function<int()> engineMarkSource;
    bool progressShowing = false; // set by the progress dialog while it shows

    struct Hooks
    {
        std::function<void()> clearPanel; // empty the parameter panel
        std::function<void(TaskNode *task)> fillPanel; // FillPanel from the task
        std::function<void(TaskNode *task)> applyCurrentProfile; // a new task gets the profile
        std::function<void(bool wait)> playerClose; // the player closes its file
        std::function<void()> updateCheck; // the scheduled update check
        std::function<void()> stopEngine; // FormClose: stop all jobs
        std::function<void(int)> playerVolume; // FormClose mutes the player
    };
    Hooks hooks;

    // ---- Handlers (named after their control and event) ----
    void YCLButton_addClick();
    void N34531Click(); // File > Add Folder
    void AddFolder(const QString &folder);
    // Adds files as "Add Files" does after its dialog closed (used by drag and drop too).
    void AddFileList(const QStringList &files);
    // Files and folders from outside (dropped, given on the command line, handed over by a
    // later start): folders are searched for media; the files are added after this returns.
    void openPaths(const QStringList &paths);
    // The notice naming paths that were given but cannot be added ("\"path\" (reason)" each).
    static QString MissingPathsNotice(const QStringList &paths);
    void Tree1Change(TaskNode *node);
    void Tree1Click();
    void Tree1AfterPaint();
    void Tree1GetPopupMenu(TaskNode *node, const QPoint &globalPos);
    void YCLButton_removeClick();
    void Clear1Click();
    void SelectAll1Click();
    void CheckAll1Click();
    void UncheckAll1Click();
    void FormShow();
    void Exit1Click();

    // The commands the list decides, as they are now.
    const taskrules::CommandState &commands() const { return m_commands; }
    // The features whose windows are wired: their commands follow the list's rules; the
    // commands of the others stay disabled. Setting them recomputes the commands.
    const taskrules::Features &features() const { return m_features; }
    void setFeatures(const taskrules::Features &features);

    // Files are being added (Add Files, Add Folder, a drop): another add waits in the queue.
    bool adding() const { return m_addQueue.Adding(); }
    // The notice under the button bar: files an add skipped, tasks a run left out.
    QWidget *noticeBar() const { return m_notice; }
    QString noticeText() const;
    void showNotice(const QString &text, bool withLogButton);
    void hideNotice();
    // Applies a command state to the controls and actions.
    void applyCommands(const taskrules::CommandState &state);
    QMenu *treePopupMenu() const { return m_treePopup; }
    void preparePopup(TaskNode *node); // Tree1GetPopupMenu without showing it

    // Keyboard and screen readers: the Tab order in reading order through every control and
    // the names of the menus. Run again by whoever places controls later (the profile bar,
    // the parameter panel).
    void setupKeyboardAccess();
    // The controls that Tab visits, in order (hidden and disabled ones are skipped by Tab).
    QList<QWidget *> tabChain() const;
    // The task list's look while files are dragged over the window.
    bool dropHighlighted() const;

    // A second start of the program: a minimised window is restored, raised and activated;
    // a window not shown yet or hidden stays as it is.
    void activateFromSecondStart();
    // The empty list's placeholder (on) or the task list (off); a list restored from the
    // journal is shown with it.
    void showLogo(bool on);

    // Ends the program once the main window has closed; main() ends its event loop whatever
    // windows are left. Unset: the application is asked to quit (nothing happens outside its
    // event loop).
    std::function<void()> endProgram;

    // The question asked before more than one task is removed at once (Edit › Clear, Remove of
    // several tasks): true goes on. Unset: a message box with "No" as its default button.
    std::function<bool(int taskCount)> confirmRemoval;

    // The folder browser, replaceable by tests.
    std::function<QString()> chooseFolder;
    std::function<QStringList()> chooseFiles;

signals:
    // The selection moved: the top-level task now shown in the panel (nullptr: none).
    void selectionChanged(TaskNode *top);
    // The file the preview plays changed (empty: none), with its length in microseconds.
    void previewPathChanged(const QString &path, qint64 durationUs);
    // The window closes: sent before the player is muted and the engine stopped.
    void closing();

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Asks before taskCount (more than one) tasks are removed at once.
    bool confirmTaskRemoval(int taskCount);
    QWidget *buildCentral();
    void buildTimers();
    void connectTaskList();
    void buildMenus();
    QWidget *buildButtonBar();
    QWidget *buildTaskArea();
    QWidget *buildPreviewArea();
    QWidget *buildOutputRow();
    QAction *addAction(QMenu *menu, const QString &name, const QString &text, bool enabled);
    TYCLButton *pictureButton(const QString &name,
                              int glyph,
                              const QString &caption,
                              QSize frame,
                              const QString &accessible,
                              bool accent = false);
    void addTaskFromProbe(TTree &&record, const QString &durationLabel);
    void setAddButtonsEnabled(bool on);
    // Runs one add (files, or a folder's media) unless another is under way, then the queued
    // ones in order.
    void runAdd(const QStringList &files, bool isFolder);
    void connectAddQueue();
    void addFilesNow(const QStringList &files);
    void addFolderNow(const QStringList &files);
    // Opens the add dialogs chosen while files were being added.
    void runQueuedDialogs();
    void reportSkipped();
    void showLogWindow();
    QWidget *buildNoticeBar();
    bool restoreWindowState(); // true when a kept size and place were applied
    void storeWindowState();
    void setDropHighlight(bool on);
    void nameMenus();
    void disablePlayerControls();
    void FormClose();
    void FormDestroy();
    // Fills m_controls once the window is built; a control missing there is a fault of the
    // window itself and stops the program at once.
    void collectControls();

    MainControls m_controls;
    TTaskTree *m_tree = nullptr;
    QWidget *m_mainLogo = nullptr;
    QStackedLayout *m_taskStack = nullptr;
    QWidget *m_panelParams = nullptr;
    QWidget *m_profileBarPlace = nullptr;
    TYCLImage *m_profileBar = nullptr;
    QWidget *m_panel1 = nullptr;
    QSlider *m_slider = nullptr;
    QWidget *m_playBar = nullptr;
    QLabel *m_label7 = nullptr;
    QLabel *m_label8 = nullptr;
    QSlider *m_soundVol = nullptr;
    QLineEdit *m_videoName1 = nullptr;
    QPlainTextEdit *m_mmoLog = nullptr;
    QMenu *m_treePopup = nullptr;
    QTimer *m_closeTimer = nullptr;
    QActionGroup *m_afterDone = nullptr;

    std::unique_ptr<trelvane::TAVProbe> m_probe;
    Catalogue m_catalogue;
    taskrules::CommandState m_commands;
    taskrules::Features m_features = taskrules::Features::None();
    bool m_panelFilling = false;
    // Adds and the add dialogs chosen during one; the files an add could not open
    // ("name (reason)").
    addmedia::AddQueue m_addQueue;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QPushButton *m_noticeLog = nullptr;
    QTimer *m_stateTimer = nullptr; // stores the window's size and columns after a change
    bool m_stateRestored = false;
    bool m_createFailed = false;
    bool m_catalogueFailed = false;
    bool m_closed = false;
    int m_engineMark = -1;
    QString m_previewPath;
    QString m_lastOutputFile;
    // Work lists of the run and of merging live with their owners (the run and merge parts).
};
