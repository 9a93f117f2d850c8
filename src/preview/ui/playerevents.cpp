/*
 * Relays player callbacks to the UI thread as signals. Calls made on the object's own thread emit
 * at once. Calls from other threads are queued, together with the generation current when they
 * were raised, and are dropped if a file open or a stop has raised the generation since. Positions
 * share a single pending queued call, which reads the newest stored value when it runs.
 */
#include "preview/ui/playerevents.h"

#include <QMetaObject>
#include <QThread>

PlayerEvents::PlayerEvents(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<trelvane::PlayerState>("trelvane::PlayerState");
}

bool PlayerEvents::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

void PlayerEvents::OnFileOpen(int64_t duration, int frameWidth, int frameHeight)
{
    if (onOwnThread()) {
        ++m_generation;
        emit fileOpened(duration, frameWidth, frameHeight);
        return;
    }
    // Captured now: if the UI thread opens a file or stops before the queued call runs, gen no
    // longer matches m_generation and the event is discarded.
    const int gen = m_generation;
    QMetaObject::invokeMethod(
        this,
        [=, this] {
            if (gen == m_generation)
                emit fileOpened(duration, frameWidth, frameHeight);
        },
        Qt::QueuedConnection);
}

void PlayerEvents::OnPosition(int64_t position)
{
    m_latestGeneration = m_generation.load();
    m_latestPosition = position;
    // exchange returns the previous flag; when a call is already queued it will read the position
    // stored above, so no second call is needed.
    if (m_positionQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, so a position arriving during the emit queues a fresh call
            // rather than being lost.
            m_positionQueued = false;
            if (m_latestGeneration == m_generation)
                emit positionChanged(m_latestPosition.load());
        },
        Qt::QueuedConnection);
}

void PlayerEvents::OnState(trelvane::PlayerState state)
{
    if (onOwnThread()) {
        if (state == trelvane::PlayerState::Stop)
            ++m_generation;
        emit stateChanged(state);
        return;
    }
    const int gen = m_generation;
    QMetaObject::invokeMethod(
        this,
        [=, this] {
            if (gen == m_generation)
                emit stateChanged(state);
        },
        Qt::QueuedConnection);
}
