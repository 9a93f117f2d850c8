#include "profileui.h"

#include "profiles/ui/parameterpanel.h"
#include "profiles/ui/profilebar.h"
#include "profiles/ui/profiledialogs.h"
#include "profiles/ui/profilemenu.h"
#include "profiles/user_profiles.h"
#include "settings/paths.h"
#include "widgets/ui/skinmessage.h"

ProfileUi::ProfileUi(Catalogue &catalogue,
                     TaskAccess &tasks,
                     QWidget *window,
                     const QString &setupIni,
                     const QString &userIni)
    : QObject(window)
    , m_catalogue(catalogue)
    , m_tasks(tasks)
    , m_window(window)
    , m_userIni(userIni.isEmpty() ? Paths::UserIni() : userIni)
{
    const QString setup = setupIni.isEmpty() ? Paths::SetupIni() : setupIni;
    m_panel = new ParameterPanel(catalogue, tasks);
    m_menu = new ProfileMenu(catalogue, *m_panel, tasks, setup, m_userIni, window);
    m_bar = new ProfileBar(*m_menu, tasks);
    m_savePro = new TForm_SavePro(window);
    m_seting = new TForm_seting(*m_panel, catalogue, tasks, window);
    connect(m_seting, &TForm_seting::saveAsRequested, this, &ProfileUi::Saveprofileas1Click);
    connect(m_panel,
            &ParameterPanel::profileSettingsRequested,
            this,
            &ProfileUi::ProfileSettings1Click);
}

ProfileUi::~ProfileUi()
{
    // The menu and the dialogs refer to the task access and the catalogue, which may end with
    // this object; they go with it rather than with the window.
    delete m_seting;
    delete m_savePro;
    delete m_menu;
    // The panel and the bar belong to the caller's layout once placed; delete them only when
    // they were never given a parent.
    if (!m_panel->parent())
        delete m_panel;
    if (!m_bar->parent())
        delete m_bar;
}

void ProfileUi::Start()
{
    m_menu->BuildMenu();
    const int current = m_menu->currentProfile();
    if (m_catalogue.isValidIndex(current))
        m_bar->setProfile(m_catalogue.profiles[current].Name,
                          m_catalogue.profiles[current].categoryid);
}

void ProfileUi::ShowTask(TTree *t)
{
    if (t && m_catalogue.isValidIndex(t->ProfileIndex)) {
        m_panel->FillPanel(*t);
        m_bar->setProfile(m_catalogue.profiles[t->ProfileIndex].Name,
                          m_catalogue.profiles[t->ProfileIndex].categoryid);
        return;
    }
    m_panel->ClearPanel();
    if (t) {
        m_bar->setProfile(t->ProfileText, 0);
        return;
    }
    const int current = m_menu->currentProfile();
    if (m_catalogue.isValidIndex(current))
        m_bar->setProfile(m_catalogue.profiles[current].Name,
                          m_catalogue.profiles[current].categoryid);
}

int ProfileUi::Saveprofileas1Click()
{
    TTree *t = m_tasks.currentTask();
    if (!t || !m_catalogue.isValidIndex(t->ProfileIndex))
        return -1;
    QString name = t->ProfileText;
    if (!m_savePro->askName(name))
        return -1;
    // The dialog may have let the selection change; save the task that is current now.
    t = m_tasks.currentTask();
    if (!t || !m_catalogue.isValidIndex(t->ProfileIndex))
        return -1;
    const int index = SaveUserProfile(m_userIni, *t, name, m_catalogue);
    if (index < 0) {
        SkinMessage(m_window,
                    QStringLiteral("The profile could not be saved: \"%1\" cannot be written.")
                        .arg(m_userIni),
                    MsgKind::Error);
        return -1;
    }
    m_menu->RebuildUserDefined();
    emit userProfileSaved(index);
    return index;
}

void ProfileUi::ProfileSettings1Click()
{
    // The dialog edits the first selected task: it opens whenever that task has a profile
    // (the task list enables the command by the same rule).
    TTree *t = m_tasks.currentTask();
    if (!t || !m_catalogue.isValidIndex(t->ProfileIndex))
        return;
    m_seting->exec();
}
