// The engine library's one entry point. The library is loaded at run time from the
// program's "LibAV" folder; callers reach it only through this interface.
#pragma once

#include "trelvane/converter.h"
#include "trelvane/player.h"
#include "trelvane/probe.h"

#include <memory>

namespace trelvane {

// Raised whenever the interface below changes incompatibly.
constexpr int kEngineAbiVersion = 4;

class Engine
{
public:
    virtual ~Engine() = default;
    virtual int AbiVersion() const = 0;
    virtual std::string Version() const = 0; // the FFmpeg libraries' versions
    virtual std::unique_ptr<TAVProbe> CreateProbe() = 0;
    virtual std::unique_ptr<TFFmpegVCL> CreateConverter() = 0;
    virtual std::unique_ptr<TFFPlayer> CreatePlayer() = 0;
    // Whether the converter can make a stream with the encoder named as the option records
    // name them ("libx264", "h264", "mp3", "aac" ...), itself or through a substitute it
    // announces. A name that leads nowhere is a mistake the caller should report.
    virtual bool HasEncoder(const std::string &name, bool video) const = 0;
};

} // namespace trelvane

// Exported by the library: returns the process-wide engine (owned by the library).
extern "C" trelvane::Engine *trelvane_engine();
