// Plays the sound of a finished task: a wave file queued on an SDL audio device opened on
// demand. Play returns at once; the device keeps playing in the background and is closed by the
// next Play or when the object goes. UI thread only.
#pragma once

#include <QString>

#include <cstdint>

class CompletionSound
{
public:
    CompletionSound() = default;
    ~CompletionSound();
    CompletionSound(const CompletionSound &) = delete;
    CompletionSound &operator=(const CompletionSound &) = delete;

    // False (and silence) when the file is missing or not a wave file, or there is no audio
    // output; a failure is never shown to the user.
    bool Play(const QString &wavFile);

private:
    void CloseDevice();

    uint32_t m_device = 0; // SDL_AudioDeviceID
    bool m_audioInit = false;
};
