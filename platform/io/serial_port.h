#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace platform {

enum class SerialParity { None, Odd, Even, Mark, Space };
enum class SerialStopBits { One, OneAndHalf, Two };

struct SerialSettings {
    int baud = 115200; ///< any rate the driver accepts, not only the standard ones
    int data_bits = 8; ///< 5 to 8
    SerialParity parity = SerialParity::None;
    SerialStopBits stop_bits = SerialStopBits::One;
};

/// What went wrong. `Io` is the port failing under us (adapter unplugged, far end gone), which callers
/// must tell apart from a time-out; the others come from open and misuse. `AccessDenied`: the port is
/// there but the user has no rights to its device node (not in the dialout group).
enum class SerialError { None, NotOpen, NotFound, Busy, Settings, Io, Timeout, AccessDenied };

/// One serial port, opened without flow control and never blocking inside the driver. It is not bound to
/// a thread: it may be opened on one thread and used on another (calls are serialised internally).
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    /// The device behind a port name: "COMn" stays as it is on Windows; elsewhere a bare name such as
    /// ttyUSB0 is looked up in /dev, COMn stands for /dev/ttyS(n-1), and absolute paths are kept.
    static QString systemLocation(const QString& name);

    SerialError open(const QString& name, const SerialSettings& settings);
    void close();
    bool isOpen() const;
    /// Writes every byte or reports why not; gives up with Timeout when the line does not drain within
    /// twice the bytes' air time plus a second.
    SerialError writeAll(const QByteArray& data);
    /// Appends whatever has arrived to `out` without waiting.
    SerialError readAvailable(QByteArray& out);
    /// Waits until bytes have arrived, the port fails or `max_s` seconds have passed, whichever comes first;
    /// the next readAvailable() tells which. Where the system cannot wait on the port it just pauses.
    void waitReadable(double max_s);
    /// Drops what the driver holds of received bytes.
    SerialError discardInput();
    /// A text for people about the last failure.
    QString errorText() const;

private:
    SerialError fail(SerialError kind, const QString& text);

    mutable std::mutex mutex_;
#ifdef Q_OS_WIN
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    int baud_ = 115200;
    QString error_text_;
};

} // namespace platform
