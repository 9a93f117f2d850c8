/*
 * Keeps one bar per task, keyed by task number and fed by Update, and prints them in Draw. On a
 * terminal Draw moves the cursor up over the lines it drew last time and rewrites each in place,
 * but only when something changed; elsewhere it prints every bar as a plain line at most once per
 * interval of the clock. Finish and Note erase the bars first so a lasting line lands above them,
 * then redraw, and m_drawnLines tells Erase and Draw how many bar lines are on screen.
 */
#include "progress.h"

#include "settings/fileaccess.h"

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace {
constexpr int kBarWidth = 30;
} // namespace

ProgressView::ProgressView(std::FILE *stream, int plainIntervalMs, Clock clock)
    : m_stream(stream)
    , m_tty(isatty(fileno(stream)) != 0)
    , m_plainIntervalMs(plainIntervalMs)
    , m_clock(std::move(clock))
{
    m_started.start();
    if (!m_clock)
        m_clock = [this] { return int64_t(m_started.elapsed()); };
    m_lastPlain = m_clock();
}

void ProgressView::Update(int task, const QString &name, int64_t current, int64_t total)
{
    Bar &bar = m_bars[task];
    bar.name = name;
    bar.current = current;
    bar.total = total;
    m_changed = true;
}

QString ProgressView::BarText(const Bar &bar) const
{
    int percent = 0;
    // The clamp keeps odd counts in range: 150 of 100 shows 100% and a negative count 0%, while a
    // total of 0 or less always shows 0%.
    if (bar.total > 0)
        percent = int(std::clamp<int64_t>(bar.current * 100 / bar.total, 0, 100));
    // At 45%, 45 * 30 / 100 = 13 '#' and 17 '.'.
    const int filled = percent * kBarWidth / 100;
    return QStringLiteral("[%1%2] %3% %4")
        .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
        .arg(percent, 3)
        .arg(bar.name);
}

void ProgressView::Erase()
{
    if (!m_tty)
        return;
    // Back to the first bar line; each line is cleared when it is written again.
    if (m_drawnLines > 0)
        std::fprintf(m_stream, "\x1b[%dA", m_drawnLines);
    // Blanking here as well means a following shorter Draw or a plain line leaves no old bar text
    // behind.
    for (int i = 0; i < m_drawnLines; ++i)
        std::fprintf(m_stream, "\r\x1b[K\n");
    if (m_drawnLines > 0)
        std::fprintf(m_stream, "\x1b[%dA", m_drawnLines);
    m_drawnLines = 0;
}

void ProgressView::Finish(int task, const QString &line, std::FILE *lineStream)
{
    Erase();
    // Flushed before the lasting line goes to lineStream, which may be another stream, so the
    // erase reaches the terminal first.
    std::fflush(m_stream);
    m_bars.remove(task);
    m_changed = true;
    std::fprintf(lineStream, "%s\n", FileAccess::PathBytes(line).constData());
    std::fflush(lineStream);
    if (m_tty)
        Draw();
}

void ProgressView::Note(const QString &line)
{
    Erase();
    std::fprintf(m_stream, "%s\n", FileAccess::PathBytes(line).constData());
    m_changed = true;
    if (m_tty)
        Draw();
    std::fflush(m_stream);
}

void ProgressView::Draw()
{
    if (m_tty) {
        if (!m_changed)
            return;
        m_changed = false;
        if (m_drawnLines > 0)
            std::fprintf(m_stream, "\x1b[%dA", m_drawnLines);
        for (const Bar &bar : std::as_const(m_bars))
            std::fprintf(m_stream, "\r\x1b[K%s\n", FileAccess::PathBytes(BarText(bar)).constData());
        m_drawnLines = int(m_bars.size());
    } else {
        const int64_t now = m_clock();
        if (now - m_lastPlain < m_plainIntervalMs)
            return;
        m_lastPlain = now;
        for (const Bar &bar : std::as_const(m_bars))
            std::fprintf(m_stream, "%s\n", FileAccess::PathBytes(BarText(bar)).constData());
    }
    std::fflush(m_stream);
}
