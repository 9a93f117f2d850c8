/*
 * A single engine object, created on the first call of the exported trelvane_engine function,
 * limits FFmpeg's logging to errors, routes it through the counting callback, and hands out
 * probes, converters and players made by the detail factories.
 */
#include "convert_plan.h"
#include "ffmpeg_log.h"
#include "internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace trelvane {
namespace {

class EngineImpl final : public Engine
{
public:
    EngineImpl()
    {
        // The counting callback drops anything above this level, so only errors and worse are
        // counted or printed.
        av_log_set_level(AV_LOG_ERROR);
        conv::InstallLogCallback();
    }
    int AbiVersion() const override { return kEngineAbiVersion; }
    std::string Version() const override
    {
        // Stringified at compile time, so these are the versions of the headers built against.
        return std::string("libavformat ") + AV_STRINGIFY(LIBAVFORMAT_VERSION) + ", libavcodec "
               + AV_STRINGIFY(LIBAVCODEC_VERSION) + ", libavfilter "
               + AV_STRINGIFY(LIBAVFILTER_VERSION);
    }
    std::unique_ptr<TAVProbe> CreateProbe() override { return detail::MakeProbe(); }
    std::unique_ptr<TFFmpegVCL> CreateConverter() override { return detail::MakeConverter(); }
    std::unique_ptr<TFFPlayer> CreatePlayer() override { return detail::MakePlayer(); }
    bool HasEncoder(const std::string &name, bool video) const override
    {
        return conv::EncoderKnown(name, video);
    }
};

} // namespace
} // namespace trelvane

extern "C" __attribute__((visibility("default"))) trelvane::Engine *trelvane_engine()
{
    // A function-local static is built on the first call, thread-safely, so this setup runs once.
    static trelvane::EngineImpl engine;
    return &engine;
}
