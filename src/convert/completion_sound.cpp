#include "completion_sound.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <SDL.h>

namespace {

// How often the device is asked whether the sound has played.
constexpr int kCheckIntervalMs = 100;
// Ticks to wait after the queue ran empty: the device still plays its last buffer then.
constexpr int kDrainTicks = 2;

} // namespace

CompletionSound::CompletionSound()
    : m_closeTimer(std::make_unique<QTimer>())
{
    m_closeTimer->setInterval(kCheckIntervalMs);
    QObject::connect(m_closeTimer.get(), &QTimer::timeout, [this] { CheckPlayed(); });
}

CompletionSound::~CompletionSound()
{
    CloseDevice();
}

void CompletionSound::CloseDevice()
{
    m_closeTimer->stop();
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    // Nothing of the audio subsystem stays behind a played sound (the player takes its own
    // reference when it needs one).
    if (m_audioInit) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInit = false;
    }
}

uint32_t CompletionSound::QueuedBytes() const
{
    return m_device != 0 ? SDL_GetQueuedAudioSize(m_device) : 0;
}

void CompletionSound::CheckPlayed()
{
    if (m_device == 0) {
        m_closeTimer->stop();
        return;
    }
    if (SDL_GetQueuedAudioSize(m_device) > 0) {
        m_drainTicks = 0;
        return;
    }
    if (++m_drainTicks >= kDrainTicks)
        CloseDevice();
}

bool CompletionSound::Play(const QString &wavFile)
{
    if (wavFile.isEmpty() || !QFileInfo(wavFile).isFile())
        return false;
    CloseDevice(); // a sound still playing gives way to the new one
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // SIGTERM must still end the program
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    m_audioInit = true;
    SDL_AudioSpec spec {};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(QFile::encodeName(wavFile).constData(), &spec, &buffer, &length)) {
        CloseDevice();
        return false;
    }
    spec.callback = nullptr; // queued audio
    m_device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    bool ok = m_device != 0 && SDL_QueueAudio(m_device, buffer, length) == 0;
    SDL_FreeWAV(buffer);
    if (!ok) {
        CloseDevice();
        return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    m_drainTicks = 0;
    m_closeTimer->start();
    return true;
}
