// Plays one file through the preview player to its end, without a window: a sink that either
// takes each picture at the video's own size or at a given size, sound to SDL's driver
// (SDL_AUDIODRIVER=dummy for a quiet run). For bench/player_bench.sh.
//
//   player_cpu <program folder> <file> [width height]
#include "engine_loader.h"
#include "trelvane/engine.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

class NullSink : public trelvane::VideoSink, public trelvane::PlayerListener
{
public:
    int width = 0, height = 0;
    long frames = 0;
    std::mutex m;
    std::condition_variable cond;
    bool ended = false;

    void FrameSize(int vw, int vh, double aspect, int &w, int &h) override
    {
        w = width > 0 ? width : vw;
        h = height > 0 ? height : vh;
    }
    void PresentFrame(const trelvane::Bitmap &) override { ++frames; }
    void ClearDisplay() override { }
    void OnState(trelvane::PlayerState s) override
    {
        if (s != trelvane::PlayerState::End)
            return;
        std::lock_guard lock(m);
        ended = true;
        cond.notify_all();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <program folder> <file> [width height]\n", argv[0]);
        return 2;
    }
    trelvane::EngineLibrary library;
    if (!library.Load(std::string(argv[1]) + "/LibAV")) {
        std::fprintf(stderr, "engine: %s\n", library.error().c_str());
        return 1;
    }
    auto player = library.engine()->CreatePlayer();
    NullSink sink;
    if (argc >= 5) {
        sink.width = std::atoi(argv[3]);
        sink.height = std::atoi(argv[4]);
    }
    player->SetListener(&sink);
    if (!player->Open(argv[2], &sink, false)) {
        std::fprintf(stderr, "open: %s\n", player->LastError().c_str());
        return 1;
    }
    {
        std::unique_lock lock(sink.m);
        sink.cond.wait(lock, [&] { return sink.ended; });
    }
    player->Stop(true);
    std::printf("pictures shown: %ld\n", sink.frames);
    return 0;
}
