// The device's answers and timing, driven with a made-up clock: no threads, no waiting.
#include "dut_engine.h"

#include "test_text.h"

#include <QtTest>

using sim::DutEngine;
using sim::DutFault;
using sim::DutInfoFault;
using sim::DutInfoQuery;
using sim::DutLink;
using Clock = DutEngine::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {
// Pads to the 64-byte report every USB frame uses, both ways.
QByteArray usbReport(const QByteArray& payload) {
    return payload + QByteArray(64 - payload.size(), '\0');
}

// A fixed start an hour past the clock's epoch; tests also check instants a few µs or ms before a
// deadline measured from it.
const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

/// Sends one packet at `at` and returns what is due right then.
QByteArray exchange(DutEngine& dut, const char* packet, Clock::time_point at = t0) {
    // Only the first frame due is returned; takeDue takes any others too, so they are dropped.
    dut.receive(hex(packet), at);
    const auto frames = dut.takeDue(at);
    return frames.empty() ? QByteArray() : frames.front();
}

// Packet count 1000, little-endian E8 03 in the last two bytes.
const char* kCount1000 = "01 D1 FF 04 00 00 E8 03";
} // namespace

class TstDutEngine : public QObject {
    Q_OBJECT
private slots:
    void commandReplies_data();
    void commandReplies();
    void serialStream();
    void usbFraming_data();
    void usbFraming();

    void countedTransmission_data();
    void countedTransmission();
    void countZeroTransmitsUntilEnd();
    void resetCancelsCountedEnd();
    void reception_data();
    void reception();
    void toneLastsUntilReset();
    void channelReceivers_data();
    void channelReceivers();
    void channelReceiversRefused_data();
    void channelReceiversRefused();
    void busyDeviceRefusesSecondTest();

    void faults_data();
    void faults();
    void faultForOneOpcodeAndTimes();
    void infoFaults_data();
    void infoFaults();
    void powerCycle();
};

void TstDutEngine::commandReplies_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("reply");
    // Commands follow the HCI layout: 01, opcode low byte first, parameter length, parameters; the
    // reply is a Command Complete event 04 0E, length, 01, opcode, status.
    QTest::newRow("reset") << hex("01 03 0C 00") << hex("04 0E 04 01 03 0C 00");
    // EC is -20 as a signed byte; status 00 accepts it and 12 (invalid parameters) refuses 8.
    QTest::newRow("power -20") << hex("01 C3 FF 01 EC") << hex("04 0E 04 01 C3 FF 00");
    QTest::newRow("power 8 refused") << hex("01 C3 FF 01 08") << hex("04 0E 04 01 C3 FF 12");
    QTest::newRow("packet count") << hex("01 D1 FF 04 00 00 E8 03") << hex("04 0E 04 01 D1 FF 00");
    // Parameters: channel 0x13, length 0x25, payload 02, PHY 02; PHY 5 is refused with 12.
    QTest::newRow("tx v2") << hex("01 34 20 04 13 25 02 02") << hex("04 0E 04 01 34 20 00");
    QTest::newRow("tx v2 phy 5") << hex("01 34 20 04 13 25 02 05") << hex("04 0E 04 01 34 20 12");
    QTest::newRow("rx v2") << hex("01 33 20 03 00 03 01") << hex("04 0E 04 01 33 20 00");
    QTest::newRow("rx v2 channel 40") << hex("01 33 20 03 28 01 00") << hex("04 0E 04 01 33 20 12");
    // LE test end returns status and a 16-bit count, which is zero when no test is running.
    QTest::newRow("le end idle") << hex("01 1F 20 00") << hex("04 0E 06 01 1F 20 00 00 00");
    QTest::newRow("read rssi -50") << hex("01 CA FF 00") << hex("04 0E 0B 01 CA FF 00 38 3F D9 00 40 3E 06");
    QTest::newRow("tone 2426") << hex("01 CB FF 01 0C") << hex("04 0E 04 01 CB FF 00");
    // Reset takes no parameters, so a length of 1 is refused with 12.
    QTest::newRow("reset with a parameter") << hex("01 03 0C 01 00") << hex("04 0E 04 01 03 0C 12");
    // Opcode 0x201E is not implemented and gets 01, unknown command.
    QTest::newRow("unknown opcode") << hex("01 1E 20 03 00 25 00") << hex("04 0E 04 01 1E 20 01");
}

void TstDutEngine::commandReplies() {
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, reply);
    DutEngine dut(DutLink::Serial);
    dut.receive(packet, t0);
    // nextDue equal to t0 means the reply is due the instant the packet arrives.
    QCOMPARE(dut.nextDue(), std::optional<Clock::time_point>(t0)); // answered at once
    const auto frames = dut.takeDue(t0);
    QCOMPARE(int(frames.size()), 1);
    QCOMPARE(frames.front().toHex(' '), reply.toHex(' '));
    QCOMPARE(dut.receivedCommands(), std::vector<QByteArray>{packet});
    QVERIFY(!dut.nextDue());
}

void TstDutEngine::serialStream() {
    DutEngine dut(DutLink::Serial);
    // Line noise first, a packet split over three chunks, then two packets in one chunk.
    dut.receive(hex("FF 00 01"), t0);
    dut.receive(hex("C3 FF"), t0);
    // Only four of the power packet's five bytes have arrived, so nothing is answered yet.
    QVERIFY(dut.takeDue(t0).empty());
    dut.receive(hex("01 F9"), t0);
    dut.receive(hex("01 03 0C 00 01 1F 20 00"), t0);
    const auto frames = dut.takeDue(t0);
    QCOMPARE(int(frames.size()), 3);
    QCOMPARE(frames[0], hex("04 0E 04 01 C3 FF 00"));
    QCOMPARE(frames[1], hex("04 0E 04 01 03 0C 00"));
    QCOMPARE(frames[2], hex("04 0E 06 01 1F 20 00 00 00"));
    QCOMPARE(dut.txPower(), -7);
    // receivedBytes keeps the line noise; receivedCommands holds only whole packets.
    QCOMPARE(dut.receivedBytes(), hex("FF 00 01 C3 FF 01 F9 01 03 0C 00 01 1F 20 00"));
    QCOMPARE(dut.receivedCommands(),
             (std::vector<QByteArray>{hex("01 C3 FF 01 F9"), hex("01 03 0C 00"), hex("01 1F 20 00")}));
    dut.clearReceived();
    QVERIFY(dut.receivedBytes().isEmpty());
    QVERIFY(dut.receivedCommands().empty());
}

void TstDutEngine::usbFraming_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("reply"); // empty: no answer
    // Over USB, 0A 30 wraps HCI packets both ways; 0A 00 01, 0A 35 and 0A 36 are answered directly
    // with version, mac and pair mac.
    QTest::newRow("reset") << usbReport(hex("0A 30 01 03 0C 00")) << usbReport(hex("0A 30 04 0E 04 01 03 0C 00"));
    QTest::newRow("le end") << usbReport(hex("0A 30 01 1F 20 00"))
                            << usbReport(hex("0A 30 04 0E 06 01 1F 20 00 00 00"));
    QTest::newRow("version") << usbReport(hex("0A 00 01")) << usbReport(hex("0A 00 01 01 02 03 01 05 00 00 00"));
    QTest::newRow("mac") << usbReport(hex("0A 35")) << usbReport(hex("0A 35 C0 A1 00 12 34 56"));
    QTest::newRow("pair mac") << usbReport(hex("0A 36")) << usbReport(hex("0A 36 C0 A1 00 65 43 21"));
    // A report without the 0A 30 header gets no answer, and neither does an unlisted 0A 00 query.
    QTest::newRow("bare hci packet") << usbReport(hex("01 03 0C 00")) << QByteArray();
    QTest::newRow("other vendor query") << usbReport(hex("0A 00 02")) << QByteArray();
    // Declares 0xFF parameter bytes, but the 64-byte report holds only 58 after them, so the
    // packet is incomplete and unanswered.
    QTest::newRow("hci packet cut off") << usbReport(hex("0A 30 01 34 20 FF 13")) << QByteArray();
}

void TstDutEngine::usbFraming() {
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, reply);
    DutEngine dut(DutLink::Usb);
    dut.receive(report, t0);
    const auto frames = dut.takeDue(t0);
    QCOMPARE(int(frames.size()), reply.isEmpty() ? 0 : 1);
    if (!reply.isEmpty())
        QCOMPARE(frames.front().toHex(' '), reply.toHex(' '));
    // Every report is recorded whole, answered or not.
    QCOMPARE(dut.receivedFrames(), std::vector<QByteArray>{report});
}

void TstDutEngine::countedTransmission_data() {
    QTest::addColumn<QByteArray>("tx");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("airMicros"); // one packet
    QTest::newRow("1M 37 bytes") << hex("01 34 20 04 13 25 00 01") << 1000 << 376;
    QTest::newRow("2M 37 bytes") << hex("01 34 20 04 13 25 00 02") << 1000 << 188;
    // At coded S8 each payload byte adds 64 µs to 720: 720 + 64 × 255 = 17040 µs per packet, 170.4
    // ms for ten.
    QTest::newRow("coded S8 255") << hex("01 34 20 04 00 FF 00 03") << 10 << 720 + 64 * 255;
    QTest::newRow("coded S2 16") << hex("01 34 20 04 27 10 07 04") << 65535 << 462 + 16 * 16;
    QTest::newRow("one empty packet") << hex("01 34 20 04 00 00 00 02") << 1 << 40;
}

void TstDutEngine::countedTransmission() {
    QFETCH(QByteArray, tx);
    QFETCH(int, count);
    QFETCH(int, airMicros);
    DutEngine dut(DutLink::Serial);
    // Bytes 6 and 7 take the count low byte first, so 65535 becomes FF FF.
    QByteArray countPacket = hex("01 D1 FF 04 00 00 00 00");
    countPacket[6] = char(count & 0xFF);
    countPacket[7] = char(count >> 8);
    dut.receive(countPacket, t0);
    dut.receive(tx, t0);
    // Both the count and the transmit command are acknowledged at once.
    QCOMPARE(int(dut.takeDue(t0).size()), 2);
    QCOMPARE(dut.mode(), DutEngine::Mode::Transmit);
    QCOMPARE(qRound(dut.packetAirTime() * 1e6), airMicros);

    // The run lasts airMicros × count, e.g. 376 × 1000 = 376 ms.
    const auto w = std::chrono::duration_cast<Clock::duration>(microseconds(std::int64_t(airMicros) * count));
    QVERIFY(dut.nextDue());
    // A 1 µs window either way, because packetAirTime is fractional seconds and the duration is
    // rounded.
    QVERIFY(*dut.nextDue() - (t0 + w) < microseconds(1) && (t0 + w) - *dut.nextDue() < microseconds(1));
    // 2 µs before the end the device is still transmitting and nothing is due.
    QVERIFY(dut.takeDue(t0 + w - microseconds(2)).empty());
    QCOMPARE(dut.mode(), DutEngine::Mode::Transmit);
    // Just past the end, the device itself sends an LE test end report with a zero count and goes
    // idle.
    const auto frames = dut.takeDue(t0 + w + microseconds(2));
    QCOMPARE(int(frames.size()), 1);
    QCOMPARE(frames.front(), hex("04 0E 06 01 1F 20 00 00 00"));
    QCOMPARE(dut.mode(), DutEngine::Mode::Idle);
}

void TstDutEngine::countZeroTransmitsUntilEnd() {
    DutEngine dut(DutLink::Serial);
    // Count 0 schedules no end: the device still transmits an hour later, until an LE test end
    // arrives.
    exchange(dut, "01 D1 FF 04 00 00 00 00");
    QCOMPARE(exchange(dut, "01 34 20 04 00 25 00 01"), hex("04 0E 04 01 34 20 00"));
    QVERIFY(!dut.nextDue());
    QVERIFY(dut.takeDue(t0 + std::chrono::hours(1)).empty());
    QCOMPARE(dut.mode(), DutEngine::Mode::Transmit);
    QCOMPARE(exchange(dut, "01 1F 20 00", t0 + std::chrono::seconds(10)), hex("04 0E 06 01 1F 20 00 00 00"));
    QCOMPARE(dut.mode(), DutEngine::Mode::Idle);
}

void TstDutEngine::resetCancelsCountedEnd() {
    // Either a reset or an LE test end at 100 ms, before the 376 ms end, removes the scheduled end
    // report.
    for (const char* stop : {"01 03 0C 00", "01 1F 20 00"}) {
        DutEngine dut(DutLink::Serial);
        exchange(dut, kCount1000);
        exchange(dut, "01 34 20 04 00 25 00 01");
        QVERIFY(dut.nextDue());
        exchange(dut, stop, t0 + milliseconds(100));
        QVERIFY2(!dut.nextDue(), stop);
        QCOMPARE(dut.mode(), DutEngine::Mode::Idle);
    }
}

void TstDutEngine::reception_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("loss");
    QTest::addColumn<int>("millis");
    QTest::addColumn<QByteArray>("countBytes");
    // 1000/s × 1.2 s = 1200 = 0x04B0; 0.75 × 2000 = 1500 = 0x05DC; 100000 packets are capped at
    // 65535.
    QTest::newRow("1000/s for 1.2 s") << 1000.0 << 0.0 << 1200 << hex("B0 04");
    QTest::newRow("quarter lost") << 1000.0 << 0.25 << 2000 << hex("DC 05");
    QTest::newRow("all lost") << 1000.0 << 1.0 << 2000 << hex("00 00");
    QTest::newRow("capped at 65535") << 100000.0 << 0.0 << 1000 << hex("FF FF");
}

void TstDutEngine::reception() {
    QFETCH(double, rate);
    QFETCH(double, loss);
    QFETCH(int, millis);
    QFETCH(QByteArray, countBytes);
    DutEngine dut(DutLink::Serial);
    // The peer sets how many packets a second arrive at the receiver and what fraction are lost.
    dut.setPeer(rate, loss);
    QCOMPARE(exchange(dut, "01 33 20 03 13 01 00"), hex("04 0E 04 01 33 20 00"));
    QCOMPARE(dut.mode(), DutEngine::Mode::Receive);
    QCOMPARE(dut.channel(), 19);
    QCOMPARE(exchange(dut, "01 1F 20 00", t0 + milliseconds(millis)), hex("04 0E 06 01 1F 20 00") + countBytes);
    QCOMPARE(dut.mode(), DutEngine::Mode::Idle);
    // The count belongs to the reception it ended.
    QCOMPARE(exchange(dut, "01 1F 20 00", t0 + milliseconds(millis + 500)), hex("04 0E 06 01 1F 20 00 00 00"));
}

void TstDutEngine::channelReceivers_data() {
    QTest::addColumn<QString>("rx");       // the receiver command
    QTest::addColumn<QByteArray>("count"); // after one second of the radio's clock
    QTest::addColumn<QByteArray>("rssi");
    // 1000 packets a second, a tenth lost, -50 dBm, except on the listed channels.
    QTest::newRow("2426 MHz: 40 % lost, weaker by 2.2 dB") << "01 33 20 03 0C 01 00" << hex("58 02") << hex("2F 3F");
    // Channel 0x27 (2480 MHz) keeps a tenth lost, 900 = 0x0384, with its own -80 dBm.
    QTest::newRow("2480 MHz: its own RSSI") << "01 33 20 03 27 01 00" << hex("84 03") << hex("C0 3E");
    QTest::newRow("2440 MHz: not listed") << "01 33 20 03 13 01 00" << hex("84 03") << hex("38 3F");
}

void TstDutEngine::channelReceivers() {
    QFETCH(QString, rx);
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, rssi);
    QString why;
    // Blanks around items are accepted; on failure the result is empty and `why` gets the reason.
    const auto channels = DutEngine::parseChannelReceivers(" 2426:0.4, 2480:0.1:-80", &why);
    QVERIFY2(channels, qPrintable(why));
    DutEngine dut(DutLink::Serial);
    dut.setPeer(1000, 0.1);
    dut.setRssi(-50);
    dut.setChannelReceivers(*channels);
    // The radio counts by its own clock, whenever the bytes arrive.
    Clock::time_point radio = t0;
    // The count follows this clock, one second, not the five seconds between the two packets'
    // arrival times.
    dut.setRadioClock([&radio] { return radio; });
    QCOMPARE(exchange(dut, qPrintable(rx)), hex("04 0E 04 01 33 20 00"));
    radio += std::chrono::seconds(1);
    QCOMPARE(exchange(dut, "01 1F 20 00", t0 + std::chrono::seconds(5)), hex("04 0E 06 01 1F 20 00") + count);
    // The RSSI read after the reception follows the channel it used.
    QCOMPARE(exchange(dut, "01 CA FF 00"), hex("04 0E 0B 01 CA FF 00") + rssi + hex("D9 00 40 3E 06"));
}

void TstDutEngine::channelReceiversRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    // Channels run from 2402 to 2480 MHz in 2 MHz steps, so 2403 and 2482 are refused; each
    // message starts with the quoted item.
    QTest::newRow("between channels") << "2426:0.1,2403:0.1"
                                      << "'2403:0.1': 2403 MHz is not a channel";
    QTest::newRow("off the band") << "2482:0.1"
                                  << "'2482:0.1': 2482 MHz is not a channel";
    QTest::newRow("loss above 1") << "2426:1.5"
                                  << "'2426:1.5': the loss is a fraction from 0 to 1";
    QTest::newRow("no loss") << "2426"
                             << "'2426': expected MHZ:LOSS or MHZ:LOSS:RSSI";
    QTest::newRow("RSSI above 20 dBm") << "2426:0.1:30"
                                       << "'2426:0.1:30': the RSSI is from -127 to 20 dBm";
}

void TstDutEngine::channelReceiversRefused() {
    QFETCH(QString, text);
    QFETCH(QString, why);
    QString said;
    QVERIFY(!DutEngine::parseChannelReceivers(text, &said));
    // Only the start is compared, so the message may say more after it.
    QVERIFY2(said.startsWith(why), qPrintable(said));
}

void TstDutEngine::toneLastsUntilReset() {
    DutEngine dut(DutLink::Serial);
    // Tone on channel 0x27 = 39; an LE test end does not stop it, only a reset does.
    exchange(dut, "01 CB FF 01 27");
    QCOMPARE(dut.mode(), DutEngine::Mode::Tone);
    QCOMPARE(dut.channel(), 39);
    exchange(dut, "01 1F 20 00");
    QCOMPARE(dut.mode(), DutEngine::Mode::Tone);
    exchange(dut, "01 03 0C 00");
    QCOMPARE(dut.mode(), DutEngine::Mode::Idle);
}

void TstDutEngine::busyDeviceRefusesSecondTest() {
    DutEngine dut(DutLink::Serial);
    exchange(dut, "01 33 20 03 00 01 00");
    // While receiving, a transmit or tone command gets 0C, command disallowed, and the reception
    // goes on.
    QCOMPARE(exchange(dut, "01 34 20 04 00 25 00 01"), hex("04 0E 04 01 34 20 0C"));
    QCOMPARE(exchange(dut, "01 CB FF 01 00"), hex("04 0E 04 01 CB FF 0C"));
    QCOMPARE(dut.mode(), DutEngine::Mode::Receive);
    // RSSI reads and power changes are fine meanwhile; 584 when asked to have none.
    dut.setRssi(-70.25, false);
    QCOMPARE(exchange(dut, "01 CA FF 00"), hex("04 0E 0B 01 CA FF 00 48 02 D9 00 40 3E 06"));
    dut.setRssi(-70.25);
    QCOMPARE(exchange(dut, "01 CA FF 00"), hex("04 0E 0B 01 CA FF 00 E7 3E D9 00 40 3E 06"));
}

void TstDutEngine::faults_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("delayMs"); // -1: no reply at all
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("no reply") << int(DutFault::NoReply) << -1 << QByteArray();
    // Late holds the correct reply back by 150 ms; WrongStatus answers 0C; WrongOpcode reports C4
    // instead of C3.
    QTest::newRow("late") << int(DutFault::Late) << 150 << hex("04 0E 04 01 C3 FF 00");
    QTest::newRow("wrong status") << int(DutFault::WrongStatus) << 0 << hex("04 0E 04 01 C3 FF 0C");
    QTest::newRow("wrong opcode") << int(DutFault::WrongOpcode) << 0 << hex("04 0E 04 01 C4 FF 00");
}

void TstDutEngine::faults() {
    QFETCH(int, kind);
    QFETCH(int, delayMs);
    QFETCH(QByteArray, reply);
    // The same fault holds for both links; the USB reply is wrapped in 0A 30 and padded.
    for (DutLink link : {DutLink::Serial, DutLink::Usb}) {
        DutEngine dut(link);
        DutFault fault;
        fault.kind = DutFault::Kind(kind);
        dut.setFault(fault);
        dut.receive(link == DutLink::Usb ? usbReport(hex("0A 30 01 C3 FF 01 00")) : hex("01 C3 FF 01 00"), t0);
        if (delayMs < 0) {
            QVERIFY(!dut.nextDue());
            continue;
        }
        QCOMPARE(dut.nextDue(), std::optional<Clock::time_point>(t0 + milliseconds(delayMs)));
        // One ms before the delay, nothing is due yet.
        if (delayMs > 0)
            QVERIFY(dut.takeDue(t0 + milliseconds(delayMs - 1)).empty());
        const auto frames = dut.takeDue(t0 + milliseconds(delayMs));
        QCOMPARE(int(frames.size()), 1);
        QCOMPARE(frames.front(), link == DutLink::Usb ? usbReport(hex("0A 30") + reply) : reply);
    }
}

void TstDutEngine::faultForOneOpcodeAndTimes() {
    DutEngine dut(DutLink::Serial);
    DutFault fault;
    fault.kind = DutFault::NoReply;
    // The opcode is the 16-bit value, sent as C3 FF; the reset above is not affected, and times =
    // 1 silences one reply only.
    fault.opcode = 0xFFC3;
    fault.times = 1;
    dut.setFault(fault);
    QCOMPARE(exchange(dut, "01 03 0C 00"), hex("04 0E 04 01 03 0C 00"));
    QCOMPARE(exchange(dut, "01 C3 FF 01 00"), QByteArray());
    QCOMPARE(exchange(dut, "01 C3 FF 01 00"), hex("04 0E 04 01 C3 FF 00")); // only once

    // The report that ends a counted transmission is subject to faults too.
    fault.kind = DutFault::WrongStatus;
    fault.opcode = 0x201F;
    // times = -1 keeps the fault on every matching reply until clearFaults.
    fault.times = -1;
    dut.setFault(fault);
    exchange(dut, kCount1000);
    exchange(dut, "01 34 20 04 00 00 00 02");
    // An empty 2M packet takes 40 µs, 1000 take 40 ms, so the end report is due by 1 s, and it
    // carries the faulty status 0C.
    QCOMPARE(dut.takeDue(t0 + std::chrono::seconds(1)), std::vector<QByteArray>{hex("04 0E 06 01 1F 20 0C 00 00")});
    dut.clearFaults();
    QCOMPARE(exchange(dut, "01 1F 20 00"), hex("04 0E 06 01 1F 20 00 00 00"));
}

void TstDutEngine::infoFaults_data() {
    QTest::addColumn<int>("query");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("versionReply");
    QTest::addColumn<QByteArray>("macReply");
    const QByteArray version = usbReport(hex("0A 00 01 01 02 03 01 05 00 00 00"));
    const QByteArray mac = usbReport(hex("0A 35 C0 A1 00 12 34 56"));
    QTest::newRow("version wrong header") << int(DutInfoQuery::Version) << int(DutInfoFault::WrongHeader)
                                          << usbReport(hex("0A 00 02 01 02 03 01 05 00 00 00")) << mac;
    QTest::newRow("version silent") << int(DutInfoQuery::Version) << int(DutInfoFault::NoReply) << QByteArray() << mac;
    QTest::newRow("mac wrong header") << int(DutInfoQuery::Mac) << int(DutInfoFault::WrongHeader) << version
                                      << usbReport(hex("0A 36 C0 A1 00 12 34 56"));
    QTest::newRow("mac silent") << int(DutInfoQuery::Mac) << int(DutInfoFault::NoReply) << version << QByteArray();
    // Only the pair mac query goes silent; version and mac answer normally.
    QTest::newRow("pair mac silent") << int(DutInfoQuery::PairMac) << int(DutInfoFault::NoReply) << version << mac;
}

void TstDutEngine::infoFaults() {
    QFETCH(int, query);
    QFETCH(int, kind);
    QFETCH(QByteArray, versionReply);
    QFETCH(QByteArray, macReply);
    DutEngine dut(DutLink::Usb);
    dut.setInfoFault({DutInfoFault::Kind(kind), DutInfoQuery(query)});
    auto ask = [&](const char* request) {
        dut.receive(usbReport(hex(request)), t0);
        const auto frames = dut.takeDue(t0);
        return frames.empty() ? QByteArray() : frames.front();
    };
    QCOMPARE(ask("0A 00 01"), versionReply);
    QCOMPARE(ask("0A 35"), macReply);
    QCOMPARE(ask("0A 36").isEmpty(), query == int(DutInfoQuery::PairMac));
    // HCI traffic is unaffected.
    QCOMPARE(ask("0A 30 01 03 0C 00"), usbReport(hex("0A 30 04 0E 04 01 03 0C 00")));
}

void TstDutEngine::powerCycle() {
    DutEngine dut(DutLink::Serial);
    exchange(dut, kCount1000);
    exchange(dut, "01 34 20 04 00 25 00 01");
    // A partial packet is left in the input.
    dut.receive(hex("01 03"), t0); // half a packet
    dut.powerCycle();
    QVERIFY(!dut.nextDue());
    QCOMPARE(dut.mode(), DutEngine::Mode::Idle);
    // The reset answered normally below shows the partial 01 03 was dropped too, not joined to the
    // next bytes.
    QCOMPARE(dut.packetCount(), 0);
    QCOMPARE(exchange(dut, "01 03 0C 00"), hex("04 0E 04 01 03 0C 00"));
}

QTEST_APPLESS_MAIN(TstDutEngine)
#include "tst_dut_engine.moc"
