// Plays the sound of a finished task: a wave file queued on an SDL audio device opened on
// demand. Play returns at once; the device plays in the background and is closed (its sound
// thread ends with it) as soon as the queued sound has played, by the next Play, or when the
// object goes. UI thread only; the closing needs the thread's event loop.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QTimer;

class CompletionSound
{
public:
    CompletionSound();
    ~CompletionSound();
    CompletionSound(const CompletionSound &) = delete;
    CompletionSound &operator=(const CompletionSound &) = delete;

    // False (and silence) when the file is missing or not a wave file, or there is no audio
    // output; a failure is never shown to the user.
    bool Play(const QString &wavFile);

    // An audio device is open (a sound is queued or still playing).
    bool IsOpen() const { return m_device != 0; }
    // Bytes of the sound still waiting to be played (0 when no device is open).
    uint32_t QueuedBytes() const;

private:
    void CloseDevice();
    void CheckPlayed(); // the close timer's tick

    uint32_t m_device = 0; // SDL_AudioDeviceID
    bool m_audioInit = false;
    int m_drainTicks = 0; // ticks since the queue ran empty
    std::unique_ptr<QTimer> m_closeTimer;
};
