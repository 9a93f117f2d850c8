// How responsive the main window stays while a long list of files is added: adds N small
// files (default 1000, copies of one short clip made by ffmpeg) through the same loop as
// "Add Files" and measures the longest gap between two repaints of the task list and between
// two turns of the event loop (a zero-interval timer). Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/add_files_bench [count]
#include "app/mainwindow.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "tasks/ui/tasktreeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

class GapMeter : public QObject
{
public:
    explicit GapMeter(QElapsedTimer &clock)
        : m_clock(clock)
    {
    }
    void mark()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_last >= 0)
            m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_count;
    }
    double longestMs() const { return m_longest / 1e6; }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            mark();
        return false;
    }

private:
    QElapsedTimer &m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    int m_count = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    QTemporaryDir data, media;
    Paths::SetProgramDirForTesting(fixtures::ProgramDir());
    Paths::SetDataDirForTesting(data.path());
    const QString clip = fixtures::MakeClip(media.path(), "clip.mp4", "160x120", 0.2, 1, 10);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString f = media.filePath(QStringLiteral("clip_%1.mp4").arg(i, 4, 10, QChar('0')));
        QFile::copy(clip, f);
        files << f;
    }

    TForm1 window;
    if (!window.FormCreate())
        return 1;
    window.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    GapMeter paints(clock), turns(clock);
    window.tree()->viewport()->installEventFilter(&paints);
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { turns.mark(); });

    clock.start();
    tick.start();
    window.AddFileList(files);
    const double totalMs = clock.nsecsElapsed() / 1e6;
    tick.stop();

    std::printf("files added:               %d of %d\n", window.tree()->Root().childCount(), count);
    std::printf(
        "total time:                %.0f ms (%.2f ms per file)\n", totalMs, totalMs / count);
    std::printf(
        "list repaints:             %d, longest gap %.1f ms\n", paints.count(), paints.longestMs());
    std::printf(
        "event-loop turns:          %d, longest gap %.1f ms\n", turns.count(), turns.longestMs());
    return window.tree()->Root().childCount() == count ? 0 : 1;
}
