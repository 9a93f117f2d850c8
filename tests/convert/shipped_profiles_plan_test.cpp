// Every shipped profile, as the options builder makes it into engine options, plans without a
// substitution note in the real engine: the builder names encoders this FFmpeg has, so the
// engine never has to say that it used another one. The encoders the profiles' lists offer
// besides their defaults are held to the same, but for the one the build truly lacks (WMV 9,
// made as WMV 8 with a note).
#include "convert/options_builder.h"
#include "profiles/catalogue.h"
#include "profiles/panel_rules.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "trelvane/engine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool IsSubstitution(const std::string &note)
{
    for (const char *said : { "is not in this build", "is not available", "cannot hold" })
        if (note.find(said) != std::string::npos)
            return true;
    return false;
}

class ShippedProfilesPlan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        ASSERT_TRUE(EngineHost::EnsureLoaded()) << EngineHost::LastError().toStdString();
        engine = EngineHost::Get()->CreateConverter();
        ASSERT_TRUE(engine);
        source = fixtures::MakeClip(dir.path(), "clip.mkv", "320x240", 0.4, 2);
        QString error;
        ASSERT_TRUE(LoadCatalogue(fixtures::SourceDir() + "/resources/format.dat", profiles, &error))
            << error.toStdString();
        OrderCatalogue(profiles);
        ASSERT_GT(profiles.size(), 20);
    }
    void TearDown() override
    {
        if (engine)
            engine->ClearTasks();
    }

    // The engine's notes for the profile's task, with the encoders given (empty: the
    // profile's own).
    std::vector<std::string> PlanNotes(int index, const QString &video, const QString &audio)
    {
        TTree t;
        t.TaskId = index + 1;
        t.SourcePath = t.NameSource = source;
        t.NameText = "clip.mkv";
        t.HasAudio = t.HasVideo = true;
        t.SourceWidth = 320;
        t.SourceHeight = 240;
        t.Duration = 400000;
        t.StateText = "Ready";
        ApplyProfileToTask(profiles[index], index, t);
        if (!video.isEmpty())
            t.VideoEncoder = video;
        if (!audio.isEmpty())
            t.AudioEncoder = audio;
        EXPECT_TRUE(OutputProblem(t).isEmpty()) << OutputProblem(t).toStdString();
        BuildContext ctx;
        ctx.outputDir = dir.path();
        ctx.mergeDir = dir.path();
        std::optional<trelvane::TOutputOptions> out = BuildOutputOptions(t, ctx);
        EXPECT_TRUE(out.has_value());
        if (!out)
            return {};
        const int task = AddInput(*engine, -1, BuildInputOptions(t, ClipMode::Accuracy), true);
        EXPECT_GE(task, 0) << engine->LastError();
        RunLists lists;
        EXPECT_TRUE(SetOutput(*engine, task, *out, t, false, lists)) << engine->LastError();
        return engine->TaskPlan(task).notes;
    }

    QTemporaryDir dir;
    std::unique_ptr<trelvane::TFFmpegVCL> engine;
    QString source;
    QVector<TFormat> profiles;
};

TEST_F(ShippedProfilesPlan, NoProfileNeedsASubstitute)
{
    for (int i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(profiles[i].Name.toStdString());
        for (const std::string &note : PlanNotes(i, {}, {}))
            EXPECT_FALSE(IsSubstitution(note)) << note;
    }
}

TEST_F(ShippedProfilesPlan, EveryListedEncoderIsMadeAsNamed)
{
    auto items = [](const QString &list) {
        QStringList out;
        for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (item.trimmed() != QLatin1String("Default"))
                out << item.trimmed();
        return out;
    };
    int wmv3 = 0;
    for (int i = 0; i < profiles.size(); ++i) {
        const TFormat &p = profiles[i];
        for (const QString &video : items(p.VideoEnclist)) {
            SCOPED_TRACE(p.Name.toStdString() + " with " + video.toStdString());
            const std::vector<std::string> notes = PlanNotes(i, video, {});
            const bool substituted
                = std::any_of(notes.begin(), notes.end(), [](auto &n) { return IsSubstitution(n); });
            EXPECT_EQ(substituted, video == QLatin1String("wmv3"));
            wmv3 += substituted;
        }
        for (const QString &audio : items(p.AudioEnclist)) {
            SCOPED_TRACE(p.Name.toStdString() + " with " + audio.toStdString());
            for (const std::string &note : PlanNotes(i, {}, audio))
                EXPECT_FALSE(IsSubstitution(note)) << note;
        }
    }
    EXPECT_GT(wmv3, 0); // the honest note is still given where it applies
}

} // namespace
