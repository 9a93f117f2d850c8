// What the preview learns of a newly selected file: its total time and length from a real
// clip, nothing from a file that is not media, and the probe is free again afterwards.
#include "preview/previewprobe.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "trelvane/probe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PreviewProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        ASSERT_TRUE(EngineHost::EnsureLoaded());
        probe = EngineHost::Get()->CreateProbe();
        ASSERT_TRUE(probe);
        ASSERT_TRUE(dir.isValid());
    }

    QTemporaryDir dir;
    std::unique_ptr<trelvane::TAVProbe> probe;
};

} // namespace

TEST_F(PreviewProbeTest, AClipGivesItsLengthAndTotalTime)
{
    const QString clip = fixtures::MakeClip(dir.path(), "three.mp4", "160x120", 3.0);
    const preview::ProbedFile p = preview::ProbeForPreview(probe.get(), clip);
    // ffprobe's view of the same file.
    const double seconds = fixtures::DurationSeconds(fixtures::Probe(clip));
    EXPECT_NEAR(double(p.durationUs) / 1e6, seconds, 0.1);
    EXPECT_EQ(p.totalText.size(), 12);
    EXPECT_TRUE(p.totalText.startsWith("00:00:0")) << p.totalText.toStdString();

    // The probe was closed: it opens the next file at once, and the same one again.
    const QString other = fixtures::MakeClip(dir.path(), "one.wav", "", 1.0);
    EXPECT_NEAR(double(preview::ProbeForPreview(probe.get(), other).durationUs) / 1e6, 1.0, 0.1);
    EXPECT_EQ(preview::ProbeForPreview(probe.get(), clip).durationUs, p.durationUs);
}

TEST_F(PreviewProbeTest, WhatCannotBeOpenedGivesNothing)
{
    const QString text = dir.filePath("notes.mp4");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a media file\n");
    f.close();
    for (const QString &path : { text, dir.filePath("missing.avi") }) {
        const preview::ProbedFile p = preview::ProbeForPreview(probe.get(), path);
        EXPECT_EQ(p.durationUs, 0) << path.toStdString();
        EXPECT_TRUE(p.totalText.isEmpty()) << path.toStdString();
    }
    // No probe at all: the same.
    EXPECT_EQ(preview::ProbeForPreview(nullptr, text).durationUs, 0);
}
