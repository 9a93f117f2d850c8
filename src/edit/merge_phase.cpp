#include "merge_phase.h"

#include "profiles/profile_parameters.h"
#include "settings/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The record a join task is built from: the group's output settings. The parts are lossless,
// so the join encodes them once with the group's encoders; volume, effects, crop and clip were
// applied to the parts and are not applied again.
TTree JoinRecord(const TTree &g, qint32 taskId)
{
    TTree s;
    s.TaskId = taskId;
    s.SourcePath = g.SourcePath;
    // The group's name is the whole base name of the output: a dot in it ("Trip.2009") is no
    // extension, so the name is given one (an empty one) to lose instead.
    s.NameSource = g.NameSource + QLatin1Char('.');
    s.Extension = g.Extension;
    CopyProfileParameters(g, s);
    s.Volume = -1;
    s.Variant = g.Variant;
    s.ProfileText = g.ProfileText; // the container rules look at it
    s.StateText = QStringLiteral("Ready");
    s.AspectRatio = QStringLiteral("1");
    s.Merged = s.EffectOn = s.ClipOn = s.CropOn = false;
    return s;
}

} // namespace

void MakeJoinable(TOutputOptions &out, bool groupHasSound, bool groupHasPicture)
{
    // A profile that keeps the source's values would let the parts differ.
    if (out.AudioSampleRate <= 0)
        out.AudioSampleRate = 44100;
    if (out.AudioChannels <= 0)
        out.AudioChannels = 2;
    if (!out.VideoOff && out.FrameRateText.empty())
        out.FrameRateText = "25";
    out.FillSilence = groupHasSound;
    out.FillBlack = groupHasPicture && !out.VideoOff;
    out.MergePart = true;
}

bool AddMergeMembers(TTree &group,
                     const std::vector<const TTree *> &members,
                     trelvane::TFFmpegVCL &engine,
                     const BuildContext &ctx,
                     MergeGroup &made,
                     QString *error)
{
    made = MergeGroup { group.TaskId, {} };
    // What the engine had before: a failing member takes the whole group back out.
    const int firstTask = engine.TaskCount();
    auto fail = [&](const TTree *member, const QString &reason) {
        for (int k = engine.TaskCount() - 1; k >= firstTask; --k)
            engine.RemoveTask(k); // gives the reserved part names back
        made.parts.clear();
        if (error)
            *error = member ? MemberProblemText(group.NameText, member->NameText, reason)
                            : JoinProblemText({ group.NameText, reason });
        return false;
    };
    if (const QString problem = OutputProblem(group); !problem.isEmpty())
        return fail(nullptr, problem);
    QDir().mkpath(ctx.mergeDir); // part of the installation, but a missing one is made again
    bool sound = false, picture = false;
    for (const TTree *m : members) {
        sound = sound || m->HasAudio;
        picture = picture || m->HasVideo;
    }
    for (const TTree *m : members) {
        const TInputOptions in = BuildInputOptions(*m, ctx.clipMode);
        const int k = AddInput(engine, -1, in, true);
        // The group's output is worked out for this member's own picture size.
        group.SourceWidth = m->SourceWidth;
        group.SourceHeight = m->SourceHeight;
        if (k < 0)
            return fail(m, QString::fromStdString(engine.LastError()));
        std::optional<TOutputOptions> out = BuildOutputOptions(group, ctx);
        if (!out)
            return fail(m, QStringLiteral("the group has no profile"));
        MakeJoinable(*out, sound, picture);
        RunLists lists; // the part's name is taken below
        if (!SetOutput(engine, k, *out, group, false, lists))
            return fail(m, QString::fromStdString(engine.LastError()));
        made.parts << FileAccess::PathFromNative(out->OutputFile);
    }
    return true;
}

JoinBuild AddJoinTasks(trelvane::TFFmpegVCL &engine,
                       BuildContext ctx,
                       const std::vector<MergeGroup> &groups,
                       const std::function<const TTree *(qint32)> &findGroup,
                       const std::function<qint32()> &nextTaskNumber)
{
    JoinBuild b;
    ctx.joinPhase = true;
    for (const MergeGroup &g : groups) {
        const TTree *group = findGroup ? findGroup(g.id) : nullptr;
        const QString name = group ? group->NameText : QString();
        int k = -1; // the group's engine task
        QString unreadable; // why a part of the group cannot be used
        for (const QString &path : g.parts) {
            TTree part;
            part.TaskId = nextTaskNumber ? nextTaskNumber() : 0;
            part.SourcePath = part.NameSource = path;
            const TInputOptions in = BuildInputOptions(part, ctx.clipMode);
            const bool ok = k < 0 ? (k = AddInput(engine, -1, in, true)) >= 0
                                  : engine.AddInputFile(k, in.InputFile, in) >= 0;
            if (!ok) {
                unreadable = QStringLiteral("its part %1 can not be read (%2)")
                                 .arg(QFileInfo(path).fileName(),
                                      QString::fromStdString(engine.LastError()));
                break;
            }
        }
        if (!group || k < 0 || !unreadable.isEmpty()) {
            if (k >= 0)
                engine.RemoveTask(k);
            b.skipped.push_back({ name,
                                  unreadable.isEmpty()
                                      ? QStringLiteral("none of its members was converted")
                                      : unreadable });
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
        b.groups << g.id;
    }
    return b;
}

QString JoinProblemText(const JoinProblem &p)
{
    QString reason = p.reason;
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return QStringLiteral("\"%1\" can not be merged: %2.").arg(p.group, reason);
}

QString MemberProblemText(const QString &group, const QString &member, const QString &reason)
{
    return JoinProblemText(
        { group, QStringLiteral("its member \"%1\" can not be converted: %2").arg(member, reason) });
}

bool IsMergeTempName(const QString &fileName)
{
    static const QRegularExpression name(
        QStringLiteral("^Merge_Temp_\\(new(_[1-9][0-9]*)?\\)[A-Za-z0-9_]*(\\.[A-Za-z0-9]+)?$"));
    return name.match(fileName).hasMatch();
}

MergeFolderLock::MergeFolderLock(const QString &mergeDir)
{
    if (mergeDir.isEmpty() || !QDir().mkpath(mergeDir))
        return;
    const QByteArray lockPath = QFile::encodeName(QDir(mergeDir).filePath(QStringLiteral(".lock")));
    m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0)
        return; // a read-only folder: nobody writes parts there either
    // Nobody else holds it: whatever intermediate files are there were left by a run that did
    // not end (a crash, a kill).
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        const QFileInfoList entries
            = QDir(mergeDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &f : entries)
            if (IsMergeTempName(f.fileName()) && QFile::remove(f.absoluteFilePath()))
                ++m_removed;
    }
    while (::flock(m_fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

MergeFolderLock::~MergeFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with it
}
