// The command line's progress view, seen through a real pseudo-terminal and a real pipe, with
// the clock in the test's hand.
#include "progress.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// A bar as the view draws it: 30 cells, one "#" per full 100/30 of the way.
QByteArray BarLine(int percent, const char *name)
{
    const int filled = percent * 30 / 100;
    return "[" + QByteArray(filled, '#') + QByteArray(30 - filled, '.') + "] "
        + QByteArray::number(percent).rightJustified(3, ' ') + "% " + name;
}

// One end written through a FILE*, the other read back without blocking.
struct Channel
{
    int readFd = -1;
    std::FILE *write = nullptr;

    static Channel Terminal()
    {
        Channel c;
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return c;
        // Raw mode: what is written arrives as written (no CR added to LF).
        termios t {};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        c.readFd = master;
        c.write = fdopen(slave, "w");
        return c;
    }
    static Channel Pipe()
    {
        Channel c;
        int fds[2];
        if (pipe(fds) != 0)
            return c;
        c.readFd = fds[0];
        c.write = fdopen(fds[1], "w");
        return c;
    }
    QByteArray Read() const
    {
        std::fflush(write);
        fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);
        QByteArray all;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(readFd, buf, sizeof buf);
            if (n > 0) {
                all.append(buf, int(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        return all;
    }
    ~Channel()
    {
        if (write)
            std::fclose(write);
        if (readFd >= 0)
            ::close(readFd);
    }
};

TEST(ProgressView, TerminalRedrawsEveryBarInPlace)
{
    Channel tty = Channel::Terminal();
    ASSERT_NE(tty.write, nullptr) << "no pseudo-terminal";
    Channel lines = Channel::Pipe();
    ProgressView view(tty.write);
    ASSERT_TRUE(view.isTerminal());

    view.Update(0, "a_(new).mkv", 50, 100);
    view.Update(1, "b_(new).mkv", 0, 0);
    view.Draw();
    QByteArray first = tty.Read();
    EXPECT_TRUE(first.contains("\r\x1b[K" + BarLine(50, "a_(new).mkv") + "\n"))
        << first.toStdString();
    EXPECT_TRUE(first.contains("\r\x1b[K" + BarLine(0, "b_(new).mkv") + "\n"))
        << first.toStdString();
    EXPECT_FALSE(first.contains("\x1b[2A")) << "nothing drawn before: nothing to go back over";

    view.Draw();
    EXPECT_TRUE(tty.Read().isEmpty()) << "nothing changed: nothing drawn";

    // Both bars are drawn again over the old ones: up two lines, then each line cleared.
    view.Update(0, "a_(new).mkv", 250, 100); // more than the whole is shown as the whole
    view.Draw();
    QByteArray second = tty.Read();
    EXPECT_TRUE(second.startsWith("\x1b[2A")) << second.toStdString();
    EXPECT_TRUE(second.contains("] 100% a_(new).mkv")) << second.toStdString();
    EXPECT_EQ(second.count("\r\x1b[K"), 2);

    // A finished task: the bars are erased, its line goes to the line stream, the other bar
    // comes back alone.
    view.Finish(0, "done: a.mp4 -> a_(new).mkv", lines.write);
    EXPECT_EQ(lines.Read(), QByteArray("done: a.mp4 -> a_(new).mkv\n"));
    QByteArray third = tty.Read();
    EXPECT_TRUE(third.startsWith("\x1b[2A")) << third.toStdString();
    EXPECT_TRUE(third.endsWith("\r\x1b[K" + BarLine(0, "b_(new).mkv") + "\n"))
        << third.toStdString();
    EXPECT_FALSE(third.contains("a_(new).mkv\n")) << third.toStdString();

    // A note stands above the bars.
    view.Note("note: libfaac is not available, aac is used");
    QByteArray fourth = tty.Read();
    const int note = fourth.indexOf("note: libfaac");
    const int bar = fourth.lastIndexOf("b_(new).mkv");
    EXPECT_GE(note, 0);
    EXPECT_GT(bar, note) << fourth.toStdString();
}

TEST(ProgressView, PipeGetsPlainLinesOncePerInterval)
{
    Channel pipe = Channel::Pipe();
    int64_t now = 0;
    ProgressView view(pipe.write, 2000, [&] { return now; });
    ASSERT_FALSE(view.isTerminal());

    view.Update(0, "a_(new).mkv", 10, 100);
    view.Update(3, "b_(new).mkv", 90, 100);
    now = 1999;
    view.Draw();
    EXPECT_TRUE(pipe.Read().isEmpty()) << "not yet time for a plain line";

    now = 2000;
    view.Draw();
    EXPECT_EQ(pipe.Read(), BarLine(10, "a_(new).mkv") + "\n" + BarLine(90, "b_(new).mkv") + "\n");
    view.Draw();
    EXPECT_TRUE(pipe.Read().isEmpty()) << "the interval starts again";

    now = 3999;
    view.Draw();
    EXPECT_TRUE(pipe.Read().isEmpty());
    now = 4000;
    view.Draw();
    EXPECT_EQ(pipe.Read().count('\n'), 2);

    // Notes and finished lines are plain too: no carriage return, no escape sequence.
    Channel lines = Channel::Pipe();
    view.Note("note: something");
    view.Finish(0, "done: a", lines.write);
    const QByteArray rest = pipe.Read() + lines.Read();
    EXPECT_FALSE(rest.contains('\r') || rest.contains('\x1b')) << rest.toStdString();
    EXPECT_TRUE(rest.contains("note: something\n"));
    EXPECT_TRUE(rest.contains("done: a\n"));
}

} // namespace
