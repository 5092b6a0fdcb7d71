#include "quit_on_signal.h"

#include <QSocketNotifier>
#include <atomic>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The write end the handler uses; a lock-free atomic is safe to read in a signal handler.
std::atomic<int> g_write_fd{-1};

void onSignal(int sig) {
    // Only async-signal-safe work here: hand the number to the event loop through the pipe.
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_write_fd.load(), &b, 1);
}
} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    // A burst of signals must never block the handler once the pipe is full; one pending byte is enough.
    ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() {
        unsigned char b = 0;
        if (::read(m_fds[1], &b, 1) == 1)
            emit quitRequested(b);
    });
    g_write_fd.store(m_fds[0]);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    // Only the newest instance owns the handlers; an older one just closes its own pipe.
    int mine = m_fds[0];
    if (mine >= 0 && g_write_fd.compare_exchange_strong(mine, -1)) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
    delete m_notifier;
    m_notifier = nullptr;
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}
#else
QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {}
QuitOnSignal::~QuitOnSignal() = default;
#endif
