/*
 * Drives one serial port through platform::SerialPort: setPort checks settings into line_, open()
 * hands them to the port, and transfers go through store_, a receive buffer that poll() appends
 * to. read, readAt and waitForMore loop over a poll, a time-out check and a bounded wait for
 * readable bytes, taking results from the front of store_; clearRxBufferTo polls once and never
 * waits. The static helpers map settings to and from list positions for choice widgets, using
 * SerialLine's lists plus a baud list whose last entry stands for a custom rate.
 */
#include "serial_port_ctrl.h"

#include "link_bytes.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace {

// The last entry is not a rate but the slot for any rate outside the list.
const QStringList kBaudRates = {"110",    "300",    "600",    "1200",    "2400",     "4800",   "9600",
                                "14400",  "19200",  "38400",  "56000",   "115200",   "128000", "230400",
                                "256000", "460800", "921600", "1000000", "Customize"};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

SerialResult failed() {
    return SerialResult{SerialResult::Failed, {}, {}};
}

// Drops bytes from the front until the store begins with `head` or holds fewer bytes than it.
bool dropUntil(QByteArray& store, const QByteArray& head) {
    // Stops once fewer than head.size() bytes remain, keeping them: with head "AB", store "xxA"
    // becomes "A" and gives false, and a later "B" completes the head. An empty head drops nothing
    // and gives true.
    int drop = 0;
    while (store.size() - drop >= head.size() && QByteArray::fromRawData(store.constData() + drop, head.size()) != head)
        ++drop;
    store.remove(0, drop);
    return store.size() >= head.size() && store.startsWith(head);
}

} // namespace

SerialPortCtrl::SerialPortCtrl() {
    updateTimes();
}

SerialPortCtrl::~SerialPortCtrl() {
    close();
}

bool SerialPortCtrl::setPort(const SerialPortParams& p) {
    bool all = true;
    // Records a refusal in all and passes the verdict on, so each setting is checked and applied
    // in one condition.
    const auto take = [&all](bool ok) {
        all = all && ok;
        return ok;
    };
    if (p.port) {
        // A refused name leaves line_.port as it was but sets port_refused_, which makes open()
        // fail naming refused_port_.
        port_refused_ = !take(checkPortNum(*p.port));
        if (port_refused_)
            refused_port_ = *p.port;
        else
            line_.port = *p.port, refused_port_.clear();
    }
    if (p.baud && take(checkBaud(*p.baud) == 1))
        line_.baud = static_cast<int>(*p.baud);
    if (p.parity && take(checkParityIndex(*p.parity)))
        line_.parity = *p.parity;
    if (p.dbit && take(checkDataBit(*p.dbit)))
        line_.dbit = *p.dbit;
    if (p.stop && take(checkStopBit(*p.stop)))
        line_.stop = *p.stop;
    updateTimes();
    return all;
}

bool SerialPortCtrl::checkPortNum(const QString& name) {
    // "COM" in any case is the Windows form and only that: COM1 to COM255.
    if (name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        const QString digits = name.mid(3);
        static const QRegularExpression all_digits(QStringLiteral("^[0-9]{1,3}$"));
        // The first test ignores case and this one does not, so "com3" is refused here rather than
        // judged as a device name. "COM007" passes as 7; "COM0" and "COM256" fail the range.
        if (!name.startsWith(QLatin1String("COM")) || !all_digits.match(digits).hasMatch())
            return false;
        const int n = digits.toInt();
        return n >= 1 && n <= 255;
    }
#ifdef Q_OS_WIN
    return false;
#else
    // Whatever serial device the system names: a device name in /dev (ttyUSB0, ttyAMA0, rfcomm0, ...) or a
    // path below /dev, such as the stable /dev/serial/by-id/... links, without any "." or ".." that could
    // lead out of it. Whether it is a serial port is for open() to find out.
    static const QRegularExpression device_name(QStringLiteral("^[A-Za-z][A-Za-z_]*[0-9]+$"));
    static const QRegularExpression part(QStringLiteral("^[A-Za-z0-9_.:+@-]+$"));
    if (!name.startsWith(QLatin1Char('/')))
        return device_name.match(name).hasMatch();
    if (!name.startsWith(QLatin1String("/dev/")))
        return false;
    // "/dev/" alone or "/dev//x" yields an empty part, which fails.
    const QStringList parts = name.mid(5).split(QLatin1Char('/'));
    return std::all_of(parts.begin(), parts.end(), [](const QString& p) {
        return part.match(p).hasMatch() && p != QLatin1String(".") && p != QLatin1String("..");
    });
#endif
}

int SerialPortCtrl::checkBaud(long long rate) {
    return SerialLine::checkBaud(rate);
}

bool SerialPortCtrl::checkParityIndex(int position) {
    return SerialLine::checkParity(position);
}

bool SerialPortCtrl::checkDataBit(int bits) {
    return SerialLine::checkDataBits(bits);
}

bool SerialPortCtrl::checkStopBit(double bits) {
    return SerialLine::checkStopBits(bits);
}

QStringList SerialPortCtrl::getBaudRates() {
    return kBaudRates;
}
QStringList SerialPortCtrl::getParitys() {
    return SerialLine::parities();
}
QStringList SerialPortCtrl::getDataBits() {
    return SerialLine::dataBitsChoices();
}
QStringList SerialPortCtrl::getStopBits() {
    return SerialLine::stopBitsChoices();
}

int SerialPortCtrl::getIndexBaud(int position) {
    // 0 means no rate: a position out of range, or the Customize slot, which does not parse.
    if (position < 0 || position >= kBaudRates.size())
        return 0;
    bool ok = false;
    const int rate = kBaudRates.at(position).toInt(&ok);
    return ok ? rate : 0;
}

int SerialPortCtrl::getCustomizeBaudIndex() {
    return kBaudRates.size() - 1;
}

// 9600 gives 6; 12345, not listed, gives 18, the Customize slot.
int SerialPortCtrl::getBaudIndex(long long rate) {
    const int i = kBaudRates.indexOf(QString::number(rate));
    return i >= 0 ? i : getCustomizeBaudIndex();
}

int SerialPortCtrl::getDataBitIndex(int bits) {
    return SerialLine::dataBitsChoices().indexOf(QString::number(bits));
}

int SerialPortCtrl::getIndexDataBit(int position) {
    const QStringList& bits = SerialLine::dataBitsChoices();
    return position >= 0 && position < bits.size() ? bits.at(position).toInt() : 0;
}

int SerialPortCtrl::getStopBitIndex(double bits) {
    // Compared as text: 1.5 finds "1.5" at 1; 1.25 and non-finite values give -1.
    const QString text = SerialLine::stopText(bits);
    return text.isEmpty() ? -1 : SerialLine::stopBitsChoices().indexOf(text);
}

double SerialPortCtrl::getIndexStopBit(int position) {
    const QStringList& bits = SerialLine::stopBitsChoices();
    return position >= 0 && position < bits.size() ? bits.at(position).toDouble() : 0.0;
}

void SerialPortCtrl::updateTimes() {
    // A frame is a start bit, the data bits, a parity bit if any, and the stop bits: at 115200 8N1
    // a bit is about 8.68 µs and a byte of 10 bits about 86.8 µs. baud is never zero, as line_
    // only takes rates checkBaud accepts.
    bit_time_ = 1.0 / line_.baud;
    byte_time_ = bit_time_ * (line_.dbit + line_.stop + 1 + (line_.parity != 0 ? 1 : 0));
}

double SerialPortCtrl::calcTranTime(int count) const {
    return count > 0 ? byte_time_ * count : 0.0;
}

bool SerialPortCtrl::open() {
    // Closing first lets a second open() apply new settings.
    close();
    if (port_refused_) {
        // Cleared so a refused name is not reported as a rights problem.
        open_denied_ = false;
        last_error_ = QStringLiteral("'%1' is not a serial port name this system accepts").arg(refused_port_);
        return false;
    }
    // The system's port layer sits below every library of ours and keeps its own typed settings.
    platform::SerialSettings s;
    s.baud = line_.baud;
    s.data_bits = line_.dbit;
    // The parity position is cast by number, so it must follow platform::SerialParity's order.
    s.parity = static_cast<platform::SerialParity>(line_.parity);
    // Only exactly 1.0 and 2.0 get one or two stop bits; any other accepted value, 1.5 among them,
    // opens as one and a half.
    s.stop_bits = line_.stop == 1.0   ? platform::SerialStopBits::One
                  : line_.stop == 2.0 ? platform::SerialStopBits::Two
                                      : platform::SerialStopBits::OneAndHalf;
    const platform::SerialError err = port_.open(line_.port, s);
    open_denied_ = err == platform::SerialError::AccessDenied;
    if (err != platform::SerialError::None) {
        last_error_ = port_.errorText();
        return false;
    }
    last_error_.clear();
    // Bytes from an earlier session are dropped only once the port has opened.
    store_.clear();
    return true;
}

void SerialPortCtrl::close() {
    port_.close();
}

bool SerialPortCtrl::isOpen() const {
    return port_.isOpen();
}

SerialResult SerialPortCtrl::send(const QByteArray& data) {
    if (!port_.isOpen())
        return failed();
    const auto err = port_.writeAll(data);
    if (err == platform::SerialError::None)
        return SerialResult{SerialResult::Ok, {}, {}};
    if (err == platform::SerialError::NotOpen)
        return failed(); // closed by another thread in between: nothing was written
    return SerialResult{SerialResult::IoError, {}, port_.errorText()};
}

SerialResult SerialPortCtrl::send(const std::vector<int>& values) {
    const auto bytes = link_bytes::fromList(values);
    // One value outside 0..255 refuses the whole list and nothing is sent.
    if (!bytes)
        return failed();
    return send(*bytes);
}

SerialResult SerialPortCtrl::send(const QString& text) {
    return send(link_bytes::fromText(text));
}

void SerialPortCtrl::clearRxBuffer() {
    port_.discardInput();
    store_.clear();
}

SerialResult SerialPortCtrl::poll() {
    const auto err = port_.readAvailable(store_);
    if (err == platform::SerialError::None)
        return SerialResult{SerialResult::Ok, {}, {}};
    return SerialResult{SerialResult::IoError, {}, port_.errorText()};
}

SerialResult SerialPortCtrl::read(int size, double timeout_s) {
    if (size <= 0 || timeout_s < 0)
        return failed();
    auto take = [&] {
        SerialResult r{SerialResult::Ok, store_.left(size), {}};
        store_.remove(0, size);
        return r;
    };
    // Enough bytes already stored are served without touching the port. With a time-out of 0 the
    // port is polled exactly once.
    if (store_.size() >= size)
        return take();
    const auto start = Clock::now();
    for (;;) {
        const auto polled = poll();
        if (polled.isIoError())
            return polled;
        if (store_.size() >= size)
            return take();
        if (secondsSince(start) >= timeout_s)
            return failed();
        // At most the pause between two polls; bytes that arrive end it at once, so a reply is seen when it
        // comes, not up to one pause later.
        port_.waitReadable(std::min(RX_THREAD_CK_WAIT, timeout_s - secondsSince(start)));
    }
}

SerialResult SerialPortCtrl::waitForMore(double timeout_s) {
    if (timeout_s < 0)
        return failed();
    // Only growth beyond what store_ holds now counts, so bytes already waiting never end the
    // wait.
    const int had = store_.size();
    const auto start = Clock::now();
    for (;;) {
        const auto polled = poll();
        if (polled.isIoError())
            return polled;
        if (store_.size() > had)
            return SerialResult{SerialResult::Ok, {}, {}};
        if (secondsSince(start) >= timeout_s)
            return failed();
        port_.waitReadable(std::min(RX_THREAD_CK_WAIT, timeout_s - secondsSince(start)));
    }
}

SerialResult SerialPortCtrl::readAt(const QByteArray& head, int size, bool include_head, double timeout_s) {
    if (head.size() > size || timeout_s < 0)
        return failed();
    bool found = head.isEmpty();
    // With head "AB" and size 10, include_head removes and returns the 10 bytes from the head;
    // without it 12 are removed and bytes 2 to 11 returned.
    const int need = include_head ? size : head.size() + size;
    const auto start = Clock::now();
    for (;;) {
        // A result is only handed out at the start of a pass, before the port is polled again.
        if (found) {
            if (store_.size() >= need) {
                SerialResult r{SerialResult::Ok, include_head ? store_.left(size) : store_.mid(head.size(), size), {}};
                store_.remove(0, need);
                return r;
            }
        } else {
            // Once found, store_ starts with the head and later passes only wait for enough bytes.
            found = dropUntil(store_, head);
        }
        const auto polled = poll();
        if (polled.isIoError())
            return polled;
        if (secondsSince(start) >= timeout_s)
            return failed();
        port_.waitReadable(std::min(RX_THREAD_CK_WAIT, timeout_s - secondsSince(start)));
    }
}

SerialResult SerialPortCtrl::readAt(const std::vector<int>& head, int size, bool include_head, double timeout_s) {
    const auto bytes = link_bytes::fromList(head);
    if (!bytes)
        return failed();
    return readAt(*bytes, size, include_head, timeout_s);
}

SerialResult SerialPortCtrl::readAt(const QString& head, int size, bool include_head, double timeout_s) {
    return readAt(link_bytes::fromText(head), size, include_head, timeout_s);
}

bool SerialPortCtrl::clearRxBufferTo(const QByteArray& marker, bool include_data) {
    if (marker.isEmpty())
        return false;
    if (store_.size() < marker.size())
        port_.readAvailable(store_); // never waits; a failure here is not the caller's concern
    // Even on false, dropUntil has trimmed the store to its last marker.size()-1 bytes.
    if (!dropUntil(store_, marker))
        return false;
    if (include_data)
        store_.remove(0, marker.size());
    return true;
}

bool SerialPortCtrl::clearRxBufferTo(const std::vector<int>& marker, bool include_data) {
    const auto bytes = link_bytes::fromList(marker);
    return bytes && clearRxBufferTo(*bytes, include_data);
}

bool SerialPortCtrl::clearRxBufferTo(const QString& marker, bool include_data) {
    return clearRxBufferTo(link_bytes::fromText(marker), include_data);
}
