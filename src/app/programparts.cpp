#include "programparts.h"

#include "mainwindow.h"

#include <QPlainTextEdit>

#include "convert/power.h"
#include "convert/run_rules.h"
#include "convert/ui/batch_run.h"
#include "edit/effectrules.h"
#include "edit/effects/frame_effects.h"
#include "edit/ui/cropdialog.h"
#include "edit/ui/effectdialog.h"
#include "edit/merge_apply.h"
#include "edit/ui/clipdialog.h"
#include "edit/ui/merge_run.h"
#include "edit/ui/mergedialog.h"
#include "preview/ui/previewcontroller.h"
#include "profiles/ui/parameterpanel.h"
#include "profiles/ui/profilebar.h"
#include "profiles/ui/profilemenu.h"
#include "profiles/ui/profileui.h"
#include "settings/buildinfo.h"
#include "settings/engine_host.h"
#include "settings/fileaccess.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "settings/ui/aboutdialog.h"
#include "settings/ui/infodialog.h"
#include "settings/ui/preferences_dialog.h"
#include "update/ui/update_check.h"
#include "update/ui/update_dialog.h"
#include "endsignals.h"
#include "skinart.h"
#include "widgets/ui/skinmessage.h"
#include "taskjournal_keeper.h"
#include "tasks/ui/tasktreeview.h"
#include "widgets/ui/yclbutton.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include "settings/ui/urlopener.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

namespace {

template<typename Fn>
void OnClick(QAbstractButton *b, QObject *context, Fn fn)
{
    if (b)
        QObject::connect(b, &QAbstractButton::clicked, context, fn);
}

template<typename Fn>
void OnTrigger(QAction *a, QObject *context, Fn fn)
{
    if (a)
        QObject::connect(a, &QAction::triggered, context, fn);
}

// The desktop actions of a run, with the journal marked as ended before the computer is shut
// down or restarted: the system ends the program after that, by a signal or not at all.
class JournalledDesktop : public DesktopActions
{
public:
    JournalledDesktop(DesktopActions &inner, std::function<void()> beforePower)
        : m_inner(inner)
        , m_beforePower(std::move(beforePower))
    {}
    void OpenFolder(const QString &folder) override { m_inner.OpenFolder(folder); }
    void ShowFileInFolder(const QString &file) override { m_inner.ShowFileInFolder(file); }
    void PowerOff() override
    {
        m_beforePower();
        m_inner.PowerOff();
    }
    void Restart() override
    {
        m_beforePower();
        m_inner.Restart();
    }
    void ExitProgram() override { m_inner.ExitProgram(); }
    void Notify(const QString &summary, const QString &body, const QString &folder) override
    {
        m_inner.Notify(summary, body, folder);
    }
    void InhibitSleep(const QString &why) override { m_inner.InhibitSleep(why); }
    void ReleaseSleep() override { m_inner.ReleaseSleep(); }

private:
    DesktopActions &m_inner;
    std::function<void()> m_beforePower;
};

} // namespace

ProgramParts::ProgramParts(TForm1 &window, std::unique_ptr<DesktopActions> desktop)
    : QObject(&window)
    , m_window(window)
    , m_access(window.taskList())
    , m_desktop(std::move(desktop))
{
    trelvane::Engine *engine = EngineHost::Get();
    if (engine) {
        m_engine = engine->CreateConverter();
        m_player = engine->CreatePlayer();
    }
    // The frame effect renderer with the program's one set of old-film lines. It reads the
    // old-film clip through a probe of its own: during a run the worker threads read it, while
    // the main window's probe goes on serving the UI thread (files handed over by a second
    // start, the selection's duration, information).
    m_effects = std::make_unique<effects::FrameEffects>();
    if (engine)
        m_oldFilmClip = engine->CreateProbe();
    m_effects->SetOldFilmClip(m_oldFilmClip.get());
    // The dialogs in the program's window order: progress, profile settings and "Save Profile
    // As", clip, crop, effect, preferences.
    m_convert = new TForm_Convert(&m_flags, &window);
    m_profiles = std::make_unique<ProfileUi>(window.catalogue(), m_access, &window);
    wirePreview(); // the clip dialog borrows the preview's player
    wireClip();
    wireCrop();
    wireEffect();
    wireMerge();
    m_preferences = new TForm_Preferences(&window);

    wireProfiles();
    wirePreferences();
    wireRun();
    wireInformation();
    wireUpdate();

    // The profile bar and the panel are in place now: Tab visits them in reading order.
    window.setupKeyboardAccess();

    // The task-list journal, kept in the settings folder.
    m_journal = new TaskJournalKeeper(window.taskList(),
                                      *window.tree()->model(),
                                      window.catalogue(),
                                      Paths::Writable(QLatin1String(taskjournal::kFileName)),
                                      this);
    m_journal->SetRestoreAlwaysSource([] { return Preferences().RestoreTasks(); });
    m_journal->SetShowList([this] { m_window.showLogo(false); });
    m_journal->SetPlayableCheck([](const QString &file) {
        trelvane::Engine *engine = EngineHost::Get();
        if (!engine)
            return true; // nothing to tell by: kept
        const std::unique_ptr<trelvane::TAVProbe> probe = engine->CreateProbe();
        return probe && probe->LoadFile(FileAccess::NativePath(file))
               && probe->VideoStreamCount() + probe->AudioStreamCount() > 0
               && probe->DecodeNextFrame();
    });
    m_journal->SetOutputSource(
        [this](qint32 id) { return m_run ? m_run->OutputFileOf(id) : QString(); });
    connect(qApp, &QCoreApplication::aboutToQuit, m_journal, &TaskJournalKeeper::EndNormally);

    // Output folder row.
    OnClick(window.controls().chooseOutput, this, [this] { YCLButton5Click(); });
    QAbstractButton *open = window.controls().openOutput;
    open->disconnect(&window); // the destination rule below replaces the plain folder opening
    connect(open, &QAbstractButton::clicked, this, [this] { bsSkinButton1Click(); });
}

void ProgramParts::WatchEndSignals()
{
    if (m_endSignals)
        return;
    m_endSignals = new EndSignals(this);
    connect(m_endSignals, &EndSignals::endRequested, this, [this](int sig) {
        EndOnRequest(QString::fromLatin1(EndSignals::Name(sig)));
    });
    // The desktop session ends (a logout): the same as a signal.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        EndOnRequest(QStringLiteral("the end of the desktop session"));
    });
}

void ProgramParts::EndOnRequest(const QString &why)
{
    if (m_endRequested)
        return;
    m_endRequested = true;
    qInfo("Trelvane: ending on %s", qPrintable(why));
    if (m_journal)
        m_journal->EndRequested();
    if (m_update)
        m_update->ProgramEnding();
    if (m_run && m_run->Running())
        m_convert->StopForEnd();
    // The stopped tasks' reports are on their way: the window closes after them, and every
    // question still open ends unanswered with the event loops.
    QTimer::singleShot(0, this, [this] { m_window.close(); });
}

ProgramParts::~ProgramParts()
{
    // The window may outlive these parts: it calls nothing here any more.
    m_window.hooks = {};
    m_window.engineMarkSource = {};
    m_window.hooks.updateCheck = {};
    if (m_update)
        m_update->endProgram = {};
    if (m_engine) {
        m_engine->SetListener(nullptr);
        m_engine->Stop(true);
    }
    // Everything that uses the converter or the player goes before them: the run and its
    // dialog, the clip dialog, then the preview controller.
    delete m_mergeRun;
    m_run.reset();
    delete m_info;
    delete m_about;
    delete m_convert;
    delete m_clip;
    delete m_crop;
    delete m_effect; // before the renderer it paints with
    m_effects.reset();
    m_oldFilmClip.reset(); // after the run and the renderer that read it
    if (m_player)
        m_player->Stop(true);
    delete m_preview;
    m_player.reset();
    m_engine.reset();
}

void ProgramParts::wireProfiles()
{
    ProfileUi &p = *m_profiles;
    ParameterPanel *panel = p.panel();
    panel->shareFillingFlag(m_window.panelFillingFlag());
    m_window.setParameterPanel(panel);
    if (QWidget *place = m_window.profileBarPlace()) {
        auto *layout = place->layout() ? place->layout() : new QVBoxLayout(place);
        layout->setContentsMargins(0, 0, 0, 0);
        if (auto *old = m_window.profileBar())
            old->hide();
        layout->addWidget(p.bar());
    }
    if (m_window.catalogueFailed()) {
        // Start-up stopped at the damaged catalogue: no profile menu, nothing to choose from.
        p.bar()->setEnabled(false);
    } else {
        p.Start();
    }

    ProfileUi *ui = &p;
    m_window.hooks.fillPanel = [ui](TaskNode *task) {
        if (task)
            ui->ShowTask(&task->rec);
    };
    m_window.hooks.clearPanel = [ui] { ui->ShowTask(nullptr); };
    // A new task gets the current profile through the panel, which then shows it.
    m_window.hooks.applyCurrentProfile
        = [panel](TaskNode *) { panel->ApplyProfile(Preferences().DefaultProfile()); };
    connect(panel, &ParameterPanel::taskChanged, this, [this](TTree *) {
        m_window.taskList().Refresh();
    });

    // The hidden "Profile" button, the popup's "Change Profile" and Tools > "Add Profile" open
    // the menu above the bar without further checks; the bar itself asks for a selection first.
    auto openMenu = [this] {
        if (m_window.catalogueFailed())
            return;
        m_profiles->menu()->openAbove(m_profiles->bar()->mapToGlobal(QPoint(0, 0)), false);
    };
    OnClick(m_window.controls().profile, this, openMenu);
    OnTrigger(m_window.controls().changeProfile, this, openMenu);
    OnTrigger(m_window.controls().addProfile, this, openMenu);
    OnTrigger(m_window.controls().saveProfileAs, this, [this] {
        m_profiles->Saveprofileas1Click();
    });
    OnTrigger(m_window.controls().profileSettingsAction, this, [this] {
        m_profiles->ProfileSettings1Click();
    });
    OnClick(m_window.controls().profileSettings, this, [this] {
        m_profiles->ProfileSettings1Click();
    });
    connect(m_profiles->menu(),
            &ProfileMenu::profileChosen,
            this,
            [this](int, const QString &, int) { m_window.taskList().Refresh(); });
}

void ProgramParts::wirePreferences()
{
    TForm_Preferences *prefs = m_preferences;
    if (QAction *a = m_window.controls().preferences) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [prefs] { prefs->exec(); });
    }
    // The snapshot counter goes through the dialog's "Statistics" box, which stores it, so the
    // dialog always shows the current count.
    if (m_preview) {
        m_preview->snapshotCount = [prefs] { return prefs->SnapshotCount(); };
        m_preview->setSnapshotCount = [prefs](int n) { prefs->SetSnapshotCount(n); };
    }

    // The After Done items and the preferences' selector mirror each other.
    for (int i = 0; i < 6; ++i) {
        QAction *a = m_window.controls().afterDone.value(i);
        OnTrigger(a, this, [this, i] { AfterDoneClick(i); });
    }
    connect(prefs, &TForm_Preferences::afterDoneChanged, this, [this](int index) {
        if (index >= 0 && index < 6)
            if (QAction *a = m_window.controls().afterDone.value(index))
                a->setChecked(true);
    });
    AfterDoneClick(prefs->AfterDoneIndex());
}

void ProgramParts::wireUpdate()
{
    m_update = new TForm_Update(&m_window); // the last of the program's windows
    TForm_Preferences *prefs = m_preferences;
    m_updateCheck = new UpdateCheck(&m_window, m_update, this);
    m_updateCheck->preferencesShowing = [prefs] { return prefs->isVisible(); };
    m_updateCheck->setUpdateNowEnabled = [prefs](bool on) {
        QWidget *now = prefs->updateNowButton();
        // A disabled button hands the keyboard focus to the next one, "Default", where a
        // Space would reset every preference: it goes to "OK" instead, which only closes.
        if (!on && now->hasFocus())
            if (auto *ok = prefs->findChild<QWidget *>(QStringLiteral("Button_OK")))
                ok->setFocus(Qt::OtherFocusReason);
        now->setEnabled(on);
    };
    // Upgrade starts the program again once the update is installed: the list comes back.
    m_update->endProgram = [this] {
        if (m_journal)
            m_journal->ResumeAtNextStart();
        m_window.close();
    };
    // An update accepted during a run would end the program under it: the check waits.
    if (m_run) {
        m_updateCheck->runGoing = [run = m_run.get()] { return run->Running(); };
        connect(m_run.get(), &BatchRun::runEnded, m_updateCheck, &UpdateCheck::RunEnded);
    }
    connect(prefs, &TForm_Preferences::updateNowRequested, m_updateCheck, &UpdateCheck::Button_nowClick);
    m_window.hooks.updateCheck = [this] { m_updateCheck->Button_nowClick(); };
}

void ProgramParts::AfterDoneClick(int index)
{
    if (m_preferences->AfterDoneIndex() != index)
        m_preferences->SetAfterDoneIndex(index);
    if (QAction *a = m_window.controls().afterDone.value(index))
        a->setChecked(true);
}

void ProgramParts::wireRun()
{
    if (!m_engine)
        return;
    if (!m_desktop)
        m_desktop = std::make_unique<SystemDesktopActions>([this] { m_window.close(); });
    m_runDesktop = std::make_unique<JournalledDesktop>(*m_desktop, [this] {
        if (m_journal)
            m_journal->MarkEnded();
    });
    m_convert->SetEngine(m_engine.get());
    m_convert->SetMainWindow(&m_window);
    m_convert->SetCloseMainWindow([this] { m_window.close(); });
    m_run = std::make_unique<BatchRun>(
        m_window.taskList(), *m_engine, *m_oldFilmClip, *m_convert, m_flags, *m_runDesktop);
    TForm_Preferences *prefs = m_preferences;
    m_run->SetAfterDoneSource([prefs] { return prefs->AfterDoneIndex(); });
    m_run->SetOutputDirSource([this] { return m_window.outputFolderBox()->text(); });
    m_run->SetRunButton([this](bool on) {
        if (QWidget *run = m_window.controls().run)
            run->setEnabled(on);
    });
    m_run->SetCloseMainWindow([this] { m_window.close(); });
    // Encoder substitutions, damaged frames, failures of each task and what building the
    // options changed go to the program's log.
    m_run->SetLog([this](const QString &line) {
        if (QPlainTextEdit *log = m_window.hiddenLog())
            log->appendPlainText(line);
    });
    m_run->SetNotice([this](const QString &text) { m_window.showNotice(text, false); });
    // The frame hook paints the task's effects with the program's one renderer; the Old Film
    // overlay comes from the renderer's own probe, which the run opens on "data/oldfilm.dat".
    m_run->SetEffectRenderer([fx = m_effects.get()](const TTree &task, trelvane::Bitmap &frame,
                                                    int64_t) {
        return effectrules::ApplyFrameEffects(frame, task, *fx);
    });
    m_mergeRun = new MergeRun(*m_run, *m_convert, this);

    m_window.engineMarkSource = [this] { return m_flags.engineMark; };
    m_window.hooks.stopEngine = [this] {
        m_flags.engineMark = -1;
        m_engine->SetListener(nullptr);
        m_engine->Stop(true);
    };

    auto run = [this] {
        QWidget *button = m_window.controls().run;
        if (!button || !button->isEnabled() || m_run->Running())
            return;
        m_window.progressShowing = true;
        m_run->YCLButton_RUNClick();
        m_window.progressShowing = false;
        m_window.taskList().Refresh();
    };
    OnClick(m_window.controls().run, this, run);
    OnTrigger(m_window.controls().startConversion, this, run);
}

void ProgramParts::wirePreview()
{
    PreviewWidgets w;
    w.panel = m_window.previewDisplay();
    w.slider = m_window.positionSlider();
    w.playBar = m_window.playBar();
    w.totalLabel = m_window.durationLabel();
    w.positionLabel = m_window.positionLabel();
    const MainControls &c = m_window.controls();
    w.play = c.play;
    w.pause = c.pause;
    w.stop = c.stop;
    w.shot = c.shot;
    w.openFolder = c.openSnapshots;
    w.volume = c.volume;
    w.soundOn = c.soundOn;
    w.soundOff = c.soundOff;
    m_preview = new TPreviewController(m_player.get(), w, this);
    m_preview->messageParent = &m_window;

    m_window.hooks.playerClose = [this](bool wait) { m_preview->ClosePlayer(wait); };
    m_window.hooks.playerVolume = [this](int v) {
        if (m_player)
            m_player->SetAudioVolume(v);
    };
    connect(&m_window, &TForm1::previewPathChanged, m_preview, &TPreviewController::SetPreviewPath);
}

void ProgramParts::wireClip()
{
    m_clip = new TForm_clip(m_preview, &m_window);
    auto open = [this] { Clip1Click(); };
    OnTrigger(m_window.controls().clipTool, this, open);
    OnTrigger(m_window.controls().addClip, this, open);
    OnClick(m_window.controls().clip, this, open);
}

void ProgramParts::wireMerge()
{
    const QList<QIcon> icons = skin::NormalImages();
    m_merge = new TForm_Merge(icons.value(0), icons.value(1), &m_window);
    m_merge->SetNextTaskNumber([this] { return m_window.taskList().TakeNextTaskNumber(); });
    OnClick(m_window.controls().merge, this, [this] { button_mergeClick(); });
    // Tools > Merge acts only while the button does.
    OnTrigger(m_window.controls().mergeTool, this, [this] {
        QWidget *button = m_window.controls().merge;
        if (button && button->isEnabled())
            button_mergeClick();
    });
    taskrules::Features features = m_window.features();
    features.merge = true;
    m_window.setFeatures(features);
}

void ProgramParts::button_mergeClick()
{
    TaskList &list = m_window.taskList();
    if (!m_window.probe())
        return;
    SavedGroups saved;
    FillMergeLists(list, m_merge->Lists(), saved);
    m_merge->FormActivate();
    if (m_merge->exec() != QDialog::Accepted) {
        list.Refresh();
        return;
    }
    MergeApplyHooks h;
    h.setPanelFilling = [this](bool on) { m_window.setPanelFilling(on); };
    h.durationLabel = [this](const QString &text) { m_window.durationLabel()->setText(text); };
    h.applyCurrentProfile = [this](TaskNode *node) {
        if (m_window.hooks.applyCurrentProfile)
            m_window.hooks.applyCurrentProfile(node);
    };
    ApplyMergeLists(list, m_merge->Lists(), saved, *m_window.probe(), h);
    m_window.setPanelFilling(false);
    list.Refresh();
}

void ProgramParts::Clip1Click()
{
    const auto selected = m_window.taskList().SelectedNodes();
    if (selected.empty())
        return;
    TaskNode *top = m_window.taskList().TopLevelAncestor(selected.front());
    if (!top)
        return;
    TaskList &list = m_window.taskList();
    auto addEditNode = [&list, top](const QString &name, const QStringList &lines) {
        list.ReplaceEditNode(top, name, lines);
    };
    ClipCommand(&top->rec, *m_clip, m_preview, addEditNode);
    list.Refresh();
}

void ProgramParts::wireCrop()
{
    m_crop = new TForm_crop(EngineHost::Get(), &m_window);
    auto open = [this] { Button_CropClick(); };
    OnTrigger(m_window.controls().cropTool, this, open);
    OnTrigger(m_window.controls().addCrop, this, open);
    OnClick(m_window.controls().crop, this, open);
    // The crop dialog exists: its commands follow the task list's rules.
    taskrules::Features features = m_window.features();
    features.crop = true;
    m_window.setFeatures(features);
}

void ProgramParts::Button_CropClick()
{
    const auto selected = m_window.taskList().SelectedNodes();
    if (selected.empty())
        return;
    TaskList &list = m_window.taskList();
    TaskNode *top = list.TopLevelAncestor(selected.front());
    if (!top)
        return;
    auto addEditNode = [&list, top](const QString &name, const QStringList &lines) {
        list.ReplaceEditNode(top, name, lines);
    };
    CropCommand(&top->rec, *m_crop, m_preview, addEditNode);
    list.Refresh();
}

void ProgramParts::wireEffect()
{
    trelvane::Engine *engine = EngineHost::Get();
    m_effect = new TForm_effect(m_effects.get(), engine ? engine->CreateProbe() : nullptr, &m_window);
    OnClick(m_window.controls().effect, this, [this] {
        button_effectClick();
    });
    // The menu items open the dialog only while the button is enabled.
    auto ifEnabled = [this] {
        QWidget *button = m_window.controls().effect;
        if (button && button->isEnabled())
            button_effectClick();
    };
    OnTrigger(m_window.controls().effects, this, ifEnabled);
    OnTrigger(m_window.controls().addEffect, this, ifEnabled);
    taskrules::Features features = m_window.features();
    features.effect = true;
    m_window.setFeatures(features);
}

void ProgramParts::button_effectClick()
{
    const auto selected = m_window.taskList().SelectedNodes();
    if (selected.empty())
        return;
    TaskList &list = m_window.taskList();
    TaskNode *top = list.TopLevelAncestor(selected.front());
    if (!top)
        return;
    auto addEditNode = [&list, top](const QString &name, const QStringList &lines) {
        list.ReplaceEditNode(top, name, lines);
    };
    if (!top->rec.Merged) {
        EffectCommand(&top->rec, *m_effect, m_oldFilmClip.get(), &m_window, addEditNode);
        list.Refresh();
        return;
    }
    // A merged item is painted like any task, member by member. The dialog shows its first
    // member with a picture; OK writes the item's effects (a region that covers that member
    // covers every member whole, a smaller one stands in each member's own pixels).
    const TaskNode *member = nullptr;
    for (int i = 0; i < top->childCount() && !member; ++i)
        if (top->child(i)->rec.HasVideo && !top->child(i)->rec.SourcePath.isEmpty())
            member = top->child(i);
    if (!member) {
        SkinMessage(&m_window,
                    QStringLiteral("None of the files of \"%1\" has a picture to paint effects "
                                   "into.")
                        .arg(top->rec.NameText),
                    MsgKind::Warning);
        return;
    }
    TTree view = top->rec;
    view.SourcePath = member->rec.SourcePath;
    view.HasVideo = true;
    view.SourceWidth = member->rec.SourceWidth;
    view.SourceHeight = member->rec.SourceHeight;
    view.Duration = member->rec.Duration;
    if (EffectCommand(&view, *m_effect, m_oldFilmClip.get(), &m_window, addEditNode))
        effectrules::CopyEffectFields(view, top->rec);
    list.Refresh();
}

void ProgramParts::YCLButton5Click()
{
    QLineEdit *box = m_window.outputFolderBox();
    const QString dir = QFileDialog::getExistingDirectory(&m_window, QString(), box->text());
    if (dir.isEmpty())
        return;
    box->setText(dir);
    Preferences().SetOutputDir(dir);
}

void ProgramParts::bsSkinButton1Click()
{
    if (m_desktop)
        RunRules::OpenDestination(m_run ? m_run->LastOutputFile() : QString(),
                                  m_window.outputFolderBox()->text(),
                                  *m_desktop);
}

void ProgramParts::wireInformation()
{
    urlOpener = new UrlOpener(this);
    openUrl = [this](const QUrl &url) {
        auto sayNothingOpened = [this, url](const QString &detail) {
            SkinMessage(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                          : &m_window,
                        NoProgramMessage(url, detail),
                        MsgKind::Warning);
        };
        if (launchUrl) {
            if (!launchUrl(url))
                sayNothingOpened({});
            return;
        }
        // The opener's exit status says whether anything opened the address.
        urlOpener->open(url, [sayNothingOpened](bool ok, const QString &detail) {
            if (!ok)
                sayNothingOpened(detail);
        });
    };
    m_info = new TForm_info(
        m_window.probe(),
        [this](const QString &folder) {
            if (m_desktop)
                m_desktop->OpenFolder(folder);
        },
        &m_window);
    m_about = new TForm_About([this](const QUrl &url) { openUrl(url); }, &m_window);

    for (QAction *a : { m_window.controls().information, m_window.controls().informationPopup })
        OnTrigger(a, this, [this] { Information1Click(); });
    // The information dialog exists: its commands follow the task list's rules.
    taskrules::Features features = m_window.features();
    features.information = true;
    m_window.setFeatures(features);

    struct Link
    {
        QAction *action;
        QString address;
    };
    const MainControls &c = m_window.controls();
    const Link links[] = {
        { c.homePage, buildinfo::HomePage() },
        { c.productPage, buildinfo::ProductPage() },
        { c.email, QStringLiteral("mailto:") + buildinfo::SupportEmail() },
    };
    for (const Link &l : links) {
        QAction *a = l.action;
        if (!a)
            continue;
        a->setEnabled(true);
        const QUrl url(l.address);
        OnTrigger(a, this, [this, url] { openUrl(url); });
    }
    if (QAction *help = m_window.controls().help) {
        help->setEnabled(true);
        help->setShortcut(QKeySequence::HelpContents);
        OnTrigger(help, this, [this] { Help2Click(); });
    }
    if (QAction *about = m_window.controls().about) {
        about->setEnabled(true);
        OnTrigger(about, this, [this] { About1Click(); });
    }
}

void ProgramParts::Information1Click()
{
    // A file that cannot be read: the dialog does not appear, and nothing is said.
    if (m_info)
        m_info->ShowFile(m_window.previewPath());
}

QString ProgramParts::NoProgramMessage(const QUrl &url, const QString &detail)
{
    const QString what = url.scheme() == QLatin1String("mailto")
        ? QStringLiteral("No mail program was found to write to %1.").arg(url.path())
        : url.isLocalFile()
        ? QStringLiteral("No web browser was found to show %1.").arg(url.toLocalFile())
        : QStringLiteral("No web browser was found to open %1.").arg(url.toString());
    return what + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'))
        + QStringLiteral("\nInstall one, or open the address yourself.");
}

void ProgramParts::Help2Click()
{
    const QString manual = QDir(Paths::ProgramDir()).filePath(QStringLiteral("Help/index.html"));
    if (!QFileInfo(manual).isFile()) {
        QMessageBox::warning(&m_window,
                             QStringLiteral("Help"),
                             QStringLiteral("The manual is missing: %1").arg(manual));
        return;
    }
    openUrl(QUrl::fromLocalFile(manual));
}

void ProgramParts::About1Click()
{
    if (!m_about)
        return;
    m_about->adjustSize();
    if (QScreen *screen = m_window.screen())
        m_about->move(screen->geometry().center() - m_about->rect().center());
    m_about->exec();
}
