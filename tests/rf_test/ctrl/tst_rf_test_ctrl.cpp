// The RF test controller end to end: the real controller, transports, log and links against the simulated
// device under test, over a pseudo-terminal and as a virtual USB device.

#include "rf_test_ctrl.h"
#include "rf_test_env.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"

#include "arrival.h"
#include "dut_serial.h"
#include "dut_usb.h"
#include "manual_clock.h"
#include "rf_transport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

namespace {

// The commands as the device must receive them (HCI packets; over USB behind 0A 30).
const QString kReset = "01 03 0C 00";
const QString kPow0 = "01 C3 FF 01 00";
const QString kTx2440 = "01 34 20 04 13 25 00 01"; // channel 19, 37 bytes, PRBS9, 1M PHY
const QString kEnd = "01 1F 20 00";
const QString kRx2440 = "01 33 20 03 13 01 00";
const QString kRssi = "01 CA FF 00";
const QString kTone2440 = "01 CB FF 01 13";
QString packetCount(int n) {
    return QStringLiteral("01 D1 FF 04 00 00 %1 %2")
        .arg(n & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(n >> 8, 2, 16, QLatin1Char('0'))
        .toUpper();
}

constexpr int kOpTxPower = 0xFFC3;
constexpr int kOpReset = 0x0C03;
constexpr int kOpLeRx = 0x2033;
constexpr int kOpLeEnd = 0x201F;
constexpr int kOpTone = 0xFFCB;

QStringList hexList(const std::vector<QByteArray>& packets) {
    QStringList out;
    for (const auto& p : packets)
        out << hexText(p);
    return out;
}

/// The test log without its time stamps.
QStringList withoutStamps(const QStringList& lines) {
    QStringList out;
    static const QRegularExpression stamp(QStringLiteral("^\\[[0-9: .-]+\\] "));
    for (QString line : lines)
        out << line.remove(stamp);
    return out;
}

int countOf(const QStringList& lines, const QString& part) {
    int n = 0;
    for (const auto& l : lines)
        n += l.contains(part) ? 1 : 0;
    return n;
}

/// Polls `done` until it holds or `timeout_ms` passed.
bool waitFor(const std::function<bool()>& done, int timeout_ms = kArrivalMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// The simulated peer sends 1600 packets a second: after this the device has counted some (at least
/// 1.6 per millisecond asked for).
void letPacketsArrive(int ms = 30) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/// The face's side: the owner with its transports, log and controller, wired as the face wires them.
struct Rig {
    explicit Rig(RfTestEnv& env, TestControl::Clock clock = {})
        : owner(env.services, env.language), serial(owner), usb(owner),
          log(owner.test_log, owner.tran_log, env.language), ctrl(owner, serial, usb, log, std::move(clock)) {}
    FakeOwner owner;
    SerialControl serial;
    UsbControl usb;
    rf_test::LogControl log;
    TestControl ctrl; // last: stopped and joined before the others go
};

/// A USB device that identifies itself but answers every HCI command without the 0A 30 prefix.
std::shared_ptr<platform::VirtualHidDevice> plugPrefixlessDevice(platform::VirtualHidBackend& bus) {
    auto dev = std::make_shared<platform::VirtualHidDevice>(
        platform::VirtualHidDevice::makeRecord(RfTestEnv::kVid, RfTestEnv::kPid, 1, "Odd", "Prefixless", 0x0100, 7));
    dev->setOutputHandler([weak = std::weak_ptr<platform::VirtualHidDevice>(dev)](const QByteArray& written) {
        const auto d = weak.lock();
        if (!d)
            return;
        const QByteArray report = written.mid(1);
        QByteArray answer;
        if (report.startsWith(QByteArray::fromHex("0A0001")))
            answer = QByteArray::fromHex("0A00010102030100050000");
        else if (report.startsWith(QByteArray::fromHex("0A35")) || report.startsWith(QByteArray::fromHex("0A36")))
            answer = report.left(2) + QByteArray::fromHex("C0A100123456");
        else if (report.startsWith(QByteArray::fromHex("0A30"))) // the right event, wrongly framed
            answer = QByteArray::fromHex("040E0401") + report.mid(3, 2) + QByteArray(1, '\0');
        d->pushInput(answer.leftJustified(64, '\0'));
    });
    bus.add(dev);
    return dev;
}

} // namespace

class TstRfTestCtrl : public QObject {
    Q_OBJECT

    std::unique_ptr<RfTestEnv> env;
    std::unique_ptr<sim::DutSerial> dut_serial;

    std::unique_ptr<sim::DutUsb> plugUsb(int instance) {
        sim::DutUsb::Options o;
        o.vendor_id = RfTestEnv::kVid;
        o.product_id = RfTestEnv::kPid;
        o.instance = instance;
        o.backend = env->bus;
        return sim::DutUsb::start(o);
    }

    /// A rig with the serial link open on the simulated device, or the USB link when `usb_dut` is given.
    std::unique_ptr<Rig> openRig(sim::DutUsb* usb_dut = nullptr, TestControl::Clock clock = {}) {
        auto rig = std::make_unique<Rig>(*env, std::move(clock));
        rig->owner.set("vid", RfTestEnv::kVid);
        rig->owner.set("pid", RfTestEnv::kPid);
        rig->owner.set("port", dut_serial->portPath());
        if (usb_dut) {
            rig->owner.set("intf", 1);
            rig->owner.findUsbDevices();
            if (!rig->usb.open())
                return nullptr;
            usb_dut->engine().clearReceived();
        } else if (!rig->serial.open()) {
            return nullptr;
        }
        rig->owner.clearRecords();
        return rig;
    }

    sim::DutEngine& serialEngine() { return dut_serial->engine(); }

    static bool waitIdle(Rig& rig) {
        return waitFor([&] { return !rig.ctrl.isRunning(); });
    }

private slots:
    void initTestCase() {
        env = std::make_unique<RfTestEnv>();
        dut_serial = sim::DutSerial::start();
        QVERIFY(dut_serial);
    }
    void cleanupTestCase() {
        dut_serial.reset();
        env.reset();
    }
    void init() {
        env->services.clear();
        env->bus->clear();
        serialEngine().clearFaults();
        serialEngine().powerCycle();
        serialEngine().setPeer(1600, 0);
        serialEngine().setRssi(-50);
        serialEngine().clearReceived();
    }

    void txEndWait_data() {
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("phy");
        QTest::addColumn<double>("wait");
        QTest::newRow("1000 x 37 bytes, 1M") << 1000 << 37 << 0 << 1.88;
        QTest::newRow("1 x 0 bytes, 2M: raised to 10 ms") << 1 << 0 << 1 << 0.01;
        QTest::newRow("100 x 0 bytes, 2M") << 100 << 0 << 1 << 0.02;
    }
    void txEndWait() {
        QFETCH(int, packets);
        QFETCH(int, length);
        QFETCH(int, phy);
        QFETCH(double, wait);
        HciLeTxV2 cmd;
        QVERIFY(cmd.setDataLen(length));
        QVERIFY(cmd.setPhyIdx(phy));
        QCOMPARE(TestControl::txEndWait(cmd, packets), wait);
    }

    // A USB reply is the first L + 2 bytes of its report; the HCI event is what follows 0A 30, and nothing
    // when the prefix is missing. A gone device is told apart from a silent one.
    void usbReplies() {
        const auto report = [](const char* h) { return HidRead::ok(hex(h).leftJustified(64, '\0')); };
        RfReply r = RfReply::fromHid(report("0A 30 04 0E 04 01 03 0C 00 AA"), 7);
        QVERIFY(r.isOk());
        QCOMPARE(r.wire, hex("0A 30 04 0E 04 01 03 0C 00"));
        QCOMPARE(r.event, hex("04 0E 04 01 03 0C 00"));
        r = RfReply::fromHid(report("04 0E 04 01 03 0C 00"), 7);
        QVERIFY(r.isOk());
        QCOMPARE(r.wire, hex("04 0E 04 01 03 0C 00 00 00"));
        QCOMPARE(r.event, QByteArray());
        QCOMPARE(RfReply::fromHid(report("0A 30"), 0).event, QByteArray());
        QCOMPARE(RfReply::fromHid(HidRead::timeout(), 7).kind, RfReply::Kind::Timeout);
        QCOMPARE(RfReply::fromHid(HidRead::gone(), 7).kind, RfReply::Kind::Gone);
    }

    // 1000 packets of 37 bytes on 1M PHY, twice: the logs are cleared once, each repetition ends with the
    // device's own test-end report (its air time, 0.376 s, before W = 1.88 s), and the face is told once,
    // at the end.
    void txCountedRepetitions() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tx_pack", 1000);
        rig->owner.set("tx_times", 2);
        QElapsedTimer t;
        t.start();
        const auto started = rig->ctrl.startTest();
        QVERIFY(started.ok);
        QVERIFY(started.auto_stop);
        QVERIFY(waitIdle(*rig));
        QVERIFY(t.elapsed() >= 2 * 376); // each repetition waited for the device's air time

        const QStringList once{kReset, kPow0, packetCount(1000), kTx2440};
        QCOMPARE(hexList(serialEngine().receivedCommands()), once + once);
        QCOMPARE(rig->owner.stopTestCalls(), 1);
        QCOMPARE(rig->owner.test_log.clears(), 1);
        QCOMPARE(rig->owner.tran_log.clears(), 1);
        QVERIFY(rig->ctrl.isTestEnded());

        const QStringList repetition{
            "[Reset Command]",
            ">>> Success!\n",
            "[Tx Power Command]",
            ">>> Power: 0 dBm",
            ">>> Success!\n",
            "[Tx Packect Count Command]",
            ">>> Tx packet: 1000",
            ">>> Success!\n",
            "[LE Transmitter Command]",
            ">>> Frequency: 2440 MHz\n>>> Data length: 37 Byte\n>>> Payload: PRBS9\n>>> PHY: 1M PHY",
            ">>> Success!\n",
            "[Wait LE Tx End]",
            ">>> Success!\n"};
        QCOMPARE(withoutStamps(rig->owner.testLog()), repetition + repetition);
        const QStringList tran = rig->owner.tranLog();
        QCOMPARE(countOf(tran, "]->: "), 8);
        QCOMPARE(countOf(tran, "]<-: 04 0E 06 01 1F 20 00 00 00"), 2); // the device's test-end reports
        QCOMPARE(countOf(tran, "]<-: "), 10);

        // The test ended itself: Stop sends nothing more.
        rig->ctrl.stopTest();
        QCOMPARE(serialEngine().receivedCommands().size(), size_t(8));
    }

    // Count 0: the device transmits until Stop, which sends the test end exactly once.
    void txCountZeroThenStop_data() {
        QTest::addColumn<bool>("usb");
        QTest::newRow("serial") << false;
        QTest::newRow("usb") << true;
    }
    void txCountZeroThenStop() {
        QFETCH(bool, usb);
        auto usb_dut = usb ? plugUsb(0) : nullptr;
        auto rig = openRig(usb_dut.get());
        QVERIFY(rig);
        sim::DutEngine& engine = usb ? usb_dut->engine() : serialEngine();
        const auto started = rig->ctrl.startTest();
        QVERIFY(started.ok);
        QVERIFY(!started.auto_stop);
        QVERIFY(waitIdle(*rig));
        QCOMPARE(hexList(engine.receivedCommands()), (QStringList{kReset, kPow0, packetCount(0), kTx2440}));
        QCOMPARE(rig->owner.stopTestCalls(), 0);
        QCOMPARE(engine.mode(), sim::DutEngine::Mode::Transmit);
        QVERIFY(!rig->ctrl.isTestEnded());

        rig->ctrl.stopTest();
        rig->ctrl.stopTest();
        QCOMPARE(hexList(engine.receivedCommands()), (QStringList{kReset, kPow0, packetCount(0), kTx2440, kEnd}));
        QCOMPARE(engine.mode(), sim::DutEngine::Mode::Idle);
        QCOMPARE(rig->owner.stopTestCalls(), 0);
        const QStringList test = withoutStamps(rig->owner.testLog());
        QCOMPARE(test.mid(test.size() - 2), (QStringList{"[LE Test End Command]", ">>> Success!\n"}));
        if (usb) {
            // The wire form: 0A 30 in front, sent and logged; replies logged with it.
            const auto frames = usb_dut->engine().receivedFrames();
            QCOMPARE(frames.back(), QByteArray::fromHex("0A30011F2000").leftJustified(64, '\0'));
            const QStringList tran = rig->owner.tranLog();
            QVERIFY(tran[0].endsWith("]->: 0A 30 01 03 0C 00"));
            QVERIFY(tran[1].endsWith("]<-: 0A 30 04 0E 04 01 03 0C 00"));
        }
    }

    // Count 0 with a power step that times out: the test end follows at once, the face is told, and a
    // later Stop sends nothing.
    void txPowerFails() {
        auto rig = openRig();
        QVERIFY(rig);
        serialEngine().setFault({sim::DutFault::NoReply, kOpTxPower, 1});
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        QCOMPARE(hexList(serialEngine().receivedCommands()), (QStringList{kReset, kPow0, kEnd}));
        QCOMPARE(rig->owner.stopTestCalls(), 1);
        QVERIFY(rig->ctrl.isTestEnded());
        const QStringList test = withoutStamps(rig->owner.testLog());
        QCOMPARE(test.mid(2), (QStringList{"[Tx Power Command]", ">>> Power: 0 dBm", ">>> Timeout no reply!\n",
                                           "[LE Test End Command]", ">>> Success!\n"}));
        using Step = std::pair<QString, int>;
        QCOMPARE(rig->owner.stepResults(),
                 (std::vector<Step>{{"Reset Command", 1}, {"Tx Power Command", 0}, {"LE Test End Command", 1}}));
        rig->ctrl.stopTest();
        QCOMPARE(serialEngine().receivedCommands().size(), size_t(3));
    }

    // A reply that is not framed by 0A 30 is a failure, not a time-out.
    void usbReplyWithoutPrefix() {
        auto dev = plugPrefixlessDevice(*env->bus);
        auto rig = std::make_unique<Rig>(*env);
        rig->owner.set("intf", 1);
        rig->owner.set("vid", RfTestEnv::kVid);
        rig->owner.set("pid", RfTestEnv::kPid);
        QVERIFY(rig->usb.open());
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        const QStringList test = withoutStamps(rig->owner.testLog());
        QCOMPARE(test, (QStringList{"[Reset Command]", ">>> Failure!\n", "[LE Test End Command]", ">>> Failure!\n"}));
        // The first L + 2 bytes of the report are logged as they came.
        QVERIFY(rig->owner.tranLog()[1].endsWith("]<-: 04 0E 04 01 03 0C 00 00 00"));
        QCOMPARE(rig->owner.stopTestCalls(), 1);
    }

    // No-reply mode: over the serial port each step pauses 0.1 s and reads nothing; over USB it has no
    // effect, also not on the end-of-transmission wait.
    void noReplyMode_data() {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("packets");
        QTest::newRow("serial, count 0") << false << 0;
        QTest::newRow("serial, 1 packet") << false << 1;
        QTest::newRow("usb, count 0") << true << 0;
        QTest::newRow("usb, 1 packet") << true << 1;
    }
    void noReplyMode() {
        QFETCH(bool, usb);
        QFETCH(int, packets);
        auto usb_dut = usb ? plugUsb(0) : nullptr;
        auto rig = openRig(usb_dut.get());
        QVERIFY(rig);
        rig->owner.set("tx_nrpt", true);
        rig->owner.set("tx_pack", packets);
        rig->owner.set("tx_dlen", 0);
        rig->owner.set("tx_phy", 1);
        QElapsedTimer t;
        t.start();
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        const qint64 ms = t.elapsed();
        const QStringList tran = rig->owner.tranLog();
        const QStringList test = withoutStamps(rig->owner.testLog());
        QCOMPARE(countOf(test, "Success!"), packets > 0 ? 5 : 4);
        if (usb) {
            // Every step read its reply, the end of transmission too.
            QCOMPARE(countOf(tran, "]<-: "), packets > 0 ? 5 : 4);
        } else {
            // Nothing read; each of the four steps paused for the reply it does not get.
            QCOMPARE(countOf(tran, "]<-: "), 0);
            QVERIFY2(ms >= 390, qPrintable(QString::number(ms)));
        }
        QCOMPARE(rig->owner.stopTestCalls(), packets > 0 ? 1 : 0);
        if (packets == 0) {
            t.restart();
            rig->ctrl.stopTest();
            QVERIFY(usb || t.elapsed() >= 95);
            // Sent without a reply to wait for: it may still be on its way to the device.
            QTRY_COMPARE(hexList((usb ? usb_dut->engine() : serialEngine()).receivedCommands()).last(), kEnd);
        }
    }

    // Receiver with RSSI: the count reading ends reception with its count and RSSI, then reception starts
    // again without clearing the log; with a count of 0 no RSSI is read.
    void receiverReadCount() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tmode", 1);
        rig->owner.set("rx_rssi", true);
        serialEngine().setRssi(-50.25);
        const auto started = rig->ctrl.startTest();
        QVERIFY(started.ok && !started.auto_stop);
        QVERIFY(waitIdle(*rig));
        QCOMPARE(hexList(serialEngine().receivedCommands()), (QStringList{kReset, kRx2440}));
        QCOMPARE(serialEngine().mode(), sim::DutEngine::Mode::Receive);
        letPacketsArrive(200);

        QVERIFY(rig->ctrl.startReadRxCont());
        QVERIFY(waitFor([&] { return !rig->ctrl.isReadingCount(); }));
        QCOMPARE(hexList(serialEngine().receivedCommands()),
                 (QStringList{kReset, kRx2440, kEnd, kRssi, kReset, kRx2440}));
        QCOMPARE(serialEngine().mode(), sim::DutEngine::Mode::Receive);
        QCOMPARE(rig->owner.test_log.clears(), 1);
        QCOMPARE(rig->owner.stopTestCalls(), 0);
        const QStringList test = withoutStamps(rig->owner.testLog());
        const int end_at = test.indexOf("[LE Test End Command]");
        QVERIFY(end_at > 0);
        QCOMPARE(test[end_at + 1], QStringLiteral(">>> Success!"));
        const QRegularExpression count_line(QStringLiteral("^>>> Number of packets received: (\\d+)\n$"));
        const auto m = count_line.match(test[end_at + 2]);
        QVERIFY2(m.hasMatch(), qPrintable(test[end_at + 2]));
        QVERIFY(m.captured(1).toInt() >= 200); // 1600 packets a second for at least 0.2 s
        QCOMPARE(test.mid(end_at + 3, 3),
                 (QStringList{"[Read RSSI Command]", ">>> Success!", ">>> RSSI value: -50.25 dBm\n"}));
        // The owner gets the figures the log shows, for a pass/fail decision of its own.
        QCOMPARE(rig->owner.rxCounts(), std::vector<int>{m.captured(1).toInt()});
        QCOMPARE(rig->owner.rssiReads(), std::vector<double>{-50.25});

        // Nothing received: the count is 0 and no RSSI is read.
        serialEngine().setPeer(0, 0);
        serialEngine().clearReceived();
        QVERIFY(rig->ctrl.startReadRxCont());
        QVERIFY(waitFor([&] { return !rig->ctrl.isReadingCount(); }));
        QCOMPARE(hexList(serialEngine().receivedCommands()), (QStringList{kEnd, kReset, kRx2440}));
        QVERIFY(rig->owner.testLog().join('|').contains(">>> Number of packets received: 0\n"));
        QCOMPARE(rig->owner.rxCounts().back(), 0);
        QCOMPARE(rig->owner.rssiReads().size(), size_t(1));

        // Stop ends reception with a last count reading, and only once.
        serialEngine().clearReceived();
        rig->ctrl.stopTest();
        rig->ctrl.stopTest();
        QCOMPARE(hexList(serialEngine().receivedCommands()), QStringList{kEnd});
        QCOMPARE(serialEngine().mode(), sim::DutEngine::Mode::Idle);
    }

    // A second press while a count reading runs is refused; Stop waits for the running one.
    void readCountOneAtATime() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tmode", 1);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        // A slow reply keeps the reading busy while the second press and Stop come; it stays well inside the
        // step's time-out, as every reply of these tests does.
        serialEngine().setFault({sim::DutFault::Late, kOpLeEnd, 1, 0, 20});
        serialEngine().clearReceived();
        QVERIFY(rig->ctrl.startReadRxCont());
        QVERIFY(!rig->ctrl.startReadRxCont());
        rig->ctrl.stopTest();
        QVERIFY(!rig->ctrl.isReadingCount());
        // Either the reading restarted reception and Stop ended it, or Stop came first: one test end last.
        const QStringList commands = hexList(serialEngine().receivedCommands());
        QCOMPARE(commands.first(), kEnd);
        QCOMPARE(commands.last(), kEnd);
        QCOMPARE(serialEngine().mode(), sim::DutEngine::Mode::Idle);
        QCOMPARE(countOf(rig->owner.testLog(), "Timeout"), 0);
    }

    // Quiet mode: the test log holds only the count and RSSI lines; the communication log every exchange.
    void receiverQuiet() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tmode", 1);
        rig->owner.set("rx_rssi", true);
        rig->owner.set("rx_ovrd", true);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        letPacketsArrive();
        QVERIFY(rig->ctrl.startReadRxCont());
        QVERIFY(waitFor([&] { return !rig->ctrl.isReadingCount(); }));
        const QStringList test = rig->owner.testLog();
        QCOMPARE(test.size(), 2);
        QVERIFY2(QRegularExpression("^>>> Number of packets received: [1-9]\\d*$").match(test[0]).hasMatch(),
                 qPrintable(test[0]));
        QCOMPARE(test[1], QStringLiteral(">>> RSSI value: -50 dBm"));
        const QStringList tran = rig->owner.tranLog();
        QCOMPARE(countOf(tran, "]->: "), 6);
        QCOMPARE(countOf(tran, "]<-: "), 6);
        rig->ctrl.stopTest();
    }

    void receiverQuietTimeout() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tmode", 1);
        rig->owner.set("rx_ovrd", true);
        serialEngine().setFault({sim::DutFault::NoReply, kOpReset, 1});
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        // The failed start is cleaned up with a count reading; outside the auto-open loop the face keeps
        // its started state until Stop, which then sends nothing more.
        QCOMPARE(rig->owner.testLog(),
                 (QStringList{">>> Reset Command: Timeout no reply!", ">>> Number of packets received: 0"}));
        QCOMPARE(hexList(serialEngine().receivedCommands()), (QStringList{kReset, kEnd}));
        QCOMPARE(rig->owner.stopTestCalls(), 0);
        rig->ctrl.stopTest();
        QCOMPARE(serialEngine().receivedCommands().size(), size_t(2));
    }

    void carrierAndStop() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tmode", 2);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        QCOMPARE(hexList(serialEngine().receivedCommands()), (QStringList{kReset, kPow0, kTone2440}));
        QCOMPARE(serialEngine().mode(), sim::DutEngine::Mode::Tone);
        QCOMPARE(rig->owner.stopTestCalls(), 0);
        QCOMPARE(withoutStamps(rig->owner.testLog()).mid(5),
                 (QStringList{"[Carrier Command]", ">>> Frequency: 2440 MHz", ">>> Success!\n"}));

        rig->ctrl.stopTest();
        QCOMPARE(hexList(serialEngine().receivedCommands()), (QStringList{kReset, kPow0, kTone2440, kReset}));
        QCOMPARE(serialEngine().mode(), sim::DutEngine::Mode::Idle);
        QCOMPARE(rig->owner.test_log.clears(), 1); // Stop's reset keeps the log
        QCOMPARE(withoutStamps(rig->owner.testLog()).mid(8), (QStringList{"[Reset Command]", ">>> Success!\n"}));
    }

    void carrierFails() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tmode", 2);
        serialEngine().setFault({sim::DutFault::WrongStatus, kOpTone, 1});
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        QCOMPARE(rig->owner.stopTestCalls(), 1);
        QVERIFY(rig->ctrl.isTestEnded());
        QVERIFY(withoutStamps(rig->owner.testLog()).endsWith(">>> Failure!\n"));
        QCOMPARE(rig->owner.stepResults().back(), (std::pair<QString, int>{"Carrier Command", -1}));
        rig->ctrl.stopTest();
        QCOMPARE(serialEngine().receivedCommands().size(), size_t(3));
    }

    // A stop during a long end-of-transmission wait (W is more than an hour here) cuts it short, whether it
    // reads the device or, in no-reply mode, only pauses: no result is written for it, and the device
    // receives the test end once; a second Start meanwhile is refused.
    void stopDuringLongWait_data() {
        QTest::addColumn<bool>("no_reply");
        QTest::newRow("reading the device") << false;
        QTest::newRow("no-reply pause") << true;
    }
    void stopDuringLongWait() {
        QFETCH(bool, no_reply);
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tx_pack", 65535);
        rig->owner.set("tx_dlen", 255);
        rig->owner.set("tx_phy", 2);
        rig->owner.set("tx_nrpt", no_reply);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitFor([&] { return rig->owner.testLog().join('|').contains("[Wait LE Tx End]"); }));
        QVERIFY(!rig->ctrl.startTest().ok);
        rig->ctrl.stopTest();
        QVERIFY(!rig->ctrl.isRunning());
        const QStringList test = withoutStamps(rig->owner.testLog());
        QCOMPARE(test.mid(test.indexOf("[Wait LE Tx End]")),
                 (QStringList{"[Wait LE Tx End]", "[LE Test End Command]", ">>> Success!\n"}));
        // Without replies the test end is not waited for: it may still be on its way to the device.
        QTRY_COMPARE(hexList(serialEngine().receivedCommands()),
                     (QStringList{kReset, kPow0, packetCount(65535), "01 34 20 04 13 FF 00 03", kEnd}));
        QCOMPARE(rig->owner.stopTestCalls(), 0);
    }

    // The face may go while a test runs (here in a wait of more than an hour): the controller's destructor
    // stops and joins its worker, which sends nothing more.
    void closeWhileRunning() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tx_pack", 65535);
        rig->owner.set("tx_dlen", 255);
        rig->owner.set("tx_phy", 2);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitFor([&] { return rig->owner.testLog().join('|').contains("[Wait LE Tx End]"); }));
        rig.reset();
        QCOMPARE(serialEngine().receivedCommands().size(), size_t(4));
    }

    // The production loop: a device plugged in is tested one second after it opened; unplugging it clears
    // the status and the list; the next device gets fresh logs.
    void autoOpenLoop() {
        auto rig = std::make_unique<Rig>(*env);
        rig->owner.set("intf", 1);
        rig->owner.set("aopen", true);
        rig->owner.set("vid", RfTestEnv::kVid);
        rig->owner.set("pid", RfTestEnv::kPid);
        const auto started = rig->ctrl.startTest();
        QVERIFY(started.ok);
        QVERIFY(!started.auto_stop);
        // Nothing plugged in: the loop keeps searching and reports nothing.
        QVERIFY(waitFor([&] { return rig->owner.findCalls() >= 3; }));
        QVERIFY(rig->owner.statuses().empty());

        auto first = plugUsb(0);
        QVERIFY(waitFor([&] { return first->engine().receivedCommands().size() >= 1; }));
        const auto first_command = std::chrono::steady_clock::now();
        QVERIFY(waitFor([&] { return first->engine().receivedCommands().size() >= 4; }));
        QCOMPARE(rig->owner.statuses(), std::vector<int>{1});
        const double delay = std::chrono::duration<double>(first_command - rig->owner.statusTimes()[0]).count();
        QVERIFY2(delay >= 0.95, qPrintable(QString::number(delay)));
        QCOMPARE(hexList(first->engine().receivedCommands()), (QStringList{kReset, kPow0, packetCount(0), kTx2440}));
        auto calls = rig->owner.deviceCalls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].position, 0);
        QVERIFY(calls[0].open);
        QCOMPARE(rig->owner.versionViews().size(), size_t(1));
        QCOMPARE(rig->owner.test_log.clears(), 1);

        first->unplug();
        QVERIFY(waitFor([&] { return rig->owner.statuses().size() >= 2; }));
        QCOMPARE(rig->owner.statuses(), (std::vector<int>{1, -1}));
        calls = rig->owner.deviceCalls();
        QCOMPARE(calls.size(), size_t(2));
        QVERIFY(calls[1].names.isEmpty());
        QCOMPARE(calls[1].position, 0);
        QVERIFY(!calls[1].open);

        auto second = plugUsb(1);
        QVERIFY(waitFor([&] { return second->engine().receivedCommands().size() >= 4; }));
        QCOMPARE(rig->owner.statuses(), (std::vector<int>{1, -1, 1}));
        QCOMPARE(rig->owner.test_log.clears(), 2);
        QCOMPARE(countOf(rig->owner.testLog(), "[Reset Command]"), 1); // only the second device's test
        QVERIFY(rig->ctrl.isRunning());
        QCOMPARE(rig->owner.stopTestCalls(), 0);

        rig->ctrl.stopTest();
        QVERIFY(!rig->ctrl.isRunning());
        QCOMPARE(hexList(second->engine().receivedCommands()).last(), kEnd);
        QCOMPARE(first->engine().receivedCommands().size(), size_t(4));
    }

    // A failed receiver start in the loop tells the face the test is over, and the loop ends with it, so
    // a new Start never runs beside an old loop.
    void autoOpenLoopEndsWithFailedStart() {
        auto dut = plugUsb(0);
        dut->engine().setFault({sim::DutFault::WrongStatus, kOpLeRx, 1});
        auto rig = std::make_unique<Rig>(*env);
        rig->owner.set("intf", 1);
        rig->owner.set("aopen", true);
        rig->owner.set("tmode", 1);
        rig->owner.set("vid", RfTestEnv::kVid);
        rig->owner.set("pid", RfTestEnv::kPid);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        QCOMPARE(rig->owner.stopTestCalls(), 1);
        QCOMPARE(hexList(dut->engine().receivedCommands()), (QStringList{kReset, kRx2440, kEnd}));
        // A new Start runs a fresh loop on the same device.
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitFor([&] { return dut->engine().receivedCommands().size() >= 5; }));
        QCOMPARE(dut->engine().mode(), sim::DutEngine::Mode::Receive);
        // A restart after a count reading that fails ends the loop the same way.
        dut->engine().setFault({sim::DutFault::WrongStatus, kOpLeRx, 1});
        QVERIFY(rig->ctrl.startReadRxCont());
        QVERIFY(waitIdle(*rig));
        QVERIFY(waitFor([&] { return !rig->ctrl.isReadingCount(); }));
        QCOMPARE(rig->owner.stopTestCalls(), 2);
        QCOMPARE(hexList(dut->engine().receivedCommands()).mid(5), (QStringList{kEnd, kReset, kRx2440, kEnd}));
        QVERIFY(rig->ctrl.startTest().ok);
        rig->ctrl.stopTest();
    }

    // A device plugged in after one that was left transmitting: a stop before its own test starts sends
    // it nothing, as nothing runs on it yet. The pause after each open ends only when the clock says so.
    void autoOpenStopBeforeNextTest() {
        auto first = plugUsb(0);
        sim::ManualClock clock;
        auto rig = std::make_unique<Rig>(*env, [&clock] { return clock.seconds(); });
        rig->owner.set("intf", 1);
        rig->owner.set("aopen", true);
        rig->owner.set("vid", RfTestEnv::kVid);
        rig->owner.set("pid", RfTestEnv::kPid);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitFor([&] { return rig->owner.statuses().size() >= 1; }));
        clock.advance(std::chrono::milliseconds(1000));
        QVERIFY(waitFor([&] { return first->engine().receivedCommands().size() >= 4; }));
        QVERIFY(!rig->ctrl.isTestEnded()); // count 0: the first device transmits until stopped
        first->unplug();
        QVERIFY(waitFor([&] { return rig->owner.statuses().size() >= 2; }));
        auto second = plugUsb(1);
        QVERIFY(waitFor([&] { return rig->owner.statuses().size() >= 3; }));
        rig->ctrl.stopTest(); // within the pause before the second device's test, which the clock holds
        QVERIFY(!rig->ctrl.isRunning());
        QVERIFY(second->engine().receivedCommands().empty());
        QCOMPARE(second->engine().mode(), sim::DutEngine::Mode::Idle);
    }

    // A restart after a count reading that fails: with auto-open on the face is told that the test is
    // over, without it the face keeps its started state; either way reception is ended once.
    void readCountRestartFails_data() {
        QTest::addColumn<bool>("aopen");
        QTest::addColumn<int>("stop_calls");
        QTest::newRow("auto-open off") << false << 0;
        QTest::newRow("auto-open on") << true << 1;
    }
    void readCountRestartFails() {
        QFETCH(bool, aopen);
        QFETCH(int, stop_calls);
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tmode", 1);
        rig->owner.set("aopen", aopen);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        serialEngine().setFault({sim::DutFault::WrongStatus, kOpLeRx, 1});
        serialEngine().clearReceived();
        QVERIFY(rig->ctrl.startReadRxCont());
        QVERIFY(waitFor([&] { return !rig->ctrl.isReadingCount(); }));
        QCOMPARE(hexList(serialEngine().receivedCommands()), (QStringList{kEnd, kReset, kRx2440, kEnd}));
        QCOMPARE(rig->owner.stopTestCalls(), stop_calls);
        QVERIFY(rig->ctrl.isTestEnded());
        rig->ctrl.stopTest();
        QCOMPARE(serialEngine().receivedCommands().size(), size_t(4));
        QCOMPARE(serialEngine().mode(), sim::DutEngine::Mode::Idle);
    }

    // Stop before any start sends nothing.
    // A timed test's window runs from the device's confirmation of its start to the command that ends it, by
    // the controller's clock, whatever the timers around it did.
    void timedWindow_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("no_reply");
        QTest::addColumn<QString>("ending");
        QTest::newRow("receiver") << 1 << false << kEnd;
        QTest::newRow("transmitter without a count") << 0 << false << kEnd;
        QTest::newRow("carrier") << 2 << false << kReset;
        QTest::newRow("carrier, device without replies") << 2 << true << kReset;
    }
    void timedWindow() {
        QFETCH(int, mode);
        QFETCH(bool, no_reply);
        QFETCH(QString, ending);
        sim::ManualClock clock;
        auto rig = openRig(nullptr, [&clock] { return clock.seconds(); });
        QVERIFY(rig);
        rig->owner.set("tmode", mode);
        rig->owner.set(mode == 2 ? "c_nrpt" : "tx_nrpt", no_reply);
        const double confirmed = clock.seconds();
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        QCOMPARE(rig->owner.starts(), std::vector<double>{confirmed});
        QVERIFY(rig->owner.windows().empty());
        // What an owner's timer waits for: the time left of 1.5 s after the confirmation.
        QCOMPARE(rig->ctrl.msUntil(confirmed, 1.5), 1500.0);
        clock.advance(std::chrono::milliseconds(1250));
        QCOMPARE(rig->ctrl.msUntil(confirmed, 1.5), 250.0);
        QVERIFY(rig->ctrl.msUntil(confirmed, 1.2) <= 0);

        clock.advance(std::chrono::microseconds(250'250));
        rig->ctrl.stopTest();
        // Without replies the ending command is not waited for: it may still be on its way to the device.
        QTRY_COMPARE(hexList(serialEngine().receivedCommands()).back(), ending);
        QCOMPARE(rig->owner.windows().size(), size_t(1));
        QCOMPARE(rig->owner.windows().front(), 1.50025);
        rig->ctrl.stopTest(); // ends nothing more, measures nothing more
        QCOMPARE(rig->owner.windows().size(), size_t(1));
    }

    // Each count reading closes one window of reception and its restart opens the next; a counted
    // transmission ends by itself and has no window of ours.
    void windowPerReading() {
        sim::ManualClock clock;
        auto rig = openRig(nullptr, [&clock] { return clock.seconds(); });
        QVERIFY(rig);
        rig->owner.set("tmode", 1);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        clock.advance(std::chrono::seconds(2));
        QVERIFY(rig->ctrl.startReadRxCont());
        QVERIFY(waitFor([&] { return !rig->ctrl.isReadingCount(); }));
        clock.advance(std::chrono::milliseconds(700));
        rig->ctrl.stopTest();
        const auto windows = rig->owner.windows();
        QCOMPARE(windows.size(), size_t(2));
        QCOMPARE(windows[0], 2.0);
        QCOMPARE(windows[1], 0.7);
        QCOMPARE(rig->owner.starts().size(), size_t(2));
        rig.reset(); // lets go of the port

        auto counted = openRig(nullptr, [&clock] { return clock.seconds(); });
        QVERIFY(counted);
        counted->owner.set("tmode", 0);
        counted->owner.set("tx_pack", 10);
        QVERIFY(counted->ctrl.startTest().ok);
        QVERIFY(waitIdle(*counted));
        counted->ctrl.stopTest();
        QVERIFY(counted->owner.starts().empty());
        QVERIFY(counted->owner.windows().empty());
    }

    // An RSSI reply that carries "not available" is told apart from a read that did not happen.
    void rssiUnavailable() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->owner.set("tmode", 1);
        rig->owner.set("rx_rssi", true);
        serialEngine().setRssi(0, false);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitIdle(*rig));
        letPacketsArrive();
        rig->ctrl.stopTest();
        QCOMPARE(rig->owner.rxCounts().size(), size_t(1));
        QVERIFY(rig->owner.rxCounts().front() > 0);
        QVERIFY(rig->owner.rssiReads().empty());
        QCOMPARE(rig->owner.rssiUnavailable(), 1);
    }

    void stopBeforeStart() {
        auto rig = openRig();
        QVERIFY(rig);
        rig->ctrl.stopTest();
        QVERIFY(serialEngine().receivedCommands().empty());
    }

    // Count readings while the loop polls for the unplug: the poll never takes a reply away from them.
    void readCountInLoop() {
        auto dut = plugUsb(0);
        auto rig = std::make_unique<Rig>(*env);
        rig->owner.set("intf", 1);
        rig->owner.set("aopen", true);
        rig->owner.set("tmode", 1);
        rig->owner.set("rx_rssi", true);
        rig->owner.set("vid", RfTestEnv::kVid);
        rig->owner.set("pid", RfTestEnv::kPid);
        QVERIFY(rig->ctrl.startTest().ok);
        QVERIFY(waitFor([&] { return dut->engine().mode() == sim::DutEngine::Mode::Receive; }));
        for (int i = 0; i < 5; ++i) {
            letPacketsArrive();
            QVERIFY(rig->ctrl.startReadRxCont());
            QVERIFY(waitFor([&] { return !rig->ctrl.isReadingCount(); }));
        }
        const QStringList test = rig->owner.testLog();
        QCOMPARE(countOf(test, "Number of packets received"), 5);
        QCOMPARE(countOf(test, "RSSI value: -50 dBm"), 5);
        QCOMPARE(countOf(test, "Timeout"), 0);
        QCOMPARE(countOf(test, "Failure"), 0);
        QVERIFY(rig->ctrl.isRunning());
        rig->ctrl.stopTest();
    }
};

QTEST_MAIN(TstRfTestCtrl)
#include "tst_rf_test_ctrl.moc"
