// The device under test over a real pseudo-terminal, driven as the program's serial side would.
#include "arrival.h"
#include "dut_serial.h"
#include "dut_simulators.h"
#include "test_text.h"
#include "virtual_hid.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using sim::DutEngine;
using sim::DutFault;
using sim::DutLineSettings;
using sim::DutParity;
using sim::DutSerial;

namespace {
// The reset and its seven-byte reply serve as a probe: after other traffic, a reset answered with
// exactly kResetReply shows the line is still in step.
const QByteArray kReset = hex("01 03 0C 00");
const QByteArray kResetReply = hex("04 0E 04 01 03 0C 00");

/// The program's side of the line: the pseudo-terminal's slave, opened and set like a serial port.
class Host {
public:
    // Opens the slave non-blocking and sets it raw at the given speed; size, parity, odd-parity
    // and stop-bit flags are cleared first so frame alone decides them, e.g. CS7 | PARENB gives
    // 7E1 and CS8 | CSTOPB gives 8N2. The final flush drops anything already queued. If open
    // fails, fd_ stays negative and isOpen() says so.
    Host(const QString& path, speed_t speed = B115200, tcflag_t frame = CS8) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return;
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
        tio.c_cflag |= frame | CLOCAL | CREAD;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(fd_, TCSANOW, &tio);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~Host() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    // A short write counts as failure as well as an error, so a Host whose open failed, writing to
    // descriptor -1, returns false.
    bool send(const QByteArray& bytes) { return ::write(fd_, bytes.constData(), bytes.size()) == bytes.size(); }
    /// Up to `size` bytes within `timeout_ms`; `hangup` tells whether the line went away.
    QByteArray read(int size, int timeout_ms, bool* hangup = nullptr) {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        // Collects bytes until size is reached; left is recomputed each pass, so several partial
        // reads together still wait at most timeout_ms, and a time-out of 0 makes a single check
        // for bytes already waiting.
        while (out.size() < size) {
            const int left = timeout_ms - int(clock.elapsed());
            if (left < 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            // Zero means the time ran out and a negative value a poll error; either ends the read
            // with whatever has arrived so far.
            if (::poll(&p, 1, left) <= 0)
                break;
            // A hang-up or error on the descriptor ends the read; hangup is only ever set to true,
            // so the caller must start it as false.
            if (p.revents & (POLLHUP | POLLERR)) {
                if (hangup)
                    *hangup = true;
                break;
            }
            char buffer[256];
            // Asks for no more than is still wanted, so bytes of a following reply stay queued for
            // the next read.
            const ssize_t n = ::read(fd_, buffer, std::min<size_t>(sizeof buffer, size - out.size()));
            // End of file, or EIO, which a pseudo-terminal slave gives once its master side is
            // gone, counts as a hang-up; any other failure just stops the read.
            if (n <= 0) {
                if (hangup)
                    *hangup = n == 0 || errno == EIO;
                break;
            }
            out.append(buffer, int(n));
        }
        return out;
    }

private:
    int fd_ = -1;
};
} // namespace

class TstDutSerial : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void answersPromptly_data();
    void answersPromptly();
    void recordsExactBytes();
    void lineSettings_data();
    void lineSettings();
    void otherExpectedSettings();

    void countedTransmissionEnds_data();
    void countedTransmissionEnds();
    void receptionCount();

    void faults_data();
    void faults();
    void unplug();
    void simulateStartsBoth();

private:
    // Rebuilt for each test by init() and destroyed by cleanup(), so no engine state or queued
    // bytes carry over between tests.
    std::unique_ptr<DutSerial> dut_;
};

void TstDutSerial::init() {
    dut_ = DutSerial::start();
    QVERIFY(dut_);
    QVERIFY(dut_->portPath().startsWith("/dev/"));
}

void TstDutSerial::cleanup() {
    dut_.reset();
}

void TstDutSerial::answersPromptly_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("reset") << hex("01 03 0C 00") << hex("04 0E 04 01 03 0C 00");
    QTest::newRow("power") << hex("01 C3 FF 01 EC") << hex("04 0E 04 01 C3 FF 00");
    QTest::newRow("packet count") << hex("01 D1 FF 04 00 00 E8 03") << hex("04 0E 04 01 D1 FF 00");
    QTest::newRow("receiver") << hex("01 33 20 03 00 03 01") << hex("04 0E 04 01 33 20 00");
    QTest::newRow("test end") << hex("01 1F 20 00") << hex("04 0E 06 01 1F 20 00 00 00");
    QTest::newRow("rssi") << hex("01 CA FF 00") << hex("04 0E 0B 01 CA FF 00 38 3F D9 00 40 3E 06");
    QTest::newRow("tone") << hex("01 CB FF 01 0C") << hex("04 0E 04 01 CB FF 00");
}

void TstDutSerial::answersPromptly() {
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, reply);
    // A fresh Host per row sets the default 115200 8N1, which the default device answers; arrays
    // are compared as hex text so a mismatch prints readable bytes.
    Host host(dut_->portPath());
    QVERIFY(host.isOpen());
    QVERIFY(host.send(packet));
    // The reply at once: the engine's own tests pin it to the packet's arrival, on the engine's clock.
    QCOMPARE(host.read(reply.size(), kArrivalMs).toHex(' '), reply.toHex(' '));
    // Nothing more: what comes next is the reply to the next packet.
    QVERIFY(host.send(kReset));
    QCOMPARE(host.read(kResetReply.size(), kArrivalMs).toHex(' '), kResetReply.toHex(' '));
}

void TstDutSerial::recordsExactBytes() {
    Host host(dut_->portPath());
    // Four commands back to back; the device must split them by their content, not by how they
    // were written.
    const QByteArray sent = hex("01 03 0C 00 01 C3 FF 01 00 01 D1 FF 04 00 00 00 00 01 34 20 04 00 25 00 01");
    // Five writes of five bytes cut across command boundaries: the first piece already holds the
    // power command's first byte.
    for (int i = 0; i < sent.size(); i += 5) { // in pieces, as a slow writer would
        QVERIFY(host.send(sent.mid(i, 5)));
        QTest::qSleep(2);
    }
    // Four replies of seven bytes each, 28 in all.
    QCOMPARE(host.read(28, kArrivalMs).size(), 28);
    QCOMPARE(dut_->engine().receivedBytes(), sent);
    QCOMPARE(int(dut_->engine().receivedCommands().size()), 4);
    // The last of the four commands leaves the engine in Transmit mode when it is checked.
    QCOMPARE(dut_->engine().mode(), DutEngine::Mode::Transmit);
}

// Rows set a wrong rate, wrong stop bits, or wrong data bits or parity against a device expecting
// 115200 8N1; text is how the device should describe what it sees.
void TstDutSerial::lineSettings_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("frameWrong"); // wrong only in data bits or parity
    QTest::addColumn<bool>("answered");
    QTest::newRow("115200 8N1") << int(B115200) << int(CS8) << "115200 8N1" << false << true;
    QTest::newRow("9600 8N1") << int(B9600) << int(CS8) << "9600 8N1" << false << false;
    QTest::newRow("115200 8N2") << int(B115200) << int(CS8 | CSTOPB) << "115200 8N2" << false << false;
    QTest::newRow("921600 8N1") << int(B921600) << int(CS8) << "921600 8N1" << false << false;
    QTest::newRow("115200 7E1") << int(B115200) << int(CS7 | PARENB) << "115200 7E1" << true << false;
    QTest::newRow("115200 8O1") << int(B115200) << int(CS8 | PARENB | PARODD) << "115200 8O1" << true << false;
}

void TstDutSerial::lineSettings() {
    QFETCH(int, speed);
    QFETCH(int, frame);
    QFETCH(QString, text);
    QFETCH(bool, frameWrong);
    QFETCH(bool, answered);
    // Where the platform hides data bits and parity, a mistake in them cannot be seen.
    if (frameWrong && !dut_->checksFrameFormat()) {
        // The device then sees 115200 8N1 and answers, so the row's expected text and answer are
        // replaced.
        text = QStringLiteral("115200 8N1");
        answered = true;
    }
    Host host(dut_->portPath(), speed_t(speed), tcflag_t(frame));
    // No retry here: the settings must be visible to the device as soon as the Host's constructor
    // has set the line.
    QVERIFY(dut_->lineSettings());
    QCOMPARE(dut_->lineSettings()->text(), text);
    QCOMPARE(dut_->lineMatches(), answered);
    QVERIFY(host.send(kReset));
    if (answered) {
        QCOMPARE(host.read(7, kArrivalMs), kResetReply);
    } else {
        // Once the device has dropped the bytes, nothing can answer them.
        QTRY_COMPARE(dut_->ignoredBytes(), kReset);
        QCOMPARE(host.read(7, 0), QByteArray());
    }
    // Each reset ends up in exactly one of the two records: ignored when the line is wrong,
    // received by the engine when it matches.
    QCOMPARE(dut_->ignoredBytes(), answered ? QByteArray() : kReset);
    QCOMPARE(dut_->engine().receivedBytes(), answered ? kReset : QByteArray());
}

void TstDutSerial::otherExpectedSettings() {
    {
        // A program that never sets the line is not answered either.
        const int fd = ::open(QFile::encodeName(dut_->portPath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The port is opened without any tcsetattr call, and the default device does not answer on
        // that line.
        QVERIFY(::write(fd, "\x01\x03\x0C\x00", 4) == 4);
        QTRY_COMPARE(dut_->ignoredBytes(), hex("01 03 0C 00"));
        ::close(fd);
    }
    // The device now expects 1000000 baud, even parity and two stop bits, so the default 115200
    // 8N1 line is wrong as well.
    DutLineSettings expected;
    expected.baud = 1000000;
    expected.parity = DutParity::Even;
    expected.stop_bits = 2;
    dut_->setExpectedSettings(expected);
    {
        Host wrong(dut_->portPath());
        QVERIFY(wrong.send(kReset));
        // ignoredBytes keeps growing across attempts, so it now holds both resets, eight bytes.
        QTRY_COMPARE(dut_->ignoredBytes(), kReset + kReset);
        QCOMPARE(wrong.read(7, 0), QByteArray());
    }
    // The wrong Host has closed at the end of its scope; this one sets B1000000 with CS8 | PARENB
    // | CSTOPB, that is 8E2.
    Host host(dut_->portPath(), B1000000, CS8 | PARENB | CSTOPB);
    QCOMPARE(dut_->lineSettings()->baud, 1000000);
    QCOMPARE(dut_->lineSettings()->stop_bits, 2);
    QVERIFY(host.send(kReset));
    QCOMPARE(host.read(7, kArrivalMs), kResetReply);
}

// w is the count times one packet's air time, e.g. 1000 × 376 µs = 0.376 s in the first row and
// 100 × 718 µs = 0.0718 s in the third; the last row has one 40 µs packet.
void TstDutSerial::countedTransmissionEnds_data() {
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("tx");
    QTest::addColumn<double>("w"); // air time x count, seconds
    QTest::newRow("1000 x 37 bytes 1M") << hex("01 D1 FF 04 00 00 E8 03") << hex("01 34 20 04 13 25 00 01") << 0.376;
    QTest::newRow("1000 x 37 bytes 2M") << hex("01 D1 FF 04 00 00 E8 03") << hex("01 34 20 04 13 25 00 02") << 0.188;
    QTest::newRow("100 x 16 bytes S2") << hex("01 D1 FF 04 00 00 64 00") << hex("01 34 20 04 00 10 00 04") << 0.0718;
    QTest::newRow("50 x 37 bytes S8") << hex("01 D1 FF 04 00 00 32 00") << hex("01 34 20 04 00 25 00 03") << 0.1544;
    QTest::newRow("1 empty packet 2M") << hex("01 D1 FF 04 00 00 01 00") << hex("01 34 20 04 00 00 00 02") << 0.00004;
}

void TstDutSerial::countedTransmissionEnds() {
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, tx);
    QFETCH(double, w);
    Host host(dut_->portPath());
    QVERIFY(host.send(count));
    QCOMPARE(host.read(7, kArrivalMs), hex("04 0E 04 01 D1 FF 00"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.send(tx));
    QCOMPARE(host.read(7, kArrivalMs), hex("04 0E 04 01 34 20 00"));
    // The wait allows the whole air time plus the usual margin: int(0.376 × 1000) = 376 ms plus
    // kArrivalMs; for 0.00004 s the product truncates to 0 and only the margin remains.
    QCOMPARE(host.read(9, int(w * 1000) + kArrivalMs), hex("04 0E 06 01 1F 20 00 00 00"));
    // The clock started before the transmission command, so elapsed also covers its
    // acknowledgement; the check below gives 2 ms of slack under w.
    const double elapsed = clock.nsecsElapsed() / 1e9;
    // Not before the packets' air time (the engine's own tests pin the report to it exactly).
    QVERIFY2(elapsed >= w - 0.002, qPrintable(QStringLiteral("W %1 s, report after %2 s").arg(w).arg(elapsed)));
    // Once the end report is out, the engine is back in Idle.
    QCOMPARE(dut_->engine().mode(), DutEngine::Mode::Idle);
}

void TstDutSerial::receptionCount() {
    dut_->engine().setPeer(2000.0, 0.5); // 1000 packets a second arrive
    Host host(dut_->portPath());
    QElapsedTimer outer;
    outer.start();
    QVERIFY(host.send(hex("01 33 20 03 13 01 00")));
    QCOMPARE(host.read(7, kArrivalMs), hex("04 0E 04 01 33 20 00"));
    QElapsedTimer inner;
    inner.start();
    QTest::qSleep(300); // however long it really takes, the bounds below are measured around it
    const double at_least = inner.nsecsElapsed() / 1e9;
    QVERIFY(host.send(hex("01 1F 20 00")));
    const QByteArray report = host.read(9, kArrivalMs);
    const double at_most = outer.nsecsElapsed() / 1e9;
    QCOMPARE(report.left(7), hex("04 0E 06 01 1F 20 00"));
    // The count covers the time between the two commands: more than the pause, less than the whole exchange.
    const int count = quint8(report.at(7)) | quint8(report.at(8)) << 8;
    // With 1000 a second, a 0.301 s pause and a 0.305 s exchange allow int(301.0) - 10 = 291 up to
    // int(305.0) + 10 = 315 packets.
    QVERIFY2(count >= int(1000 * at_least) - 10 && count <= int(1000 * at_most) + 10,
             qPrintable(QStringLiteral("%1 in %2..%3 s").arg(count).arg(at_least).arg(at_most)));
}

// minMs is the earliest the reply may come; only the late row has one, and its reply must also
// miss a reader that gives up 0.1 s after the command.
void TstDutSerial::faults_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("no reply") << int(DutFault::NoReply) << 0 << QByteArray();
    QTest::newRow("late") << int(DutFault::Late) << 140 << hex("04 0E 04 01 03 0C 00");
    QTest::newRow("wrong status") << int(DutFault::WrongStatus) << 0 << hex("04 0E 04 01 03 0C 0C");
    QTest::newRow("wrong opcode") << int(DutFault::WrongOpcode) << 0 << hex("04 0E 04 01 04 0C 00");
}

void TstDutSerial::faults() {
    QFETCH(int, kind);
    QFETCH(int, minMs);
    QFETCH(QByteArray, reply);
    DutFault fault;
    fault.kind = DutFault::Kind(kind);
    fault.opcode = 0x0C03; // the reset's events alone
    dut_->engine().setFault(fault);
    Host host(dut_->portPath());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.send(kReset));
    // Missed by a reader that waits 0.1 s from the command (that is, whatever of those 0.1 s is left).
    if (const int left = 100 - int(clock.elapsed()); minMs > 0 && left > 0)
        QCOMPARE(host.read(7, left), QByteArray());
    // Rows with a reply must read it, no sooner than minMs after the command, e.g. 140 ms for the
    // late row; the silent row skips this read.
    if (!reply.isEmpty()) {
        QCOMPARE(host.read(7, kArrivalMs), reply);
        QVERIFY2(clock.elapsed() >= minMs, qPrintable(QString::number(clock.elapsed())));
    }
    // Nothing else for the reset: what comes next is the reply to the next packet.
    QVERIFY(host.send(hex("01 C3 FF 01 EC")));
    QCOMPARE(host.read(7, kArrivalMs), hex("04 0E 04 01 C3 FF 00"));
}

void TstDutSerial::unplug() {
    Host host(dut_->portPath());
    // The reset reply is drained first, so the read after unplugging can only see the hang-up.
    QVERIFY(host.send(kReset));
    QCOMPARE(host.read(7, kArrivalMs).size(), 7);
    dut_->unplug();
    QVERIFY(!dut_->isPlugged());
    bool hangup = false;
    // The read must come back empty with hangup set, meaning the slave saw a hang-up, error, end
    // of file or EIO rather than a plain time-out.
    QCOMPARE(host.read(1, kArrivalMs, &hangup), QByteArray());
    QVERIFY(hangup);
}

void TstDutSerial::simulateStartsBoth() {
    // Looks the path up in the shared backend's enumeration, where the started simulators list
    // their USB device.
    auto listed = [](const QByteArray& path) {
        for (const auto& record : platform::VirtualHidBackend::shared()->enumerate())
            if (record.path == path)
                return true;
        return false;
    };
    // Kept outside the scope so it can be checked after the simulators are destroyed.
    QByteArray usbPath;
    {
        const auto sims = sim::startDutSimulators();
        QVERIFY(sims);
        QVERIFY(QFile::exists(sims->serialPortPath()));
        usbPath = sims->usbPath();
        QVERIFY(listed(usbPath));
        Host host(sims->serialPortPath());
        QVERIFY(host.send(kReset));
        QCOMPARE(host.read(7, kArrivalMs), kResetReply);
    }
    // Destroying the simulators removes the USB device from the shared enumeration.
    QVERIFY(!listed(usbPath));
}

QTEST_APPLESS_MAIN(TstDutSerial)
#include "tst_dut_serial.moc"
