#pragma once

// A record file's disk that holds every write until the test lets it go: a slow or stuck disk, on cue.

#include "durable_append.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

/// A disk that holds every write until the test lets it go. It lets everything go when it goes, and waits
/// for the writers it holds to leave it.
class HeldDisk {
public:
    HeldDisk() = default;
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;
    ~HeldDisk() {
        open();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_inside == 0; });
    }

    std::function<bool(const QString&, const QByteArray&, QString*)> append() {
        return [this](const QString& path, const QByteArray& data, QString* error) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_arrived;
                ++m_inside;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released > 0 || m_open; });
                if (!m_open)
                    --m_released;
            }
            const bool ok = platform::DurableAppend::append(path, data, error);
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_inside;
            m_changed.notify_all();
            return ok;
        };
    }
    /// Lets one more write through.
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    /// Lets every write through from now on.
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    /// Writes that have come to the disk, held or through.
    int arrived() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrived;
    }
    /// Waits until the `n`th write has come to the disk (the event loop does not turn meanwhile).
    bool waitArrived(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this, n] { return m_arrived >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    int m_inside = 0;
    int m_released = 0;
    bool m_open = false;
};
