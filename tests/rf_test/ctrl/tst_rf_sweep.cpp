// The RF sweep end to end: the real controller, transports and links against the simulated device under test,
// whose receiver fares differently on some channels; the controller and the device's radio share one clock
// that the test moves, so every channel's count, PER, RSSI and window is exact.

#include "rf_test_ctrl.h"
#include "rf_test_env.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"

#include "arrival.h"
#include "dut_serial.h"
#include "dut_usb.h"
#include "manual_clock.h"

#include <QtTest>

#include <thread>

namespace {

// The expected commands as hex text, in the form hexList gives the device's received packets, so
// whole command sequences compare as string lists.
const QString kReset = "01 03 0C 00";
const QString kPow0 = "01 C3 FF 01 00";
// A packet count of 0, the same bytes the controller test builds with packetCount(0); a timed
// transmitter channel sends it even when the settings hold another count.
const QString kCount0 = "01 D1 FF 04 00 00 00 00";
const QString kEnd = "01 1F 20 00";
const QString kRssi = "01 CA FF 00";
// Opcodes for fault injection: setFault makes the device misbehave on the command with this
// opcode.
constexpr int kOpLeRx = 0x2033;
constexpr int kOpLeEnd = 0x201F;

// The channel goes in as two uppercase hex digits, and the channel is (MHz − 2402) / 2; for
// example 2410 MHz is channel 4, so rxOn(4) is "01 33 20 03 04 01 00".
QString rxOn(int channel) {
    return QStringLiteral("01 33 20 03 %1 01 00").arg(channel, 2, 16, QLatin1Char('0')).toUpper();
}
// Same encoding as rxOn: 2478 MHz is channel (2478 − 2402) / 2 = 38, written "26"; 2480 MHz is
// channel 39, written "27".
QString txOn(int channel) {
    return QStringLiteral("01 34 20 04 %1 25 00 01").arg(channel, 2, 16, QLatin1Char('0')).toUpper();
}

QStringList hexList(const std::vector<QByteArray>& packets) {
    QStringList out;
    for (const auto& p : packets)
        out << hexText(p);
    return out;
}

// Checks `done` before the deadline test, so a condition that already holds returns true at once;
// otherwise it polls every 2 ms of real time, not the manual clock.
bool waitFor(const std::function<bool()>& done, int timeout_ms = kArrivalMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The controller is built last from the other members, and its clock reads the test's manual
// clock, so every window and dwell it measures follows clock.advance; the clock must outlive the
// rig.
struct Rig {
    Rig(RfTestEnv& env, sim::ManualClock& clock)
        : owner(env.services, env.language), serial(owner), usb(owner),
          log(owner.test_log, owner.tran_log, env.language),
          ctrl(owner, serial, usb, log, [&clock] { return clock.seconds(); }) {}
    FakeOwner owner;
    SerialControl serial;
    UsbControl usb;
    rf_test::LogControl log;
    TestControl ctrl;
};

/// Moves the clock on by the dwell each time a channel's test has started, until the sweep ends.
bool playSweep(Rig& rig, sim::ManualClock& clock, std::chrono::nanoseconds dwell) {
    // `played` counts the channel starts already answered. Each poll advances the clock by at most
    // one dwell, and later polls catch up on any further starts, so three channels move the clock
    // by exactly three dwells.
    size_t played = 0;
    return waitFor(
        [&] {
            if (rig.owner.starts().size() > played) {
                ++played;
                clock.advance(dwell);
            }
            return !rig.owner.sweepEnds().empty();
        },
        kArrivalMs * 4);
}

// 0.5 s per channel against a peer sending 1600 packets a second gives the 800 expected packets; a
// channel fails above 30% PER or below −60 dBm.
RfSweepRequest rxSweep(int from, int to, int step) {
    RfSweepRequest s;
    s.test.mode = RfTestRequest::Rx;
    s.test.seconds = 0.5;
    s.test.expected = 800;
    s.test.per_max = 30;
    s.test.rssi_min = -60;
    s.from = from;
    s.to = to;
    s.step = step;
    return s;
}

} // namespace

class TstRfSweep : public QObject {
    Q_OBJECT

    std::unique_ptr<RfTestEnv> env;
    std::unique_ptr<sim::DutSerial> dut;
    // Replaced in each init, so no test sees time moved by an earlier one.
    std::unique_ptr<sim::ManualClock> clock;

    // With `usb_dut`, the rig opens USB interface 1 after a device search and empties that
    // device's received list; otherwise it opens the serial port. Records are cleared after the
    // open, so the checks see only the test's own traffic.
    std::unique_ptr<Rig> openRig(sim::DutUsb* usb_dut = nullptr) {
        auto rig = std::make_unique<Rig>(*env, *clock);
        rig->owner.set("vid", RfTestEnv::kVid);
        rig->owner.set("pid", RfTestEnv::kPid);
        rig->owner.set("port", dut->portPath());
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
    // The first value is the share of packets lost on that channel: 0.25 on channel 2 leaves 600
    // of 800. The second value, when present, replaces the RSSI there. The radio counts packets by
    // the manual clock, so counts depend only on how far the test advanced it.
    void shapeReceiver(sim::DutEngine& engine) {
        engine.setPeer(1600, 0);
        engine.setRssi(-50);
        engine.setChannelReceivers({{2, {0.25, -70.0}}, {4, {0.5, std::nullopt}}}); // 2406 and 2410 MHz
        engine.setRadioClock([c = clock.get()] { return c->now(); });
    }

private slots:
    void initTestCase() {
        env = std::make_unique<RfTestEnv>();
        dut = sim::DutSerial::start();
        QVERIFY(dut);
    }
    void cleanupTestCase() {
        dut.reset();
        env.reset();
    }
    // Faults, power state and receiver shape are reset per test, so a fault injected for one
    // opcode cannot reach the next test.
    void init() {
        clock = std::make_unique<sim::ManualClock>();
        env->services.clear();
        env->bus->clear();
        dut->engine().clearFaults();
        dut->engine().powerCycle();
        shapeReceiver(dut->engine());
        dut->engine().clearReceived();
    }
    // The radio clock holds a raw pointer to this test's clock, which the next init destroys, so
    // the engine must stop calling it first.
    void cleanup() { dut->engine().setRadioClock({}); }

    // Every channel is a whole receiver test of its own, in order; its figures are the device's on that
    // channel over exactly the dwell, judged against the limits channel by channel.
    void receiverFigures() {
        auto rig = openRig();
        QVERIFY(rig);
        const RfSweepRequest sweep = rxSweep(2402, 2410, 4);
        // While a sweep runs, both a single test and a count reading are refused.
        QVERIFY(rig->ctrl.startSweep(sweep));
        QVERIFY(!rig->ctrl.startTest().ok);
        QVERIFY(!rig->ctrl.startReadRxCont());
        QVERIFY(playSweep(*rig, *clock, std::chrono::milliseconds(500)));

        QStringList expected_commands;
        // A receiver channel sends no power or count command: reset, start, end, RSSI.
        for (int ch : {0, 2, 4})
            expected_commands << kReset << rxOn(ch) << kEnd << kRssi;
        QCOMPARE(hexList(dut->engine().receivedCommands()), expected_commands);

        const auto channels = rig->owner.sweepChannels();
        QCOMPARE(int(channels.size()), 3);
        const int mhz[] = {2402, 2406, 2410};
        // Each count is 800 × (1 − loss): 800, 600 and 400, which gives PER 0, 25 and 50%.
        const int received[] = {800, 600, 400};
        const double per[] = {0, 25, 50};
        const double rssi[] = {-50, -70, -53}; // 2410: -50 dBm weakened by half its packets, in quarter dB
        // 2406 fails on RSSI alone (−70 < −60, PER 25 ≤ 30); 2410 fails on PER alone (50 > 30,
        // RSSI −53 ≥ −60).
        const bool pass[] = {true, false, false};
        for (int i = 0; i < 3; ++i) {
            const auto& c = channels[size_t(i)];
            QCOMPARE(c.mhz, mhz[i]);
            QCOMPARE(c.channel, (mhz[i] - 2402) / 2);
            QCOMPARE(c.outcome.received, std::optional<int>(received[i]));
            QCOMPARE(*c.verdict.per, per[i]);
            QCOMPARE(*c.outcome.rssi, rssi[i]);
            QCOMPARE(*c.outcome.window_s, 0.5);
            QCOMPARE(c.toJson().value("window_s").toDouble(), 0.5);
            QVERIFY(!c.stopped);
            QCOMPARE(c.pass(), pass[i]);
        }
        QCOMPARE(channels[1].verdict.fails, QStringList{"RSSI -70.00 dBm below -60 dBm"});
        QCOMPARE(channels[2].verdict.fails, QStringList{"PER 50.00% above 30%"});

        const auto ends = rig->owner.sweepEnds();
        QCOMPARE(int(ends.size()), 1);
        QCOMPARE(ends[0].ran, 3);
        QCOMPARE(ends[0].channels, 3);
        QVERIFY(!ends[0].stopped);
        QVERIFY(!ends[0].link_gone);
        // The end report can arrive before the worker stops, so the check waits for it.
        QVERIFY(waitFor([&] { return !rig->ctrl.isRunning(); }));
        QVERIFY(!rig->ctrl.isSweeping());
        QCOMPARE(rig->owner.stopTestCalls(), 0);   // a sweep ends through its own report
        QCOMPARE(rig->owner.test_log.clears(), 1); // one log for the whole sweep
        QCOMPARE(rig->owner.testLog().filter("[LE Receiver Command]").size(), 3);

        const auto summary = sweep.summarize(channels);
        QCOMPARE(summary.passed, 1);
        QCOMPARE(summary.failed, 2);
        // The worst PER is 2410's 50%, and the weakest RSSI is 2406's −70 dBm.
        QCOMPARE(summary.worst_per_mhz, 2410);
        QCOMPARE(summary.weakest_rssi_mhz, 2406);
        QVERIFY(!summary.pass());
    }

    // A transmitter sweep is timed: a packet count in the settings does not turn it into counted tests.
    void transmitterTimed() {
        auto rig = openRig();
        QVERIFY(rig);
        // Set to show that it is ignored, as the count commands in the expected list below prove.
        rig->owner.set("tx_pack", 100);
        RfSweepRequest sweep;
        sweep.test.mode = RfTestRequest::Tx;
        sweep.test.seconds = 0.25;
        sweep.from = 2478;
        sweep.to = 2480;
        QVERIFY(rig->ctrl.startSweep(sweep));
        QVERIFY(playSweep(*rig, *clock, std::chrono::milliseconds(250)));
        QCOMPARE(hexList(dut->engine().receivedCommands()),
                 (QStringList{kReset, kPow0, kCount0, txOn(38), kEnd, kReset, kPow0, kCount0, txOn(39), kEnd}));
        const auto channels = rig->owner.sweepChannels();
        QCOMPARE(int(channels.size()), 2);
        for (const auto& c : channels) {
            QVERIFY(c.pass());
            QCOMPARE(*c.outcome.window_s, 0.25);
            // A transmitter channel has no received count, and with no limits set it passes.
            QVERIFY(!c.outcome.received);
        }
        QCOMPARE(dut->engine().mode(), sim::DutEngine::Mode::Idle);
    }

    // A channel whose exchange fails is a failed channel; the next begins with its reset and is measured
    // as if nothing had happened.
    void failedChannelGoesOn_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("opcode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("start refused") << int(sim::DutFault::WrongStatus) << kOpLeRx << "LE Receiver Command: failed";
        QTest::newRow("count unanswered") << int(sim::DutFault::NoReply) << kOpLeEnd << "LE Test End Command: no reply";
    }
    void failedChannelGoesOn() {
        QFETCH(int, fault);
        QFETCH(int, opcode);
        QFETCH(QString, reason);
        // The fault is set before the port opens, so it hits the first channel's matching command.
        dut->engine().setFault({sim::DutFault::Kind(fault), opcode, 1});
        auto rig = openRig();
        QVERIFY(rig);
        QVERIFY(rig->ctrl.startSweep(rxSweep(2402, 2404, 2)));
        QVERIFY(playSweep(*rig, *clock, std::chrono::milliseconds(500)));
        const auto channels = rig->owner.sweepChannels();
        QCOMPARE(int(channels.size()), 2);
        QVERIFY(!channels[0].pass());
        QCOMPARE(channels[0].verdict.fails.value(0), reason);
        QVERIFY(channels[1].pass());
        QCOMPARE(channels[1].outcome.received, std::optional<int>(800));
        QCOMPARE(*channels[1].outcome.window_s, 0.5);
        const QStringList commands = hexList(dut->engine().receivedCommands());
        // Everything from the last reset on is the second channel's (2404 MHz, channel 1), which
        // ran the full receiver sequence.
        QCOMPARE(commands.mid(commands.lastIndexOf(kReset)), (QStringList{kReset, rxOn(1), kEnd, kRssi}));
        QCOMPARE(rig->owner.sweepEnds().front().ran, 2);
    }

    // Stop cuts the running channel's dwell short, and returns once that channel has been ended on the
    // device and reported; the channels after it do not run.
    void stopEndsCurrentChannel() {
        auto rig = openRig();
        QVERIFY(rig);
        const RfSweepRequest sweep = rxSweep(2402, 2406, 2);
        QVERIFY(rig->ctrl.startSweep(sweep));
        QVERIFY(waitFor([&] { return rig->owner.starts().size() == 1; }));
        // 200 ms of the 500 ms dwell, so the count is 1600 × 0.2 = 320 and the window is 0.2 s.
        clock->advance(std::chrono::milliseconds(200));
        rig->ctrl.stopTest();
        // stopTest has already waited for the channel to end, so no polling is needed here.
        QVERIFY(!rig->ctrl.isRunning());
        QCOMPARE(dut->engine().mode(), sim::DutEngine::Mode::Idle);
        QCOMPARE(hexList(dut->engine().receivedCommands()), (QStringList{kReset, rxOn(0), kEnd, kRssi}));
        const auto channels = rig->owner.sweepChannels();
        QCOMPARE(int(channels.size()), 1);
        QVERIFY(channels[0].stopped);
        QCOMPARE(channels[0].outcome.received, std::optional<int>(320));
        QCOMPARE(*channels[0].outcome.window_s, 0.2);
        QVERIFY(channels[0].verdict.fails.join('|').contains("stopped before the channel's 0.5 s ended"));
        const auto ends = rig->owner.sweepEnds();
        QCOMPARE(int(ends.size()), 1);
        QVERIFY(ends[0].stopped);
        QCOMPARE(ends[0].ran, 1);
        const auto summary = sweep.summarize(channels);
        // 2404 and 2406 MHz never ran.
        QCOMPARE(summary.not_run, 2);
        QVERIFY(!summary.pass());
        rig->ctrl.stopTest(); // nothing more reaches the device
        // Still the four commands of channel 0: the second stop sent nothing.
        QCOMPARE(dut->engine().receivedCommands().size(), size_t(4));
    }

    // A device that has gone ends the sweep after the channel that found it gone.
    void linkGoneEndsSweep() {
        sim::DutUsb::Options o;
        o.vendor_id = RfTestEnv::kVid;
        o.product_id = RfTestEnv::kPid;
        o.backend = env->bus;
        // Plugged into the environment's bus, so the rig's USB search finds it.
        auto usb_dut = sim::DutUsb::start(o);
        QVERIFY(usb_dut);
        shapeReceiver(usb_dut->engine());
        auto rig = openRig(usb_dut.get());
        QVERIFY(rig);
        QVERIFY(rig->ctrl.startSweep(rxSweep(2402, 2410, 2)));
        QVERIFY(waitFor([&] { return rig->owner.starts().size() == 1; }));
        // Unplugged while channel 0 is in its dwell; advancing the clock then ends the dwell, and
        // the controller finds the link gone when it tries to end that channel.
        usb_dut->unplug();
        clock->advance(std::chrono::milliseconds(500));
        QVERIFY(waitFor([&] { return !rig->owner.sweepEnds().empty(); }));
        const auto ends = rig->owner.sweepEnds();
        QVERIFY(ends[0].link_gone);
        QVERIFY(!ends[0].stopped);
        // One of the five channels from 2402 to 2410 ran.
        QCOMPARE(ends[0].ran, 1);
        const auto channels = rig->owner.sweepChannels();
        QCOMPARE(int(channels.size()), 1);
        QVERIFY(!channels[0].pass());
        // cleanup only clears the serial device's radio clock, so this device's clock is cleared
        // here.
        usb_dut->engine().setRadioClock({});
    }

    // A request the sweep's rules refuse does not start.
    void refusedRequest() {
        auto rig = openRig();
        QVERIFY(rig);
        RfSweepRequest carrier = rxSweep(2402, 2404, 2);
        // A carrier sweep with no limits is refused.
        carrier.test.mode = RfTestRequest::Carrier;
        carrier.test.expected.reset();
        carrier.test.per_max.reset();
        carrier.test.rssi_min.reset();
        QVERIFY(!rig->ctrl.startSweep(carrier));
        RfSweepRequest reversed = rxSweep(2410, 2402, 2);
        QVERIFY(!rig->ctrl.startSweep(reversed));
        QVERIFY(!rig->ctrl.isRunning());
        // Refused requests reach the device with nothing.
        QVERIFY(dut->engine().receivedCommands().empty());
    }
};

QTEST_MAIN(TstRfSweep)
#include "tst_rf_sweep.moc"
