#pragma once

// The far end of a serial link in tests: a pseudo-terminal whose slave the link opens by path and whose
// master the test drives.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <pty.h>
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
    /// Everything the link sent that has arrived within `wait_ms`.
    QByteArray readAll(int wait_ms = 50) {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        char buf[512];
        while (std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                out.append(buf, static_cast<int>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return out;
    }
    /// Pulls the plug: the link's side hangs up.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};
