// trelvane-cli: converts files with the program's profiles, task records, options builder and
// engine, without a window.
#include "check_update.h"
#include "list_profiles.h"
#include "overrides.h"
#include "progress.h"

#include "convert/options_builder.h"
#include "convert/simultaneous.h"
#include "edit/merge_phase.h"
#include "edit/effectrules.h"
#include "edit/effects/frame_effects.h"
#include "profiles/catalogue_indexes.h"
#include "profiles/catalogue.h"
#include "profiles/panel_rules.h"
#include "settings/engine_host.h"
#include "settings/fileaccess.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "tasks/addmedia.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <tuple>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

using namespace trelvane;

namespace {

// The process exit statuses the help text promises: 0 when every file converted, 1 when any file
// failed or the run was stopped, 2 for a bad option or an engine that could not be loaded.
enum ExitCode { kAllDone = 0, kSomeFailed = 1, kUsage = 2 };

// File names are written back as the bytes they were given as (see FileAccess).
void PrintErr(const QString &text)
{
    // The flush keeps each message in order with the progress bars drawn on the same stream.
    std::fprintf(stderr, "trelvane-cli: %s\n", FileAccess::PathBytes(text).constData());
    std::fflush(stderr);
}

void PrintOut(const QString &text)
{
    // No newline and no flush: callers add their own line ends and flush stdout once a block is
    // complete.
    std::fputs(FileAccess::PathBytes(text).constData(), stdout);
}

// --info: each file's description as the probe writes it, files separated by a blank line.
// A file that cannot be opened is reported with its reason and the others are still shown.
int PrintInfo(TAVProbe &probe, const QStringList &files)
{
    // Counts the files that could not be opened; one is enough for kSomeFailed, but the loop still
    // describes the rest.
    int failed = 0;
    bool first = true;
    for (const QString &file : files) {
        const QString path = FileAccess::AbsolutePath(file);
        if (!probe.LoadFile(FileAccess::NativePath(path))) {
            // stdout is flushed first so the error on stderr appears after the descriptions
            // already printed, not before them.
            std::fflush(stdout);
            PrintErr(file + QStringLiteral(": cannot open: ")
                     + FileAccess::PathFromNative(probe.LastError()));
            // Close is called on failure too, so the probe is empty before the next LoadFile.
            probe.Close();
            ++failed;
            continue;
        }
        QString text = FileAccess::PathFromNative(probe.InfoText());
        probe.Close();
        // Line ends are normalised to LF and a final newline is ensured, so the blank line printed
        // between files separates them exactly once.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        // The separator goes only before the second and later files: two files give text, a blank
        // line, text, and no trailing blank line.
        if (!first)
            PrintOut(QStringLiteral("\n"));
        first = false;
        PrintOut(text);
        std::fflush(stdout);
    }
    return failed ? kSomeFailed : kAllDone;
}

// An argument as a POSIX shell reads it back.
QString ShellQuote(const QString &arg)
{
    // Characters a POSIX shell never treats specially inside a word; any other character, or an
    // empty argument, forces quoting.
    static const QString safe = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:/=+@%");
    // An empty argument is not plain, so it comes out as '' and stays one argument.
    bool plain = !arg.isEmpty();
    for (QChar c : arg)
        plain = plain && safe.contains(c);
    if (plain)
        return arg;
    QString q = arg;
    // Each single quote closes the quoted run, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    q.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// One file's conversion: its task record, its converter task index (-1 until AddInput gives one),
// the output path shown to the user, and whether its end has already been reported, so endTask
// counts it only once.
struct Job
{
    TTree task;
    int engineTask = -1;
    QString output;
    bool ended = false;
};

// Reports arrive on engine threads; they are handed to the main thread as queued calls.
class RunListener : public ConverterListener
{
public:
    std::function<void(ProgressReport)> onProgress;
    std::function<void(TerminateReport)> onTerminate;
    // The frame hook, on the engine's worker thread: paints the effects of the task whose
    // number the output carries.
    std::function<void(int userTag, Bitmap &frame)> onHook;

    // Called on an engine thread; the report is copied into the queued lambda together with
    // onProgress, so the handler runs later on the main thread's event loop, which app.exec in
    // runJobs drives.
    void OnProgress(const ProgressReport &r) override
    {
        QMetaObject::invokeMethod(
            qApp, [f = onProgress, r] { f(r); }, Qt::QueuedConnection);
    }
    // Unlike the other two reports this runs synchronously on the worker thread, so the frame is
    // painted before the engine goes on with it; onHook reads only byTaskId and the renderer,
    // which are filled before the start.
    void OnCustomHook(int, int userTag, Bitmap &frame, int64_t) override
    {
        if (onHook)
            onHook(userTag, frame);
    }
    // Queued like progress; the final report, with a negative task index, is what makes runJobs
    // leave the event loop.
    void OnTerminate(const TerminateReport &r) override
    {
        QMetaObject::invokeMethod(
            qApp, [f = onTerminate, r] { f(r); }, Qt::QueuedConnection);
    }
};

// Counts SIGINT, SIGTERM and SIGHUP (a closed terminal); the main thread polls the count and
// stops the engine (the engine's Stop takes locks, so it is not called from the handler). The
// stopped task's output is finished off and kept, so the program never dies half-way through
// writing it: a further signal while stopping only asks the engine again to hurry.
std::atomic<int> g_signals { 0 };
// The handler only increments this atomic; being lock-free is what makes touching it from a signal
// handler well defined.
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int)
{
    // The only work done in signal context: each signal adds one, so the poll in runJobs can tell
    // the first signal from later ones.
    g_signals.fetch_add(1);
}

bool Interrupted()
{
    // True from the first signal on; the count is never reset, so checks made after the run still
    // see it.
    return g_signals.load() > 0;
}

void CatchInterrupts()
{
    // sa_flags stays zero and the mask empty: the three signals share one handler that only
    // counts.
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigset_t set;
    sigemptyset(&set);
    // Each signal gets the handler and is added to the set that is unblocked below.
    for (int sig : { SIGINT, SIGTERM, SIGHUP }) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&set, sig);
    }
    // Writing to a terminal that has gone must not end the program either.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A parent may start us with these blocked; threads started later inherit this mask.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// A profile given as a number must be a valid catalogue index; any other text must equal a
// profile's Name exactly, case included, and the first match wins. On failure index is left
// unchanged and error receives the message.
bool FindProfile(const Catalogue &cat, const QString &text, int &index, QString *error)
{
    bool isNumber = false;
    const int n = text.toInt(&isNumber);
    if (isNumber) {
        // The message gives the top index as profiles.size() - 1: a catalogue of 250 profiles
        // reports 0..249.
        if (!cat.isValidIndex(n)) {
            *error = QStringLiteral("no profile with index %1 (the catalogue has 0..%2; see "
                                    "--list-profiles)")
                         .arg(n)
                         .arg(cat.profiles.size() - 1);
            return false;
        }
        index = n;
        return true;
    }
    // Name lookup happens only when the text is not a number, so a profile whose name is all
    // digits can only be chosen by its index.
    for (int i = 0; i < cat.profiles.size(); ++i)
        if (cat.profiles[i].Name == text) {
            index = i;
            return true;
        }
    *error = QStringLiteral("no profile named \"%1\" (see --list-profiles)").arg(text);
    return false;
}

// Gives the engine tasks back, last first; the engine removes the empty output files it
// reserved for them (and only those it created itself).
void ReleaseTasks(TFFmpegVCL &converter, const std::vector<Job> &jobs)
{
    // Walks jobs from the back, so the task added last is removed first.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
        converter.RemoveTask(it->engineTask);
}

} // namespace

// Parses the options, then handles the one-shot modes (help, --check-update, version,
// --list-profiles, --info) before anything that needs the catalogue. The rest checks every option
// up front, so a bad value exits with kUsage before any task exists. It then builds one engine
// task per file, or the two phases of --merge, and runs them through runJobs.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trelvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts media files with Trelvane's output profiles.\n"
        "Each FILE becomes one task: the profile is applied, the options below change its "
        "parameters, and the output goes to the output folder as NAME_(new).EXT (never "
        "overwriting a file). Ctrl-C, SIGTERM or SIGHUP stop the run: the file under way is "
        "finished off and kept with what was converted so far, files not started are not "
        "made. Exit status: 0 when every file converted, 1 when any failed or the run was "
        "stopped, 2 for bad options or a missing installation."));
    parser.addOptions({
        { { "p", "profile" },
          "Profile by catalogue index or exact name (default: the current profile).",
          "PROFILE" },
        { { "o", "output" }, "Output folder (default: the program's output folder).", "DIR" },
        { "size", "Output picture size, e.g. 320x240, or \"keep\" for the source size.", "WxH" },
        { "vbitrate", "Video bit rate in kbit/s.", "KBPS" },
        { "abitrate", "Audio bit rate in kbit/s (decimals allowed, e.g. 12.2).", "KBPS" },
        { "fps", "Frame rate.", "F" },
        { "rate", "Audio sample rate in Hz.", "HZ" },
        { "channels", "Audio channel count.", "N" },
        { "aspect", "Aspect ratio: auto (fit with black bars), 4:3, 16:9, 37:20, 47:20 ...", "A" },
        { "volume", "Volume 0..255, or \"keep\".", "V" },
        { "vcodec", "Video encoder name (as in the profiles, e.g. h264, mpeg4, Default).", "NAME" },
        { "acodec", "Audio encoder name (e.g. aac, mp3, Default).", "NAME" },
        { "clip", "Keep only START..END (h:m:s each, e.g. 0:0:5,0:0:20).", "START,END" },
        { "clip-mode", "accuracy (decode from the start) or speed (seek the input).", "MODE" },
        { "crop",
          "Keep the source rectangle LEFT,TOP,RIGHT,BOTTOM (edges in source pixels).",
          "L,T,R,B" },
        { "effect",
          "Paint picture effects into every frame: NAME=VALUE[,NAME=VALUE...] with the names "
          "brightness, contrast, saturation (-255..255), mosaic (0..30), blur, sharpen, emboss "
          "(0..10), noise (0..255), oldfilm (0..30), red, green, blue (-255..255).",
          "LIST" },
        { "effect-region",
          "Paint the effects only into LEFT,TOP,RIGHT,BOTTOM (source pixels; default: the "
          "whole frame).",
          "L,T,R,B" },
        { "jobs",
          "Convert N files at a time (1..64, default 1), or \"auto\": one file per core "
          "when every file's video encoder uses one core (MPEG-4, H.263, WMV, FLV, MJPEG, "
          "audio only), two at a time when an encoder spreads over the cores itself (H.264, "
          "H.265, VP8/VP9, AV1); never more than the files.",
          "N|auto" },
        { "merge",
          "Join all FILEs, in the order given, into one file named after NAME (each converted "
          "with the profile and options, then joined as the window's merged items are).",
          "NAME" },
        { "dry-run",
          "Print each task's output file and the equivalent ffmpeg arguments; no file is "
          "created (the output name the engine reserved is released again)." },
        { "list-profiles", "List the profile catalogue and exit." },
        { "check-update",
          "Check the update server for a newer version and print its message and planned "
          "downloads; downloads nothing. Exit 0 when the check ran, 1 when it failed or the "
          "update was refused." },
        { "info",
          "Describe each FILE as the program's media information does (format, duration, "
          "streams) instead of converting it; exit status 1 when any file cannot be opened." },
        { "home",
          "Folder of \"Setup.ini\", \"User.ini\" and \"Merge\" (default: where the program "
          "keeps them).",
          "DIR" },
    });
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Media files to convert."),
                                 QStringLiteral("FILE..."));

    // The arguments as the system gave them: file names that are not UTF-8 keep their bytes.
    QStringList arguments;
    // Every argv entry, argv[0] included, goes through PathFromBytes rather than Qt's own
    // decoding, so positional file names reach FileAccess with their original bytes.
    for (int i = 0; i < argc; ++i)
        arguments << FileAccess::PathFromBytes(QByteArray(argv[i]));
    // parse rather than process: a bad option is reported here with kUsage instead of Qt printing
    // it and exiting on its own.
    if (!parser.parse(arguments)) {
        PrintErr(parser.errorText() + QStringLiteral(" (see --help)"));
        return kUsage;
    }
    if (parser.isSet(helpOption)) {
        // Help goes to stdout and exits 0 before --home or the engine are looked at, so it works
        // without an installation.
        std::printf("%s", parser.helpText().toUtf8().constData());
        return kAllDone;
    }

    // --home is applied before --check-update and the catalogue, so every later Paths lookup
    // (settings, User.ini, the Merge folder) uses it.
    if (parser.isSet("home")) {
        const QString home = parser.value("home");
        if (!FileAccess::IsDirectory(home)) {
            PrintErr(
                QStringLiteral("the folder \"%1\" given with --home does not exist").arg(home));
            return kUsage;
        }
        Paths::SetDataDirForTesting(FileAccess::AbsolutePath(home));
    }

    // The update check runs before the engine is loaded and so works without one.
    if (parser.isSet("check-update"))
        return CheckUpdate();

    // Everything from here on needs the engine; a missing one counts as a broken installation and
    // exits 2.
    if (!EngineHost::EnsureLoaded()) {
        std::fprintf(stderr, "%s\n", kReinstallMessage);
        return kUsage;
    }
    Engine *engine = EngineHost::Get();
    // --version is answered only after loading because it also prints the engine's version;
    // without an engine it exits 2 with the reinstall message.
    if (parser.isSet(versionOption)) {
        std::printf("trelvane-cli %s (engine %s)\n", TRELVANE_VERSION, engine->Version().c_str());
        return kAllDone;
    }
    if (parser.isSet("list-profiles"))
        return ListProfiles(Paths::ProgramDir(), Paths::DataDir());

    // --- Options that hold for every file --------------------------------------------------
    const QStringList files = parser.positionalArguments();
    // Files are required by every remaining mode, --info included.
    if (files.isEmpty()) {
        PrintErr(QStringLiteral("no input files (see --help)"));
        return kUsage;
    }
    // --info needs only a probe: no settings, catalogue or options are read, and its status comes
    // from PrintInfo.
    if (parser.isSet("info")) {
        std::unique_ptr<TAVProbe> probe = engine->CreateProbe();
        if (!probe) {
            std::fprintf(stderr, "%s\n", kReinstallMessage);
            return kUsage;
        }
        return PrintInfo(*probe, files);
    }
    Preferences prefs;
    // A settings file that cannot be used (a FIFO, a folder, unreadable) reads as all defaults:
    // say so rather than convert with settings the user did not choose.
    for (const QString &ini : { Paths::SetupIni(), Paths::UserIni() }) {
        // A problem only warns: the run goes on with default settings, and the user is told which
        // file was not used.
        const QString problem = IniFile(ini).Problem();
        if (!problem.isEmpty())
            PrintErr(QStringLiteral("warning: ") + problem + QStringLiteral("; it is ignored"));
    }
    Catalogue cat;
    QString error;
    // The catalogue is read from format.dat plus User.ini, the same pair --list-profiles uses; a
    // failure here is a usage error, not a conversion failure.
    if (!LoadProgramCatalogue(Paths::FormatDat(), Paths::UserIni(), cat, &error)) {
        PrintErr(QStringLiteral("cannot read the profile catalogue: ") + error);
        return kUsage;
    }
    // A "Setup.ini" of an older, shorter catalogue names its profile by the old index.
    int profileIndex = catalogue_indexes::MapIndex(prefs.DefaultProfile(),
                                                   cat.fileCategories,
                                                   catalogue_indexes::StoredBuiltInCount(
                                                       Paths::SetupIni()));
    // An explicit -p replaces the stored profile; a stored index that maps out of range is an
    // error only when -p is absent.
    if (parser.isSet("profile")) {
        if (!FindProfile(cat, parser.value("profile"), profileIndex, &error)) {
            PrintErr(error);
            return kUsage;
        }
    } else if (!cat.isValidIndex(profileIndex)) {
        PrintErr(QStringLiteral("the current profile %1 is not in the catalogue; choose one "
                                "with -p")
                     .arg(profileIndex));
        return kUsage;
    }
    // A reference into cat.profiles, which is not changed afterwards, so the lambdas below can use
    // profile for the rest of main.
    const TFormat &profile = cat.profiles[profileIndex];

    BuildContext ctx;
    // An explicit --output is taken as given; otherwise the stored OutputDir is used, with a note
    // when that setting is empty and a default folder stands in for it.
    if (parser.isSet("output")) {
        ctx.outputDir = parser.value("output");
    } else {
        ctx.outputDir = prefs.OutputDir();
        if (prefs.OutputDirIsEmpty())
            PrintErr(QStringLiteral("note: \"OutputDir\" in \"%1\" is empty; using the default "
                                    "output folder \"%2\"")
                         .arg(prefs.path(), ctx.outputDir));
    }
    if (ctx.outputDir.isEmpty()) {
        PrintErr(QStringLiteral("the output folder given with --output is empty"));
        return kUsage;
    }
    // Made absolute before the folder check, so a relative --output is resolved against the
    // current directory and the messages show the full path.
    ctx.outputDir = FileAccess::AbsolutePath(ctx.outputDir);
    ctx.mergeDir = Paths::MergeDir();
    if (!FileAccess::IsDirectory(ctx.outputDir)) {
        const QString source = parser.isSet("output")
            ? QStringLiteral("given with --output")
            : QStringLiteral("(\"OutputDir\" in \"%1\")").arg(prefs.path());
        QString why = QStringLiteral("does not exist");
        // Something exists but is not a directory: an empty NotRegularReason gives "is a file, not
        // a folder", and any other reason gives "is not a folder".
        if (FileAccess::Exists(ctx.outputDir)) {
            const QString kind = FileAccess::NotRegularReason(ctx.outputDir);
            why = kind.isEmpty() ? QStringLiteral("is a file, not a folder")
                                 : QStringLiteral("is not a folder");
        }
        PrintErr(QStringLiteral("the output folder \"%1\" %2 %3").arg(ctx.outputDir, source, why));
        return kUsage;
    }
    // The stored clip mode is the default; --clip-mode is matched case-insensitively and overrides
    // it.
    ctx.clipMode = prefs.ClipMode() ? ClipMode::Accuracy : ClipMode::Speed;
    if (parser.isSet("clip-mode")) {
        const QString m = parser.value("clip-mode").toLower();
        if (m == QLatin1String("accuracy"))
            ctx.clipMode = ClipMode::Accuracy;
        else if (m == QLatin1String("speed"))
            ctx.clipMode = ClipMode::Speed;
        else {
            PrintErr(QStringLiteral("invalid --clip-mode \"%1\": expected accuracy or speed")
                         .arg(parser.value("clip-mode")));
            return kUsage;
        }
    }
    // jobs stays 1 without --jobs; with auto the count is left to jobsFor, which looks at the
    // encoders once the tasks exist.
    int jobs = 1;
    bool jobsAuto = false;
    if (parser.isSet("jobs")) {
        bool ok = false;
        const QString value = parser.value("jobs").trimmed();
        jobsAuto = value.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
        if (!jobsAuto)
            jobs = value.toInt(&ok);
        // A non-number, 0, a negative value or anything above kMaxTasks is rejected; with auto the
        // numeric checks are skipped.
        if (!jobsAuto && (!ok || jobs < 1 || jobs > Simultaneous::kMaxTasks)) {
            PrintErr(QStringLiteral("invalid --jobs \"%1\": expected 1..64 or auto")
                         .arg(parser.value("jobs")));
            return kUsage;
        }
    }
    Overrides overrides;
    // Reads the per-task options into overrides; a bad value stops the run before any task is
    // built.
    if (!ParseOverrides(parser, overrides, &error)) {
        PrintErr(error);
        return kUsage;
    }
    // An encoder name that leads to no encoder is a mistake like any other bad value, not a
    // reason to convert with something else.
    for (const auto &[option, name, video] :
         { std::tuple { "vcodec", overrides.videoEncoder, true },
           std::tuple { "acodec", overrides.audioEncoder, false } }) {
        // An absent name, or Default in any case, leaves the profile's encoder alone and needs no
        // check.
        if (!name || name->compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
            continue;
        // HasEncoder is asked for a video or an audio encoder according to the tuple's flag, so
        // --vcodec aac is rejected even when an audio encoder of that name exists.
        if (!engine->HasEncoder(name->toStdString(), video)) {
            PrintErr(QStringLiteral("invalid --%1 \"%2\": this build has no %3 encoder of that "
                                    "name (e.g. %4, or Default for the profile's choice)")
                         .arg(QLatin1String(option),
                              *name,
                              video ? QStringLiteral("video") : QStringLiteral("audio"),
                              video ? QStringLiteral("h264, mpeg4, h263, wmv2, flv")
                                    : QStringLiteral("aac, mp3, ac3, mp2, flac")));
            return kUsage;
        }
    }
    // A profile with Width 0 counts as audio-only: any video option given (listed in
    // videoOptionsGiven) is an error rather than being silently ignored.
    if (profile.Width == 0 && !overrides.videoOptionsGiven.isEmpty()) {
        PrintErr(QStringLiteral("%1: the profile \"%2\" is audio-only")
                     .arg(overrides.videoOptionsGiven.join(QLatin1String(", ")), profile.Name));
        return kUsage;
    }
    // Effects: the same task fields and renderer as the effect dialog and the frame hook.
    const bool effectsGiven = parser.isSet("effect");
    effects::EffectValues effectValues;
    effects::Rect effectRegion;
    const bool regionGiven = parser.isSet("effect-region");
    // ParseEffectList runs only when --effect is given; effectValues then holds the values every
    // task gets.
    if (effectsGiven
        && !effectrules::ParseEffectList(parser.value("effect"), effectValues, &error)) {
        PrintErr(QStringLiteral("invalid --effect \"%1\": %2").arg(parser.value("effect"), error));
        return kUsage;
    }
    // --effect-region alone is refused; without a region, SetTaskEffects receives nullptr.
    if (regionGiven) {
        if (!effectsGiven) {
            PrintErr(QStringLiteral("--effect-region needs --effect"));
            return kUsage;
        }
        if (!effectrules::ParseRegion(parser.value("effect-region"), effectRegion, &error)) {
            PrintErr(QStringLiteral("invalid --effect-region \"%1\": %2")
                         .arg(parser.value("effect-region"), error));
            return kUsage;
        }
    }
    // Checked after parsing, so a malformed list or region is reported before the audio-only
    // profile.
    if (effectsGiven && profile.Width == 0) {
        PrintErr(QStringLiteral("--effect: the profile \"%1\" is audio-only").arg(profile.Name));
        return kUsage;
    }
    // --dry-run builds the tasks as a real run does, then prints them and releases them instead of
    // starting the engine.
    const bool dryRun = parser.isSet("dry-run");

    // The engine's notes (encoder substitutions, adjusted rates) come from any thread; the main
    // thread prints them between the progress bars.
    // TRELVANE_CLI_PROGRESS_MS sets the plain progress interval (tests print every update).
    bool intervalSet = false;
    // A set variable of 0 or more replaces the default interval; an unparseable or negative value
    // keeps kPlainIntervalMs.
    const int interval = qEnvironmentVariableIntValue("TRELVANE_CLI_PROGRESS_MS", &intervalSet);
    ProgressView view(stderr,
                      intervalSet && interval >= 0 ? interval : ProgressView::kPlainIntervalMs);
    // notes is filled by the converter's log callback on engine threads and emptied only by
    // flushNotes on the main thread.
    QMutex notesMutex;
    QStringList notes; // guarded by notesMutex
    // Swaps the list out under the lock and prints only after releasing it, so a slow terminal
    // never holds up an engine thread that is waiting to log.
    auto flushNotes = [&] {
        QStringList lines;
        {
            QMutexLocker lock(&notesMutex);
            lines.swap(notes);
        }
        for (const QString &line : lines)
            view.Note(QStringLiteral("note: ") + line);
    };

    // One converter carries every task of the run; the probe is reused for each input file and
    // closed after each one.
    std::unique_ptr<TFFmpegVCL> converter = engine->CreateConverter();
    std::unique_ptr<TAVProbe> probe = engine->CreateProbe();
    if (!converter || !probe) {
        std::fprintf(stderr, "%s\n", kReinstallMessage);
        return kUsage;
    }
    // Runs on any engine thread, so it only appends under the lock; lines that are empty after
    // trimming are dropped.
    converter->SetLogCallback([&](const std::string &text) {
        // The engine's notes name files by their bytes: a name that is not UTF-8 shows as given.
        const QString line = FileAccess::PathFromNative(text).trimmed();
        if (line.isEmpty())
            return;
        QMutexLocker lock(&notesMutex);
        notes << line;
    });
    // The thread priority comes from the stored ThreadMode setting; no option changes it.
    converter->SetThreadPriority(Preferences::ToThreadPriority(prefs.ThreadMode()));

    // --- One task per file, built and handed to the engine as the program does ------------
    int failed = 0;
    QStringList warnings; // files that converted but whose output the user should look at
    int nextTaskId = 0;
    RunLists lists;
    std::vector<Job> jobsList;
    // Handlers are installed before any task reserves an output, so a signal during task building
    // is counted and the file loop stops taking files.
    CatchInterrupts();
    // --- The run ---------------------------------------------------------------------------
    // The Old Film overlay clip, the renderer and the tasks the frame hook paints (filled
    // before a run with effects; read by the worker thread, fixed before the start).
    std::unique_ptr<TAVProbe> oldFilmClip;
    effects::FrameEffects renderer;
    QMap<int, const TTree *> byTaskId;
    // Opens the Old Film clip and readies the renderer for the tasks that paint effects. False
    // (the message printed) when the clip cannot be read.
    auto setUpEffects = [&](const std::vector<const TTree *> &tasks) -> bool {
        // A fresh probe owned by oldFilmClip stays open for the whole run, since the renderer is
        // given only its raw pointer.
        oldFilmClip = engine->CreateProbe();
        if (!oldFilmClip || !oldFilmClip->LoadFile(FileAccess::NativePath(Paths::OldFilm()))) {
            std::fprintf(stderr, "%s\n", kReinstallMessage);
            return false;
        }
        renderer.SetOldFilmClip(oldFilmClip.get());
        // The Old Film lines are built once, from the first task's effect width (EffectRight -
        // EffectLeft, so 0..640 gives 640), and every task shares them.
        const TTree &first = *tasks.front();
        renderer.RebuildOldFilmLines(effectValues.OldFilm, first.EffectRight - first.EffectLeft);
        // byTaskId maps each task's TaskId, which the frame hook receives as userTag, to its
        // record.
        for (const TTree *t : tasks)
            byTaskId.insert(t->TaskId, t);
        return true;
    };
    // What a task takes from the command line besides its file: the profile, the overrides and
    // the effects; empty when it can be converted, otherwise why not.
    auto prepareTask = [&](TTree &task) -> QString {
        // Order matters: the profile sets the task's parameters first, the overrides change them,
        // the effects come next, and OutputProblem judges the finished task.
        ApplyProfileToTask(profile, profileIndex, task);
        QString why;
        if (!ApplyOverrides(overrides, task, &why))
            return why;
        if (effectsGiven
            && !effectrules::SetTaskEffects(
                task, effectValues, regionGiven ? &effectRegion : nullptr, &why))
            return why;
        return OutputProblem(task);
    };
    // Runs the engine tasks of jobsList, `parallel` at a time, until each has ended. False
    // when the engine did not start.
    // --jobs auto: the rule the window's "Automatic" uses, on the engine tasks' encoders.
    auto jobsFor = [&](const std::vector<Job> &list) {
        // A fixed --jobs count is returned unchanged.
        if (!jobsAuto)
            return jobs;
        std::vector<std::string> encoders;
        // Each task's video encoder is read back from its command line, so the rule sees the
        // encoder the engine will use after overrides.
        for (const Job &job : list)
            encoders.push_back(
                Simultaneous::VideoEncoderOf(converter->CommandLine(job.engineTask)));
        // AutomaticCount applies the window's rule to these encoders and the core count; the note
        // reports the result, with the plural "s" dropped for 1.
        const int n = Simultaneous::AutomaticCount(encoders, Simultaneous::CoreCount());
        view.Note(QStringLiteral("note: converting %1 file%2 at a time (--jobs auto)")
                      .arg(n)
                      .arg(n == 1 ? QString() : QStringLiteral("s")));
        return n;
    };
    // mergeParts: the tasks make the parts of a merge, which are removed when the run does
    // not get to the join (the messages say so).
    auto runJobs = [&](std::vector<Job> &jobsList, int parallel, bool mergeParts = false) -> bool {
        QMap<int, Job *> byEngineTask;
        for (Job &job : jobsList)
            byEngineTask.insert(job.engineTask, &job);
        // open counts the jobs not yet ended; endTask decrements it, and 0 skips app.exec and
        // suppresses the interrupt note.
        int open = int(jobsList.size());

        // The engine has already removed the output of a task that failed, and kept the finished
        // off part of a stopped one; nothing here touches the files.
        // What the libraries had to say is counted, never printed (it would break up the
        // progress lines and mean little to most users).
        auto damagedText = [](int damaged, int messages) {
            QStringList parts;
            if (damaged > 0)
                parts << QStringLiteral("%1 damaged frames skipped").arg(damaged);
            if (messages > 0)
                parts << (messages == 1 ? QStringLiteral("1 error message from FFmpeg")
                                        : QStringLiteral("%1 error messages from FFmpeg")
                                              .arg(messages));
            return parts.isEmpty() ? QString()
                                   : QStringLiteral(" (%1)").arg(parts.join(QLatin1String(", ")));
        };
        // Microseconds to seconds with one decimal: 12345678 becomes 12.3.
        auto seconds = [](int64_t us) { return QString::number(double(us) / 1e6, 'f', 1); };
        // Success needs both finished and not failed; the done line goes to stdout, and a warning
        // also puts the file on the warnings list summarised at the end. Any other outcome,
        // including a null report for a task that never started, adds to failed and prints on
        // stderr.
        auto endTask = [&](Job &job, const TerminateReport *r) {
            if (job.ended)
                return;
            job.ended = true;
            --open;
            const QString src = job.task.SourcePath;
            if (r && r->finished && !r->failed) {
                view.Finish(job.engineTask,
                            QStringLiteral("done: %1 -> %2%3")
                                .arg(src,
                                     job.output,
                                     damagedText(r->damagedFrames, r->libraryMessages)),
                            stdout);
                // stdout is flushed so the done line is out before the warning goes to stderr.
                if (!r->warning.empty()) {
                    std::fflush(stdout);
                    const QString warning = FileAccess::PathFromNative(r->warning);
                    view.Note(QStringLiteral("trelvane-cli: warning: %1: %2").arg(src, warning));
                    warnings << QStringLiteral("%1: %2").arg(src, warning);
                }
                return;
            }
            ++failed;
            QString line;
            // The cases are tried in order: no report, a failure, a stopped merge part, a stopped
            // task whose output was kept (with seconds only when both times are known), and a
            // stopped task with nothing kept.
            if (!r)
                line = QStringLiteral("%1: not converted: the run was stopped before this file")
                           .arg(src);
            else if (r->failed)
                line = QStringLiteral("%1: conversion failed: %2%3")
                           .arg(src,
                                FileAccess::PathFromNative(r->errorText),
                                damagedText(r->damagedFrames, r->libraryMessages));
            else if (mergeParts)
                line = QStringLiteral("%1: stopped").arg(src);
            else if (r->outputKept)
                line = QStringLiteral("%1: stopped; the part converted so far is kept in %2 "
                                      "(a partial file: %3)")
                           .arg(src,
                                job.output,
                                r->outputUs >= 0 && r->expectedUs > 0
                                    ? QStringLiteral("the first %1 s of %2 s")
                                          .arg(seconds(r->outputUs), seconds(r->expectedUs))
                                    : QStringLiteral("what was converted up to the stop"));
            else
                line = QStringLiteral("%1: stopped; no converted part was kept").arg(src);
            view.Finish(job.engineTask, QStringLiteral("trelvane-cli: ") + line, stderr);
        };

        RunListener listener;
        listener.onHook = [&](int userTag, Bitmap &frame) {
            // Looked up by TaskId on every frame; a tag missing from byTaskId, as in runs without
            // effects, or a task with EffectOn false leaves the frame untouched.
            if (const TTree *task = byTaskId.value(userTag, nullptr); task && task->EffectOn)
                effectrules::ApplyFrameEffects(frame, *task, renderer);
        };
        listener.onProgress = [&](ProgressReport r) {
            // Reports for tasks outside this run, or for jobs already ended, are dropped, so a
            // late progress report cannot redraw a finished bar.
            if (Job *job = byEngineTask.value(r.taskIndex)) {
                if (!job->ended)
                    view.Update(
                        r.taskIndex, QFileInfo(job->output).fileName(), r.currentTime, r.totalTime);
            }
        };
        listener.onTerminate = [&](TerminateReport r) {
            // A negative taskIndex marks the end of the whole run; endTask skips jobs that already
            // ended, so only those that never got a report are counted as not converted.
            if (r.taskIndex < 0) {
                // The final report: whatever has not ended by now never started.
                for (Job &job : jobsList)
                    endTask(job, nullptr);
                app.quit();
                return;
            }
            if (Job *job = byEngineTask.value(r.taskIndex))
                endTask(*job, &r);
        };
        // The listener lives on this stack frame; it is detached before each return from runJobs.
        converter->SetListener(&listener);

        int signalsSeen = 0;
        QTimer redraw;
        // Each tick handles new signals, prints the queued notes and redraws; only the first new
        // signal calls Stop(false), and later ones only print the already-stopping note.
        QObject::connect(&redraw, &QTimer::timeout, [&] {
            const int n = g_signals.load();
            if (n > signalsSeen) {
                // With no job left open a signal prints nothing, although the first one still
                // calls Stop(false).
                if (open > 0)
                    view.Note(signalsSeen == 0
                                  ? (mergeParts
                                         ? QStringLiteral("trelvane-cli: interrupted, stopping; "
                                                          "nothing will be merged and the "
                                                          "intermediate files are removed")
                                         : QStringLiteral("trelvane-cli: interrupted, stopping; "
                                                          "the part converted so far is kept"))
                                  : QStringLiteral("trelvane-cli: already stopping: the partial "
                                                   "output is being finished off, with the "
                                                   "pictures the encoder still holds"));
                if (signalsSeen == 0)
                    converter->Stop(false);
                signalsSeen = n;
            }
            flushNotes();
            view.Draw();
        });
        // Redraws every 200 ms on a terminal and every 500 ms elsewhere.
        redraw.start(view.isTerminal() ? 200 : 500);

        // StartTask takes the parallel count; when it fails, the tasks are released here and the
        // event loop is never entered.
        if (!converter->StartTask(parallel)) {
            PrintErr(QStringLiteral("the engine did not start: ")
                     + FileAccess::PathFromNative(converter->LastError()));
            ReleaseTasks(*converter, jobsList);
            converter->SetListener(nullptr);
            return false;
        }
        // app.exec returns when the final terminate report calls app.quit.
        if (open > 0)
            app.exec();
        redraw.stop();
        // Stop(true) runs on every normal way out; the reports still queued are then processed
        // while the jobs and counters they refer to still exist, and endTask ignores jobs already
        // ended.
        converter->Stop(true);
        converter->SetListener(nullptr);
        QCoreApplication::processEvents(); // drop reports still queued for the listener
        flushNotes();
        return true;
    };

    // --- --merge NAME: the files become one merged group -------------------------------------
    if (parser.isSet("merge")) {
        const QString name = parser.value("merge");
        // Empty, blank or slash-containing names are refused; the name becomes the merged file's
        // base name in the output folder.
        if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/'))) {
            PrintErr(QStringLiteral("invalid --merge \"%1\": give the merged file's name, "
                                    "without a folder")
                         .arg(name));
            return kUsage;
        }
        // The group carries one set of task settings for every member; --clip and --crop are
        // refused rather than applied to it.
        if (overrides.clipOn || overrides.cropOn) {
            PrintErr(QStringLiteral("--clip and --crop do not apply to --merge"));
            return kUsage;
        }
        if (files.size() < 2) {
            PrintErr(QStringLiteral("--merge needs at least two files"));
            return kUsage;
        }
        // Intermediate files a killed run left are removed; ours are kept from the others'.
        const MergeFolderLock mergeLock(ctx.mergeDir);
        // The members, probed as the window probes them; all must open.
        std::vector<TTree> members;
        // The group is a made-up task record: merged, named by the --merge name, with placeholder
        // texts, ProfileIndex -1 and Volume -1; prepareTask fills in its real settings later.
        TTree group;
        group.TaskId = nextTaskId++;
        group.Merged = true;
        group.SourcePath = group.NameSource = group.NameText = name;
        group.ProfileText = group.EstimateText = group.StateText = QStringLiteral("---");
        group.ProfileIndex = -1;
        group.Volume = -1;
        // Probing stops at the first file that does not open, returning kSomeFailed with nothing
        // queued.
        for (const QString &file : files) {
            const QString path = FileAccess::AbsolutePath(file);
            if (!probe->LoadFile(FileAccess::NativePath(path))) {
                PrintErr(MemberProblemText(name,
                                           file,
                                           QStringLiteral("cannot open: ")
                                               + FileAccess::PathFromNative(probe->LastError())));
                probe->Close();
                return kSomeFailed;
            }
            TTree m = addmedia::NewTaskRecord(path, *probe, nextTaskId++);
            probe->Close();
            // The group's duration is the sum of its members', it has video or audio when any
            // member does, and its source size is that of the first member with a positive width
            // and height: 640x480 then 1280x720 gives 640x480.
            group.Duration += m.Duration;
            group.HasVideo = group.HasVideo || m.HasVideo;
            group.HasAudio = group.HasAudio || m.HasAudio;
            if (group.SourceWidth <= 0 && m.SourceWidth > 0 && m.SourceHeight > 0) {
                group.SourceWidth = m.SourceWidth;
                group.SourceHeight = m.SourceHeight;
            }
            members.push_back(std::move(m));
        }
        // Checked on the group, so a video profile is accepted when at least one member has a
        // video stream.
        if (!ProfileFitsTask(profile, group)) {
            PrintErr(QStringLiteral("the profile \"%1\" makes video and none of the files has "
                                    "a video stream; choose an audio profile")
                         .arg(profile.Name));
            return kUsage;
        }
        // The group gets the profile, overrides and effects just as a single file would; any
        // reason is a usage error.
        if (const QString why = prepareTask(group); !why.isEmpty()) {
            PrintErr(why);
            return kUsage;
        }
        if (const QString problem = OutputProblem(group); !problem.isEmpty()) {
            PrintErr(name + QStringLiteral(": ") + problem + QStringLiteral("; nothing merged"));
            return kUsage;
        }
        // A copy, no longer merged and with a trailing dot on NameSource so that OutputBaseFor
        // takes the whole name as the base; FreeOutputName then picks a free name in the output
        // folder.
        TTree named = group; // where the joined file will go
        named.Merged = false;
        named.NameSource += QLatin1Char('.'); // the whole name is the base, as the join names it
        const QString finalName = FreeOutputName(
            OutputFolderFor(named, ctx), OutputBaseFor(named), named.Extension.toLower());

        // First phase: every member into the "Merge" folder with the group's settings.
        std::vector<const TTree *> memberPtrs;
        for (const TTree &m : members)
            memberPtrs.push_back(&m);
        RunLists mergeLists;
        QStringList mergeIds;
        QString why;
        // Removes every intermediate listed in mergeTemp; entries that are a single space are
        // skipped.
        auto dropIntermediates = [&] {
            for (const QString &f : std::as_const(mergeLists.mergeTemp))
                if (f != QLatin1String(" "))
                    QFile::remove(f);
        };
        // Queues the members' conversions with the group's settings and fills mergeTemp and
        // mergeIds, which the join phase reads.
        const bool built
            = AddMergeMembers(group, memberPtrs, *converter, ctx, mergeLists, mergeIds, &why);
        std::vector<Job> parts;
        // Jobs are built from whatever tasks the converter now holds, pairing task k with member
        // k; a task count that differs from the member count is treated as a file that cannot be
        // read.
        for (int k = 0; k < converter->TaskCount(); ++k) {
            Job job;
            job.task = k < int(members.size()) ? members[size_t(k)] : TTree {};
            job.engineTask = k;
            job.output = FileAccess::PathFromNative(converter->GetOutputOptions(k).OutputFile);
            parts.push_back(std::move(job));
        }
        // On either failure every queued task is cleared and the intermediates are dropped before
        // returning kSomeFailed.
        if (!built || int(parts.size()) != int(members.size())) {
            PrintErr(built ? QStringLiteral("%1: a file cannot be read; nothing merged").arg(name)
                           : why);
            converter->ClearTasks();
            dropIntermediates();
            return kSomeFailed;
        }
        flushNotes();
        // A dry run prints each part's output and command line, then the final name with the join
        // note, and clears what was reserved; no join tasks are built.
        if (dryRun) {
            for (const Job &job : parts) {
                QStringList args { QStringLiteral("ffmpeg") };
                for (const std::string &a : converter->CommandLine(job.engineTask))
                    args << ShellQuote(FileAccess::PathFromNative(a));
                PrintOut(job.output + QLatin1Char('\n') + args.join(QLatin1Char(' '))
                         + QLatin1Char('\n'));
                if (const std::string why = converter->CommandLineCaveat(job.engineTask); !why.empty())
                    PrintOut(QStringLiteral("# ") + QString::fromStdString(why) + QLatin1Char('\n'));
            }
            PrintOut(finalName + QStringLiteral("\n(joined from the files above, encoded once)\n"));
            std::fflush(stdout);
            converter->ClearTasks();
            dropIntermediates();
            return kAllDone;
        }
        // Only the group goes into byTaskId, so the hook paints a frame only when its tag matches
        // the group's TaskId.
        if (effectsGiven && !dryRun && !setUpEffects({ &group })) {
            converter->ClearTasks();
            dropIntermediates();
            return kUsage;
        }
        // Any failed or stopped part, or a signal that came even after every part ended, abandons
        // the join and removes the intermediates.
        if (!runJobs(parts, jobsFor(parts), true) || failed > 0 || Interrupted()) {
            PrintErr(Interrupted()
                         ? QStringLiteral("%1: interrupted; nothing merged, the intermediate "
                                          "files are removed")
                               .arg(name)
                         : QStringLiteral("%1: not every file was converted; nothing merged")
                               .arg(name));
            dropIntermediates();
            return kSomeFailed;
        }

        // Join phase: the parts, in order, copied into one file named after the group.
        converter->ClearTasks();
        // The converted parts are queued as join tasks; the lookup returns the group for its
        // TaskId, and new tasks take their ids from the same counter.
        const JoinBuild b = AddJoinTasks(
            *converter,
            ctx,
            mergeLists.mergeTemp,
            mergeIds,
            [&group](qint32 id) { return id == group.TaskId ? &group : nullptr; },
            [&nextTaskId] { return nextTaskId++; });
        // Anything other than exactly one join task is a failure; the text shown is the output
        // failure or the first skipped entry.
        if (b.outputFailed || b.tasks != 1) {
            PrintErr(JoinProblemText(b.outputFailed ? b.failure : b.skipped.front()));
            converter->ClearTasks();
            dropIntermediates();
            return kSomeFailed;
        }
        // The join job reuses the group record under the --merge name, so its done line reads
        // "NAME -> output".
        std::vector<Job> join(1);
        join[0].task = group;
        join[0].task.SourcePath = name;
        join[0].engineTask = 0;
        join[0].output = FileAccess::PathFromNative(converter->GetOutputOptions(0).OutputFile);
        // runJobs without mergeParts: a stop during the join reports a kept part as a single-file
        // run does; the intermediates are removed either way.
        const bool ran = runJobs(join, 1);
        dropIntermediates();
        converter->SetLogCallback(nullptr);
        return ran && failed == 0 ? kAllDone : kSomeFailed;
    }
    // Per-file path: each file is probed, checked, prepared and queued in order; a failing file is
    // reported and counted and the next one is tried, and a signal stops the loop.
    for (const QString &file : files) {
        if (Interrupted())
            break;
        const QString path = FileAccess::AbsolutePath(file);
        // fail names the file as the user typed it, not by its absolute path.
        auto fail = [&](const QString &why) {
            PrintErr(file + QStringLiteral(": ") + why);
            ++failed;
        };
        if (!probe->LoadFile(FileAccess::NativePath(path))) {
            fail(QStringLiteral("cannot open: ") + FileAccess::PathFromNative(probe->LastError()));
            probe->Close();
            continue;
        }
        Job job;
        job.task = addmedia::NewTaskRecord(path, *probe, nextTaskId++);
        probe->Close();
        // A video profile on a file without video is a per-file failure here, whereas for --merge
        // it is a usage error for the whole group.
        if (!ProfileFitsTask(profile, job.task)) {
            fail(QStringLiteral("the profile \"%1\" makes video and the file has no video "
                                "stream; choose an audio profile")
                     .arg(profile.Name));
            continue;
        }
        if (const QString problem = prepareTask(job.task); !problem.isEmpty()) {
            fail(problem);
            continue;
        }
        // Input and output options are built from the prepared task; the builder's notes go to a
        // per-task list and are printed as notes right away.
        const TInputOptions in = BuildInputOptions(job.task, ctx.clipMode);
        QStringList builderNotes;
        BuildContext taskCtx = ctx;
        taskCtx.notes = &builderNotes;
        std::optional<TOutputOptions> out = BuildOutputOptions(job.task, taskCtx);
        for (const QString &line : std::as_const(builderNotes))
            view.Note(QStringLiteral("note: ") + line);
        // No output options means the task has no profile; the file is counted as failed.
        if (!out) {
            fail(QStringLiteral("the task has no profile"));
            continue;
        }
        // Returns the new converter task's index, or a negative value when the input could not be
        // added.
        job.engineTask = AddInput(*converter, -1, in, true);
        if (job.engineTask < 0) {
            fail(QStringLiteral("cannot open: ")
                 + FileAccess::PathFromNative(converter->LastError()));
            continue;
        }
        if (!SetOutput(*converter, job.engineTask, *out, job.task, false, lists)) {
            // The engine's reason names the file when the file was the problem: say it once.
            const QString why = FileAccess::PathFromNative(converter->LastError());
            const QString name = FileAccess::PathFromNative(out->OutputFile);
            fail(why.contains(name) ? why
                                    : QStringLiteral("cannot create the output file \"%1\": %2")
                                          .arg(name, why));
            continue;
        }
        // job.output is the name the output options chose; it appears in the progress bar and the
        // done line.
        job.output = FileAccess::PathFromNative(out->OutputFile);
        jobsList.push_back(std::move(job));
    }

    flushNotes();
    // Checked again after the loop: a signal during task building releases every queued task, even
    // when some files were already prepared.
    if (Interrupted()) {
        // Nothing ran yet: give the reserved names back.
        PrintErr(QStringLiteral("interrupted, nothing converted"));
        ReleaseTasks(*converter, jobsList);
        return kSomeFailed;
    }
    // Files that failed earlier still count, so a dry run that includes a bad file exits 1.
    if (dryRun) {
        for (const Job &job : jobsList) {
            QStringList args { QStringLiteral("ffmpeg") };
            for (const std::string &a : converter->CommandLine(job.engineTask))
                args << ShellQuote(FileAccess::PathFromNative(a));
            PrintOut(job.output + QLatin1Char('\n') + args.join(QLatin1Char(' '))
                     + QLatin1Char('\n'));
            if (const std::string why = converter->CommandLineCaveat(job.engineTask); !why.empty())
                PrintOut(QStringLiteral("# ") + QString::fromStdString(why) + QLatin1Char('\n'));
        }
        std::fflush(stdout);
        ReleaseTasks(*converter, jobsList);
        return failed ? kSomeFailed : kAllDone;
    }
    // Every file failed, or none was queued before the loop ended: there is nothing to run.
    if (jobsList.empty())
        return failed ? kSomeFailed : kAllDone;

    // The Old Film overlay clip and the renderer, for runs with effects.
    if (effectsGiven) {
        std::vector<const TTree *> tasks;
        for (const Job &job : jobsList)
            tasks.push_back(&job.task);
        // On failure the queued tasks are removed starting from the last one, releasing their
        // reserved outputs, and the exit status is kUsage.
        if (!setUpEffects(tasks)) {
            // Removing the tasks releases the outputs the engine reserved for them.
            for (auto it = jobsList.rbegin(); it != jobsList.rend(); ++it)
                converter->RemoveTask(it->engineTask);
            return kUsage;
        }
    }

    // An engine that did not start returns kSomeFailed at once, without the warnings summary.
    if (!runJobs(jobsList, jobsFor(jobsList)))
        return kSomeFailed;
    converter->SetLogCallback(nullptr);
    // The warnings collected by endTask are repeated after all progress output, one indented line
    // each.
    if (!warnings.isEmpty()) {
        PrintErr(warnings.size() == 1
                     ? QStringLiteral("converted with a warning (the output is there; look at it):")
                     : QStringLiteral("%1 files converted with warnings (the outputs are there; "
                                      "look at them):")
                           .arg(warnings.size()));
        for (const QString &w : std::as_const(warnings))
            PrintErr(QStringLiteral("  ") + w);
    }
    // Every file ended on its own: a signal that came after the last one stopped nothing.
    if (failed == 0 && Interrupted())
        PrintErr(QStringLiteral("interrupted when every file had been converted: nothing was "
                                "stopped"));
    // failed counts both the files refused before the run and the tasks that did not finish.
    return failed ? kSomeFailed : kAllDone;
}
