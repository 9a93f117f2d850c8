// Brings the player's events to the UI thread as signals.
//
// Events raised on the UI thread itself (file open, play, pause, resume, stop) are emitted at
// once; those from the player's threads are queued. Positions are coalesced: at most one is in
// flight and it carries the latest value. A stop or a new file makes every event still queued
// from before it void.
#pragma once

#include "trelvane/player.h"

#include <QObject>

#include <atomic>

class PlayerEvents : public QObject, public trelvane::PlayerListener
{
    Q_OBJECT
public:
    explicit PlayerEvents(QObject *parent = nullptr);

    void OnFileOpen(int64_t duration, int frameWidth, int frameHeight) override;
    void OnPosition(int64_t position) override;
    void OnState(trelvane::PlayerState state) override;

signals:
    void fileOpened(qint64 duration, int frameWidth, int frameHeight);
    void positionChanged(qint64 position);
    void stateChanged(trelvane::PlayerState state);

private:
    bool onOwnThread() const;

    std::atomic<int> m_generation { 0 }; // bumped on the UI thread at stop and open
    std::atomic<qint64> m_latestPosition { 0 }; // the newest position and the generation it came in
    std::atomic<int> m_latestGeneration { 0 };
    std::atomic<bool> m_positionQueued { false };
};
