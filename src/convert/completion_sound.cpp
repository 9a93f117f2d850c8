#include "completion_sound.h"

#include <QFile>
#include <QFileInfo>

#include <SDL.h>

CompletionSound::~CompletionSound()
{
    CloseDevice();
    if (m_audioInit)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void CompletionSound::CloseDevice()
{
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
}

bool CompletionSound::Play(const QString &wavFile)
{
    if (wavFile.isEmpty() || !QFileInfo(wavFile).isFile())
        return false;
    if (!m_audioInit) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // SIGTERM must still end the program
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        m_audioInit = true;
    }
    SDL_AudioSpec spec {};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(QFile::encodeName(wavFile).constData(), &spec, &buffer, &length))
        return false;
    CloseDevice(); // a sound still playing gives way to the new one
    spec.callback = nullptr; // queued audio
    m_device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    bool ok = m_device != 0 && SDL_QueueAudio(m_device, buffer, length) == 0;
    SDL_FreeWAV(buffer);
    if (!ok) {
        CloseDevice();
        return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}
