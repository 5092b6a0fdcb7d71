#pragma once

// A TCP relay on 127.0.0.1 (a port the OS picks) in front of a server, on a thread of its own, that can go
// silent: from then on it passes nothing either way and answers nothing, yet keeps every connection open,
// as a hung server whose host still acknowledges every packet. Without a server behind it, it is silent
// from the start: it accepts connections and never sends a byte. Stopped with the object, which closes
// every connection.

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SilentProxy {
public:
    /// In front of 127.0.0.1:`target_port`; 0: nothing behind it.
    explicit SilentProxy(quint16 target_port = 0);
    ~SilentProxy();
    SilentProxy(const SilentProxy&) = delete;
    SilentProxy& operator=(const SilentProxy&) = delete;

    bool listening() const { return m_port != 0; }
    quint16 port() const { return m_port; }

    /// Silent from now on.
    void goSilent();
    /// Silent once a client has sent `bytes`: those still reach the server, its answer is what is lost.
    void goSilentAfter(const QByteArray& bytes);
    bool silent() const { return m_silent; }

    /// Connections accepted so far.
    int accepted() const { return m_accepted; }
    /// Client connections still open.
    int open() const { return m_open; }
    /// Bytes clients sent that nobody answers (since the proxy went silent).
    qint64 unanswered() const { return m_unanswered; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        QByteArray tail; ///< the last bytes from the client, to find a trigger split over two reads
    };
    void run();
    void closePair(Pair& p);
    /// Bytes from the client of `p`: passed on, or counted when silent.
    void fromClient(Pair& p, const QByteArray& bytes);

    quint16 m_target;
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_open{0};
    std::atomic<qint64> m_unanswered{0};
    std::mutex m_mutex;
    QByteArray m_trigger;      ///< guarded by m_mutex
    std::vector<Pair> m_pairs; ///< the relay thread's own
    std::thread m_thread;
};
