/*
 * Builds and runs the main window of a media conversion program: a button bar, a notice bar, a
 * task list with a placeholder for the empty list, a preview player, a parameter panel, an output
 * row and the menus. Most controls are found again by object name (collectControls, control,
 * action, applyCommands), so each name set while building is what ties a control to its command
 * state. Added media flows from the dialogs, drops or openPaths through runAdd into m_addQueue,
 * which calls addFilesNow or addFolderNow, and each probed file becomes a task in
 * addTaskFromProbe; m_panelFilling keeps Tree1Change quiet meanwhile. The command rules in
 * taskrules compute a CommandState that applyCommands pushes onto widgets and actions, while the
 * hooks let other parts drive the player, the engine and the panel. The constructor, then
 * FormCreate, then the first show (which runs FormShow) is the order the code relies on.
 */
#include "mainwindow.h"
#include "windowstate.h"

#include "settings/fileaccess.h"

#include "app/skinart.h"
#include "app/startupload.h"
#include "app/startuprules.h"
#include "preview/previewprobe.h"
#include "profiles/panel_rules.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "tasks/addmedia.h"
#include "tasks/ui/tasktreeview.h"
#include "widgets/ui/accessibility.h"
#include "widgets/ui/skinmessage.h"
#include "widgets/ui/yclbutton.h"

#include <QActionGroup>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QSettings>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <QtGlobal>

#include <utility>

using skin::Glyph;
using taskrules::Cmd;

namespace {

constexpr const char *kCmdProperty = "trelvaneCmd";

// Scoped busy cursor: the override cursor is set on construction and restored on destruction, so
// every return path of the scope restores it. Qt keeps override cursors on a stack, so nested
// WaitCursors each undo exactly their own.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The window's size and place and the list's columns, kept across runs beside the settings
// file ("Setup.ini" keeps exactly the program's settings keys).
QString WindowStateFile()
{
    return Paths::Writable(QStringLiteral("Window.ini"));
}

// Upper-cases the text and tags the label with the "class" property SectionTitle, which the
// window's style sheet can select; the "Profile:" label under the list gets the same property
// without the upper-casing.
QLabel *SectionTitle(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text.toUpper(), parent);
    l->setProperty("class", QStringLiteral("SectionTitle"));
    return l;
}

} // namespace

// The order of the build steps matters: collectControls looks up controls and actions by name and
// stops the program on any that is missing, so it runs after both buildCentral and buildMenus;
// connectTaskList needs m_tree and m_stateTimer; the tab chain needs every control already in
// place.
TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
{
    accessibility::Install();
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Trelvane"));
    setWindowIcon(skin::AppIcon());
    setStyleSheet(skin::StyleSheet());
    setAcceptDrops(true);

    setCentralWidget(buildCentral());
    buildMenus();
    collectControls();
    buildTimers();
    connectTaskList();
    connectAddQueue();

    // The update check itself belongs to the updater; until it is connected nothing runs.
    hooks.updateCheck = [] {};

    // The smallest size is what the layouts need: every text whole, nothing drawn over anything
    // else (the preview picture shrinks first).
    resize(1180, 740);

    // The tab order is fixed from the controls that exist at this moment, including whatever
    // m_panelParams holds now.
    setupKeyboardAccess();

    // Start state of the commands: nothing selected, an empty list.
    Tree1AfterPaint();
}

// The body grid puts the task area (column 0) beside the fixed-width preview (column 1) in row 0,
// with the parameter panel and the output row spanning both columns below; the stretch on column 0
// and row 0 gives all spare room to the task list.
QWidget *TForm1::buildCentral()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildButtonBar());
    outer->addWidget(buildNoticeBar());

    auto *body = new QWidget(central);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(buildTaskArea(), 0, 0);
    grid->addWidget(buildPreviewArea(), 0, 1);

    // The title and hint here are only the start content: setParameterPanel removes every item of
    // this layout, these two included, before it adds a panel.
    m_panelParams = new QWidget(body);
    m_panelParams->setObjectName(QStringLiteral("PanelParams"));
    m_panelParams->setAccessibleName(QStringLiteral("Output parameters"));
    m_panelParams->setAttribute(Qt::WA_StyledBackground);
    m_panelParams->setMinimumHeight(150);
    auto *pl = new QVBoxLayout(m_panelParams);
    pl->setContentsMargins(12, 8, 12, 10);
    pl->addWidget(SectionTitle(QStringLiteral("Output parameters"), m_panelParams));
    auto *hint
        = new QLabel(QStringLiteral("Select a task to see its output parameters."), m_panelParams);
    hint->setObjectName(QStringLiteral("PanelParamsHint"));
    hint->setStyleSheet(QStringLiteral("color:#6f7b88;"));
    pl->addWidget(hint);
    pl->addStretch();
    grid->addWidget(m_panelParams, 1, 0, 1, 2);
    grid->addWidget(buildOutputRow(), 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    outer->addWidget(body, 1);

    // The log is kept out of every layout and never shown: the add hooks append lines to it and
    // showLogWindow copies its text. It is parented to the central widget, so it goes with the
    // window.
    m_mmoLog = new QPlainTextEdit(central);
    m_mmoLog->setObjectName(QStringLiteral("mmoLog"));
    m_mmoLog->setReadOnly(true);
    m_mmoLog->hide();

    return central;
}

// m_closeTimer repeats every second once started and each tick goes through Exit1Click, the same
// path as File > Exit; nothing here starts it.
void TForm1::buildTimers()
{
    m_closeTimer = new QTimer(this);
    m_closeTimer->setObjectName(QStringLiteral("Timer_close"));
    m_closeTimer->setInterval(1000);
    connect(m_closeTimer, &QTimer::timeout, this, &TForm1::Exit1Click);

    // Size, place and column widths are stored shortly after they change.
    m_stateTimer = new QTimer(this);
    // Single-shot debounce: every start() restarts the 400 ms, so a drag that sends dozens of move
    // or resize events leads to one write, 400 ms after the last of them.
    m_stateTimer->setSingleShot(true);
    m_stateTimer->setInterval(400);
    connect(m_stateTimer, &QTimer::timeout, this, &TForm1::storeWindowState);
}

// Header changes are only stored once m_stateRestored is set, so the widths the restore itself
// applies, and the header's own changes while the window is built, never overwrite the kept state.
void TForm1::connectTaskList()
{
    // Column widths and order are stored shortly after they change, as the window's size is.
    auto columnsChanged = [this] {
        if (m_stateRestored)
            m_stateTimer->start();
    };
    connect(m_tree->header(), &QHeaderView::sectionResized, this, columnsChanged);
    connect(m_tree->header(), &QHeaderView::sectionMoved, this, columnsChanged);

    connect(m_tree, &TTaskTree::nodeChanged, this, &TForm1::Tree1Change);
    connect(m_tree, &TTaskTree::listClicked, this, &TForm1::Tree1Click);
    connect(m_tree, &TTaskTree::afterPaint, this, &TForm1::Tree1AfterPaint);
    connect(m_tree, &TTaskTree::popupRequested, this, &TForm1::Tree1GetPopupMenu);
    // A changed check box re-runs the command rules, the same as a repaint of the list does.
    connect(m_tree, &TTaskTree::nodeChecked, this, [this](TaskNode *) { Tree1AfterPaint(); });
}

// A window destroyed without a close event still gets FormClose, so the state is stored and the
// engine stopped; m_closed keeps it from running a second time after closeEvent.
TForm1::~TForm1()
{
    if (!m_closed)
        FormClose();
    // Nothing reaches the handlers or the hooks while the window's parts go away.
    m_tree->disconnect(this);
    // Clearing the hooks drops every callback the other parts installed, so FormDestroy and the
    // child widgets' destruction cannot call into them.
    hooks = {};
    FormDestroy();
}

TaskList &TForm1::taskList()
{
    return *m_tree;
}

// The generic lambda takes the control's type from the slot's pointer type and looks it up by
// object name among all descendants, actions included. A missing name ends the program with
// qFatal, so renaming an object in a build function without changing it here stops every start.
void TForm1::collectControls()
{
    auto need = [this](auto *&slot, const char *name) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(slot)>>;
        slot = findChild<T *>(QLatin1String(name));
        if (!slot)
            qFatal("Trelvane: the main window has no control \"%s\"", name);
    };
    MainControls &c = m_controls;
    need(c.clip, "button_clip");
    need(c.crop, "Button_Crop");
    need(c.effect, "button_effect");
    need(c.merge, "button_merge");
    need(c.profile, "Button_profile");
    need(c.profileSettings, "Button_set");
    need(c.play, "YCLButton_play");
    need(c.pause, "YCLButton_pause");
    need(c.stop, "YCLButton_stop");
    need(c.shot, "YCLButton_shot");
    need(c.openSnapshots, "YCLButton_open");
    need(c.volume, "SOUND_VOL");
    need(c.soundOn, "SOUND_ON");
    need(c.soundOff, "SOUND_OFF");
    need(c.chooseOutput, "YCLButton5");
    need(c.openOutput, "bsSkinButton1");
    need(c.run, "YCLButton_RUN");
    need(c.information, "Information1");
    need(c.informationPopup, "Information2");
    need(c.saveProfileAs, "Saveprofileas1");
    need(c.preferences, "N5671");
    need(c.profileSettingsAction, "ProfileSettings1");
    need(c.addProfile, "casdf1");
    need(c.effects, "Effects1");
    need(c.clipTool, "Clip1");
    need(c.cropTool, "Crop1");
    need(c.mergeTool, "Merge1");
    need(c.startConversion, "StartConversion1");
    need(c.help, "Help2");
    need(c.homePage, "HomePage1");
    need(c.productPage, "ProductPage1");
    need(c.email, "Email1");
    need(c.about, "About1");
    need(c.changeProfile, "ChangeProfile1");
    need(c.addEffect, "Effect1");
    need(c.addClip, "AddClip1");
    need(c.addCrop, "AddCrop1");
    // The group's actions come in the order they were added, so the first is "No Action", the one
    // buildMenus checks.
    c.afterDone = m_afterDone->actions();
}

// findChild searches the whole tree of descendants and returns the first match or nullptr; object
// names must stay unique across the window, or whichever match comes first is used.
QAction *TForm1::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

QWidget *TForm1::control(const QString &objectName) const
{
    return findChild<QWidget *>(objectName);
}

// Every item is taken out of the panel's layout: widgets are scheduled with deleteLater, so a
// widget whose own signal led here is not deleted while its handler still runs, and the layout
// items (stretches included) are deleted at once. The new panel is reparented into m_panelParams
// and must not be null.
void TForm1::setParameterPanel(QWidget *panel)
{
    auto *layout = m_panelParams->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    panel->setParent(m_panelParams);
    layout->addWidget(panel);
}

// ---------------------------------------------------------------------------------------------
// Building the window

QAction *TForm1::addAction(QMenu *menu, const QString &name, const QString &text, bool enabled)
{
    // The action is parented to the window rather than the menu, which is what lets findChild on
    // the window find it by name. Most actions start disabled and are switched on later by
    // applyCommands or preparePopup.
    auto *a = new QAction(text, this);
    a->setObjectName(name);
    a->setEnabled(enabled);
    menu->addAction(a);
    return a;
}

// The glyph is passed as an int and turned back into a Glyph for the picture strip. The tooltip is
// always the accessible text, while the accessible name prefers the caption, so icon-only buttons
// (play, pause, folder) are named by what they do.
TYCLButton *TForm1::pictureButton(const QString &name,
                                  int glyph,
                                  const QString &caption,
                                  QSize frame,
                                  const QString &accessible,
                                  bool accent)
{
    auto *b = new TYCLButton(this);
    b->setObjectName(name);
    b->setPicture(skin::ButtonStrip(Glyph(glyph), frame, caption, accent));
    // Screen readers say what the button shows: its caption, or for a bare picture what it does.
    b->setAccessibleName(caption.isEmpty() ? accessible : caption);
    b->setToolTip(accessible);
    return b;
}

// Only Add Files, Add Folder, Exit, Show Log, the After Done choices and the popup's Clear, Check
// All and Uncheck All start enabled; every other action waits for the command rules.
void TForm1::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    QAction *addFiles = addAction(file, QStringLiteral("N1231"), QStringLiteral("Add Files"), true);
    addFiles->setShortcut(QKeySequence::Open);
    addFiles->setIcon(skin::GlyphIcon(Glyph::Add));
    connect(addFiles, &QAction::triggered, this, &TForm1::YCLButton_addClick);
    QAction *addFolder
        = addAction(file, QStringLiteral("N34531"), QStringLiteral("Add Folder"), true);
    addFolder->setIcon(skin::GlyphIcon(Glyph::AddFolder));
    connect(addFolder, &QAction::triggered, this, &TForm1::N34531Click);
    file->addSeparator();
    addAction(file, QStringLiteral("Information1"), QStringLiteral("Information"), false);
    addAction(file, QStringLiteral("Saveprofileas1"), QStringLiteral("Save profile as..."), false);
    file->addSeparator();
    addAction(file, QStringLiteral("N5671"), QStringLiteral("Preferences..."), false);
    file->addSeparator();
    QAction *exit = addAction(file, QStringLiteral("Exit1"), QStringLiteral("Exit"), true);
    connect(exit, &QAction::triggered, this, &TForm1::Exit1Click);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    QAction *remove = addAction(edit, QStringLiteral("Remove2"), QStringLiteral("Remove"), false);
    remove->setShortcut(QKeySequence::Delete);
    // The Delete shortcut removes only when the Remove button's command is on, whatever the state
    // of Remove2 itself.
    connect(remove, &QAction::triggered, this, [this] {
        if (m_commands.get(Cmd::RemoveButton))
            YCLButton_removeClick();
    });
    QAction *clear = addAction(edit, QStringLiteral("Clear1"), QStringLiteral("Clear"), false);
    connect(clear, &QAction::triggered, this, &TForm1::Clear1Click);
    edit->addSeparator();
    QAction *selAll
        = addAction(edit, QStringLiteral("SelectAll1"), QStringLiteral("Select All"), false);
    selAll->setShortcut(QKeySequence::SelectAll);
    connect(selAll, &QAction::triggered, this, &TForm1::SelectAll1Click);
    QAction *checkAll
        = addAction(edit, QStringLiteral("CheckAll1"), QStringLiteral("Check All"), false);
    connect(checkAll, &QAction::triggered, this, &TForm1::CheckAll1Click);
    QAction *uncheckAll
        = addAction(edit, QStringLiteral("UncheckAll1"), QStringLiteral("Uncheck All"), false);
    connect(uncheckAll, &QAction::triggered, this, &TForm1::UncheckAll1Click);
    edit->addSeparator();
    addAction(edit, QStringLiteral("ProfileSettings1"), QStringLiteral("Profile Settings"), false);

    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    addAction(tools, QStringLiteral("casdf1"), QStringLiteral("Add Profile"), false);
    addAction(tools, QStringLiteral("Effects1"), QStringLiteral("Effects"), false);
    addAction(tools, QStringLiteral("Clip1"), QStringLiteral("Clip"), false);
    addAction(tools, QStringLiteral("Crop1"), QStringLiteral("Crop"), false);
    addAction(tools, QStringLiteral("Merge1"), QStringLiteral("Merge"), false);

    QMenu *actions = menuBar()->addMenu(QStringLiteral("&Actions"));
    actions->setObjectName(QStringLiteral("Actions1"));
    addAction(
        actions, QStringLiteral("StartConversion1"), QStringLiteral("Start Conversion"), false);
    QMenu *after = actions->addMenu(QStringLiteral("After Done"));
    after->setObjectName(QStringLiteral("AfterDone1"));
    m_afterDone = new QActionGroup(this);
    m_afterDone->setExclusive(true);
    // Each entry pairs an object name with its menu text; the order of this table is the order of
    // MainControls::afterDone.
    const std::pair<const char *, const char *> items[] = {
        { "NoActions1", "No Action" },
        { "Exit3", "Exit" },
        { "OpenDestinationFolder1", "Open Destination Folder" },
        { "ExitandOpenDestinaltionFolder1", "Exit and Open Destinaltion Folder" },
        { "RestartComputer1", "Restart Computer" },
        { "ShutDown1", "Shut Down" },
    };
    for (const auto &[name, text] : items) {
        QAction *a = addAction(after, QLatin1String(name), QLatin1String(text), true);
        a->setCheckable(true);
        m_afterDone->addAction(a);
    }
    // The group is exclusive and the first choice starts checked, so exactly one After Done choice
    // is checked from the start.
    m_afterDone->actions().first()->setChecked(true);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    addAction(help, QStringLiteral("Help2"), QStringLiteral("Help"), false);
    addAction(help, QStringLiteral("HomePage1"), QStringLiteral("Home Page"), false);
    addAction(help, QStringLiteral("ProductPage1"), QStringLiteral("Product Page"), false);
    addAction(help, QStringLiteral("Email1"), QStringLiteral("Email"), false);
    help->addSeparator();
    // The program's log (files that could not be added, the runs' notes) at any time, not only
    // from a notice.
    QAction *log = addAction(help, QStringLiteral("ShowLog1"), QStringLiteral("Show Log"), true);
    connect(log, &QAction::triggered, this, &TForm1::showLogWindow);
    addAction(help, QStringLiteral("About1"), QStringLiteral("About"), false);

    // The node popup menu.
    m_treePopup = new QMenu(this);
    m_treePopup->setObjectName(QStringLiteral("TreePopupMenu"));
    addAction(
        m_treePopup, QStringLiteral("ChangeProfile1"), QStringLiteral("Change Profile"), false);
    m_treePopup->addSeparator();
    addAction(m_treePopup, QStringLiteral("Effect1"), QStringLiteral("Add Effect"), false);
    addAction(m_treePopup, QStringLiteral("AddClip1"), QStringLiteral("Add Clip"), false);
    addAction(m_treePopup, QStringLiteral("AddCrop1"), QStringLiteral("Add Crop"), false);
    m_treePopup->addSeparator();
    QAction *rm
        = addAction(m_treePopup, QStringLiteral("Remove1"), QStringLiteral("Remove"), false);
    // The popup's Remove calls the handler directly; preparePopup sets whether it is enabled each
    // time the popup opens.
    connect(rm, &QAction::triggered, this, &TForm1::YCLButton_removeClick);
    QAction *cl = addAction(m_treePopup, QStringLiteral("Clear2"), QStringLiteral("Clear"), true);
    connect(cl, &QAction::triggered, this, &TForm1::Clear1Click);
    m_treePopup->addSeparator();
    QAction *ca
        = addAction(m_treePopup, QStringLiteral("CheckAll2"), QStringLiteral("Check All"), true);
    connect(ca, &QAction::triggered, this, &TForm1::CheckAll1Click);
    QAction *ua = addAction(
        m_treePopup, QStringLiteral("UncheckAll2"), QStringLiteral("Uncheck All"), true);
    connect(ua, &QAction::triggered, this, &TForm1::UncheckAll1Click);
    m_treePopup->addSeparator();
    addAction(m_treePopup, QStringLiteral("Information2"), QStringLiteral("Information"), false);
}

// Only Add Files and Remove get a click handler here; Clip, Crop, Effect and Merge start disabled
// and applyCommands enables them by name.
QWidget *TForm1::buildButtonBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ButtonBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(10, 8, 10, 8);
    h->setSpacing(6);
    const QSize big(118, 40), small(92, 40);
    auto *add = pictureButton(QStringLiteral("YCLButton_ADD1"),
                              int(Glyph::Add),
                              QStringLiteral("Add Files"),
                              big,
                              QStringLiteral("Add Files"));
    connect(add, &QAbstractButton::clicked, this, &TForm1::YCLButton_addClick);
    auto *remove = pictureButton(QStringLiteral("YCLButton_remove"),
                                 int(Glyph::Remove),
                                 QStringLiteral("Remove"),
                                 small,
                                 QStringLiteral("Remove"));
    connect(remove, &QAbstractButton::clicked, this, &TForm1::YCLButton_removeClick);
    h->addWidget(add);
    h->addWidget(remove);
    h->addSpacing(14);
    auto *clip = pictureButton(QStringLiteral("button_clip"),
                               int(Glyph::Clip),
                               QStringLiteral("Clip"),
                               small,
                               QStringLiteral("Clip"));
    auto *crop = pictureButton(QStringLiteral("Button_Crop"),
                               int(Glyph::Crop),
                               QStringLiteral("Crop"),
                               small,
                               QStringLiteral("Crop"));
    auto *effect = pictureButton(QStringLiteral("button_effect"),
                                 int(Glyph::Effect),
                                 QStringLiteral("Effect"),
                                 small,
                                 QStringLiteral("Effect"));
    auto *merge = pictureButton(QStringLiteral("button_merge"),
                                int(Glyph::Merge),
                                QStringLiteral("Merge"),
                                small,
                                QStringLiteral("Merge"));
    for (auto *b : { clip, crop, effect, merge }) {
        b->setEnabled(false);
        h->addWidget(b);
    }
    // Hidden buttons whose handlers the menus share.
    auto *profile = new QPushButton(QStringLiteral("Profile"), bar);
    profile->setObjectName(QStringLiteral("Button_profile"));
    profile->hide();
    auto *set = new QPushButton(QStringLiteral("Advanced"), bar);
    set->setObjectName(QStringLiteral("Button_set"));
    set->setEnabled(false);
    set->hide();
    h->addStretch();
    auto *brandIcon = new QLabel(bar);
    brandIcon->setObjectName(QStringLiteral("BrandIcon"));
    brandIcon->setPixmap(skin::AppIcon().pixmap(30, 30));
    accessibility::MarkDecorative(brandIcon);
    auto *brandText = new QVBoxLayout;
    brandText->setSpacing(0);
    auto *brandName = new QLabel(QStringLiteral("Trelvane"), bar);
    brandName->setObjectName(QStringLiteral("BrandName"));
    auto *brandTag = new QLabel(QStringLiteral("Video & audio for every phone"), bar);
    brandTag->setObjectName(QStringLiteral("BrandTag"));
    brandText->addWidget(brandName);
    brandText->addWidget(brandTag);
    h->addWidget(brandIcon);
    h->addLayout(brandText);
    // Remove stays off until the command rules see a selection.
    remove->setEnabled(false);
    return bar;
}

// One notice bar is reused for every message; it stays hidden until showNotice. Its text can be
// selected with the mouse, so a named path can be copied.
QWidget *TForm1::buildNoticeBar()
{
    m_notice = new QFrame(this);
    m_notice->setObjectName(QStringLiteral("NoticeBar"));
    m_notice->setAccessibleName(QStringLiteral("Notice"));
    m_notice->setAttribute(Qt::WA_StyledBackground);
    m_notice->setStyleSheet(QStringLiteral(
        "#NoticeBar { background: #fff4d6; border-bottom: 1px solid #e6c66e; }"
        "#NoticeText { color: #5a4300; }"
        "#NoticeBar QPushButton { padding: 2px 10px; }"));
    auto *h = new QHBoxLayout(m_notice);
    h->setContentsMargins(12, 3, 10, 3);
    h->setSpacing(8);
    m_noticeText = new QLabel(m_notice);
    m_noticeText->setObjectName(QStringLiteral("NoticeText"));
    m_noticeText->setWordWrap(true);
    m_noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(m_noticeText, 1);
    m_noticeLog = new QPushButton(QStringLiteral("Show Log"), m_notice);
    m_noticeLog->setObjectName(QStringLiteral("NoticeLog"));
    connect(m_noticeLog, &QPushButton::clicked, this, &TForm1::showLogWindow);
    h->addWidget(m_noticeLog, 0, Qt::AlignVCenter);
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), m_notice);
    dismiss->setObjectName(QStringLiteral("NoticeClose"));
    connect(dismiss, &QPushButton::clicked, this, &TForm1::hideNotice);
    h->addWidget(dismiss, 0, Qt::AlignVCenter);
    m_notice->hide();
    return m_notice;
}

// isVisibleTo(this) asks whether the bar would be visible when the window is, so the text counts
// even while the window itself is hidden; a dismissed notice gives an empty string.
QString TForm1::noticeText() const
{
    return m_notice->isVisibleTo(this) ? m_noticeText->text() : QString();
}

// The new text replaces the old one; openPaths joins its own message to what is showing before it
// calls this.
void TForm1::showNotice(const QString &text, bool withLogButton)
{
    m_noticeText->setText(text);
    m_noticeLog->setVisible(withLogButton);
    m_notice->show();
    // The focus stays where it is (the list, a button): a screen reader is told the notice.
    accessibility::Announce(this, text);
}

void TForm1::hideNotice()
{
    m_notice->hide();
}

// Names the first three skipped files and counts the rest. Example with five entries "a (r1)" to
// "e (r5)": "5 files were not added: a (r1); b (r2); c (r3); and 2 more (see the log)." One entry
// gives "1 file was not added: a (r1)." Nothing is shown when the list is empty.
void TForm1::reportSkipped()
{
    const QStringList &skipped = m_addQueue.Skipped();
    if (skipped.isEmpty())
        return;
    constexpr int kNamed = 3;
    const int n = int(skipped.size());
    QString text = n == 1 ? QStringLiteral("1 file was not added: ")
                          : QStringLiteral("%1 files were not added: ").arg(n);
    text += QStringList(skipped.mid(0, kNamed)).join(QStringLiteral("; "));
    if (n > kNamed)
        text += QStringLiteral("; and %1 more (see the log)").arg(n - kNamed);
    text += QLatin1Char('.');
    showNotice(text, true);
}

// One log dialog is created on first use and found again by its object name afterwards. The text
// is copied from m_mmoLog each time it is opened, so lines logged while it stays open show up only
// when it is opened again.
void TForm1::showLogWindow()
{
    auto *dialog = findChild<QDialog *>(QStringLiteral("LogWindow"));
    QPlainTextEdit *view = nullptr;
    if (!dialog) {
        dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("LogWindow"));
        dialog->setWindowTitle(QStringLiteral("Log"));
        auto *v = new QVBoxLayout(dialog);
        view = new QPlainTextEdit(dialog);
        view->setObjectName(QStringLiteral("LogText"));
        view->setAccessibleName(QStringLiteral("Log"));
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        v->addWidget(view);
        auto *close = new QPushButton(QStringLiteral("Close"), dialog);
        close->setObjectName(QStringLiteral("LogClose"));
        connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(close);
        v->addLayout(row);
        dialog->resize(640, 320);
    }
    view = dialog->findChild<QPlainTextEdit *>(QStringLiteral("LogText"));
    view->setPlainText(m_mmoLog->toPlainText());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// The stacked layout keeps the list and the placeholder on top of each other (StackAll shows every
// page); showLogo picks the one on top and hides the placeholder when the list should show.
QWidget *TForm1::buildTaskArea()
{
    auto *area = new QFrame(this);
    area->setObjectName(QStringLiteral("TaskArea"));
    auto *v = new QVBoxLayout(area);
    v->setContentsMargins(1, 1, 1, 8);
    v->setSpacing(8);

    auto *stackHost = new QWidget(area);
    m_taskStack = new QStackedLayout(stackHost);
    m_taskStack->setStackingMode(QStackedLayout::StackAll);
    m_tree = new TTaskTree(stackHost);
    m_tree->taskModel()->setImageLists(skin::NormalImages(), skin::StateImages());
    m_tree->setIconSize(QSize(16, 16));

    // The start placeholder over the empty list.
    m_mainLogo = new QWidget(stackHost);
    m_mainLogo->setObjectName(QStringLiteral("MAIN_LOGO"));
    m_mainLogo->setAttribute(Qt::WA_StyledBackground);
    auto *lv = new QVBoxLayout(m_mainLogo);
    lv->addStretch(2);
    auto *art = new QLabel(m_mainLogo);
    art->setObjectName(QStringLiteral("LogoArt"));
    art->setPixmap(QPixmap::fromImage(skin::GlyphImage(Glyph::File, 72, skin::Accent())));
    accessibility::MarkDecorative(art);
    art->setAlignment(Qt::AlignCenter);
    lv->addWidget(art);
    auto *title
        = new QLabel(QStringLiteral("Add your videos and music to get started"), m_mainLogo);
    title->setObjectName(QStringLiteral("LogoTitle"));
    title->setAlignment(Qt::AlignCenter);
    lv->addWidget(title);
    auto *hint = new QLabel(QStringLiteral("Drop files or folders here, or"), m_mainLogo);
    hint->setObjectName(QStringLiteral("LogoHint"));
    hint->setAlignment(Qt::AlignCenter);
    lv->addWidget(hint);
    auto *addBtn = pictureButton(QStringLiteral("YCLButton_add"),
                                 int(Glyph::Add),
                                 QStringLiteral("Add Files"),
                                 QSize(150, 44),
                                 QStringLiteral("Add Files"),
                                 true);
    // pictureButton parents to the window; the button is moved under the placeholder so it shows
    // and hides with it.
    addBtn->setParent(m_mainLogo);
    // Told apart from the button bar's "Add Files", which a screen reader lists as well.
    addBtn->setAccessibleName(QStringLiteral("Add Files to the empty list"));
    connect(addBtn, &QAbstractButton::clicked, this, &TForm1::YCLButton_addClick);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(addBtn);
    row->addStretch();
    lv->addLayout(row);
    lv->addStretch(3);

    m_taskStack->addWidget(m_tree);
    m_taskStack->addWidget(m_mainLogo);
    // The window starts on the placeholder, as an empty list.
    m_taskStack->setCurrentWidget(m_mainLogo);
    v->addWidget(stackHost, 1);

    // The profile bar's place, under the list.
    m_profileBarPlace = new QWidget(area);
    m_profileBarPlace->setObjectName(QStringLiteral("ProfileBar"));
    auto *ph = new QHBoxLayout(m_profileBarPlace);
    ph->setContentsMargins(10, 0, 10, 0);
    ph->setSpacing(8);
    auto *pl = new QLabel(QStringLiteral("Profile:"), m_profileBarPlace);
    pl->setProperty("class", QStringLiteral("SectionTitle"));
    ph->addWidget(pl);
    m_profileBar = new TYCLImage(m_profileBarPlace);
    m_profileBar->setObjectName(QStringLiteral("profile_bar"));
    m_profileBar->setAccessibleName(QStringLiteral("Current profile"));
    m_profileBar->setFixedSize(489, 21);
    m_profileBar->setCursor(Qt::PointingHandCursor);
    ph->addWidget(m_profileBar);
    ph->addStretch();
    v->addWidget(m_profileBarPlace);
    return area;
}

QWidget *TForm1::buildPreviewArea()
{
    auto *area = new QFrame(this);
    area->setObjectName(QStringLiteral("PreviewArea"));
    area->setFixedWidth(392);
    auto *v = new QVBoxLayout(area);
    v->setContentsMargins(12, 10, 12, 12);
    v->setSpacing(8);
    v->addWidget(SectionTitle(QStringLiteral("Preview"), area));

    m_panel1 = new QWidget(area);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel1->setAccessibleName(QStringLiteral("Video display"));
    m_panel1->setAttribute(Qt::WA_StyledBackground);
    m_panel1->setMinimumSize(160, 100);
    m_panel1->setMaximumSize(366, 274);
    m_panel1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    v->addWidget(m_panel1, 1);

    // PLAY_BAR is a child of the slider that ignores the mouse, so clicks and drags reach the
    // slider beneath it; it starts 1 pixel wide, and Clear1Click shrinks it back to that.
    m_slider = new QSlider(Qt::Horizontal, area);
    m_slider->setObjectName(QStringLiteral("bsSkinSlider2"));
    m_slider->setAccessibleName(QStringLiteral("Position"));
    m_slider->setRange(0, 270);
    m_slider->setSingleStep(1);
    m_slider->setEnabled(false);
    m_playBar = new QWidget(m_slider);
    m_playBar->setObjectName(QStringLiteral("PLAY_BAR"));
    m_playBar->setAttribute(Qt::WA_StyledBackground);
    m_playBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_playBar->setGeometry(0, 5, 1, 8);
    accessibility::MarkDecorative(m_playBar);
    v->addWidget(m_slider);

    auto *times = new QHBoxLayout;
    // Label8 shows the position and Label7 the total time; addTaskFromProbe and Tree1Change set
    // Label7, and a removal resets both.
    m_label8 = new QLabel(TimeText(0), area);
    m_label8->setObjectName(QStringLiteral("Label8"));
    accessibility::MarkValueLabel(m_label8, QStringLiteral("Position time"));
    m_label7 = new QLabel(TimeText(0), area);
    m_label7->setObjectName(QStringLiteral("Label7"));
    accessibility::MarkValueLabel(m_label7, QStringLiteral("Total time"));
    times->addWidget(m_label8);
    times->addStretch();
    times->addWidget(m_label7);
    v->addLayout(times);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(5);
    const QSize sq(38, 34);
    auto *play = pictureButton(
        QStringLiteral("YCLButton_play"), int(Glyph::Play), {}, sq, QStringLiteral("Play"));
    auto *pause = pictureButton(
        QStringLiteral("YCLButton_pause"), int(Glyph::Pause), {}, sq, QStringLiteral("Pause"));
    auto *stop = pictureButton(
        QStringLiteral("YCLButton_stop"), int(Glyph::Stop), {}, sq, QStringLiteral("Stop"));
    auto *shot = pictureButton(
        QStringLiteral("YCLButton_shot"), int(Glyph::Snapshot), {}, sq, QStringLiteral("Snapshot"));
    auto *open = pictureButton(QStringLiteral("YCLButton_open"),
                               int(Glyph::OpenFolder),
                               {},
                               sq,
                               QStringLiteral("Open snapshot folder"));
    for (auto *b : { play, pause, stop, shot }) {
        b->setEnabled(false);
        controls->addWidget(b);
    }
    controls->addWidget(open);
    controls->addStretch();
    // The on and off pictures share one 26 by 26 host at the same place, so only one of them
    // should be visible at a time; the off picture starts hidden.
    auto *soundHost = new QWidget(area);
    soundHost->setFixedSize(26, 26);
    auto *on = new TYCLImage(soundHost);
    on->setObjectName(QStringLiteral("SOUND_ON"));
    on->setAccessibleName(QStringLiteral("Mute"));
    on->setPixmap(QPixmap::fromImage(skin::GlyphImage(Glyph::SoundOn, 22, skin::Text())));
    on->setGeometry(2, 2, 22, 22);
    on->setKeyboardClickable(true);
    accessibility::MarkAs(on, accessibility::Kind::Button);
    auto *off = new TYCLImage(soundHost);
    off->setObjectName(QStringLiteral("SOUND_OFF"));
    off->setAccessibleName(QStringLiteral("Unmute"));
    off->setPixmap(QPixmap::fromImage(skin::GlyphImage(Glyph::SoundOff, 22, skin::Text())));
    off->setGeometry(2, 2, 22, 22);
    off->setKeyboardClickable(true);
    accessibility::MarkAs(off, accessibility::Kind::Button);
    off->hide();
    controls->addWidget(soundHost);
    m_soundVol = new QSlider(Qt::Horizontal, area);
    m_soundVol->setObjectName(QStringLiteral("SOUND_VOL"));
    // Not the panel's audio "Volume", which sets the output's loudness.
    m_soundVol->setAccessibleName(QStringLiteral("Player volume"));
    // The player volume starts at the top of its range, 128.
    m_soundVol->setRange(0, 128);
    m_soundVol->setValue(128);
    m_soundVol->setEnabled(false);
    m_soundVol->setFixedWidth(80);
    controls->addWidget(m_soundVol);
    v->addLayout(controls);
    v->addStretch();
    return area;
}

QWidget *TForm1::buildOutputRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("OutputRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(12, 8, 10, 8);
    h->setSpacing(8);
    auto *label = new QLabel(QStringLiteral("Output Folder:"), row);
    h->addWidget(label);
    // The output folder can only be changed through the folder button; FormCreate fills it with
    // the folder the start-up load reports.
    m_videoName1 = new QLineEdit(row);
    m_videoName1->setObjectName(QStringLiteral("video_name1"));
    m_videoName1->setAccessibleName(QStringLiteral("Output folder"));
    m_videoName1->setReadOnly(true);
    label->setBuddy(m_videoName1);
    h->addWidget(m_videoName1, 1);
    auto *folder = pictureButton(QStringLiteral("YCLButton5"),
                                 int(Glyph::Folder),
                                 {},
                                 QSize(38, 32),
                                 QStringLiteral("Choose output folder"));
    h->addWidget(folder);
    auto *open = new QPushButton(QStringLiteral("Open"), row);
    open->setObjectName(QStringLiteral("bsSkinButton1"));
    open->setAccessibleDescription(QStringLiteral("Open the output folder"));
    // Open hands the field's text, as a local file URL, to the desktop's file manager.
    connect(open, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_videoName1->text()));
    });
    h->addWidget(open);
    h->addSpacing(16);
    auto *run = pictureButton(QStringLiteral("YCLButton_RUN"),
                              int(Glyph::Run),
                              QStringLiteral("Convert"),
                              QSize(150, 44),
                              QStringLiteral("Start the conversion of the checked tasks"),
                              true);
    // Convert stays off until the command rules allow a run.
    run->setEnabled(false);
    h->addWidget(run);
    return row;
}

// ---------------------------------------------------------------------------------------------
// Keyboard and screen readers

QList<QWidget *> TForm1::tabChain() const
{
    // add keeps each widget once and only the window's own widgets; named takes every descendant
    // with each name that accepts Tab, and findChildren may give several per name.
    QList<QWidget *> chain;
    auto add = [this, &chain](QWidget *w) {
        // Only this window's own controls (a selector's pop-up list is a window of its own).
        if (w && w->window() == this && !chain.contains(w))
            chain << w;
    };
    auto named = [this, &add](std::initializer_list<const char *> names) {
        for (const char *name : names)
            for (QWidget *w : findChildren<QWidget *>(QLatin1String(name)))
                if (w->focusPolicy() & Qt::TabFocus)
                    add(w);
    };
    // Reading order: the button bar, the notice above the list, the list (or its placeholder's
    // button), the profile bar, the player, the parameter panel, the output row and Convert.
    named({ "YCLButton_ADD1", "YCLButton_remove", "button_clip", "Button_Crop", "button_effect",
            "button_merge", "NoticeLog", "NoticeClose", "YCLButton_add" });
    // The list is added whatever its focus policy, so it keeps its place in the chain between the
    // placeholder's button and the profile bar.
    add(m_tree);
    named({ "profile_bar", "bsSkinSlider2", "YCLButton_play", "YCLButton_pause", "YCLButton_stop",
            "YCLButton_shot", "YCLButton_open", "SOUND_ON", "SOUND_OFF", "SOUND_VOL" });
    for (QWidget *w : m_panelParams->findChildren<QWidget *>())
        if (w->focusPolicy() & Qt::TabFocus)
            add(w);
    named({ "video_name1", "YCLButton5", "bsSkinButton1", "YCLButton_RUN" });
    return chain;
}

// Links neighbours pairwise: for the chain a, b, c this sets a before b, then b before c.
void TForm1::setupKeyboardAccess()
{
    const QList<QWidget *> chain = tabChain();
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    nameMenus();
}

// Menus that already have a name are skipped, so this can run again from showEvent without
// changing earlier names.
void TForm1::nameMenus()
{
    // Menus are named by their titles, the pop-ups by what they belong to.
    menuBar()->setAccessibleName(QStringLiteral("Menu bar"));
    m_treePopup->setAccessibleName(QStringLiteral("Task menu"));
    for (QMenu *menu : findChildren<QMenu *>()) {
        if (!menu->accessibleName().isEmpty())
            continue;
        // "&File" is named "File": the ampersand only marks the shortcut letter.
        if (!menu->title().isEmpty())
            menu->setAccessibleName(QString(menu->title()).remove(QLatin1Char('&')));
        else if (qobject_cast<QMenuBar *>(menu->parent()))
            menu->setAccessibleName(QStringLiteral("More menus")); // the bar's overflow
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up and the end

bool TForm1::FormCreate()
{
    // 1. Centre on the screen.
    if (QScreen *s = screen())
        move(startup::CenteredTopLeft(s->availableSize(), size()));
    // 3. The run counters; the placeholder covers the empty list.
    m_lastOutputFile.clear();
    // Task numbers start again and the placeholder covers the list, as for an empty list.
    m_tree->ResetTaskNumber();
    showLogo(true);
    // 5-14. The engine, the settings, the output folder and the catalogue; an empty list.
    m_tree->ClearAll();
    // LoadAtStart fills m_catalogue and reports its problems as message boxes on this window. When
    // it fails, FormCreate returns false, main ends with exit code 1, and m_createFailed keeps
    // showEvent from running FormShow.
    startup::Loaded loaded = startup::LoadAtStart(
        m_catalogue, [this](const QString &text, MsgKind kind) { SkinMessage(this, text, kind); });
    // Adds need the probe: runAdd drops every add while it is empty.
    m_probe = std::move(loaded.probe);
    m_createFailed = loaded.failed;
    m_catalogueFailed = loaded.catalogueFailed;
    if (loaded.failed)
        return false;
    m_videoName1->setText(loaded.outputDir);
    // A negative index means no current profile; the profile bar then keeps its empty text.
    if (loaded.currentProfile >= 0)
        m_profileBar->setText(m_catalogue.profiles.at(loaded.currentProfile).Name);
    return true;
}

void TForm1::FormShow()
{
    // Events queued by the show are handled before the update check and the restore run.
    QCoreApplication::processEvents();
    Preferences prefs;
    const int interval = Preferences::UpdateIntervalDays(prefs.AutoUpdate());
    // The update hook runs only when CountStartDay returns true for today with the interval from
    // the AutoUpdate preference, the UpdateCheck preference is set and a hook is installed (the
    // constructor installs one that does nothing).
    if (startup::CountStartDay(prefs, QDate::currentDate(), interval) && prefs.UpdateCheck()
        && hooks.updateCheck)
        hooks.updateCheck();
    // The place kept from the last run wins over centring. A window larger than the screen
    // (large text on a small screen) is made to fit it, down to its smallest size.
    if (!restoreWindowState())
        if (QScreen *s = screen()) {
            // Example: at 1180 by 740 on a screen with 1024 by 700 available and a smallest size
            // of 1100 by 650, boundedTo gives 1024 by 700 and expandedTo gives 1100 by 700, so the
            // smallest size wins over the screen.
            resize(size().boundedTo(s->availableSize()).expandedTo(minimumSizeHint()));
            move(startup::CenteredTopLeft(s->availableSize(), size()));
        }
    // From here on moves, resizes and column changes are stored; the restore above did not start
    // the state timer because the flag was still false.
    m_stateRestored = true;
}

bool TForm1::restoreWindowState()
{
    // The header is passed only on the first call, so column widths and order are restored once
    // per run; a later show restores only size and place.
    const bool restored = windowstate::Restore(
        WindowStateFile(), m_stateRestored ? nullptr : m_tree->header(), *this);
    // Widths kept by an earlier version, or a column squeezed to nothing: widened again.
    if (!m_stateRestored)
        m_tree->WidenNarrowColumns();
    if (!restored)
        return false;
    // The kept size and place fit the screen as it is now (another screen, larger text):
    // the window never reaches past it, so "Convert" and the menus stay in reach.
    if (!isMaximized() && !isFullScreen()) {
        // The screen under the window's centre is used, so a window kept on a second screen is
        // fitted to that screen; a centre outside every screen falls back to the window's own
        // screen.
        QScreen *s = QGuiApplication::screenAt(geometry().center());
        if (!s)
            s = screen();
        if (s) {
            const QRect fitted
                = startup::FitToScreen(geometry(), minimumSizeHint(), s->availableGeometry());
            if (fitted != geometry())
                setGeometry(fitted);
        }
    }
    return true;
}

// Before the first restore nothing is written, so the default size set while building can never
// replace the kept state.
void TForm1::storeWindowState()
{
    if (!m_stateRestored)
        return;
    // Columns squeezed below what their titles need are never kept.
    windowstate::Store(WindowStateFile(), saveGeometry(),
                       m_tree->ColumnsWhole() ? m_tree->header()->saveState() : QByteArray());
}

// Moves while the window is hidden (for example in the tray) are not stored.
void TForm1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_stateRestored && isVisible())
        m_stateTimer->start();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_stateRestored && isVisible())
        m_stateTimer->start();
}

// Spontaneous show events come from the window system (restoring from the task bar); only a show()
// from the program runs FormShow, and each such show runs it again.
void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The menu bar makes its overflow menu only once laid out, so names are set again here for
    // menus that did not exist in the constructor.
    nameMenus(); // the menu bar makes its overflow menu once it is laid out
    if (!event->spontaneous() && !m_createFailed)
        FormShow();
}

void TForm1::FormClose()
{
    // m_closed is set first, so the destructor skips FormClose even when a step below returns
    // early or throws.
    m_closed = true;
    // closing is emitted before anything is torn down, so listeners still find the engine and the
    // player running.
    emit closing();
    // A change of size or place not stored yet is stored now.
    if (m_stateTimer->isActive()) {
        m_stateTimer->stop();
        storeWindowState();
    }
    // The player is silenced before the engine is stopped.
    if (hooks.playerVolume)
        hooks.playerVolume(0);
    if (engineMark() == -1)
        return;
    // A failure in stopping the engine or releasing the probe is answered with a beep and the
    // close goes on.
    try {
        m_engineMark = -1;
        if (hooks.stopEngine)
            hooks.stopEngine();
        m_probe.reset();
    } catch (...) {
        QApplication::beep();
    }
}

// The probe is already empty after a FormClose that went through; this covers a destruction that
// ended FormClose early.
void TForm1::FormDestroy()
{
    // The run's and the merge's work lists belong to their owners; the probe goes here.
    try {
        m_probe.reset();
    } catch (...) {
        QApplication::beep();
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // FormClose runs before the base class decides on the event, so the window's state and the
    // engine are dealt with on every close request.
    FormClose();
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, also while it is hidden in the tray or another
    // window of the program (the tray icon's own) is still up: the toolkit ends the event loop
    // by itself only when the last *visible* window closes.
    if (event->isAccepted()) {
        if (endProgram)
            endProgram();
        else
            QCoreApplication::quit();
    }
}

void TForm1::Exit1Click()
{
    // Exit, the close timer and the window's own close button all go through closeEvent.
    close();
}

void TForm1::activateFromSecondStart()
{
    qInfo("Trelvane: raised by a second start");
    // Not shown yet (the splash is up) or hidden on purpose (in the tray during a run): the
    // window comes up by itself later.
    if (!isVisible())
        return;
    // Only the minimized bit is cleared and active is added: a window that was Maximized and
    // Minimized comes back Maximized and Active.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Adding media

void TForm1::setAddButtonsEnabled(bool on)
{
    // Both Add Files buttons, the bar's and the placeholder's, are switched together.
    for (const char *name : { "YCLButton_ADD1", "YCLButton_add" })
        if (QWidget *w = control(QLatin1String(name)))
            w->setEnabled(on);
    // File > "Add Files" (Ctrl+O) and "Add Folder" stay enabled: chosen while files are being
    // added, they wait and open their dialog when the add is done.
}

// Dialogs chosen while an add ran are opened in the order the queue hands them back.
void TForm1::runQueuedDialogs()
{
    // Each handler waits again by itself when another add has started meanwhile.
    for (const addmedia::AddQueue::Dialog d : m_addQueue.TakeDeferredDialogs()) {
        if (d == addmedia::AddQueue::Dialog::Files)
            YCLButton_addClick();
        else
            N34531Click();
    }
}

// The list is taken out of the Tab order while it is covered, and focus already on it moves to the
// placeholder's button; when the list returns it takes focus by Tab and click again.
void TForm1::showLogo(bool on)
{
    // The list under the placeholder is out of sight: Tab goes to the placeholder's button.
    m_tree->setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
    if (on && m_tree->hasFocus())
        if (QWidget *add = control(QStringLiteral("YCLButton_add")))
            add->setFocus(Qt::OtherFocusReason);
    m_taskStack->setCurrentWidget(on ? m_mainLogo : static_cast<QWidget *>(m_tree));
    m_mainLogo->setVisible(on);
    if (on)
        m_mainLogo->raise();
}

void TForm1::YCLButton_addClick()
{
    // DeferDialog returns true while an add is under way, and the queue opens the dialog later
    // through runQueuedDialogs.
    if (m_addQueue.DeferDialog(addmedia::AddQueue::Dialog::Files))
        return;
    QStringList files;
    // When chooseFiles is set it replaces the file dialog, and its list is used as the user's
    // choice.
    if (chooseFiles) {
        files = chooseFiles();
    } else {
        QFileDialog dialog(this, QStringLiteral("Add Files"));
        dialog.setObjectName(QStringLiteral("OpenDialog1"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setSizeGripEnabled(true);
        const QStringList filters = addmedia::OpenDialogFilters();
        dialog.setNameFilters(filters);
        // The last name filter is the one chosen when the dialog opens.
        dialog.selectNameFilter(filters.last());
        dialog.setDirectory(Preferences().LastAddDir());
        if (dialog.exec() != QDialog::Accepted)
            return;
        files = dialog.selectedFiles();
    }
    if (files.isEmpty())
        return;
    // The next "Add Files" or "Add Folder" starts where this one ended, also after a restart.
    Preferences().SetLastAddDir(QFileInfo(files.first()).absolutePath());
    AddFileList(files);
}

// Each probed file becomes a task appended at the end and is made the only selection; during adds
// m_panelFilling is set, so the selection change does not fill the panel.
void TForm1::addTaskFromProbe(TTree &&record, const QString &durationLabel)
{
    showLogo(false);
    TaskNode *node = m_tree->AppendTask(std::move(record));
    m_label7->setText(durationLabel);
    m_tree->ClearSelection();
    m_tree->Select(node);
    // An installed applyCurrentProfile hook decides the profile on its own; without it the default
    // profile is applied only when its index is valid and it fits the file.
    if (hooks.applyCurrentProfile) {
        hooks.applyCurrentProfile(node);
    } else {
        // The current profile, when it fits the file (a video profile needs video).
        const int current = Preferences().DefaultProfile();
        if (m_catalogue.isValidIndex(current)
            && ProfileFitsTask(m_catalogue.profiles.at(current), node->rec)) {
            ApplyProfileToTask(m_catalogue.profiles.at(current), current, node->rec);
            m_tree->Refresh(node);
        }
    }
}

void TForm1::AddFileList(const QStringList &chosen)
{
    // Names the dialog or a folder listing could only show with replacement characters (bytes
    // that are not UTF-8) are looked up again, so the task keeps the file's real name.
    QStringList files;
    // Each chosen name goes through RecoverPath before it is queued.
    for (const QString &f : chosen)
        files << FileAccess::RecoverPath(f);
    runAdd(files, false);
}

void TForm1::runAdd(const QStringList &files, bool isFolder)
{
    // Without a probe (a failed start) the add is dropped without a word.
    if (m_probe)
        m_addQueue.Submit({ files, isFolder });
}

void TForm1::connectAddQueue()
{
    // The add loops let the window handle events between files; a second add started from
    // there (a drop) waits for the first one.
    m_addQueue.started = [this] {
        hideNotice();
        setAddButtonsEnabled(false);
    };
    m_addQueue.run = [this](const addmedia::AddQueue::Add &add) {
        if (add.isFolder)
            addFolderNow(add.files);
        else
            addFilesNow(add.files);
    };
    // The end of an add turns the buttons on again and reports the skipped files. Deferred dialogs
    // are opened from a zero-time timer, so they run after this callback has returned.
    m_addQueue.finished = [this] {
        setAddButtonsEnabled(true);
        reportSkipped();
        // "Add Files" or "Add Folder" chosen meanwhile opens its dialog now.
        if (m_addQueue.HasDeferredDialogs())
            QTimer::singleShot(0, this, &TForm1::runQueuedDialogs);
    };
}

void TForm1::addFilesNow(const QStringList &files)
{
    // The busy cursor and m_panelFilling cover the whole add; AddFiles hands events out between
    // files, so the user can still work in the window.
    WaitCursor wait;
    m_panelFilling = true;
    addmedia::AddHooks h;
    h.processEvents = [] { QCoreApplication::processEvents(); };
    h.setPanelFilling = [this](bool on) { m_panelFilling = on; };
    h.nextTaskNumber = [this] { return m_tree->TakeNextTaskNumber(); };
    h.log = [this](const QString &line) { m_mmoLog->appendPlainText(line); };
    // Skipped files are noted as "name (reason)", the form reportSkipped lists.
    h.skipped = [this](const QString &path, const QString &reason) {
        m_addQueue.NoteSkipped(QFileInfo(path).fileName() + QStringLiteral(" (") + reason
                               + QLatin1Char(')'));
    };
    h.addTask
        = [this](TTree &&rec, const QString &label) { addTaskFromProbe(std::move(rec), label); };
    bool lastAdded = false;
    // AddFiles returns the count of tasks added and sets lastAdded when the last file became a
    // task. Example: three files with the third unreadable gives 2 and false, so the focused task
    // is shown below.
    const int added = addmedia::AddFiles(files, *m_probe, h, true, &lastAdded);
    m_panelFilling = false;
    m_tree->setFocus();
    // When the last chosen file could not be opened, the last task was selected while the
    // panel-filling flag was still set: show it now, as if it had been the last file.
    if (added > 0 && !lastAdded)
        Tree1Change(m_tree->FocusedNode());
}

void TForm1::N34531Click()
{
    // Add Folder waits for a running add the same way Add Files does.
    if (m_addQueue.DeferDialog(addmedia::AddQueue::Dialog::Folder))
        return;
    QString folder;
    // When chooseFolder is set it replaces the folder dialog; an empty result, like a cancelled
    // dialog, adds nothing.
    if (chooseFolder)
        folder = chooseFolder();
    else
        folder = QFileDialog::getExistingDirectory(
            this, QString::fromLatin1(addmedia::kFolderBrowserTitle), Preferences().LastAddDir());
    if (folder.isEmpty())
        return;
    // A folder name that is not UTF-8 comes back from the dialog with replacement characters.
    folder = FileAccess::RecoverPath(folder);
    Preferences().SetLastAddDir(QDir(folder).absolutePath());
    AddFolder(folder);
}

// The folder always ends in a slash before it is listed: "/media/clips" becomes "/media/clips/".
// The listing happens now, not when the queue runs the add.
void TForm1::AddFolder(const QString &folderIn)
{
    QString folder = folderIn;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    runAdd(addmedia::ListFolderMedia(folder), true);
}

void TForm1::addFolderNow(const QStringList &files)
{
    // Events waiting before the add (the closing dialog) are handled before the busy cursor goes
    // up.
    QCoreApplication::processEvents();
    // The last task added is remembered by its number, never by its node: the user may remove
    // it or clear the list while the folder is read.
    qint32 lastId = -1;
    {
        // The busy cursor is limited to this block, so it is gone before the panel is filled and
        // the last events are handled.
        WaitCursor wait;
        m_panelFilling = true;
        addmedia::AddHooks h;
        h.processEvents = [] { QCoreApplication::processEvents(); };
        h.nextTaskNumber = [this] { return m_tree->TakeNextTaskNumber(); };
        h.log = [this](const QString &line) { m_mmoLog->appendPlainText(line); };
        h.skipped = [this](const QString &path, const QString &reason) {
            m_addQueue.NoteSkipped(QFileInfo(path).fileName() + QStringLiteral(" (") + reason
                                   + QLatin1Char(')'));
        };
        // The number taken here is always the last task added so far, even when later files are
        // skipped.
        h.addTask = [this, &lastId](TTree &&rec, const QString &label) {
            lastId = rec.TaskId;
            addTaskFromProbe(std::move(rec), label);
        };
        addmedia::AddFiles(files, *m_probe, h, false);
        m_panelFilling = false;
    }
    m_tree->setFocus();
    // With nothing added, lastId stays -1 and Tree1Change gets nullptr: an empty selection empties
    // the panel, and otherwise Tree1Change does nothing.
    TaskNode *last = lastId >= 0 ? m_tree->FindTaskById(lastId) : nullptr;
    if (!last && lastId >= 0)
        last = m_tree->FocusedNode(); // removed meanwhile: what the removal selected instead
    Tree1Change(last);
    QCoreApplication::processEvents();
}

// The style sheet selects on the dynamic "dropTarget" property, and style sheets do not notice a
// changed property by themselves, so the area and each widget inside it are unpolished and
// polished again. A call that changes nothing returns early, sparing the re-polish on every drag
// event.
void TForm1::setDropHighlight(bool on)
{
    QWidget *area = control(QStringLiteral("TaskArea"));
    if (!area || area->property("dropTarget").toBool() == on)
        return;
    area->setProperty("dropTarget", on);
    QList<QWidget *> restyled = area->findChildren<QWidget *>();
    restyled.prepend(area);
    for (QWidget *w : restyled) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

bool TForm1::dropHighlighted() const
{
    QWidget *area = control(QStringLiteral("TaskArea"));
    return area && area->property("dropTarget").toBool();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry URLs are accepted; other drags get no drop and no highlight. URLs that
    // are not local files are left out in dropEvent.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        // The list shows that it takes the files while they are dragged over the window.
        setDropHighlight(true);
    }
}

void TForm1::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropHighlight(false);
    QMainWindow::dragLeaveEvent(event);
}

void TForm1::dropEvent(QDropEvent *event)
{
    // The drop is accepted even when no local file is in it; openPaths then finds nothing and
    // returns.
    setDropHighlight(false);
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    openPaths(paths);
}

// Folders are replaced by their media files, regular files go on as they are, and anything else is
// named with its reason. Example: a folder, an existing clip and a name that is not there give the
// folder's media plus the clip to add, and one line such as "\"/tmp/gone.mp4\" (reason)" for the
// log and the notice.
void TForm1::openPaths(const QStringList &paths)
{
    QStringList files;
    QStringList missing; // "path": reason
    for (const QString &path : paths) {
        // The names' own bytes are asked about: a name that is not UTF-8 is found too.
        if (FileAccess::IsDirectory(path)) {
            files << addmedia::ListFolderMedia(path);
            continue;
        }
        // Only regular files go to the probe (a FIFO would hang it).
        const QString why = FileAccess::NotRegularReason(path);
        if (why.isEmpty())
            files << path;
        else
            missing << QLatin1Char('"') + path + QStringLiteral("\" (") + why + QLatin1Char(')');
    }
    // A path given on the command line (or handed over) that does not exist is named, never
    // dropped in silence; the log keeps each one.
    for (const QString &line : std::as_const(missing))
        m_mmoLog->appendPlainText(line);
    // Added after the drop (or the second start) has been handled; while another add is under
    // way, it waits in the queue.
    if (files.isEmpty() && missing.isEmpty())
        return;
    // The lambda keeps its own copies of both lists, so it does not depend on the caller's data
    // once the drop or the hand-over is over.
    QTimer::singleShot(0, this, [this, files, missing] {
        if (!files.isEmpty())
            runAdd(files, false);
        if (missing.isEmpty())
            return;
        const QString text = MissingPathsNotice(missing);
        const QString before = noticeText();
        // A notice already showing is kept and the missing paths are appended after a space.
        showNotice(before.isEmpty() ? text : before + QLatin1Char(' ') + text, true);
    });
}

QString TForm1::MissingPathsNotice(const QStringList &paths)
{
    // Joins the entries with "; " inside one sentence: two entries give "Not added: \"a\" (r1);
    // \"b\" (r2)."
    return QStringLiteral("Not added: %1.").arg(paths.join(QStringLiteral("; ")));
}

// ---------------------------------------------------------------------------------------------
// The task list

void TForm1::disablePlayerControls()
{
    // The player is closed and the preview path emptied, so the next single selection probes its
    // file again even when it is the same one.
    if (hooks.playerClose)
        hooks.playerClose(false);
    m_previewPath.clear();
    emit previewPathChanged(QString(), 0);
    m_slider->setEnabled(false);
    m_soundVol->setEnabled(false);
    // Play, pause, stop and snapshot are turned off; the snapshot folder button stays as it is.
    for (const char *name :
         { "YCLButton_play", "YCLButton_pause", "YCLButton_stop", "YCLButton_shot" })
        if (QWidget *w = control(QLatin1String(name)))
            w->setEnabled(false);
}

// Filling the panel, adding files and removing tasks set m_panelFilling; every selection change
// during these returns at once.
void TForm1::Tree1Change(TaskNode *node)
{
    if (m_panelFilling)
        return;
    const auto selected = m_tree->SelectedNodes();
    if (selected.empty()) {
        // An empty selection (also after a click on the empty part of the list) empties the
        // panel, whichever node keeps the focus.
        if (hooks.clearPanel)
            hooks.clearPanel();
        Tree1AfterPaint();
        emit selectionChanged(nullptr);
        return;
    }
    // A selection with no current node changes nothing.
    if (!node)
        return;
    // Several tasks selected: the panel shows the top-level task of the first selected entry when
    // that task has a profile (ProfileIndex not -1), and is cleared otherwise.
    if (selected.size() > 1) {
        // Several tasks: the panel and the bar show the first in list order, the task a
        // change of the panel is written into first (and the preview stays as it is).
        TaskNode *first = taskrules::TopLevelAncestor(selected.front());
        m_panelFilling = true;
        if (first && first->rec.ProfileIndex != -1 && hooks.fillPanel)
            hooks.fillPanel(first);
        else if (hooks.clearPanel)
            hooks.clearPanel();
        m_panelFilling = false;
        return;
    }
    m_panelFilling = true;
    // The preview works on the file the node's task stands for, so a sub-entry of the same task
    // keeps the preview that is already open.
    const QString path = taskrules::PreviewPathFor(*node);
    {
        WaitCursor wait;
        // Only a new file is probed and replaces the player's file: the total time, the emitted
        // path and duration, and the buttons (play on, pause, stop and snapshot off) all come from
        // the new probe. The same file keeps the player as it is.
        if (path != m_previewPath) {
            const preview::ProbedFile probed = preview::ProbeForPreview(m_probe.get(), path);
            const qint64 duration = probed.durationUs;
            m_label7->setText(probed.totalText);
            m_previewPath = path;
            if (hooks.playerClose)
                hooks.playerClose(false);
            emit previewPathChanged(path, duration);
            if (QWidget *w = control(QStringLiteral("YCLButton_play")))
                w->setEnabled(true);
            for (const char *name : { "YCLButton_pause", "YCLButton_stop", "YCLButton_shot" })
                if (QWidget *w = control(QLatin1String(name)))
                    w->setEnabled(false);
        } else {
            m_previewPath = path;
        }
    }
    m_panel1->setVisible(true);
    TaskNode *top = taskrules::TopLevelAncestor(node);
    // A task with no profile (-1) clears the panel; one with a profile turns on both
    // profile-settings commands before the panel is filled.
    if (!top || top->rec.ProfileIndex == -1) {
        if (hooks.clearPanel)
            hooks.clearPanel();
    } else {
        m_commands.set({ Cmd::SetButton, Cmd::ProfileSettings1 }, true);
        applyCommands(m_commands);
        if (hooks.fillPanel)
            hooks.fillPanel(top);
    }
    m_panelFilling = false;
    // The top-level task is emitted, even when a sub-entry was selected.
    emit selectionChanged(top);
}

void TForm1::Tree1Click()
{
    // The click rules only need to know whether anything is selected.
    taskrules::Tree1Click(!m_tree->SelectedNodes().empty(), m_commands, m_features);
    applyCommands(m_commands);
}

void TForm1::Tree1AfterPaint()
{
    // While progressShowing is set the command state is left as it is.
    if (progressShowing)
        return;
    const auto selected = m_tree->SelectedNodes();
    // The rules return true when the player has nothing left to show, and the player controls are
    // turned off.
    if (taskrules::Tree1AfterPaint(m_tree->Root(), selected, m_commands, m_features))
        disablePlayerControls();
    applyCommands(m_commands);
}

// New features re-run the command rules at once.
void TForm1::setFeatures(const taskrules::Features &features)
{
    m_features = features;
    Tree1AfterPaint();
}

void TForm1::applyCommands(const taskrules::CommandState &state)
{
    // The state is stored before it is applied, so m_commands and the controls always agree
    // afterwards.
    m_commands = state;
    struct Target
    {
        Cmd cmd;
        const char *name;
    };
    static const Target targets[] = {
        { Cmd::RemoveButton, "YCLButton_remove" },
        { Cmd::Remove2, "Remove2" },
        { Cmd::ProfileButton, "Button_profile" },
        { Cmd::EffectButton, "button_effect" },
        { Cmd::MergeButton, "button_merge" },
        { Cmd::ClipButton, "button_clip" },
        { Cmd::CropButton, "Button_Crop" },
        { Cmd::Information1, "Information1" },
        { Cmd::SaveProfileAs, "Saveprofileas1" },
        { Cmd::AddProfile, "casdf1" },
        { Cmd::Effects1, "Effects1" },
        { Cmd::Merge1, "Merge1" },
        { Cmd::Clip1, "Clip1" },
        { Cmd::Crop1, "Crop1" },
        { Cmd::Clear1, "Clear1" },
        { Cmd::SelectAll1, "SelectAll1" },
        { Cmd::CheckAll1, "CheckAll1" },
        { Cmd::UncheckAll1, "UncheckAll1" },
        { Cmd::CheckAll2, "CheckAll2" },
        { Cmd::UncheckAll2, "UncheckAll2" },
        { Cmd::RunButton, "YCLButton_RUN" },
        { Cmd::StartConversion1, "StartConversion1" },
        { Cmd::SetButton, "Button_set" },
        { Cmd::ProfileSettings1, "ProfileSettings1" },
    };
    // Each name is tried as a widget first and then as an action; a name that is neither is
    // skipped. The enabled state is only set when it differs, so an unchanged control gets no
    // change event.
    for (const Target &t : targets) {
        const QString name = QLatin1String(t.name);
        const bool on = state.get(t.cmd);
        if (QWidget *w = control(name)) {
            if (w->isEnabled() != on)
                w->setEnabled(on);
        } else if (QAction *a = action(name)) {
            if (a->isEnabled() != on)
                a->setEnabled(on);
        }
    }
}

void TForm1::preparePopup(TaskNode *node)
{
    // node is null for a click on the empty part of the list; selected says whether the clicked
    // task is part of the selection.
    const bool selected
        = node && m_tree->selectionModel()->isSelected(m_tree->taskModel()->indexOf(node));
    // All nine popup actions are set before every popup, so nothing is left from the previous one.
    const taskrules::PopupState p = taskrules::PopupRules(node, selected, m_features);
    auto set = [this](const char *name, bool on) {
        if (QAction *a = action(QLatin1String(name)))
            a->setEnabled(on);
    };
    set("ChangeProfile1", p.changeProfile);
    set("Effect1", p.addEffect);
    set("AddClip1", p.addClip);
    set("AddCrop1", p.addCrop);
    set("Remove1", p.remove);
    set("Information2", p.information);
    set("Clear2", p.clear);
    set("CheckAll2", p.checkAll);
    set("UncheckAll2", p.uncheckAll);
}

void TForm1::Tree1GetPopupMenu(TaskNode *node, const QPoint &globalPos)
{
    preparePopup(node);
    m_treePopup->popup(globalPos);
}

void TForm1::YCLButton_removeClick()
{
    const auto selected = m_tree->SelectedNodes();
    const taskrules::RemovalPlan plan = taskrules::PlanRemoval(selected);
    // When the plan stops the removal, the list is only repainted and nothing is removed.
    if (plan.stopped) {
        m_tree->Refresh();
        return;
    }
    int tasks = 0;
    // A node counts as a task when it is its own top-level ancestor; sub-entries do not count.
    // Example: two tasks plus three of their sub-entries give 2, so the user is asked, while a
    // single task goes without asking.
    for (TaskNode *node : plan.remove)
        tasks += taskrules::TopLevelAncestor(node) == node;
    if (tasks > 1 && !confirmTaskRemoval(tasks))
        return;
    // The plan's nodes to deselect lose their selection before anything is removed.
    for (TaskNode *node : plan.deselect)
        m_tree->selectionModel()->select(m_tree->taskModel()->indexOf(node),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    if (hooks.playerClose)
        hooks.playerClose(false);
    // The selection changes below are the removal's own. The flag may be set already (files
    // are being added): it is left as it was.
    const bool wasFilling = m_panelFilling;
    m_panelFilling = true;
    for (TaskNode *node : plan.remove)
        m_tree->RemoveNode(node);
    m_panelFilling = wasFilling;
    // Which task is selected after the removal comes from the rules; there may be none.
    if (TaskNode *last = taskrules::SelectionAfterRemoval(m_tree->Root()))
        m_tree->Select(last);
    m_label7->setText(TimeText(0));
    m_label8->setText(TimeText(0));
    m_tree->Refresh();
    const bool anySelected = !m_tree->SelectedNodes().empty();
    // With nothing selected the panel is cleared, under the flag so the clearing does not come
    // back through Tree1Change.
    if (!anySelected && hooks.clearPanel) {
        m_panelFilling = true;
        hooks.clearPanel();
        m_panelFilling = wasFilling;
    }
    taskrules::AfterRemoval(
        anySelected, m_tree->Root().childCount() > 0, m_commands, m_features);
    applyCommands(m_commands);
    // An emptied list shows the placeholder again, which also moves focus to its Add Files button.
    if (m_tree->Root().childCount() == 0)
        showLogo(true); // the empty list shows how to start again
    // What the repaint of the list decides, without waiting for the paint.
    Tree1AfterPaint();
}

bool TForm1::confirmTaskRemoval(int taskCount)
{
    // When confirmRemoval is set it answers instead of the message box.
    if (confirmRemoval)
        return confirmRemoval(taskCount);
    // No is the default button, so Enter keeps the tasks.
    return SkinMessage(this,
                       QStringLiteral("Remove %1 tasks from the list? Their settings, clips, crops "
                                      "and effects cannot be brought back.")
                           .arg(taskCount),
                       MsgKind::Confirmation,
                       QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No)
        == QMessageBox::Yes;
}

void TForm1::Clear1Click()
{
    const int tasks = m_tree->Root().childCount();
    // One task is cleared without a question; the user is asked only for two or more.
    if (tasks > 1 && !confirmTaskRemoval(tasks))
        return;
    m_tree->ClearAll();
    if (hooks.playerClose)
        hooks.playerClose(false);
    // The position slider goes back to 0 and the play bar to its 1-pixel start width.
    m_slider->setValue(0);
    m_slider->setEnabled(false);
    m_playBar->resize(1, m_playBar->height());
    disablePlayerControls();
    showLogo(true);
    Tree1AfterPaint();
}

void TForm1::SelectAll1Click()
{
    // Selects every visible entry; the selection change reaches Tree1Change through the list's
    // nodeChanged signal.
    m_tree->SelectAllVisible();
}

void TForm1::CheckAll1Click()
{
    // Every entry of the tree gets the same check state, then the list is repainted and the
    // command rules run again.
    taskrules::SetAllChecked(m_tree->Root(), true);
    m_tree->Refresh();
    Tree1AfterPaint();
}

void TForm1::UncheckAll1Click()
{
    taskrules::SetAllChecked(m_tree->Root(), false);
    m_tree->Refresh();
    Tree1AfterPaint();
}
