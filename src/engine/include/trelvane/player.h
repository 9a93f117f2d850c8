// The preview player: plays one file into a video sink, sound through SDL2.
#pragma once

#include "trelvane/bitmap.h"

#include <cstdint>
#include <string>

namespace trelvane {

enum class PlayerState { Play, Pause, Resume, Step, Stop, End };

// The display the player draws into. Called on the player's own threads.
class VideoSink
{
public:
    virtual ~VideoSink() = default;
    virtual void PresentFrame(const Bitmap &frame) = 0; // in the video's own size
    virtual void ClearDisplay() = 0;
};

// Events come on the player's threads; the receiver queues them to its own thread.
class PlayerListener
{
public:
    virtual ~PlayerListener() = default;
    virtual void OnFileOpen(int64_t duration, int frameWidth, int frameHeight) {}
    virtual void OnPosition(int64_t position) {}
    virtual void OnState(PlayerState state) {}
};

class TFFPlayer
{
public:
    virtual ~TFFPlayer() = default;
    virtual void SetListener(PlayerListener *listener) = 0;
    virtual bool Open(const std::string &file, VideoSink *sink, bool paused) = 0;
    virtual std::string LastError() const = 0;
    virtual void Stop(bool wait) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool Seek(int64_t position, int flags = 0) = 0;
    virtual bool CurrentFrame(Bitmap &out) const = 0; // width 0 when no video is open
    virtual bool IsPaused() const = 0;
    virtual int VideoStreamIndex() const = 0;
    virtual int AudioStreamIndex() const = 0;
    virtual std::string FileName() const = 0;
    virtual void SetAudioVolume(int volume) = 0; // 0..128
    virtual int AudioVolume() const = 0;
    virtual void SetMute(bool mute) = 0;
    virtual bool Mute() const = 0;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
};

} // namespace trelvane
