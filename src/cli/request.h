// trelvane-cli's request: the command line read and checked once, with the profile
// catalogue, the preferences and the engine it needs for that. Also the program's two ways of
// writing to the terminal.
#pragma once

#include "overrides.h"

#include "convert/options_builder.h"
#include "edit/effects/frame_effects.h"
#include "profiles/catalogue.h"

#include <QString>
#include <QStringList>

#include <optional>

enum ExitCode { kAllDone = 0, kSomeFailed = 1, kUsage = 2 };

// File names are written back as the bytes they were given as (see FileAccess).
void PrintErr(const QString &text);
void PrintOut(const QString &text);
// An argument as a POSIX shell reads it back.
QString ShellQuote(const QString &arg);

// What the command line asks for: files to convert (or to merge) with one profile.
struct Request
{
    QStringList files;
    Catalogue catalogue;
    int profileIndex = -1;
    const TFormat &profile() const { return catalogue.profiles[profileIndex]; }
    BuildContext ctx; // the output folder, the Merge folder and the clip mode
    int jobs = 1;
    bool jobsAuto = false;
    Overrides overrides;
    bool effectsGiven = false;
    effects::EffectValues effectValues;
    bool regionGiven = false;
    effects::Rect effectRegion;
    bool dryRun = false;
    int threadMode = 3; // the preferences' thread priority
    std::optional<QString> mergeName; // --merge NAME
};

// Reads and checks the arguments (as the system gave them, file names that are not UTF-8
// keeping their bytes). The options that end the program at once (--help, --version,
// --list-profiles, --check-update, --info) are carried out here, and a bad option or a missing
// installation is reported here: then the exit status is returned. Otherwise req is filled
// and nothing is returned.
std::optional<int> ParseRequest(const QStringList &arguments, Request &req);
