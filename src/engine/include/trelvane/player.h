// The preview player: plays one file into a video sink, sound through SDL2.
#pragma once

#include "trelvane/bitmap.h"

#include <cstdint>
#include <string>

namespace trelvane {

enum class PlayerState { Play, Pause, Resume, Step, Stop, End };

// The display the player draws into. PresentFrame and ClearDisplay are called on the player's
// own threads, FrameSize on the thread that calls TFFPlayer::Open and on the player's threads:
// implementations keep their state behind a mutex and never block on another thread.
class VideoSink
{
public:
    virtual ~VideoSink() = default;
    // The size, in pixels, the player should scale pictures to before handing them over.
    // videoWidth x videoHeight is the coded size; aspect is the picture's display aspect ratio.
    // The default keeps the video's own size.
    virtual void FrameSize(int videoWidth, int videoHeight, double aspect, int &width, int &height)
    {
        width = videoWidth;
        height = videoHeight;
    }
    virtual void PresentFrame(const Bitmap &frame) = 0; // RGB24 in the size FrameSize chose
    virtual void ClearDisplay() = 0;
};

// Player events. OnFileOpen arrives during Open, on the thread that called it; OnState with
// Play, Pause, Resume and Stop arrives on the thread that called Open, Pause, Resume or Stop;
// OnPosition and OnState(End) arrive on the player's threads, and the receiver queues them
// to its own thread. After Stop has returned no further event arrives from that file.
class PlayerListener
{
public:
    virtual ~PlayerListener() = default;
    virtual void OnFileOpen(int64_t duration, int frameWidth, int frameHeight) { }
    virtual void OnPosition(int64_t position) { }
    virtual void OnState(PlayerState state) { }
};

// Every method is meant to be called from one controlling thread (the UI thread).
class TFFPlayer
{
public:
    virtual ~TFFPlayer() = default;
    virtual void SetListener(PlayerListener *listener) = 0;
    // Stops what is playing and opens file; paused = true shows the first picture and waits.
    // False with LastError() set when the file cannot be played.
    virtual bool Open(const std::string &file, VideoSink *sink, bool paused) = 0;
    virtual std::string LastError() const = 0;
    // Stops playback and closes the file. With wait = false the player's threads finish in
    // the background; either way neither the sink nor the listener is called afterwards.
    virtual void Stop(bool wait) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Moves to position (microseconds), limited to 0 .. the file's length. While paused the
    // picture at the new position is shown and reported through OnPosition.
    virtual bool Seek(int64_t position, int flags = 0) = 0;
    virtual bool CurrentFrame(Bitmap &out) const = 0; // video's own size; width 0 when no video
    virtual bool IsPaused() const = 0; // also true when nothing is open
    virtual int VideoStreamIndex() const = 0; // -1 when none
    virtual int AudioStreamIndex() const = 0; // -1 when none
    virtual std::string FileName() const = 0; // kept after Stop: the last file opened
    virtual int64_t Duration() const = 0; // of the open file, 0 when none
    virtual int64_t Position() const = 0; // the last position reported
    virtual void SetAudioVolume(int volume) = 0; // 0..128
    virtual int AudioVolume() const = 0;
    virtual void SetMute(bool mute) = 0;
    virtual bool Mute() const = 0;
    // 0 x 0 before Open: the player uses the sink's size; Open sets them to the size it drew.
    virtual void SetScreenSize(int width, int height) = 0;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
};

} // namespace trelvane
