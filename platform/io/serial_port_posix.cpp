/*
 * Implements SerialPort on POSIX terminals. open() locks the node and builds raw settings with
 * applySerialSettings(); when standardSpeed() has no constant for the rate, it sets the rate
 * afterwards through setLinuxCustomBaud(). Every other call takes the mutex and works on fd_,
 * which stays -1 while the port is closed. The descriptor is non-blocking, so writeAll() waits
 * with poll for room, readAvailable() drains until EAGAIN, and waitReadable() only polls.
 */
#include "serial_port_posix.h"

#ifndef Q_OS_WIN

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

#ifdef __linux__
// Defined in a file of its own, which sees the kernel's termios2 headers.
bool setLinuxCustomBaud(int fd, int baud);
#endif

namespace {

speed_t standardSpeed(int baud) {
    struct Rate {
        int baud;
        speed_t speed;
    };
    static const Rate rates[] = {
        {50, B50},           {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
        {300, B300},         {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
        {9600, B9600},       {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800},
#endif
#ifdef B921600
        {921600, B921600},
#endif
#ifdef B1000000
        {1000000, B1000000},
#endif
    };
    // Constants that exist only on some systems are listed under #ifdef, so a rate missing from
    // the table is treated as custom.
    for (const Rate& r : rates) {
        if (r.baud == baud)
            return r.speed;
    }
    return B0; // not a standard rate: set separately
}

QString sysText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

bool applySerialSettings(struct termios& tio, const SerialSettings& s) {
    // Bad settings are rejected before tio is touched, so a failed call leaves the description as
    // it was.
    if (s.baud <= 0 || s.data_bits < 5 || s.data_bits > 8)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Clears hardware flow control and the size, parity and stop fields, so only the bits set
    // below remain.
    tio.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
    tio.c_cflag &= ~CMSPAR;
#endif
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // data_bits 5 to 8 index the table from 0; for example, 7 picks sizes[2], which is CS7.
    tio.c_cflag |= sizes[s.data_bits - 5];
    switch (s.parity) {
    case SerialParity::None:
        break;
    case SerialParity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case SerialParity::Even:
        tio.c_cflag |= PARENB;
        break;
#ifdef CMSPAR
    case SerialParity::Mark:
        // With CMSPAR the parity bit is fixed: with PARODD it is always 1 (mark), and without it
        // always 0 (space).
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case SerialParity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
#else
    // Without CMSPAR, Mark and Space cannot be expressed, so the call fails.
    default:
        return false;
#endif
    }
    // termios knows no 1.5 stop bits; two are the nearest that a receiver expecting 1.5 still accepts.
    if (s.stop_bits != SerialStopBits::One)
        tio.c_cflag |= CSTOPB;
    // O_NONBLOCK with VMIN 1: "nothing yet" is EAGAIN, so a read of 0 bytes can only mean a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // A custom rate leaves B38400 here until open() sets the real rate through termios2.
    const speed_t speed = standardSpeed(s.baud);
    ::cfsetispeed(&tio, speed != B0 ? speed : B38400);
    ::cfsetospeed(&tio, speed != B0 ? speed : B38400);
    return true;
}

SerialPort::~SerialPort() {
    close();
}

QString SerialPort::systemLocation(const QString& name) {
    if (name.startsWith(QLatin1Char('/')))
        return name;
    if (name.startsWith(QLatin1String("COM"))) {
        bool ok = false;
        // COM3 gives 3 and so /dev/ttyS2; COM0, or COM followed by something that is not a number,
        // falls through to "/dev/" plus the name.
        const int n = name.mid(3).toInt(&ok);
        if (ok && n >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    return QStringLiteral("/dev/") + name;
}

SerialError SerialPort::fail(SerialError kind, const QString& text) {
    error_text_ = text;
    return kind;
}

SerialError SerialPort::open(const QString& name, const SerialSettings& s) {
    // Closing first releases any earlier descriptor and its lock before the mutex is taken here,
    // since close() takes the mutex itself.
    close();
    std::lock_guard<std::mutex> lock(mutex_);
    const QByteArray path = QFile::encodeName(systemLocation(name));
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting for carrier.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM)
            return fail(SerialError::AccessDenied,
                        QStringLiteral("permission denied: no access rights to %1 (add your user to the "
                                       "dialout group and log in again)")
                            .arg(QFile::decodeName(path)));
        // The missing-device errors map to NotFound; any other error is taken as Busy.
        return fail(err == ENOENT || err == ENXIO || err == ENODEV ? SerialError::NotFound : SerialError::Busy,
                    sysText(err));
    }
    // Every later failure closes the descriptor before reporting, because fd_ is set only on
    // success.
    auto give_up = [&](SerialError kind, const QString& text) {
        ::close(fd);
        return fail(kind, text);
    };
    if (!::isatty(fd))
        return give_up(SerialError::NotFound, QStringLiteral("not a serial port"));
    // Keep other programs (and other links of ours) off the port while we hold it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return give_up(SerialError::Busy, QStringLiteral("port in use"));
    ::ioctl(fd, TIOCEXCL);

    struct termios tio;
    if (::tcgetattr(fd, &tio) != 0)
        return give_up(SerialError::Settings, sysText(errno));
    if (!applySerialSettings(tio, s))
        return give_up(SerialError::Settings, QStringLiteral("settings unsupported"));
    const speed_t speed = standardSpeed(s.baud);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return give_up(SerialError::Settings, sysText(errno));
    // The custom rate is applied after tcsetattr, because tcsetattr would otherwise put the
    // placeholder back.
    if (speed == B0) {
#ifdef __linux__
        if (!setLinuxCustomBaud(fd, s.baud))
            return give_up(SerialError::Settings, QStringLiteral("baud rate refused"));
#else
        return give_up(SerialError::Settings, QStringLiteral("baud rate unsupported"));
#endif
    }
    ::tcflush(fd, TCIOFLUSH);
    // Stored only here, so a failed open leaves the port closed.
    fd_ = fd;
    baud_ = s.baud;
    error_text_.clear();
    return SerialError::None;
}

void SerialPort::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL); // the flag outlives us while anyone else still has the tty open
        ::close(fd_);
        fd_ = -1;
    }
}

bool SerialPort::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

SerialError SerialPort::writeAll(const QByteArray& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return fail(SerialError::NotOpen, QStringLiteral("port not open"));
    using clock = std::chrono::steady_clock;
    // Twelve bits per byte covers a start bit, eight data bits, parity and two stop bits. Example:
    // 1200 bytes at 115200 take 125 ms, so the deadline is 1250 ms away.
    const auto air_ms = static_cast<long long>(data.size()) * 12 * 1000 / baud_;
    const auto deadline = clock::now() + std::chrono::milliseconds(2 * air_ms + 1000);
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means the output buffer is full, so the loop waits below for room instead of
        // failing.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(SerialError::Io, sysText(errno));
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (remaining <= 0)
            return fail(SerialError::Timeout, QStringLiteral("write timed out"));
        struct pollfd pfd = {fd_, POLLOUT, 0};
        // poll returns when there is room, on an error, or when the remaining time runs out; the
        // write is then retried and the deadline checked again.
        const int rc = ::poll(&pfd, 1, static_cast<int>(remaining));
        if (rc < 0 && errno != EINTR)
            return fail(SerialError::Io, sysText(errno));
        if (rc > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return fail(SerialError::Io, QStringLiteral("port gone"));
    }
    return SerialError::None;
}

SerialError SerialPort::readAvailable(QByteArray& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return fail(SerialError::NotOpen, QStringLiteral("port not open"));
    char buf[4096];
    // Reads in 4096-byte chunks until the driver has nothing more, so one call takes everything
    // that has arrived.
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<int>(n));
            continue;
        }
        if (n == 0)
            return fail(SerialError::Io, QStringLiteral("port hung up"));
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return SerialError::None;
        return fail(SerialError::Io, sysText(errno));
    }
}

void SerialPort::waitReadable(double max_s) {
    std::lock_guard<std::mutex> lock(mutex_); // a close waits for at most one wait
    if (fd_ < 0 || max_s <= 0)
        return;
    pollfd fds{fd_, POLLIN, 0};
    // Rounds up so that a tiny wait does not become 0 ms: 0.0004 s becomes 1 ms.
    const int ms = static_cast<int>(std::ceil(max_s * 1000.0));
    while (::poll(&fds, 1, ms) < 0 && errno == EINTR) {
    }
}

SerialError SerialPort::discardInput() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return fail(SerialError::NotOpen, QStringLiteral("port not open"));
    // TCIFLUSH drops only received bytes; pending output is left to go out.
    if (::tcflush(fd_, TCIFLUSH) != 0)
        return fail(SerialError::Io, sysText(errno));
    return SerialError::None;
}

QString SerialPort::errorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_text_;
}

} // namespace platform

#endif
