#pragma once

// The far end of a serial link in tests: a pseudo-terminal whose slave the link opens by path and whose
// master the test drives.

#include "arrival.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

/// The output speed of a terminal as the kernel holds it (custom rates included).
int ptyOutputBaud(int fd);

class PtyPeer {
public:
    PtyPeer() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            path_ = QString::fromLocal8Bit(name);
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
            // Raw on both sides, so bytes pass unchanged before the link sets its own mode.
            struct termios tio;
            ::tcgetattr(slave_, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(slave_, TCSANOW, &tio);
        }
    }
    ~PtyPeer() {
        closeMaster();
        if (slave_ >= 0)
            ::close(slave_);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool isValid() const { return master_ >= 0 && slave_ >= 0; }
    /// The device path the link opens, such as /dev/pts/3.
    QString path() const { return path_; }
    /// The settings the link put on the line (read through our own slave descriptor).
    struct termios settings() const {
        struct termios tio = {};
        ::tcgetattr(slave_, &tio);
        return tio;
    }
    int baud() const { return ptyOutputBaud(slave_); }

    void write(const QByteArray& data) {
        const char* p = data.constData();
        qsizetype left = data.size();
        while (left > 0) {
            const ssize_t n = ::write(master_, p, static_cast<size_t>(left));
            if (n > 0) {
                p += n;
                left -= n;
            }
        }
    }
    /// The next `count` bytes the link sends, as soon as they have all come; fewer only when `limit_ms` passed
    /// first, which only bounds a failing case.
    QByteArray read(int count, int limit_ms = kArrivalMs) {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (out.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
                break;
            char buf[512];
            const ssize_t n =
                ::read(master_, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(count - out.size())));
            if (n > 0)
                out.append(buf, static_cast<int>(n));
            else if (p.revents & (POLLHUP | POLLERR))
                break;
        }
        return out;
    }
    /// Writes `data` and waits until it waits at the link's end of the line, unread; false when it did not
    /// arrive within `limit_ms`.
    bool writeArrived(const QByteArray& data, int limit_ms = kArrivalMs) {
        const int before = waitingAtLink();
        write(data);
        return waitLine([&] { return waitingAtLink() >= before + data.size(); }, limit_ms);
    }
    /// Waits until the link has taken everything written to it off the line; false when `limit_ms` passed first.
    bool waitTaken(int limit_ms = kArrivalMs) const {
        return waitLine([this] { return waitingAtLink() == 0; }, limit_ms);
    }
    /// Bytes written to the link that it has not read yet (-1 when that cannot be told).
    int waitingAtLink() const {
        int n = 0;
        return ::ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
    }
    /// Pulls the plug: the link's side hangs up.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    template <class Done> static bool waitLine(Done done, int limit_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            ::usleep(1000);
        }
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    QString path_;
};
