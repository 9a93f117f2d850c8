/*
 * Reads trelvane-cli's command line into a Request, checking each value once and answering each
 * problem with a message on stderr and the usage status. ParseRequest keeps a fixed order: the
 * parser's own errors and --help first, then --home so that later steps reading Paths see the
 * chosen folder, --check-update before the engine is loaded, then the engine, and --version,
 * --list-profiles and --info, which return at once. Only then are the preferences, the catalogue
 * and the profile read, and the output folder, clip mode, jobs, overrides, encoders and effects
 * checked against them; nullopt tells the caller req is filled.
 */
#include "request.h"

#include "check_update.h"
#include "list_profiles.h"

#include "convert/simultaneous.h"
#include "edit/effectrules.h"
#include "profiles/catalogue_indexes.h"
#include "profiles/panel_rules.h"
#include "settings/engine_host.h"
#include "settings/fileaccess.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/preferences.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <tuple>

using namespace trelvane;

void PrintErr(const QString &text)
{
    // Flushed at once, so the message is out before the next step runs or the program exits.
    std::fprintf(stderr, "trelvane-cli: %s\n", FileAccess::PathBytes(text).constData());
    std::fflush(stderr);
}

void PrintOut(const QString &text)
{
    // No newline and no flush: the caller supplies both, as PrintInfo does.
    std::fputs(FileAccess::PathBytes(text).constData(), stdout);
}

// An argument as a POSIX shell reads it back.
QString ShellQuote(const QString &arg)
{
    // An argument made only of these characters needs no quoting; any other character, or an empty
    // argument, wraps the whole argument in single quotes.
    static const QString safe = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:/=+@%");
    bool plain = !arg.isEmpty();
    for (QChar c : arg)
        plain = plain && safe.contains(c);
    if (plain)
        return arg;
    QString q = arg;
    // A quote cannot stand inside single quotes, so each one closes the quoting, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    q.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

namespace {

// --info: each file's description as the probe writes it, files separated by a blank line.
// A file that cannot be opened is reported with its reason and the others are still shown.
int PrintInfo(TAVProbe &probe, const QStringList &files)
{
    int failed = 0;
    bool first = true;
    for (const QString &file : files) {
        const QString path = FileAccess::AbsolutePath(file);
        // The probe gets the absolute path in the system's form, while the messages keep the name
        // as it was typed.
        if (!probe.LoadFile(FileAccess::NativePath(path))) {
            // Descriptions already sent to stdout go out first, so the error appears after them
            // when both streams share a terminal.
            std::fflush(stdout);
            PrintErr(file + QStringLiteral(": cannot open: ")
                     + FileAccess::PathFromNative(probe.LastError()));
            // Closed on failure too, so the same probe is ready for the next file.
            probe.Close();
            ++failed;
            continue;
        }
        QString text = FileAccess::PathFromNative(probe.InfoText());
        probe.Close();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        // The blank separator goes before every description but the first printed; a file that
        // failed does not count, so no blank line leads the output.
        if (!first)
            PrintOut(QStringLiteral("\n"));
        first = false;
        PrintOut(text);
        std::fflush(stdout);
    }
    // One file that could not be opened is enough for status 1.
    return failed ? kSomeFailed : kAllDone;
}

bool FindProfile(const Catalogue &cat, const QString &text, int &index, QString *error)
{
    bool isNumber = false;
    // A text that reads wholly as an integer is always taken as an index, so a profile whose name
    // is all digits can be chosen only by its index: "7" means index 7 whichever profile is named
    // "7".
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
    // Names are compared exactly, case included; among duplicate names the lowest index wins.
    for (int i = 0; i < cat.profiles.size(); ++i)
        if (cat.profiles[i].Name == text) {
            index = i;
            return true;
        }
    *error = QStringLiteral("no profile named \"%1\" (see --list-profiles)").arg(text);
    return false;
}

} // namespace

std::optional<int> ParseRequest(const QStringList &arguments, Request &req)
{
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

    // Unknown options and options missing their value end the run here, before anything else is
    // read.
    if (!parser.parse(arguments)) {
        PrintErr(parser.errorText() + QStringLiteral(" (see --help)"));
        return kUsage;
    }
    // Help is written before --home, the engine or the settings are touched, so it needs no
    // working installation.
    if (parser.isSet(helpOption)) {
        std::printf("%s", parser.helpText().toUtf8().constData());
        return kAllDone;
    }

    // --home comes before every step that asks Paths for a file, so the catalogue, the .ini files
    // and the Merge folder are all taken from it; a folder that does not exist is an error, not a
    // fallback.
    if (parser.isSet("home")) {
        const QString home = parser.value("home");
        if (!FileAccess::IsDirectory(home)) {
            PrintErr(
                QStringLiteral("the folder \"%1\" given with --home does not exist").arg(home));
            return kUsage;
        }
        Paths::SetDataDirForTesting(FileAccess::AbsolutePath(home));
    }

    // The update check returns before the engine is loaded.
    if (parser.isSet("check-update"))
        return CheckUpdate();

    // Nothing below can run without the engine; the reinstall message goes out without the
    // program's prefix.
    if (!EngineHost::EnsureLoaded()) {
        std::fprintf(stderr, "%s\n", kReinstallMessage);
        return kUsage;
    }
    Engine *engine = EngineHost::Get();
    if (parser.isSet(versionOption)) {
        // --version is answered only after the engine loads because it prints the engine's version
        // as well.
        std::printf("trelvane-cli %s (engine %s)\n", TRELVANE_VERSION, engine->Version().c_str());
        return kAllDone;
    }
    if (parser.isSet("list-profiles"))
        return ListProfiles(Paths::ProgramDir(), Paths::DataDir());

    // --- Options that hold for every file --------------------------------------------------
    req.files = parser.positionalArguments();
    // Every step from here on works on files, so a call with none stops.
    if (req.files.isEmpty()) {
        PrintErr(QStringLiteral("no input files (see --help)"));
        return kUsage;
    }
    if (parser.isSet("info")) {
        std::unique_ptr<TAVProbe> probe = engine->CreateProbe();
        if (!probe) {
            std::fprintf(stderr, "%s\n", kReinstallMessage);
            return kUsage;
        }
        // --info reads neither the preferences nor the catalogue; its status is PrintInfo's.
        return PrintInfo(*probe, req.files);
    }
    Preferences prefs;
    // A settings file that cannot be used (a FIFO, a folder, unreadable) reads as all defaults:
    // say so rather than convert with settings the user did not choose.
    for (const QString &ini : { Paths::SetupIni(), Paths::UserIni() }) {
        const QString problem = IniFile(ini).Problem();
        // Only a warning: the run goes on.
        if (!problem.isEmpty())
            PrintErr(QStringLiteral("warning: ") + problem + QStringLiteral("; it is ignored"));
    }
    Catalogue &cat = req.catalogue;
    QString error;
    if (!LoadProgramCatalogue(Paths::FormatDat(), Paths::UserIni(), cat, &error)) {
        PrintErr(QStringLiteral("cannot read the profile catalogue: ") + error);
        return kUsage;
    }
    // A "Setup.ini" of an older, shorter catalogue names its profile by the old index.
    int profileIndex
        = catalogue_indexes::MapIndex(prefs.DefaultProfile(),
                                      cat.fileCategories,
                                      catalogue_indexes::StoredBuiltInCount(Paths::SetupIni()));
    // With -p the preferred profile is ignored even when it is out of range; without -p an
    // out-of-range preferred index is an error rather than a silent choice of another.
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
    // A reference into req.catalogue, valid while that catalogue is left unchanged.
    const TFormat &profile = cat.profiles[profileIndex];
    req.profileIndex = profileIndex;

    BuildContext &ctx = req.ctx;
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
    // Made absolute once, so the output names built from it do not depend on the working directory
    // later.
    ctx.outputDir = FileAccess::AbsolutePath(ctx.outputDir);
    ctx.mergeDir = Paths::MergeDir();
    if (!FileAccess::IsDirectory(ctx.outputDir)) {
        const QString source = parser.isSet("output")
            ? QStringLiteral("given with --output")
            : QStringLiteral("(\"OutputDir\" in \"%1\")").arg(prefs.path());
        QString why = QStringLiteral("does not exist");
        // A path that exists but is no folder gets a sharper reason: an empty NotRegularReason
        // means a regular file, anything else is reported as not a folder.
        if (FileAccess::Exists(ctx.outputDir)) {
            const QString kind = FileAccess::NotRegularReason(ctx.outputDir);
            why = kind.isEmpty() ? QStringLiteral("is a file, not a folder")
                                 : QStringLiteral("is not a folder");
        }
        PrintErr(QStringLiteral("the output folder \"%1\" %2 %3").arg(ctx.outputDir, source, why));
        return kUsage;
    }
    // The preference is a flag where true means accuracy; --clip-mode replaces it and is compared
    // without regard to case.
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
    int &jobs = req.jobs;
    bool &jobsAuto = req.jobsAuto;
    if (parser.isSet("jobs")) {
        bool ok = false;
        const QString value = parser.value("jobs").trimmed();
        // "auto" in any case sets jobsAuto and leaves jobs at its default; otherwise the trimmed
        // text must be an integer from 1 to Simultaneous::kMaxTasks, so " 4 " gives 4 while "0" or
        // "4x" stops with the usage status.
        jobsAuto = value.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
        if (!jobsAuto)
            jobs = value.toInt(&ok);
        if (!jobsAuto && (!ok || jobs < 1 || jobs > Simultaneous::kMaxTasks)) {
            PrintErr(QStringLiteral("invalid --jobs \"%1\": expected 1..64 or auto")
                         .arg(parser.value("jobs")));
            return kUsage;
        }
    }
    Overrides &overrides = req.overrides;
    // ParseOverrides checks each value on its own; the checks below need the engine or the chosen
    // profile.
    if (!ParseOverrides(parser, overrides, &error)) {
        PrintErr(error);
        return kUsage;
    }
    // An encoder name that leads to no encoder is a mistake like any other bad value, not a
    // reason to convert with something else.
    for (const auto &[option, name, video] :
         { std::tuple { "vcodec", overrides.videoEncoder, true },
           std::tuple { "acodec", overrides.audioEncoder, false } }) {
        // An unset option, or "Default" in any case, is skipped and leaves the profile's choice of
        // encoder.
        if (!name || name->compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
            continue;
        // The engine is asked for the kind the option is for, so a video encoder's name given to
        // --acodec is refused.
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
    // A width of 0 marks an audio-only profile; any video option given with one is an error that
    // names all such options at once.
    if (profile.Width == 0 && !overrides.videoOptionsGiven.isEmpty()) {
        PrintErr(QStringLiteral("%1: the profile \"%2\" is audio-only")
                     .arg(overrides.videoOptionsGiven.join(QLatin1String(", ")), profile.Name));
        return kUsage;
    }
    // Effects: the same task fields and renderer as the effect dialog and the frame hook.
    const bool effectsGiven = req.effectsGiven = parser.isSet("effect");
    effects::EffectValues &effectValues = req.effectValues;
    effects::Rect &effectRegion = req.effectRegion;
    // Both flags are stored in req and kept as locals for the checks below.
    const bool regionGiven = req.regionGiven = parser.isSet("effect-region");
    // The list is parsed before the region so a bad list is reported first, and the audio-only
    // check comes only after both have parsed.
    if (effectsGiven
        && !effectrules::ParseEffectList(parser.value("effect"), effectValues, &error)) {
        PrintErr(QStringLiteral("invalid --effect \"%1\": %2").arg(parser.value("effect"), error));
        return kUsage;
    }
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
    // The same rule as for the video options above: effects need a picture.
    if (effectsGiven && profile.Width == 0) {
        PrintErr(QStringLiteral("--effect: the profile \"%1\" is audio-only").arg(profile.Name));
        return kUsage;
    }
    req.dryRun = parser.isSet("dry-run");
    // The thread priority comes from the preferences alone; no option changes it.
    req.threadMode = prefs.ThreadMode();
    if (parser.isSet("merge"))
        req.mergeName = parser.value("merge");
    // Every check passed: no exit status, and req is filled for the run.
    return std::nullopt;
}
