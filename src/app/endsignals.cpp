#include "endsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = { SIGTERM, SIGHUP, SIGINT };

// Written by the UI thread before the handlers are installed and after they are removed; read
// by the handler.
std::atomic<int> g_writeFd { -1 };
// Which signals have been delivered once already; set by the handler.
std::atomic<unsigned> g_seen { 0 };

void OnSignal(int sig)
{
    const int saved = errno;
    const unsigned bit = 1u << unsigned(sig);
    if (g_seen.fetch_or(bit) & bit) {
        // Asked again while closing: end now, the way the signal ends a program.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        errno = saved;
        return;
    }
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}

struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

} // namespace

EndSignals::EndSignals(QObject *parent)
    : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Trelvane: cannot watch for end signals: %s", std::strerror(errno));
        return;
    }
    m_read = fds[0];
    m_write = fds[1];
    g_writeFd = m_write;
    g_seen = 0;
    m_notifier = new QSocketNotifier(m_read, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::OnReadable);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

EndSignals::~EndSignals()
{
    if (m_read < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_writeFd = -1;
    ::close(m_read);
    ::close(m_write);
}

const char *EndSignals::Name(int sig)
{
    switch (sig) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "a signal";
    }
}

void EndSignals::OnReadable()
{
    unsigned char b = 0;
    while (::read(m_read, &b, 1) == 1)
        emit endRequested(int(b));
}
