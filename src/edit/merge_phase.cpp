#include "merge_phase.h"

#include "profiles/profile_parameters.h"
#include "settings/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The record the join is built from: the group with its profile, parameters, volume, aspect
// and effects (its number is the frame hook's tag), named as the group and fitted for the
// first member that has a picture.
TTree JoinRecord(const TTree &g, const std::vector<const TTree *> &members)
{
    TTree s = g;
    // The group's name is the whole base name of the output: a dot in it ("Trip.2009") is no
    // extension, so the name is given one (an empty one) to lose instead.
    s.NameSource = g.NameSource + QLatin1Char('.');
    s.Merged = s.ClipOn = s.CropOn = false;
    s.StateText = QStringLiteral("Ready");
    s.HasVideo = s.HasAudio = false;
    s.SourceWidth = s.SourceHeight = 0;
    s.Duration = 0;
    for (const TTree *m : members) {
        s.HasVideo = s.HasVideo || m->HasVideo;
        s.HasAudio = s.HasAudio || m->HasAudio;
        s.Duration += std::max<qint64>(0, m->Duration);
        if (s.SourceWidth <= 0 && m->HasVideo && m->SourceWidth > 0 && m->SourceHeight > 0) {
            s.SourceWidth = m->SourceWidth;
            s.SourceHeight = m->SourceHeight;
        }
    }
    return s;
}

bool AutoAspect(const TTree &t)
{
    return t.AspectRatio.isEmpty() || t.AspectRatio == QLatin1String("Auto");
}

} // namespace

void MakeJoinable(TOutputOptions &out, bool groupHasSound, bool groupHasPicture, bool fitEach)
{
    // A profile that keeps the source's values would take the first member's.
    if (out.AudioSampleRate <= 0)
        out.AudioSampleRate = 44100;
    if (out.AudioChannels <= 0)
        out.AudioChannels = 2;
    if (!out.VideoOff && out.FrameRateText.empty())
        out.FrameRateText = "25";
    out.JoinInputs = true;
    // A group keeps the profile's fixed frame and rate, also with a profile that otherwise
    // only limits them: its members, of any shape and rate, are joined into one frame.
    out.FitWithin = false;
    out.FillSilence = groupHasSound;
    out.FillBlack = groupHasPicture && !out.VideoOff;
    out.FitEachInput = fitEach && !out.VideoOff;
    out.MergePart = false;
}

qint64 EstimatedJoinBytes(const TTree &group, qint64 durationUs)
{
    const bool picture = group.Width + group.Height != 0;
    if ((picture && group.Video_Bitrate <= 0) || group.Audio_Bitrate <= 0 || durationUs <= 0)
        return 0;
    const double bits = double((picture ? group.Video_Bitrate : 0) + group.Audio_Bitrate)
        * double(durationUs) / 1e6;
    return qint64(bits / 8);
}

QString SpaceProblem(qint64 estimatedBytes, qint64 freeBytes, const QString &outputDir)
{
    if (estimatedBytes <= 0 || freeBytes < 0 || freeBytes >= estimatedBytes / 2)
        return {};
    auto mb = [](qint64 b) { return QString::number(double(b) / 1e6, 'f', 1); };
    return QStringLiteral("the joined file needs about %1 MB and \"%2\" has only %3 MB free")
        .arg(mb(estimatedBytes), QDir::toNativeSeparators(outputDir), mb(freeBytes));
}

bool AddMergeJoin(const TTree &group,
                  const std::vector<const TTree *> &members,
                  trelvane::TFFmpegVCL &engine,
                  const BuildContext &ctx,
                  MergeJoin &made,
                  QString *error)
{
    made = MergeJoin {};
    int k = -1; // the group's engine task
    auto fail = [&](const TTree *member, const QString &reason) {
        if (k >= 0)
            engine.RemoveTask(k); // gives the reserved output name back
        if (error)
            *error = member ? MemberProblemText(group.NameText, member->NameText, reason)
                            : JoinProblemText({ group.NameText, reason });
        return false;
    };
    if (const QString problem = OutputProblem(group); !problem.isEmpty())
        return fail(nullptr, problem);
    if (members.empty())
        return fail(nullptr, QStringLiteral("it has no members"));
    TTree rec = JoinRecord(group, members);
    for (const TTree *m : members) {
        TInputOptions in = BuildInputOptions(*m, ctx.clipMode);
        in.InputStartOffset.reset(); // a clip does not apply to a member
        const bool ok = k < 0 ? (k = AddInput(engine, -1, in, true)) >= 0
                              : engine.AddInputFile(k, in.InputFile, in) >= 0;
        if (!ok)
            return fail(m, QString::fromStdString(engine.LastError()));
    }
    BuildContext plain = ctx;
    plain.joinPhase = false;
    std::optional<TOutputOptions> out = BuildOutputOptions(rec, plain);
    if (!out)
        return fail(nullptr, QStringLiteral("the group has no profile"));
    MakeJoinable(*out, rec.HasAudio, rec.HasVideo, AutoAspect(rec));
    const QString outputDir = OutputFolderFor(rec, plain);
    const QString space = SpaceProblem(EstimatedJoinBytes(rec, rec.Duration),
                                       QStorageInfo(outputDir).bytesAvailable(),
                                       outputDir);
    if (!space.isEmpty())
        return fail(nullptr, space);
    RunLists unused; // the session numbers its tasks itself
    if (!SetOutput(engine, k, *out, rec, false, unused)) {
        k = -1; // SetOutput has removed the task
        return fail(nullptr,
                    QStringLiteral("the output file can not be created in \"%1\" (%2)")
                        .arg(QDir::toNativeSeparators(outputDir),
                             FileAccess::PathFromNative(engine.LastError())));
    }
    made.engineTask = k;
    made.output = FileAccess::PathFromNative(out->OutputFile);
    return true;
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
