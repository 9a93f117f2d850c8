#include "merge_phase.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kEnd = QStringLiteral(" ");

// The intermediate files of one group must be joinable: the same sample rate, channels and
// frame rate in every part (a profile that keeps the source's values would let them differ),
// and sound in every part when any member has sound.
void MakeJoinable(TOutputOptions &out, bool groupHasSound)
{
    if (out.AudioSampleRate <= 0)
        out.AudioSampleRate = 44100;
    if (out.AudioChannels <= 0)
        out.AudioChannels = 2;
    if (!out.VideoOff && out.FrameRateText.empty())
        out.FrameRateText = "25";
    out.FillSilence = groupHasSound && !out.VideoOff;
}

// The record a join task is built from: the group's output settings, both streams copied.
TTree JoinRecord(const TTree &g, qint32 taskId)
{
    TTree s;
    s.TaskId = taskId;
    s.SourcePath = g.SourcePath;
    // The group's name is the whole base name of the output: a dot in it ("Trip.2009") is no
    // extension, so the name is given one (an empty one) to lose instead.
    s.NameSource = g.NameSource + QLatin1Char('.');
    s.Extension = g.Extension;
    s.Width = g.Width;
    s.Height = g.Height;
    s.Video_Bitrate = g.Video_Bitrate;
    s.Frame_Rate = g.Frame_Rate;
    s.Sample_Rate = g.Sample_Rate;
    s.Audio_Bitrate = g.Audio_Bitrate;
    s.Channels = g.Channels;
    s.Interpolation = g.Interpolation;
    s.ResizeStyle = g.ResizeStyle;
    s.Zoom = g.Zoom;
    s.Norm = g.Norm;
    s.Volume = g.Volume;
    s.Variant = g.Variant;
    s.Formate = g.Formate;
    s.StateText = QStringLiteral("Ready");
    s.AspectRatio = QStringLiteral("1");
    s.Merged = s.EffectOn = s.ClipOn = s.CropOn = false;
    s.VideoEncoder = QStringLiteral("copy");
    s.AudioEncoder = QStringLiteral("copy");
    return s;
}

} // namespace

bool AddMergeMembers(TTree &group,
                     const std::vector<const TTree *> &members,
                     trelvane::TFFmpegVCL &engine,
                     const BuildContext &ctx,
                     RunLists &lists,
                     QStringList &mergeIdList,
                     QString *error)
{
    mergeIdList << QString::number(group.TaskId);
    QDir().mkpath(ctx.mergeDir); // part of the installation, but a missing one is made again
    bool sound = false;
    for (const TTree *m : members)
        sound = sound || m->HasAudio;
    for (const TTree *m : members) {
        const TInputOptions in = BuildInputOptions(*m, ctx.clipMode);
        const int k = AddInput(engine, -1, in, true);
        // The group's output is worked out for this member's own picture size.
        group.SourceWidth = m->SourceWidth;
        group.SourceHeight = m->SourceHeight;
        if (k < 0)
            continue; // a member the engine cannot open is left out of the join
        std::optional<TOutputOptions> out = BuildOutputOptions(group, ctx);
        if (!out) {
            engine.RemoveTask(k);
            continue;
        }
        MakeJoinable(*out, sound);
        if (!SetOutput(engine, k, *out, group, false, lists)) {
            if (error)
                *error = QString::fromStdString(engine.LastError());
            return false;
        }
    }
    lists.mergeTemp << kEnd;
    return true;
}

JoinBuild AddJoinTasks(trelvane::TFFmpegVCL &engine,
                       BuildContext ctx,
                       const QStringList &mergeTemp,
                       const QStringList &mergeIdList,
                       const std::function<TTree *(qint32)> &findGroup,
                       const std::function<qint32()> &nextTaskNumber)
{
    JoinBuild b;
    ctx.joinPhase = true;
    int j = 0;
    int k = -1; // the current group's engine task
    QString unreadable; // why a part of the current group cannot be used
    for (const QString &e : mergeTemp) {
        if (e != kEnd) {
            if (!unreadable.isEmpty())
                continue;
            TTree part;
            part.TaskId = nextTaskNumber ? nextTaskNumber() : 0;
            part.SourcePath = part.NameSource = e;
            const TInputOptions in = BuildInputOptions(part, ctx.clipMode);
            const bool ok = k < 0 ? (k = AddInput(engine, -1, in, true)) >= 0
                                  : engine.AddInputFile(k, in.InputFile, in) >= 0;
            if (!ok)
                unreadable
                    = QStringLiteral("its part %1 can not be read (%2)")
                          .arg(QFileInfo(e).fileName(), QString::fromStdString(engine.LastError()));
            continue;
        }
        // The end of group j.
        TTree *group
            = j < mergeIdList.size() && findGroup ? findGroup(mergeIdList[j].toInt()) : nullptr;
        ++j;
        const QString name = group ? group->NameText : QString();
        if (!group || k < 0 || !unreadable.isEmpty()) {
            if (k >= 0)
                engine.RemoveTask(k);
            b.skipped.push_back({ name,
                                  unreadable.isEmpty()
                                      ? QStringLiteral("none of its members was converted")
                                      : unreadable });
            k = -1;
            unreadable.clear();
            continue;
        }
        TTree scratch = JoinRecord(*group, nextTaskNumber ? nextTaskNumber() : 0);
        std::optional<TOutputOptions> out = BuildOutputOptions(scratch, ctx);
        RunLists unused; // the join's tasks are numbered by their groups below
        if (!out || !SetOutput(engine, k, *out, scratch, true, unused)) {
            b.outputFailed = true;
            b.failure = { name,
                          QStringLiteral("the output file can not be created in \"%1\" (%2)")
                              .arg(QDir::toNativeSeparators(ctx.outputDir),
                                   QString::fromStdString(engine.LastError())) };
            return b;
        }
        ++b.tasks;
        b.taskNumbers << QString::number(group->TaskId);
        k = -1;
    }
    return b;
}

QString JoinProblemText(const JoinProblem &p)
{
    return QStringLiteral("\"%1\" can not be merged: %2.").arg(p.group, p.reason);
}
