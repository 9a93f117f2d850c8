// trelvane-cli: converts files with the program's profiles, task records, options builder and
// engine, without a window.
#include "list_profiles.h"
#include "overrides.h"
#include "progress.h"

#include "convert/options_builder.h"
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
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

using namespace trelvane;

namespace {

enum ExitCode { kAllDone = 0, kSomeFailed = 1, kUsage = 2 };

// File names are written back as the bytes they were given as (see FileAccess).
void PrintErr(const QString &text)
{
    std::fprintf(stderr, "trelvane-cli: %s\n", FileAccess::PathBytes(text).constData());
    std::fflush(stderr);
}

void PrintOut(const QString &text)
{
    std::fputs(FileAccess::PathBytes(text).constData(), stdout);
}

// --info: each file's description as the probe writes it, files separated by a blank line.
// A file that cannot be opened is reported with its reason and the others are still shown.
int PrintInfo(TAVProbe &probe, const QStringList &files)
{
    int failed = 0;
    bool first = true;
    for (const QString &file : files) {
        const QString path = QFileInfo(file).absoluteFilePath();
        if (!probe.LoadFile(FileAccess::NativePath(path))) {
            std::fflush(stdout);
            PrintErr(file + QStringLiteral(": cannot open: ")
                     + FileAccess::PathFromNative(probe.LastError()));
            probe.Close();
            ++failed;
            continue;
        }
        QString text = FileAccess::PathFromNative(probe.InfoText());
        probe.Close();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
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
    static const QString safe = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:/=+@%");
    bool plain = !arg.isEmpty();
    for (QChar c : arg)
        plain = plain && safe.contains(c);
    if (plain)
        return arg;
    QString q = arg;
    q.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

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

    void OnProgress(const ProgressReport &r) override
    {
        QMetaObject::invokeMethod(
            qApp, [f = onProgress, r] { f(r); }, Qt::QueuedConnection);
    }
    void OnTerminate(const TerminateReport &r) override
    {
        QMetaObject::invokeMethod(
            qApp, [f = onTerminate, r] { f(r); }, Qt::QueuedConnection);
    }
};

// Counts SIGINT and SIGTERM; the main thread polls it and stops the engine (the engine's Stop
// takes locks, so it is not called from the handler itself). A second signal ends the program
// at once, for a stop that does not come.
std::atomic<int> g_signals { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int sig)
{
    if (g_signals.fetch_add(1) >= 1) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

bool Interrupted()
{
    return g_signals.load() > 0;
}

void CatchInterrupts()
{
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A parent may start us with these blocked; threads started later inherit this mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool FindProfile(const Catalogue &cat, const QString &text, int &index, QString *error)
{
    bool isNumber = false;
    const int n = text.toInt(&isNumber);
    if (isNumber) {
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
    for (int i = 0; i < cat.profiles.size(); ++i)
        if (cat.profiles[i].Name == text) {
            index = i;
            return true;
        }
    *error = QStringLiteral("no profile named \"%1\" (see --list-profiles)").arg(text);
    return false;
}

void RemoveReservedOutput(const QString &path)
{
    // The engine created it empty when the output was set; only such a file is ours to drop.
    struct stat st;
    if (lstat(FileAccess::PathBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && st.st_size == 0)
        FileAccess::RemoveFile(path);
}

} // namespace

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
        "overwriting a file). Exit status: 0 when every file converted, 1 when any failed, "
        "2 for bad options or a missing installation."));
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
        { "jobs", "Convert N files at a time (default 1).", "N" },
        { "dry-run",
          "Print each task's output file and the equivalent ffmpeg arguments; no file is "
          "created (the output name the engine reserved is released again)." },
        { "list-profiles", "List the profile catalogue and exit." },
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
    for (int i = 0; i < argc; ++i)
        arguments << FileAccess::PathFromBytes(QByteArray(argv[i]));
    if (!parser.parse(arguments)) {
        PrintErr(parser.errorText() + QStringLiteral(" (see --help)"));
        return kUsage;
    }
    if (parser.isSet(helpOption)) {
        std::printf("%s", parser.helpText().toUtf8().constData());
        return kAllDone;
    }

    if (parser.isSet("home")) {
        const QString home = parser.value("home");
        if (!FileAccess::IsDirectory(home)) {
            PrintErr(
                QStringLiteral("the folder \"%1\" given with --home does not exist").arg(home));
            return kUsage;
        }
        Paths::SetDataDirForTesting(QDir(home).absolutePath());
    }

    if (!EngineHost::EnsureLoaded()) {
        std::fprintf(stderr, "%s\n", kReinstallMessage);
        return kUsage;
    }
    Engine *engine = EngineHost::Get();
    if (parser.isSet(versionOption)) {
        std::printf("trelvane-cli %s (engine %s)\n", TRELVANE_VERSION, engine->Version().c_str());
        return kAllDone;
    }
    if (parser.isSet("list-profiles"))
        return ListProfiles(Paths::ProgramDir(), Paths::DataDir());

    // --- Options that hold for every file --------------------------------------------------
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        PrintErr(QStringLiteral("no input files (see --help)"));
        return kUsage;
    }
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
        const QString problem = IniFile(ini).Problem();
        if (!problem.isEmpty())
            PrintErr(QStringLiteral("warning: ") + problem + QStringLiteral("; it is ignored"));
    }
    Catalogue cat;
    QString error;
    if (!LoadProgramCatalogue(Paths::FormatDat(), Paths::UserIni(), cat, &error)) {
        PrintErr(QStringLiteral("cannot read the profile catalogue: ") + error);
        return kUsage;
    }
    int profileIndex = prefs.DefaultProfile();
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
    const TFormat &profile = cat.profiles[profileIndex];

    BuildContext ctx;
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
    ctx.outputDir = QDir(ctx.outputDir).absolutePath();
    ctx.mergeDir = Paths::MergeDir();
    if (!FileAccess::IsDirectory(ctx.outputDir)) {
        PrintErr(QStringLiteral("the output folder \"%1\" does not exist").arg(ctx.outputDir));
        return kUsage;
    }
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
    int jobs = 1;
    if (parser.isSet("jobs")) {
        bool ok = false;
        jobs = parser.value("jobs").toInt(&ok);
        if (!ok || jobs < 1 || jobs > 64) {
            PrintErr(
                QStringLiteral("invalid --jobs \"%1\": expected 1..64").arg(parser.value("jobs")));
            return kUsage;
        }
    }
    Overrides overrides;
    if (!ParseOverrides(parser, overrides, &error)) {
        PrintErr(error);
        return kUsage;
    }
    if (profile.Width == 0 && !overrides.videoOptionsGiven.isEmpty()) {
        PrintErr(QStringLiteral("%1: the profile \"%2\" is audio-only")
                     .arg(overrides.videoOptionsGiven.join(QLatin1String(", ")), profile.Name));
        return kUsage;
    }
    const bool dryRun = parser.isSet("dry-run");

    // The engine's notes (encoder substitutions, adjusted rates) come from any thread; the main
    // thread prints them between the progress bars.
    ProgressView view(stderr);
    QMutex notesMutex;
    QStringList notes; // guarded by notesMutex
    auto flushNotes = [&] {
        QStringList lines;
        {
            QMutexLocker lock(&notesMutex);
            lines.swap(notes);
        }
        for (const QString &line : lines)
            view.Note(QStringLiteral("note: ") + line);
    };

    std::unique_ptr<TFFmpegVCL> converter = engine->CreateConverter();
    std::unique_ptr<TAVProbe> probe = engine->CreateProbe();
    if (!converter || !probe) {
        std::fprintf(stderr, "%s\n", kReinstallMessage);
        return kUsage;
    }
    converter->SetLogCallback([&](const std::string &text) {
        const QString line = QString::fromStdString(text).trimmed();
        if (line.isEmpty())
            return;
        QMutexLocker lock(&notesMutex);
        notes << line;
    });
    converter->SetThreadPriority(Preferences::ToThreadPriority(prefs.ThreadMode()));

    // --- One task per file, built and handed to the engine as the program does ------------
    int failed = 0;
    int nextTaskId = 0;
    RunLists lists;
    std::vector<Job> jobsList;
    CatchInterrupts();
    for (const QString &file : files) {
        if (Interrupted())
            break;
        const QString path = QFileInfo(file).absoluteFilePath();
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
        if (!ProfileFitsTask(profile, job.task)) {
            fail(QStringLiteral("the profile \"%1\" makes video and the file has no video "
                                "stream; choose an audio profile")
                     .arg(profile.Name));
            continue;
        }
        ApplyProfileToTask(profile, profileIndex, job.task);
        if (!ApplyOverrides(overrides, job.task, &error)) {
            fail(error);
            continue;
        }
        if (const QString problem = OutputProblem(job.task); !problem.isEmpty()) {
            fail(problem);
            continue;
        }
        const TInputOptions in = BuildInputOptions(job.task, ctx.clipMode);
        std::optional<TOutputOptions> out = BuildOutputOptions(job.task, ctx);
        if (!out) {
            fail(QStringLiteral("the task has no profile"));
            continue;
        }
        job.engineTask = AddInput(*converter, -1, in, true);
        if (job.engineTask < 0) {
            fail(QStringLiteral("cannot open: ")
                 + FileAccess::PathFromNative(converter->LastError()));
            continue;
        }
        if (!SetOutput(*converter, job.engineTask, *out, job.task, false, lists)) {
            fail(QStringLiteral("cannot create the output file \"%1\": %2")
                     .arg(FileAccess::PathFromNative(out->OutputFile),
                          FileAccess::PathFromNative(converter->LastError())));
            continue;
        }
        job.output = FileAccess::PathFromNative(out->OutputFile);
        jobsList.push_back(std::move(job));
    }

    flushNotes();
    if (Interrupted()) {
        // Nothing ran yet: give the reserved names back.
        PrintErr(QStringLiteral("interrupted, nothing converted"));
        for (auto it = jobsList.rbegin(); it != jobsList.rend(); ++it) {
            converter->RemoveTask(it->engineTask);
            RemoveReservedOutput(it->output);
        }
        return kSomeFailed;
    }
    if (dryRun) {
        for (const Job &job : jobsList) {
            QStringList args { QStringLiteral("ffmpeg") };
            for (const std::string &a : converter->CommandLine(job.engineTask))
                args << ShellQuote(FileAccess::PathFromNative(a));
            PrintOut(job.output + QLatin1Char('\n') + args.join(QLatin1Char(' '))
                     + QLatin1Char('\n'));
        }
        std::fflush(stdout);
        for (auto it = jobsList.rbegin(); it != jobsList.rend(); ++it) {
            converter->RemoveTask(it->engineTask);
            RemoveReservedOutput(it->output);
        }
        return failed ? kSomeFailed : kAllDone;
    }
    if (jobsList.empty())
        return failed ? kSomeFailed : kAllDone;

    // --- The run ---------------------------------------------------------------------------
    QMap<int, Job *> byEngineTask;
    for (Job &job : jobsList)
        byEngineTask.insert(job.engineTask, &job);
    int open = int(jobsList.size());

    auto endTask = [&](Job &job, bool ok, const QString &why) {
        if (job.ended)
            return;
        job.ended = true;
        --open;
        if (ok) {
            view.Finish(job.engineTask,
                        QStringLiteral("done: %1 -> %2").arg(job.task.SourcePath, job.output),
                        stdout);
        } else {
            ++failed;
            // A broken output is of no use to anyone: it goes, the name is free again.
            FileAccess::RemoveFile(job.output);
            view.Finish(
                job.engineTask,
                QStringLiteral("trelvane-cli: %1: conversion failed: %2")
                    .arg(job.task.SourcePath, why.isEmpty() ? QStringLiteral("stopped") : why),
                stderr);
        }
    };

    RunListener listener;
    listener.onProgress = [&](ProgressReport r) {
        if (Job *job = byEngineTask.value(r.taskIndex)) {
            if (!job->ended)
                view.Update(
                    r.taskIndex, QFileInfo(job->output).fileName(), r.currentTime, r.totalTime);
        }
    };
    listener.onTerminate = [&](TerminateReport r) {
        if (r.taskIndex < 0) {
            // The final report: whatever did not end normally by now has failed.
            for (Job &job : jobsList)
                endTask(job, false, QStringLiteral("the run ended before this task"));
            app.quit();
            return;
        }
        if (Job *job = byEngineTask.value(r.taskIndex))
            endTask(*job, r.finished && !r.failed, FileAccess::PathFromNative(r.errorText));
    };
    converter->SetListener(&listener);

    bool stopping = false;
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, [&] {
        if (Interrupted() && !stopping) {
            stopping = true;
            view.Note(QStringLiteral("trelvane-cli: interrupted, stopping"));
            converter->Stop(false);
        }
        flushNotes();
        view.Draw();
    });
    redraw.start(view.isTerminal() ? 200 : 500);

    if (!converter->StartTask(jobs)) {
        PrintErr(QStringLiteral("the engine did not start: ")
                 + QString::fromStdString(converter->LastError()));
        for (Job &job : jobsList)
            RemoveReservedOutput(job.output);
        return kSomeFailed;
    }
    if (open > 0)
        app.exec();
    redraw.stop();
    converter->Stop(true);
    converter->SetListener(nullptr);
    QCoreApplication::processEvents(); // drop reports still queued for the listener
    flushNotes();
    converter->SetLogCallback(nullptr);
    return failed ? kSomeFailed : kAllDone;
}
