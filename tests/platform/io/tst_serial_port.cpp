/*
 * Tests the POSIX serial port against a pseudo-terminal peer. applySerialSettings turns baud, data
 * bits, parity and stop bits into a raw-mode termios, and open applies them to the line. The port
 * then moves bytes both ways, discards pending input and reports failures as SerialError values.
 * One table of settings feeds both the pure termios check and the check of what the
 * pseudo-terminal actually stores. Further cases cover hang-up, a second open, closed-port calls,
 * use from another thread and the mapping of port names to device paths.
 */
#include "pty_peer.h"
#include "serial_port_posix.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

using platform::SerialError;
using platform::SerialParity;
using platform::SerialPort;
using platform::SerialSettings;
using platform::SerialStopBits;

// Registers the enums with Qt's metatype system so they can serve as QTest data columns.
Q_DECLARE_METATYPE(SerialParity)
Q_DECLARE_METATYPE(SerialStopBits)
Q_DECLARE_METATYPE(SerialError)

class TstSerialPort : public QObject {
    Q_OBJECT
private slots:
    void settingsToTermios_data();
    void settingsToTermios();
    void settingsReachTheLine_data();
    void settingsReachTheLine();
    void bytesPassBothWays();
    void readAvailableNeverWaits();
    void discardInputDropsPending();
    void hangUpIsAnIoError();
    void secondOpenIsRefusedUntilClosed();
    void openFailures_data();
    void openFailures();
    void closedPortRefuses();
    void usableFromAnotherThread();
    void systemLocation_data();
    void systemLocation();
};

void TstSerialPort::settingsReachTheLine_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bits");
    QTest::addColumn<SerialParity>("parity");
    QTest::addColumn<SerialStopBits>("stop");
    QTest::addColumn<int>("cflagSet");
    QTest::addColumn<int>("cflagClear");
    // Every parity-related bit: rows without parity expect all of them cleared, along with CSTOPB.
    const int parityBits = PARENB | PARODD | CMSPAR;
    QTest::newRow("115200 8N1") << 115200 << 8 << SerialParity::None << SerialStopBits::One << int(CS8)
                                << (parityBits | CSTOPB);
    QTest::newRow("9600 7E1") << 9600 << 7 << SerialParity::Even << SerialStopBits::One << int(CS7 | PARENB)
                              << int(PARODD | CMSPAR | CSTOPB);
    QTest::newRow("custom 250000 8O2") << 250000 << 8 << SerialParity::Odd << SerialStopBits::Two
                                       << int(CS8 | PARENB | PARODD | CSTOPB) << int(CMSPAR);
    QTest::newRow("mark 6M1") << 19200 << 6 << SerialParity::Mark << SerialStopBits::One
                              << int(CS6 | PARENB | PARODD | CMSPAR) << int(CSTOPB);
    // One and a half stop bits expects CSTOPB set, the same bit as two.
    QTest::newRow("space 5S1.5") << 1200 << 5 << SerialParity::Space << SerialStopBits::OneAndHalf
                                 << int(CS5 | PARENB | CMSPAR | CSTOPB) << int(PARODD);
    // These rates, like the rest, must come back unchanged from peer.baud() in
    // settingsReachTheLine.
    QTest::newRow("custom 56000") << 56000 << 8 << SerialParity::None << SerialStopBits::One << int(CS8) << parityBits;
    QTest::newRow("1000000") << 1000000 << 8 << SerialParity::None << SerialStopBits::One << int(CS8) << parityBits;
}

void TstSerialPort::settingsToTermios_data() {
    // The termios check reuses the same rows, so both cases test one table of settings.
    settingsReachTheLine_data();
}

void TstSerialPort::settingsToTermios() {
    QFETCH(int, baud);
    QFETCH(int, bits);
    QFETCH(SerialParity, parity);
    QFETCH(SerialStopBits, stop);
    QFETCH(int, cflagSet);
    QFETCH(int, cflagClear);
    struct termios tio;
    std::memset(&tio, 0xff, sizeof tio); // every flag set: the settings must clear what they do not want
    QVERIFY(platform::applySerialSettings(tio, SerialSettings{baud, bits, parity, stop}));
    // CSIZE is a multi-bit field, not a flag, so the whole field is compared with the row's size;
    // for 9600 7E1 it must equal CS7.
    QCOMPARE(int(tio.c_cflag & CSIZE), cflagSet & int(CSIZE));
    // Every bit outside CSIZE that the row expects set must be set.
    QCOMPARE(int(tio.c_cflag & (cflagSet & ~CSIZE)), cflagSet & ~int(CSIZE));
    QCOMPARE(int(tio.c_cflag & cflagClear), 0);
    // In every row, hardware flow control is off, the receiver is on and the modem control lines
    // are ignored.
    QCOMPARE(int(tio.c_cflag & CRTSCTS), 0);
    QCOMPARE(int(tio.c_cflag & (CLOCAL | CREAD)), int(CLOCAL | CREAD));
    // Raw input and output: no software flow control, no CR translation, no input parity check, no
    // output processing, no line editing, no echo and no signals.
    QCOMPARE(int(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK)), 0);
    QCOMPARE(int(tio.c_oflag & OPOST), 0);
    QCOMPARE(int(tio.c_lflag & (ICANON | ECHO | ISIG)), 0);
    // VMIN 1 with VTIME 0 makes a blocking read wait for at least one byte, with no timer between
    // bytes.
    QCOMPARE(int(tio.c_cc[VMIN]), 1);
    QCOMPARE(int(tio.c_cc[VTIME]), 0);
}

void TstSerialPort::settingsReachTheLine() {
    QFETCH(int, baud);
    QFETCH(int, bits);
    QFETCH(SerialParity, parity);
    QFETCH(SerialStopBits, stop);
    QFETCH(int, cflagSet);
    PtyPeer peer;
    QVERIFY(peer.isValid());
    SerialPort port;
    QCOMPARE(port.open(peer.path(), SerialSettings{baud, bits, parity, stop}), SerialError::None);
    // A pseudo-terminal always keeps 8 data bits without parity; the rest of the settings it stores.
    const int kept = int(CSTOPB | PARODD | CMSPAR);
    const struct termios tio = peer.settings();
    // Only the stop-bit and parity-kind bits are compared, against what the row expects set.
    QCOMPARE(int(tio.c_cflag & kept), cflagSet & kept);
    QCOMPARE(int(tio.c_cflag & CRTSCTS), 0);
    QCOMPARE(int(tio.c_iflag & (IXON | IXOFF)), 0);
    QCOMPARE(int(tio.c_lflag & (ICANON | ECHO)), 0);
    QCOMPARE(peer.baud(), baud);
}

void TstSerialPort::bytesPassBothWays() {
    PtyPeer peer;
    SerialPort port;
    QCOMPARE(port.open(peer.path(), SerialSettings{}), SerialError::None);
    const QByteArray out("\x01\x0a\x0d\x00\xff\x11\x13", 7); // control bytes must pass untouched
    QCOMPARE(port.writeAll(out), SerialError::None);
    QCOMPARE(peer.read(out.size()), out);
    peer.write(out);
    QByteArray in;
    // Polls until in equals out; readAvailable appends, so in grows across polls until all 7 bytes
    // are there.
    QTRY_COMPARE_WITH_TIMEOUT((port.readAvailable(in), in), out, kArrivalMs);
}

void TstSerialPort::readAvailableNeverWaits() {
    PtyPeer peer;
    SerialPort port;
    QCOMPARE(port.open(peer.path(), SerialSettings{}), SerialError::None);
    // Nothing comes on the line: a read that waited for a byte would return only once the case sends one.
    QByteArray in = "kept";
    // Starts as Io, so None afterwards proves the thread stored its result.
    SerialError err = SerialError::Io;
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        err = port.readAvailable(in);
        returned = true;
    });
    // Allows up to 30 s for the read to return on its own; if it has not, one byte is written so
    // that join cannot hang.
    const bool alone = QTest::qWaitFor([&] { return returned.load(); }, 30000);
    if (!alone)
        peer.write("x"); // lets a waiting read go
    reader.join();
    QVERIFY(alone);
    QCOMPARE(err, SerialError::None);
    QCOMPARE(in, QByteArray("kept"));
}

void TstSerialPort::discardInputDropsPending() {
    PtyPeer peer;
    SerialPort port;
    QCOMPARE(port.open(peer.path(), SerialSettings{}), SerialError::None);
    peer.write("stale");
    // Waits until "stale" is really pending; otherwise it could arrive after the discard and be
    // read as new data.
    port.waitReadable(30.0); // ends as soon as the bytes are there
    QCOMPARE(port.discardInput(), SerialError::None);
    peer.write("new");
    QByteArray in;
    // Only the bytes written after the discard come through.
    QTRY_COMPARE((port.readAvailable(in), in), QByteArray("new"));
}

void TstSerialPort::hangUpIsAnIoError() {
    PtyPeer peer;
    SerialPort port;
    QCOMPARE(port.open(peer.path(), SerialSettings{}), SerialError::None);
    peer.write("last");
    port.waitReadable(30.0); // ends as soon as the bytes are there
    // Closing the master end hangs up the line under the open port.
    peer.closeMaster();
    QByteArray in;
    SerialError err = SerialError::None;
    // Data that arrived before the hang-up may still be handed out first.
    for (int i = 0; i < 3 && err == SerialError::None; ++i)
        err = port.readAvailable(in);
    QCOMPARE(err, SerialError::Io);
    // Writes fail as well, yet the port stays open until closed explicitly.
    QCOMPARE(port.writeAll("x"), SerialError::Io);
    QVERIFY(port.isOpen()); // the port does not close itself
}

void TstSerialPort::secondOpenIsRefusedUntilClosed() {
    PtyPeer peer;
    SerialPort first;
    SerialPort second;
    QCOMPARE(first.open(peer.path(), SerialSettings{}), SerialError::None);
    // While the first port holds the line, a second open returns Busy and leaves that port closed;
    // after close the second open succeeds.
    QCOMPARE(second.open(peer.path(), SerialSettings{}), SerialError::Busy);
    QVERIFY(!second.isOpen());
    first.close();
    QCOMPARE(second.open(peer.path(), SerialSettings{}), SerialError::None);
}

void TstSerialPort::openFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bits");
    QTest::addColumn<SerialError>("expected");
    QTest::newRow("absent device") << "/dev/vemo-no-such-port" << 8 << SerialError::NotFound;
    // A file that exists but is not a terminal gets the same error as an absent device.
    QTest::newRow("not a terminal") << "/dev/null" << 8 << SerialError::NotFound;
    // Opening the peer's real line with 9 data bits must fail at the settings step, since termios
    // sizes run from 5 to 8.
    QTest::newRow("data bits 9") << "PTY" << 9 << SerialError::Settings;
}

void TstSerialPort::openFailures() {
    QFETCH(QString, name);
    QFETCH(int, bits);
    QFETCH(SerialError, expected);
    PtyPeer peer;
    SerialPort port;
    SerialSettings s;
    s.data_bits = bits;
    // The row named PTY opens the peer's own path, which exists only once the peer is made.
    QCOMPARE(port.open(name == "PTY" ? peer.path() : name, s), expected);
    QVERIFY(!port.isOpen());
    // Every failure leaves the port closed and sets an error text.
    QVERIFY(!port.errorText().isEmpty());
}

void TstSerialPort::closedPortRefuses() {
    SerialPort port;
    QByteArray in;
    // Each call on a port that was never opened returns NotOpen.
    QCOMPARE(port.readAvailable(in), SerialError::NotOpen);
    QCOMPARE(port.writeAll("x"), SerialError::NotOpen);
    QCOMPARE(port.discardInput(), SerialError::NotOpen);
    port.close(); // harmless
}

void TstSerialPort::usableFromAnotherThread() {
    PtyPeer peer;
    SerialPort port;
    QCOMPARE(port.open(peer.path(), SerialSettings{}), SerialError::None);
    peer.write("abc");
    QByteArray got;
    std::thread worker([&] {
        // Up to 100 rounds, each waiting at most 0.3 s; the loop stops once all three bytes have
        // been appended.
        for (int i = 0; i < 100 && got.size() < 3; ++i) {
            port.waitReadable(0.3);
            port.readAvailable(got);
        }
        port.writeAll("xyz");
    });
    // Joined before checking, so got is read only after the worker has finished with it.
    worker.join();
    QCOMPARE(got, QByteArray("abc"));
    QCOMPARE(peer.read(3), QByteArray("xyz"));
}

void TstSerialPort::systemLocation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location");
    // Bare names go under /dev, absolute paths pass through unchanged, and COMn maps to ttyS with
    // n - 1, so COM12 gives /dev/ttyS11.
    QTest::newRow("bare name") << "ttyUSB0"
                               << "/dev/ttyUSB0";
    QTest::newRow("absolute path") << "/dev/pts/4"
                                   << "/dev/pts/4";
    QTest::newRow("COM1") << "COM1"
                          << "/dev/ttyS0";
    QTest::newRow("COM12") << "COM12"
                           << "/dev/ttyS11";
}

void TstSerialPort::systemLocation() {
    QFETCH(QString, name);
    QFETCH(QString, location);
    QCOMPARE(SerialPort::systemLocation(name), location);
}

QTEST_GUILESS_MAIN(TstSerialPort)
#include "tst_serial_port.moc"
