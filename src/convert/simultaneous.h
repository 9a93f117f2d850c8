// How many conversions a run starts at once. The preference holds 1 .. the number of cores or
// "Automatic"; Automatic looks at the video encoders of the run: encoders that use one core
// (MPEG-4 part 2, H.263, WMV, FLV, MJPEG ... and audio-only outputs) leave the other cores
// idle, so the run converts one file per core; encoders that thread themselves (x264, x265,
// VP8/VP9, AV1) already fill the cores, so the run adds only one more conversion to overlap
// the work they do on one thread (reading, decoding, scaling, audio, muxing).
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace Simultaneous {

// The stored value of "Automatic".
constexpr int kAutomatic = 0;
// Conversions at once with encoders that thread themselves (measured by bench/batch_bench.sh).
constexpr int kThreadedEncoderTasks = 2;
// The most the command line accepts for --jobs.
constexpr int kMaxTasks = 64;

// The cores this process may run on (at least 1).
int CoreCount();

// Whether a video encoder (an FFmpeg encoder name such as "libx264" or "mpeg4") spreads one
// conversion over several cores by itself, as the engine's codec table says. A task's encoder
// comes from the engine: TFFmpegVCL::TaskPlan(task).videoEncoder.
bool ThreadsItself(const std::string &videoEncoder);

// "Automatic": the conversions to run at once for a run whose tasks use `videoEncoders` (one
// entry per task, empty for audio-only or copied video) on `cores` cores. Never more than
// the tasks, never less than 1.
int AutomaticCount(const std::vector<std::string> &videoEncoders, int cores);

// The preference as stored ("Simultaneous" in "Setup.ini") to the number of conversions:
// kAutomatic asks AutomaticCount, 1 .. cores stand as they are, more than the cores reads as
// the cores, anything else (negative) as 1.
int ResolveCount(int stored, const std::vector<std::string> &videoEncoders, int cores);

// The preference's items as the preferences dialog shows them: "Automatic", "1" .. cores;
// item i holds the stored value i.
QStringList Items(int cores);

} // namespace Simultaneous
