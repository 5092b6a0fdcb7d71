/*
 * Runs the relay behind SilentProxy. The constructor binds a loopback listener on a port the OS
 * picks and starts run() on its own thread. run() polls a wake pipe, the listener and each
 * client/server socket pair. Client bytes go through fromClient, which forwards them, watches for
 * the trigger and can set the shared silent flag; server bytes go back to the client only while
 * not silent. The destructor writes to the pipe to end the loop, joins, then closes every pair and
 * descriptor. Only the relay thread touches m_pairs; the trigger sits under m_mutex, and the flag
 * and counters are atomics.
 */
#include "silent_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

sockaddr_in loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

/// Writes all of `bytes`; false when the peer has gone.
bool writeAll(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE; the call fails instead
        // and this returns false.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero, or any error other than EINTR, counts as the peer being gone.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

/// What a read gave: bytes, or empty at the end of the stream or on an error.
QByteArray readSome(int fd) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream (0) and an error both give an empty array, which run() treats as the
        // connection closing.
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }
}

} // namespace

SilentProxy::SilentProxy(quint16 target_port) : m_target(target_port) {
    // Port 0 means nothing stands behind the relay, so it is silent from the start and never
    // connects out.
    m_silent = target_port == 0;
    // The pipe is how the destructor wakes the poll; if it or any later step fails, m_port stays
    // 0, listening() is false and no thread starts.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding to port 0 lets the OS choose; getsockname then reads the chosen port back into a.
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

SilentProxy::~SilentProxy() {
    if (m_thread.joinable()) {
        const char stop = 's';
        // One byte on the pipe makes fds[0] readable, and run() returns on its next wake-up; the
        // write is retried on EINTR.
        while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    // After the join the relay thread is gone, so the pairs can be closed here without it touching
    // them.
    for (Pair& p : m_pairs)
        closePair(p);
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void SilentProxy::goSilent() {
    m_silent = true;
}

void SilentProxy::goSilentAfter(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trigger = bytes;
}

void SilentProxy::closePair(Pair& p) {
    if (p.client >= 0) {
        ::close(p.client);
        // m_open counts clients only, so it drops only when a client descriptor closes.
        --m_open;
    }
    if (p.server >= 0)
        ::close(p.server);
    // Both ends are marked -1; run() erases pairs whose client is -1 after its sweep.
    p.client = p.server = -1;
}

void SilentProxy::fromClient(Pair& p, const QByteArray& bytes) {
    if (m_silent) {
        // While silent, client bytes are only counted, never forwarded.
        m_unanswered += bytes.size();
        return;
    }
    QByteArray trigger;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        trigger = m_trigger;
    }
    // The kept tail is put in front, so a trigger split over two reads is still found. For
    // example, with trigger "ABCD" the tail keeps the last 3 bytes, say "xAB", and a read of "CD"
    // gives "xABCD", which contains it.
    const QByteArray seen = p.tail + bytes;
    // Forwarding comes before the trigger check, so the bytes that trip it still reach the server
    // and only its answer is lost.
    if (!writeAll(p.server, bytes)) {
        closePair(p);
        return;
    }
    if (!trigger.isEmpty() && seen.contains(trigger)) {
        m_silent = true;
        return;
    }
    // Keeps trigger size minus one bytes, enough for any split; with no trigger that is 0 and the
    // tail stays empty.
    p.tail = seen.right(std::max(0, int(trigger.size()) - 1));
}

void SilentProxy::run() {
    for (;;) {
        // Rebuilt each pass: slot 0 is the wake pipe, slot 1 the listener, then two slots per pair
        // in m_pairs order.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Pair& p : m_pairs) {
            fds.push_back({p.client, POLLIN, 0});
            // A pair without a server socket keeps its slot (fd -1, no events), so the 2 + 2i and
            // 3 + 2i indexing still holds.
            fds.push_back({p.server, short(p.server >= 0 ? POLLIN : 0), 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the pipe ends the thread before any socket is read.
        if (fds[0].revents)
            return;
        for (size_t i = 0; i < m_pairs.size(); ++i) {
            Pair& p = m_pairs[i];
            if (fds[2 + 2 * i].revents && p.client >= 0) {
                const QByteArray bytes = readSome(p.client);
                if (bytes.isEmpty())
                    closePair(p);
                else
                    fromClient(p, bytes);
            }
            if (fds[3 + 2 * i].revents && p.server >= 0) {
                const QByteArray bytes = readSome(p.server);
                if (bytes.isEmpty()) {
                    // A silent relay keeps its client waiting even when the server has gone.
                    if (m_silent) {
                        ::close(p.server);
                        p.server = -1;
                    } else {
                        closePair(p);
                    }
                } else if (!m_silent && !writeAll(p.client, bytes)) {
                    closePair(p);
                }
            }
        }
        // Closed pairs are erased only here, after every fds index of this pass has been used; new
        // pairs are added after this.
        for (auto it = m_pairs.begin(); it != m_pairs.end();)
            it = it->client < 0 ? m_pairs.erase(it) : std::next(it);
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++m_accepted;
            ++m_open;
            Pair p;
            p.client = client;
            if (!m_silent) {
                p.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in a = loopback(m_target);
                // When the server cannot be reached, the client is closed at once; closePair also
                // takes back the ++m_open above.
                if (p.server < 0 || ::connect(p.server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                    closePair(p);
                    continue;
                }
            }
            m_pairs.push_back(p);
        }
    }
}
