// The program's parts around the main window: the engine's converter and player, the profile
// panel, menu and bar, the preferences, the progress dialog with the batch run, and the preview
// player's controls. Created once after the main window's FormCreate, in the program's window
// order, and wired to the main window's controls, actions and hooks.
#pragma once

#include "convert/power.h"
#include "convert/ui/convert_dialog.h"
#include "profiles/ui/tasklist_access.h"

#include <QObject>

#include <functional>
#include <memory>

class UrlOpener;
class BatchRun;
class EndSignals;
class MergeRun;
class ProfileUi;
class TForm1;
class TForm_About;
class TForm_Merge;
class TForm_Preferences;
class TForm_Update;
class UpdateCheck;
class TForm_clip;
class TForm_info;
class QUrl;
class TForm_crop;
class TForm_effect;
class TPreviewController;
class TaskJournalKeeper;

namespace effects {
class FrameEffects;
} // namespace effects

namespace trelvane {
class TAVProbe;
class TFFmpegVCL;
class TFFPlayer;
} // namespace trelvane

class ProgramParts : public QObject
{
    Q_OBJECT
public:
    // `desktop` replaces the freedesktop services (folders, power, notifications) in tests.
    explicit ProgramParts(TForm1 &window, std::unique_ptr<DesktopActions> desktop = {});
    ~ProgramParts() override;

    ProfileUi *profiles() const { return m_profiles.get(); }
    TForm_Preferences *preferences() const { return m_preferences; }
    TForm_Convert *convertDialog() const { return m_convert; }
    BatchRun *batchRun() const { return m_run.get(); }
    TPreviewController *preview() const { return m_preview; }
    TForm_clip *clipDialog() const { return m_clip; }
    UpdateCheck *updateCheck() const { return m_updateCheck; }
    TForm_Update *updateDialog() const { return m_update; }
    TForm_info *infoDialog() const { return m_info; }
    TForm_About *aboutDialog() const { return m_about; }
    TForm_Merge *mergeDialog() const { return m_merge; }
    MergeRun *mergeRun() const { return m_mergeRun; }
    // The task-list journal; main() lets it offer the last run's list once the window is up.
    TaskJournalKeeper *taskJournal() const { return m_journal; }

    // SIGTERM, SIGHUP, SIGINT and the end of the desktop session become EndOnRequest.
    void WatchEndSignals();
    // The program is asked to end from outside: a run under way stops as Stop does (keeping
    // the part converted so far, which the journal names), a download is cancelled, an open
    // question goes unanswered, and the main window closes: a normal end.
    void EndOnRequest(const QString &why);
    // EndOnRequest has run: main() does not start the event loop after it.
    bool EndRequested() const { return m_endRequested; }

    // Opens web, mail and file addresses with the desktop's programs; replaceable in tests.
    // When no program takes the address (no browser, no mail program), the user is told so.
    std::function<void(const QUrl &)> openUrl;
    // Hands an address to the desktop at once; false when nothing could open it. Unset, the
    // address goes to urlOpener (xdg-open), whose exit status says so. Replaceable in tests.
    std::function<bool(const QUrl &)> launchUrl;
    UrlOpener *urlOpener = nullptr;
    // The message shown when nothing could open an address (detail: why, when known).
    static QString NoProgramMessage(const QUrl &url, const QString &detail = {});

    TForm_crop *cropDialog() const { return m_crop; }
    TForm_effect *effectDialog() const { return m_effect; }
    effects::FrameEffects *frameEffects() const { return m_effects.get(); }

    // Handlers of the main window that live here.
    void YCLButton5Click();     // the output folder button
    void bsSkinButton1Click();  // "Open": the destination, as after-done action 2
    void Clip1Click();          // Tools > Clip and the clip button
    void Button_CropClick();    // the crop button, Tools > Crop and the pop-up's "Add Crop"
    void button_effectClick();  // the effect button (Tools > Effects, pop-up "Add Effect")
    void AfterDoneClick(int index); // Actions > After Done items
    void Information1Click(); // File > Information and the task pop-up's "Information"
    void Help2Click(); // Help > Help: the manual in the program folder
    void About1Click();
    void button_mergeClick(); // the merge button and Tools > Merge

private:
    void wireProfiles();
    void wirePreferences();
    void wireRun();
    void wirePreview();
    void wireClip();
    void wireUpdate();
    void wireInformation();
    void wireCrop();
    void wireEffect();
    void wireMerge();

    TForm1 &m_window;
    TaskListAccess m_access;
    std::unique_ptr<trelvane::TFFmpegVCL> m_engine;
    std::unique_ptr<trelvane::TFFPlayer> m_player;
    RunFlags m_flags;
    TForm_Convert *m_convert = nullptr;
    std::unique_ptr<ProfileUi> m_profiles;
    TForm_clip *m_clip = nullptr;
    TForm_crop *m_crop = nullptr;
    TForm_effect *m_effect = nullptr;
    TForm_Merge *m_merge = nullptr;
    MergeRun *m_mergeRun = nullptr;
    TForm_Preferences *m_preferences = nullptr;
    TForm_info *m_info = nullptr;
    TForm_About *m_about = nullptr;
    std::unique_ptr<DesktopActions> m_desktop;
    // What the run is given: m_desktop, with the journal marked as ended before the computer
    // is shut down or restarted.
    std::unique_ptr<DesktopActions> m_runDesktop;
    EndSignals *m_endSignals = nullptr;
    bool m_endRequested = false;
    std::unique_ptr<effects::FrameEffects> m_effects; // the frame hook's and effect dialog's
    // The renderer's old-film clip reader: read by the frame hook on the engine's worker
    // threads during a run, by the effect dialog on the UI thread otherwise; no other user.
    std::unique_ptr<trelvane::TAVProbe> m_oldFilmClip;
    std::unique_ptr<BatchRun> m_run;
    TPreviewController *m_preview = nullptr;
    TForm_Update *m_update = nullptr;
    UpdateCheck *m_updateCheck = nullptr;
    TaskJournalKeeper *m_journal = nullptr;
};
