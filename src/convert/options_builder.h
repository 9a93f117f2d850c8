// Turns one task record into the engine's input and output options, names the output file
// and hands inputs and outputs to the converter. Plain functions: the caller passes the task
// it works on and everything else they need; nothing here keeps state.
#pragma once

#include "tasks/ttree.h"
#include "trelvane/converter.h"
#include "trelvane/options.h"

#include <QString>
#include <QStringList>

#include <optional>

using trelvane::TInputOptions;
using trelvane::TOutputOptions;

// The preferences' clip mode: "Accuracy" decodes from the start and drops what lies before
// the clip (output-side offset); "Speed" seeks the input to the clip start.
enum class ClipMode { Accuracy, Speed };

struct BuildContext
{
    ClipMode clipMode = ClipMode::Accuracy;
    bool joinPhase = false; // the outputs of a merge's join tasks are being built
    QString outputDir; // the output folder; a "/" is added when missing
    QString mergeDir; // the program's "Merge" folder, for the intermediate files of groups
    // Lines for the log about what the builder had to change (a crop made even, ...);
    // nothing is said when it is nullptr.
    QStringList *notes = nullptr;
};

// What a run collects from successful SetOutput calls.
struct RunLists
{
    QStringList taskNumbers; // TaskId of every task given to the engine, as decimal text
    QStringList mergeTemp; // output paths of merged groups' intermediate files
};

// Number as option text: up to 15 significant digits, no trailing zeros, "." as separator.
QString DecimalText(double value);
// Rounds to the nearest integer, halves to the even neighbour.
int Nearest(double value);
// The width of one bar when d pixels are left over: 2 * ((d div 2) div 2).
int EvenPad(int d);

// True when the extension of path (without its dot, lower-cased, not empty) occurs inside the
// list of audio-file extensions, so the input's video is ignored.
bool IsAudioFileByExtension(const QString &path);

TInputOptions BuildInputOptions(const TTree &t, ClipMode mode);

// The limits of what the engine can honour.
constexpr double kMaxFrameRate = 1000;
constexpr qint64 kMaxBitrate = 2147483647; // the engine's 32-bit bit rate fields
constexpr int kMaxChannels = 8;
constexpr qint64 kMaxSampleRate = 384000;

// True for an extension that is a plain file-name suffix: "." then 1..15 letters, digits, "_"
// or "-" (".mp4", ".rm10"). Anything else ("/../x.mp4", ".mp4/", "..") could place the output
// elsewhere than the output folder.
bool IsPlainExtension(const QString &ext);

// Why the task's profile values cannot make an output, naming the profile and the value (an
// output format without file extension or with one that is not a plain suffix, a picture width
// or height that is no size, a frame rate, bit rate, channel count or sample rate the engine
// cannot honour); empty when they can. Checked before a task goes to the engine, which would
// otherwise change such values silently or blame the file.
QString OutputProblem(const TTree &t);

// Nothing for a task without profile or already "Done". Writes the normalised encoder names
// (no "Default", lower case) back into t; every other field of t is left as it was.
std::optional<TOutputOptions> BuildOutputOptions(TTree &t, const BuildContext &ctx);

// The first of folder + base + "_(new)" + ext, folder + base + "_(new_1)" + ext, ... that does
// not exist. folder ends in "/".
QString FreeOutputName(const QString &folder, const QString &base, const QString &ext);

// The output folder and base name the builder uses for t (merged groups go to the Merge folder).
QString OutputFolderFor(const TTree &t, const BuildContext &ctx);
QString OutputBaseFor(const TTree &t);

// first: a new engine task with this input (its index, or -1 when the input cannot be opened);
// otherwise one more input for the given task, whose index is returned.
int AddInput(trelvane::TFFmpegVCL &engine, int taskIndex, const TInputOptions &in, bool first);

// Gives the output to the engine task. When the chosen name was taken in the meantime (the
// engine refuses to replace a file) the next free name is taken and tried again, so two
// outputs racing for one name never overwrite each other; out.OutputFile then holds the name
// used. On any other failure the engine task is removed and false returned (the engine's
// LastError() says why). On success t's TaskId goes to lists.taskNumbers unless the join phase
// runs, and a merged group's output path to lists.mergeTemp.
bool SetOutput(trelvane::TFFmpegVCL &engine,
               int taskIndex,
               trelvane::TOutputOptions &out,
               const TTree &t,
               bool joinPhase,
               RunLists &lists);
