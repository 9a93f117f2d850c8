// The program's parts around the main window: the engine's converter and player, the profile
// panel, menu and bar, the preferences, the progress dialog with the batch run, and the preview
// player's controls. Created once after the main window's FormCreate, in the program's window
// order, and wired to the main window's controls, actions and hooks.
#pragma once

#include "convert/ui/convert_dialog.h"
#include "profiles/ui/tasklist_access.h"

#include <QObject>

#include <functional>
#include <memory>

class BatchRun;
class ProfileUi;
class SystemDesktopActions;
class TForm1;
class TForm_About;
class TForm_Preferences;
class TForm_clip;
class TForm_info;
class QUrl;
class TPreviewController;

namespace trelvane {
class TFFmpegVCL;
class TFFPlayer;
} // namespace trelvane

class ProgramParts : public QObject
{
    Q_OBJECT
public:
    explicit ProgramParts(TForm1 &window);
    ~ProgramParts() override;

    ProfileUi *profiles() const { return m_profiles.get(); }
    TForm_Preferences *preferences() const { return m_preferences; }
    TForm_Convert *convertDialog() const { return m_convert; }
    BatchRun *batchRun() const { return m_run.get(); }
    TPreviewController *preview() const { return m_preview; }
    TForm_clip *clipDialog() const { return m_clip; }
    TForm_info *infoDialog() const { return m_info; }
    TForm_About *aboutDialog() const { return m_about; }

    // Opens web, mail and file addresses with the desktop's programs; replaceable in tests.
    std::function<void(const QUrl &)> openUrl;

    // Handlers of the main window that live here.
    void YCLButton5Click(); // the output folder button
    void bsSkinButton1Click(); // "Open": the destination, as after-done action 2
    void Clip1Click(); // Tools > Clip and the clip button
    void AfterDoneClick(int index); // Actions > After Done items
    void Information1Click(); // File > Information and the task pop-up's "Information"
    void Help2Click(); // Help > Help: the manual in the program folder
    void About1Click();

private:
    void wireProfiles();
    void wirePreferences();
    void wireRun();
    void wirePreview();
    void wireClip();
    void wireInformation();

    TForm1 &m_window;
    TaskListAccess m_access;
    std::unique_ptr<trelvane::TFFmpegVCL> m_engine;
    std::unique_ptr<trelvane::TFFPlayer> m_player;
    RunFlags m_flags;
    TForm_Convert *m_convert = nullptr;
    std::unique_ptr<ProfileUi> m_profiles;
    TForm_clip *m_clip = nullptr;
    TForm_Preferences *m_preferences = nullptr;
    TForm_info *m_info = nullptr;
    TForm_About *m_about = nullptr;
    std::unique_ptr<SystemDesktopActions> m_desktop;
    std::unique_ptr<BatchRun> m_run;
    TPreviewController *m_preview = nullptr;
};
