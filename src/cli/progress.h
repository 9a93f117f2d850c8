// The terminal's view of a run: on a terminal one line per running task, redrawn in place;
// otherwise plain lines now and then, so logs stay readable.
#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>

class ProgressView
{
public:
    // A clock in milliseconds; the default is a monotonic clock started with the view.
    using Clock = std::function<int64_t()>;
    static constexpr int kPlainIntervalMs = 2000;

    explicit ProgressView(std::FILE *stream,
                          int plainIntervalMs = kPlainIntervalMs,
                          Clock clock = {});

    bool isTerminal() const { return m_tty; }

    void Update(int task, const QString &name, int64_t current, int64_t total);
    // A task has ended: its bar goes and the line is printed for good on lineStream.
    void Finish(int task, const QString &line, std::FILE *lineStream);
    // A line printed for good above the bars.
    void Note(const QString &line);
    // Redraws the bars (terminal) or prints them when the interval has passed (plain).
    void Draw();

private:
    struct Bar
    {
        QString name;
        int64_t current = 0;
        int64_t total = 0;
    };
    QString BarText(const Bar &bar) const;
    void Erase();

    std::FILE *m_stream;
    bool m_tty;
    QMap<int, Bar> m_bars; // main thread only
    int m_drawnLines = 0;
    bool m_changed = false; // something to redraw on the terminal
    int m_plainIntervalMs;
    QElapsedTimer m_started;
    Clock m_clock;
    int64_t m_lastPlain = 0; // clock time of the last plain print
};
