// Everything the main window needs of the profiles subsystem, built in one go: the parameter
// panel, the profile menu, the profile bar and the two profile dialogs, wired together.
//
// Typical use in the main window:
//     m_taskAccess = std::make_unique<TaskListAccess>(taskList());   // tasklist_access.h
//     m_profiles = new ProfileUi(m_catalogue, *m_taskAccess, this);
//     m_profiles->panel()->shareFillingFlag(&m_panelFilling);        // one panel-filling flag
//     setParameterPanel(m_profiles->panel());
//     profileBarPlace()->layout()->addWidget(m_profiles->bar());
//     m_profiles->Start();                      // menu built, bar shows "Default"
//     connect(panel, &ParameterPanel::advancedEnabledChanged, ProfileSettings1, &QAction::setEnabled)
//     // selection handler: if (!panel->isFilling()) panel->FillPanel(rec) / panel->ClearPanel()
//     // "Change Profile", "Add Profile", "Profile" button:
//     //     m_profiles->menu()->openAbove(bar->mapToGlobal(QPoint(0, 0)), false)
//     // "Save profile as...": m_profiles->Saveprofileas1Click()
//     // "Profile Settings": m_profiles->ProfileSettings1Click()
//     // files added: panel->ApplyProfile(m_profiles->menu()->currentProfile()) for the new
//     //              (selected) tasks, then panel->setFilling(false) after the loop
#pragma once

#include "profiles/catalogue.h"
#include "profiles/ui/task_access.h"

#include <QObject>

class ParameterPanel;
class ProfileBar;
class ProfileMenu;
class TForm_SavePro;
class TForm_seting;
class QWidget;

class ProfileUi : public QObject
{
    Q_OBJECT
public:
    // window parents the menu and the dialogs; the panel and the bar are created without a
    // parent for the caller's layout. Empty paths mean the program's "Setup.ini" / "User.ini".
    ProfileUi(Catalogue &catalogue,
              TaskAccess &tasks,
              QWidget *window,
              const QString &setupIni = {},
              const QString &userIni = {});
    ~ProfileUi() override;

    ParameterPanel *panel() const { return m_panel; }
    ProfileMenu *menu() const { return m_menu; }
    ProfileBar *bar() const { return m_bar; }
    TForm_seting *settingsDialog() const { return m_seting; }
    TForm_SavePro *saveDialog() const { return m_savePro; }

    // Builds the menu and shows the current profile ("Default") on the bar.
    void Start();

    // Shows task t in the panel and its profile on the bar; without a task the panel is emptied
    // and the bar shows the current profile (the one a new task gets).
    void ShowTask(TTree *t);

    // "Save profile as...": asks for a name and saves the first selected task as a user profile.
    // Returns the new catalogue index, or -1 when nothing was saved.
    int Saveprofileas1Click();
    // "Profile Settings": opens the dialog modally for the first selected task when it has a
    // profile.
    void ProfileSettings1Click();

signals:
    void userProfileSaved(int index);

private:
    Catalogue &m_catalogue;
    TaskAccess &m_tasks;
    QWidget *m_window;
    QString m_userIni;
    ParameterPanel *m_panel;
    ProfileMenu *m_menu;
    ProfileBar *m_bar;
    TForm_SavePro *m_savePro;
    TForm_seting *m_seting;
};
