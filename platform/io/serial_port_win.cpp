/*
 * Implements SerialPort on Windows handles. open() opens the port exclusively, fills a DCB from
 * the settings with flow control off, and sets time-outs that make reads return at once.
 * readAvailable() then asks ClearCommError how many bytes are waiting and reads that many. Every
 * call except waitReadable takes the mutex, and handle_ stays null while the port is closed.
 */
#include "serial_port.h"

#ifdef Q_OS_WIN

#include <windows.h>

namespace platform {

namespace {
QString winText(DWORD err) {
    return QStringLiteral("Windows error %1").arg(err);
}
} // namespace

SerialPort::~SerialPort() {
    close();
}

QString SerialPort::systemLocation(const QString& name) {
    // The device-namespace prefix lets names such as COM10 be opened as well as COM1.
    return QStringLiteral("\\\\.\\") + name;
}

SerialError SerialPort::fail(SerialError kind, const QString& text) {
    error_text_ = text;
    return kind;
}

SerialError SerialPort::open(const QString& name, const SerialSettings& s) {
    close();
    std::lock_guard<std::mutex> lock(mutex_);
    const QString path = systemLocation(name);
    // Share mode 0 gives exclusive access, so a port held elsewhere fails to open.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // Only ERROR_FILE_NOT_FOUND maps to NotFound; every other code becomes Busy.
        return fail(err == ERROR_FILE_NOT_FOUND ? SerialError::NotFound : SerialError::Busy, winText(err));
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        CloseHandle(h);
        return fail(SerialError::Settings, winText(GetLastError()));
    }
    dcb.BaudRate = static_cast<DWORD>(s.baud);
    dcb.ByteSize = static_cast<BYTE>(s.data_bits);
    // This table is indexed by the enum's value, so its order must follow SerialParity: None, Odd,
    // Even, Mark, Space.
    static const BYTE parities[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    dcb.Parity = parities[static_cast<int>(s.parity)];
    dcb.fParity = s.parity != SerialParity::None;
    // Likewise ordered as SerialStopBits; Windows can set 1.5 stop bits directly.
    static const BYTE stops[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
    dcb.StopBits = stops[static_cast<int>(s.stop_bits)];
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    // DTR and RTS are held on, since nothing uses them for flow control.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fAbortOnError = FALSE;
    // With the write totals left at zero, writes carry no time-out of their own.
    COMMTIMEOUTS to = {};
    to.ReadIntervalTimeout = MAXDWORD; // reads return at once with what has arrived
    if (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &to)) {
        CloseHandle(h);
        return fail(SerialError::Settings, winText(GetLastError()));
    }
    // Drops anything left over from before the open, in both directions.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    handle_ = h;
    baud_ = s.baud;
    return SerialError::None;
}

void SerialPort::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
}

bool SerialPort::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ != nullptr;
}

SerialError SerialPort::writeAll(const QByteArray& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_)
        return fail(SerialError::NotOpen, QStringLiteral("port not open"));
    const char* p = data.constData();
    DWORD left = static_cast<DWORD>(data.size());
    while (left > 0) {
        DWORD n = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), p, left, &n, nullptr))
            return fail(SerialError::Io, winText(GetLastError()));
        // A write that moves no bytes counts as a time-out.
        if (n == 0)
            return fail(SerialError::Timeout, QStringLiteral("write timed out"));
        p += n;
        left -= n;
    }
    return SerialError::None;
}

SerialError SerialPort::readAvailable(QByteArray& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_)
        return fail(SerialError::NotOpen, QStringLiteral("port not open"));
    DWORD errors = 0;
    COMSTAT stat = {};
    if (!ClearCommError(static_cast<HANDLE>(handle_), &errors, &stat))
        return fail(SerialError::Io, winText(GetLastError()));
    // When nothing is queued the call returns at once and leaves `out` unchanged.
    if (stat.cbInQue == 0)
        return SerialError::None;
    QByteArray buf(static_cast<int>(stat.cbInQue), Qt::Uninitialized);
    DWORD n = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buf.data(), stat.cbInQue, &n, nullptr))
        return fail(SerialError::Io, winText(GetLastError())); // an unplugged adapter fails every call
    // Appends the n bytes actually read, which may be fewer than were queued.
    out.append(buf.constData(), static_cast<int>(n));
    return SerialError::None;
}

void SerialPort::waitReadable(double max_s) {
    // The port is opened without overlapped I/O: there is nothing to wait on but the time.
    if (max_s > 0)
        ::Sleep(static_cast<DWORD>(max_s * 1000.0 + 0.5));
}

SerialError SerialPort::discardInput() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_)
        return fail(SerialError::NotOpen, QStringLiteral("port not open"));
    if (!PurgeComm(static_cast<HANDLE>(handle_), PURGE_RXCLEAR))
        return fail(SerialError::Io, winText(GetLastError()));
    return SerialError::None;
}

QString SerialPort::errorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_text_;
}

} // namespace platform

#endif
