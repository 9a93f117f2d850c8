// Drives the frame effect renderer for bench/effects_bench.sh.
//
//   effects_bench frames <LibAV folder> <oldfilm.dat> <frames.rgb> <width> <height> <passes>
//       Reads the raw RGB24 frames into memory and paints all twelve effects (Old Film on)
//       into every frame, passes times over; prints "<frames> <seconds> <fps>".
//   effects_bench each <LibAV folder> <oldfilm.dat> <frames.rgb> <width> <height> <passes>
//       The same frames painted with one effect at a time (the value it has in the full set),
//       then with all of them; prints one line "<effect> <ms per frame>" each. With
//       EFFECTS_BENCH_ONLY=<effect> (or All) in the environment only that one runs, for
//       counting its instructions with callgrind (give "-" as the LibAV folder there: no
//       engine, Old Film without its overlay clip, as valgrind cannot run every codec library) (--toggle-collect='*Paint*'); with
//       EFFECTS_BENCH_THREADS=<n> the renderer shares rows among n threads (default: one per
//       processor; callgrind counts only the calling thread, so give it 1 there).
//       EFFECTS_BENCH_LOOPS=plain|avx2|avx512 runs that build of the renderer's row loops
//       (where the processor has it; the default is the best one it has).
//   effects_bench convert <LibAV folder> <oldfilm.dat> <input> <output> <vcodec> on|off|hook
//       Converts input to output (source size) with the engine; "on" switches the frame hook
//       on and paints all twelve effects into every frame, "off" converts without the hook,
//       "hook" switches the hook on but paints nothing (the engine's own cost of the hook).
//       With effects, prints the renderer's wall time per frame inside the hook.
#include "engine_loader.h"
#include "edit/effects/frame_effects.h"
#include "edit/effects/row_kernels.h"
#include "trelvane/engine.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace trelvane;

namespace {

// The values the benchmark paints: every effect on.
effects::EffectValues AllEffects()
{
    effects::EffectValues v;
    v.Brightness = 30;
    v.Mosaic = 4;
    v.Contrast = 40;
    v.Saturation = 60; // no effect while Old Film is on, as in the program
    v.Blur = 2;
    v.Sharpen = 1;
    v.Emboss = 1;
    v.Noise = 30;
    v.OldFilm = 15;
    v.Red = 10;
    v.Green = -10;
    v.Blue = 5;
    return v;
}

class Runner : public ConverterListener
{
public:
    effects::FrameEffects *renderer = nullptr;
    void OnCustomHook(int, int, Bitmap &frame, int64_t) override
    {
        if (!renderer)
            return;
        const auto start = std::chrono::steady_clock::now();
        renderer->ApplyFrameEffects(frame, AllEffects(), true, {});
        hookSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++hookFrames;
    }
    void OnTerminate(const TerminateReport &r) override
    {
        std::lock_guard lock(m_mutex);
        if (r.taskIndex >= 0) {
            ok = r.finished;
            error = r.errorText;
        } else {
            done = true;
            m_cv.notify_all();
        }
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return done; });
    }
    bool ok = false;
    bool done = false;
    double hookSeconds = 0; // wall time inside the renderer
    long hookFrames = 0;
    std::string error;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

std::vector<Bitmap> ReadFrames(const char *raw, int w, int h)
{
    const size_t frameBytes = size_t(w) * size_t(h) * 3;
    std::ifstream in(raw, std::ios::binary);
    std::vector<Bitmap> frames;
    for (;;) {
        Bitmap b;
        b.resize(w, h);
        if (!in.read(reinterpret_cast<char *>(b.pixels.data()), std::streamsize(frameBytes)))
            break;
        frames.push_back(std::move(b));
    }
    if (frames.empty())
        std::fprintf(stderr, "no frames in %s\n", raw);
    return frames;
}

// Paints v into fresh copies of the frames, passes times over; returns the seconds taken and
// the number of frames painted.
double Paint(effects::FrameEffects &renderer, const std::vector<Bitmap> &frames,
             const effects::EffectValues &v, int passes, long &count)
{
    Bitmap work;
    work.resize(frames[0].width, frames[0].height);
    const auto start = std::chrono::steady_clock::now();
    count = 0;
    for (int p = 0; p < passes; ++p)
        for (const Bitmap &f : frames) {
            std::memcpy(work.pixels.data(), f.pixels.data(), f.pixels.size()); // a fresh frame
            renderer.ApplyFrameEffects(work, v, true, {});
            ++count;
        }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Frames(Engine *engine, const char *oldFilm, const char *raw, int w, int h, int passes,
           bool each)
{
    const std::vector<Bitmap> frames = ReadFrames(raw, w, h);
    if (frames.empty())
        return 1;
    std::unique_ptr<TAVProbe> clip;
    if (engine) {
        clip = engine->CreateProbe();
        if (!clip->LoadFile(oldFilm)) {
            std::fprintf(stderr, "%s: %s\n", oldFilm, clip->LastError().c_str());
            return 1;
        }
    }
    const char *threads = std::getenv("EFFECTS_BENCH_THREADS");
    effects::FrameEffects renderer(nullptr, threads ? std::atoi(threads) : 0);
    renderer.SetOldFilmClip(clip.get());
    renderer.RebuildOldFilmLines(AllEffects().OldFilm, w);
    long count = 0;
    if (!each) {
        const double s = Paint(renderer, frames, AllEffects(), passes, count);
        std::printf("%ld %.3f %.1f\n", count, s, count / s);
        return 0;
    }
    // One effect at a time: a copy of the full set with every other value at 0.
    const effects::EffectValues all = AllEffects();
    using Field = int effects::EffectValues::*;
    const std::pair<const char *, Field> fields[] = {
        { "Brightness", &effects::EffectValues::Brightness },
        { "Mosaic", &effects::EffectValues::Mosaic },
        { "Contrast", &effects::EffectValues::Contrast },
        { "Saturation", &effects::EffectValues::Saturation },
        { "Blur", &effects::EffectValues::Blur },
        { "Sharpen", &effects::EffectValues::Sharpen },
        { "Emboss", &effects::EffectValues::Emboss },
        { "Noise", &effects::EffectValues::Noise },
        { "OldFilm", &effects::EffectValues::OldFilm },
        { "Red", &effects::EffectValues::Red },
        { "Green", &effects::EffectValues::Green },
        { "Blue", &effects::EffectValues::Blue },
    };
    const char *only = std::getenv("EFFECTS_BENCH_ONLY");
    auto wanted = [only](const char *name) { return !only || std::strcmp(only, name) == 0; };
    for (const auto &[name, field] : fields) {
        if (!wanted(name))
            continue;
        effects::EffectValues one;
        one.*field = all.*field;
        const double s = Paint(renderer, frames, one, passes, count);
        std::printf("%s %.2f\n", name, 1000.0 * s / double(count));
    }
    if (wanted("All")) {
        const double s = Paint(renderer, frames, all, passes, count);
        std::printf("All %.2f\n", 1000.0 * s / double(count));
    }
    return 0;
}

int Convert(Engine &engine, const char *oldFilm, const char *input, const char *output,
            const char *vcodec, bool on, bool paint)
{
    auto conv = engine.CreateConverter();
    auto clip = engine.CreateProbe();
    const char *threads = std::getenv("EFFECTS_BENCH_THREADS");
    effects::FrameEffects renderer(nullptr, threads ? std::atoi(threads) : 0);
    Runner runner;
    if (on && paint) {
        if (!clip->LoadFile(oldFilm)) {
            std::fprintf(stderr, "%s: %s\n", oldFilm, clip->LastError().c_str());
            return 1;
        }
        renderer.SetOldFilmClip(clip.get());
        renderer.RebuildOldFilmLines(AllEffects().OldFilm, 1280);
        runner.renderer = &renderer;
    }
    conv->SetListener(&runner);
    if (conv->AddTask(input, {}) < 0) {
        std::fprintf(stderr, "%s\n", conv->LastError().c_str());
        return 1;
    }
    TOutputOptions o;
    o.OutputFile = output;
    o.VideoCodec = vcodec;
    o.VideoBitrate = 2000000;
    o.HookOn = on;
    o.SubtitleOff = true;
    if (!conv->SetOutputFile(0, o.OutputFile, o)) {
        std::fprintf(stderr, "%s\n", conv->LastError().c_str());
        return 1;
    }
    if (!conv->StartTask(1))
        return 1;
    runner.Wait();
    conv->Stop(true);
    conv->SetListener(nullptr);
    if (!runner.ok) {
        std::fprintf(stderr, "conversion failed: %s\n", runner.error.c_str());
        return 1;
    }
    if (runner.hookFrames)
        std::printf("renderer %.2f ms per frame over %ld frames\n",
                    1000.0 * runner.hookSeconds / double(runner.hookFrames), runner.hookFrames);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *loops = std::getenv("EFFECTS_BENCH_LOOPS")) {
        const std::string l = loops;
        effects::UseLoops(l == "plain" ? effects::LoopBuild::Plain
                          : l == "avx2" ? effects::LoopBuild::Avx2
                                        : effects::LoopBuild::Avx512);
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "frames" || mode == "each" || mode == "convert") && argc == 8)) {
        std::fprintf(stderr,
                     "usage: %s frames|each <LibAV> <oldfilm.dat> <frames.rgb> <w> <h> <passes>\n"
                     "       %s convert <LibAV> <oldfilm.dat> <input> <output> <vcodec> on|off|hook\n",
                     argv[0],
                     argv[0]);
        return 2;
    }
    const bool noEngine = std::strcmp(argv[2], "-") == 0 && mode != "convert";
    if (noEngine)
        return Frames(nullptr, argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]),
                      std::atoi(argv[7]), mode == "each");
    static EngineLibrary library;
    if (!library.Load(argv[2])) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 1;
    }
    Engine &engine = *library.engine();
    if (mode == "frames" || mode == "each")
        return Frames(&engine, argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]),
                      std::atoi(argv[7]), mode == "each");
    const std::string hook = argv[7];
    return Convert(engine, argv[3], argv[4], argv[5], argv[6], hook == "on" || hook == "hook",
                   hook == "on");
}
