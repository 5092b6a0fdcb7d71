/*
 * Checks the bytes that each HCI command class sends and the report it expects back. It also
 * checks the range rules of the setters that shape those bytes. Every command is expected to emit
 * a command packet: the type byte 01, the opcode low byte first, a parameter length, then the
 * parameters. It holds in report_data the Command Complete event (04 0E) it waits for, and
 * checkCmdReport judges a received event against it. The tx, rx and tone commands share
 * HciChannelCommand, which maps 2402–2480 MHz in 2 MHz steps onto channels 0–39. Most tests first
 * set a known value, so that a refused setter can be seen to keep it.
 */
#include "hci_debug_constant_tone_v1.h"
#include "hci_debug_read_rssi.h"
#include "hci_le_end.h"
#include "hci_le_rx_v2.h"
#include "hci_le_tx_v2.h"
#include "hci_reset_command.h"
#include "hci_tx_packet_count.h"
#include "hci_tx_power.h"

#include <QtTest>

namespace {
// Turns spaced hex text such as "01 03 0C 00" into its raw bytes; the spaces are removed first,
// because fromHex expects unbroken digit pairs.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

// Each *_data slot adds rows, and QtTest runs the slot of the same name once for each row.
class TstHciCommands : public QObject {
    Q_OBJECT
private slots:
    void packets_data();
    void packets();

    void exactReportCheck_data();
    void exactReportCheck();

    void channel_data();
    void channel();
    void channelTable();

    void power_data();
    void power();

    void packetCount_data();
    void packetCount();

    void txSetters();
    void txTexts();
    void airTime_data();
    void airTime();

    void rxSetters();

    void leEndReport_data();
    void leEndReport();

    void rssiReport_data();
    void rssiReport();
    void rssiRefusedKeepsStoredReport();
};

// Packet and expected report of every command, built through its setters.
void TstHciCommands::packets_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("expectedPacket");
    QTest::addColumn<QByteArray>("expectedReport");

    // The packet and report are read from a command already set up by its setters, so each row
    // records what those setters produced; the last two columns are the hand-written bytes they
    // must equal.
    auto row = [](const char* name, const HciCommand& cmd, const char* packet, const char* report) {
        QTest::newRow(name) << cmd.getCommandData() << cmd.report_data.getCommandData() << hex(packet) << hex(report);
    };
    // Reset takes no parameters, so its length byte is 00; its report has length 4: one command
    // packet, the opcode again and status 00.
    row("reset", HciResetCommand(), "01 03 0C 00", "04 0E 04 01 03 0C 00");
    // A new HciTxPower sends 7 dBm, the top of the range tested in power().
    row("power initial 7", HciTxPower(), "01 C3 FF 01 07", "04 0E 04 01 C3 FF 00");
    {
        HciTxPower p;
        // -20 dBm goes out as its two's-complement byte, 0xEC.
        p.setPower(-20);
        row("power -20", p, "01 C3 FF 01 EC", "04 0E 04 01 C3 FF 00");
    }
    row("count initial", HciTxPacketCount(), "01 D1 FF 04 00 00 00 00", "04 0E 04 01 D1 FF 00");
    {
        HciTxPacketCount c;
        // 1000 = 0x03E8 sits in the last two parameter bytes, low byte first: E8 03.
        c.setPacketCount(1000);
        row("count 1000", c, "01 D1 FF 04 00 00 E8 03", "04 0E 04 01 D1 FF 00");
    }
    row("tx initial", HciLeTxV2(), "01 34 20 04 00 10 00 01", "04 0E 04 01 34 20 00");
    {
        HciLeTxV2 tx;
        tx.setChannelFreq(2440);
        tx.setDataLen(37);
        tx.setPacketPaload(2);
        tx.setPhyVal(2);
        // 2440 MHz is channel (2440 - 2402) / 2 = 19 = 0x13; then come length 37 = 0x25, payload 2
        // and PHY value 2, in that byte order.
        row("tx 2440 37 10101010 2M", tx, "01 34 20 04 13 25 02 02", "04 0E 04 01 34 20 00");
    }
    row("rx initial", HciLeRxV2(), "01 33 20 03 00 00 00", "04 0E 04 01 33 20 00");
    {
        HciLeRxV2 rx;
        rx.setChannelFreq(2402);
        rx.setPhyIdx(2);
        rx.setModulationIndex(1);
        // 2402 MHz is channel 0, PHY index 2 is sent as PHY value 3, and modulation index 1
        // follows.
        row("rx 2402 coded stable", rx, "01 33 20 03 00 03 01", "04 0E 04 01 33 20 00");
    }
    // Only the LE end report is longer (length 06): after the status it carries a two-byte packet
    // count, here zero.
    row("le end", HciLeEnd(), "01 1F 20 00", "04 0E 06 01 1F 20 00 00 00");
    // A new read-RSSI command already holds a full report, whose figures
    // rssiRefusedKeepsStoredReport reads back.
    row("read rssi initial report", HciDebugReadRssi(), "01 CA FF 00", "04 0E 0B 01 CA FF 00 00 00 D9 00 40 3E 06");
    row("tone initial", HciDebugConstantToneV1(), "01 CB FF 01 00", "04 0E 04 01 CB FF 00");
    {
        HciDebugConstantToneV1 tone;
        tone.setChannelFreq(2426);
        // 2426 MHz is channel (2426 - 2402) / 2 = 12 = 0x0C.
        row("tone 2426", tone, "01 CB FF 01 0C", "04 0E 04 01 CB FF 00");
    }
}

void TstHciCommands::packets() {
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, expectedPacket);
    QFETCH(QByteArray, expectedReport);
    // Comparing the hex text makes a mismatch print as spaced hex bytes.
    QCOMPARE(packet.toHex(' '), expectedPacket.toHex(' '));
    QCOMPARE(report.toHex(' '), expectedReport.toHex(' '));
}

void TstHciCommands::exactReportCheck_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("ok");
    // Only an exact byte match passes: a non-zero status, another command's opcode or one trailing
    // byte each fail.
    QTest::newRow("power ok") << hex("04 0E 04 01 C3 FF 00") << true;
    QTest::newRow("status 0x12") << hex("04 0E 04 01 C3 FF 12") << false;
    QTest::newRow("count opcode") << hex("04 0E 04 01 D1 FF 00") << false;
    QTest::newRow("trailing filler") << hex("04 0E 04 01 C3 FF 00 00") << false;
}

void TstHciCommands::exactReportCheck() {
    QFETCH(QByteArray, report);
    QFETCH(bool, ok);
    HciTxPower power;
    QVERIFY(power.setPower(-3)); // parameters never enter the report
    QCOMPARE(bool(power.checkCmdReport(report)), ok);
}

void TstHciCommands::channel_data() {
    QTest::addColumn<int>("mhz");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("channel");
    QTest::newRow("lowest") << 2402 << true << 0;
    QTest::newRow("2440") << 2440 << true << 19;
    QTest::newRow("highest") << 2480 << true << 39;
    // Odd frequencies are accepted and fall to the channel below: (2403 - 2402) / 2 = 0 and (2479
    // - 2402) / 2 = 38.
    QTest::newRow("odd rounds down") << 2403 << true << 0;
    QTest::newRow("odd 2479") << 2479 << true << 38;
    // Refused rows expect channel 5, the value each command is given before the frequency is
    // tried; 2482 would be channel 40, one past the table.
    QTest::newRow("above") << 2482 << false << 5;
    QTest::newRow("below") << 2400 << false << 5;
    QTest::newRow("zero") << 0 << false << 5;
}

void TstHciCommands::channel() {
    QFETCH(int, mhz);
    QFETCH(bool, ok);
    QFETCH(int, channel);
    HciLeTxV2 tx;
    HciLeRxV2 rx;
    HciDebugConstantToneV1 tone;
    // The same row runs on all three channel commands through their shared base, so they must
    // agree on every rule.
    for (HciChannelCommand* cmd : std::initializer_list<HciChannelCommand*>{&tx, &rx, &tone}) {
        // Seeds channel 5 so that a refused frequency shows up as the channel staying 5.
        QVERIFY(cmd->setChannelValue(5));
        QCOMPARE(cmd->setChannelFreq(mhz), ok);
        QCOMPARE(cmd->getChannelValue(), channel);
        // Byte 4 is the first byte after the type, the two opcode bytes and the length byte; in
        // all three packets it holds the channel.
        QCOMPARE(quint8(cmd->getCommandData().at(4)), quint8(channel));
    }
    // The static lookup does not keep any value: a refused frequency maps to -1.
    QCOMPARE(HciChannelCommand::getFreqChannel(mhz), ok ? channel : -1);
}

void TstHciCommands::channelTable() {
    // There are 40 labels, and label i reads 2402 + 2 × i MHz, so index 19 is 2440 MHz.
    const QStringList& items = HciChannelCommand::channel_items;
    QCOMPARE(items.size(), 40);
    QCOMPARE(items.first(), QStringLiteral("2402 MHz"));
    QCOMPARE(items.at(19), QStringLiteral("2440 MHz"));
    QCOMPARE(items.last(), QStringLiteral("2480 MHz"));
    QCOMPARE(HciChannelCommand::getChannelFreq(39), std::optional<int>(2480));
    QCOMPARE(HciChannelCommand::getChannelFreq(0), std::optional<int>(2402));
    // Channel numbers outside 0–39 give an empty optional.
    QVERIFY(!HciChannelCommand::getChannelFreq(40));
    QVERIFY(!HciChannelCommand::getChannelFreq(-1));

    HciLeRxV2 rx;
    QVERIFY(rx.setChannelValue(39));
    // Refused channel numbers leave the last accepted one, 39, in place.
    QVERIFY(!rx.setChannelValue(40));
    QVERIFY(!rx.setChannelValue(-1));
    QCOMPARE(rx.getChannelValue(), 39);
}

void TstHciCommands::power_data() {
    QTest::addColumn<int>("dbm");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("byte");
    // The byte column is the two's-complement form of the dBm value (-45 → 0xD3, -1 → 0xFF);
    // refused rows expect 0x05, the power set before the tested value.
    QTest::newRow("lowest") << -45 << true << 0xD3;
    QTest::newRow("-20") << -20 << true << 0xEC;
    QTest::newRow("-1") << -1 << true << 0xFF;
    QTest::newRow("0") << 0 << true << 0x00;
    QTest::newRow("highest") << 7 << true << 0x07;
    QTest::newRow("8 refused") << 8 << false << 0x05;
    QTest::newRow("-46 refused") << -46 << false << 0x05;
}

void TstHciCommands::power() {
    QFETCH(int, dbm);
    QFETCH(bool, ok);
    QFETCH(int, byte);
    HciTxPower p;
    // Seeds 5 dBm so that a refusal is visible in byte 4.
    QVERIFY(p.setPower(5));
    QCOMPARE(p.setPower(dbm), ok);
    QCOMPARE(quint8(p.getCommandData().at(4)), quint8(byte));
    // The list index is dbm + 45, so -45 maps to 0 and 7 maps to 52; a refused dBm maps to -1.
    QCOMPARE(HciTxPower::getPowerIndex(dbm), ok ? dbm + 45 : -1);
    if (ok) {
        QCOMPARE(HciTxPower::power_items.at(dbm + 45), QStringLiteral("%1 dBm").arg(dbm));
        QCOMPARE(HciTxPower::getIndexPower(dbm + 45), std::optional<int>(dbm));
        QVERIFY(p.setPower(5));
        QVERIFY(p.setPowerIdx(dbm + 45));
        QCOMPARE(p.getPower(), dbm);
    } else {
        // A refused dBm also has an index outside 0–52 (-1 for -46, 53 for 8), so the index lookup
        // and setPowerIdx refuse it too, and the power stays 5.
        QVERIFY(!HciTxPower::getIndexPower(dbm + 45));
        QVERIFY(!p.setPowerIdx(dbm + 45));
        QCOMPARE(p.getPower(), 5);
    }
    // 53 labels cover -45 to 7 dBm inclusive.
    QCOMPARE(HciTxPower::power_items.size(), 53);
    QCOMPARE(HciTxPower::power_items.first(), QStringLiteral("-45 dBm"));
    QCOMPARE(HciTxPower::power_items.last(), QStringLiteral("7 dBm"));
}

void TstHciCommands::packetCount_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("packet");
    // The count fills two bytes, 0 to 65535; refused rows expect the seeded count 7, which appears
    // as 07 00.
    QTest::newRow("0 is continuous") << 0 << true << hex("01 D1 FF 04 00 00 00 00");
    QTest::newRow("1000") << 1000 << true << hex("01 D1 FF 04 00 00 E8 03");
    QTest::newRow("65535") << 65535 << true << hex("01 D1 FF 04 00 00 FF FF");
    QTest::newRow("65536 refused") << 65536 << false << hex("01 D1 FF 04 00 00 07 00");
    QTest::newRow("-1 refused") << -1 << false << hex("01 D1 FF 04 00 00 07 00");
}

void TstHciCommands::packetCount() {
    QFETCH(int, count);
    QFETCH(bool, ok);
    QFETCH(QByteArray, packet);
    HciTxPacketCount c;
    QVERIFY(c.setPacketCount(7));
    // The static range check and the setter must give the same answer on every row.
    QCOMPARE(HciTxPacketCount::checkPacketCount(count), ok);
    QCOMPARE(c.setPacketCount(count), ok);
    QCOMPARE(c.getCommandData(), packet);
    QCOMPARE(c.getPacketCount(), ok ? count : 7);
}

void TstHciCommands::txSetters() {
    HciLeTxV2 tx;
    // Each setter takes its range and refuses one past either end: length 0–255, payload 0–7, PHY
    // value 1–4, PHY index 0–3.
    QVERIFY(tx.setDataLen(255));
    QVERIFY(!tx.setDataLen(256));
    QVERIFY(!tx.setDataLen(-1));
    QCOMPARE(tx.getDataLen(), 255);
    QVERIFY(tx.setPacketPaload(7));
    QVERIFY(!tx.setPacketPaload(8));
    QVERIFY(!tx.setPacketPaload(-1));
    QVERIFY(tx.setPhyVal(4));
    QVERIFY(!tx.setPhyVal(5));
    QVERIFY(!tx.setPhyVal(0));
    QVERIFY(!tx.setPhyIdx(4));
    QVERIFY(!tx.setPhyIdx(-1));
    // After all the refusals the packet still holds the last accepted values: channel 0, length
    // 0xFF, payload 7, PHY value 4.
    QCOMPARE(tx.getCommandData(), hex("01 34 20 04 00 FF 07 04"));
    // The PHY index is one below the value that is sent, so index 2 gives value 3.
    QVERIFY(tx.setPhyIdx(2));
    QCOMPARE(tx.getPhyValue(), 3);

    // The data-length labels start at "0 Bytes", so a length's list index equals the length
    // itself.
    QCOMPARE(HciLeTxV2::getDataLenIndex(37), 37);
    QCOMPARE(HciLeTxV2::getDataLenIndex(256), -1);
    QCOMPARE(HciLeTxV2::getIndexDataLen(255), std::optional<int>(255));
    QVERIFY(!HciLeTxV2::getIndexDataLen(-1));
}

void TstHciCommands::txTexts() {
    HciLeTxV2 tx;
    QCOMPARE(HciLeTxV2::data_len_items.size(), 256);
    QCOMPARE(HciLeTxV2::data_len_items.first(), QStringLiteral("0 Bytes"));
    QCOMPARE(HciLeTxV2::data_len_items.last(), QStringLiteral("255 Bytes"));
    QCOMPARE(HciLeTxV2::payload_items,
             QStringList({"PRBS9", "11110000", "10101010", "PRBS15", "11111111", "00000000", "00001111", "01010101"}));
    QCOMPARE(HciLeTxV2::phy_items, QStringList({"1M PHY", "2M PHY", "Coded PHY(S=8)", "Coded PHY(S=2)"}));

    // With no argument, the text of the stored payload is returned. An argument indexes
    // payload_items from 0, and one past the end gives empty text.
    QCOMPARE(tx.getPacketPaload(), QStringLiteral("PRBS9"));
    QCOMPARE(tx.getPacketPaload(3), QStringLiteral("PRBS15"));
    QCOMPARE(tx.getPacketPaload(8), QString());
    QVERIFY(tx.setPacketPaload(7));
    // A negative argument falls back to the stored payload, which is now 7.
    QCOMPARE(tx.getPacketPaload(-1), QStringLiteral("01010101"));

    QCOMPARE(tx.getPhy(), QStringLiteral("1M PHY"));
    // getPhy takes the PHY value, not the index: value 4 is phy_items[3], and 5 has no entry.
    QCOMPARE(tx.getPhy(4), QStringLiteral("Coded PHY(S=2)"));
    QCOMPARE(tx.getPhy(5), QString());
    QVERIFY(tx.setPhyVal(3));
    // -2 also falls back to the stored value, 3, which is the S=8 coded PHY.
    QCOMPARE(tx.getPhy(-2), QStringLiteral("Coded PHY(S=8)"));
}

void TstHciCommands::airTime_data() {
    QTest::addColumn<int>("phy");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("micros");
    // Times are in microseconds. At 1M PHY, 376 = 80 + 8 × 37; at 2M both parts halve, to 40 + 4 ×
    // 37 = 188. The coded rows are written as a fixed part plus a per-byte part, for S=8 (value 3)
    // and S=2 (value 4).
    QTest::newRow("1M 37") << 1 << 37 << 376;
    QTest::newRow("1M 0") << 1 << 0 << 80;
    QTest::newRow("2M 37") << 2 << 37 << 188;
    QTest::newRow("2M 0") << 2 << 0 << 40;
    QTest::newRow("coded S8 255") << 3 << 255 << 720 + 64 * 255;
    QTest::newRow("coded S2 16") << 4 << 16 << 462 + 16 * 16;
}

void TstHciCommands::airTime() {
    QFETCH(int, phy);
    QFETCH(int, length);
    QFETCH(int, micros);
    HciLeTxV2 tx;
    QVERIFY(tx.setPhyVal(phy));
    QVERIFY(tx.setDataLen(length));
    // getSendUsedTimes returns seconds, so the microseconds are divided by 1e6 and compared within
    // 1e-12 to allow for floating-point rounding.
    QVERIFY(qAbs(tx.getSendUsedTimes() - micros / 1e6) < 1e-12);
}

void TstHciCommands::rxSetters() {
    HciLeRxV2 rx;
    QCOMPARE(rx.getPhy(), QString()); // PHY starts at 0, which has no text
    QCOMPARE(rx.getModulationIndex(), QStringLiteral("Standard Modulation Index"));
    // The receiver's PHY values run 1 to 3 and its indexes 0 to 2; one past either end is refused,
    // and index 0 maps to value 1.
    QVERIFY(!rx.setPhyVal(4));
    QVERIFY(!rx.setPhyVal(0));
    QVERIFY(!rx.setPhyIdx(3));
    QVERIFY(rx.setPhyIdx(0));
    QCOMPARE(rx.getPhyValue(), 1);
    QVERIFY(rx.setPhyVal(3));
    QCOMPARE(rx.getPhy(), QStringLiteral("Coded PHY"));
    // As for tx, getPhy(n) reads value n, and a value with no entry gives empty text.
    QCOMPARE(rx.getPhy(2), QStringLiteral("2M PHY"));
    QCOMPARE(rx.getPhy(4), QString());
    // The modulation index takes only 0 or 1.
    QVERIFY(!rx.setModulationIndex(2));
    QVERIFY(!rx.setModulationIndex(-1));
    QVERIFY(rx.setModulationIndex(1));
    QCOMPARE(rx.getModulationIndex(), QStringLiteral("Stable Modulation Index"));
    QCOMPARE(rx.getModulationIndex(0), QStringLiteral("Standard Modulation Index"));
    QCOMPARE(rx.getModulationIndex(2), QString());
    // The packet holds channel 0, PHY value 3 and modulation index 1, in that order.
    QCOMPARE(rx.getCommandData(), hex("01 33 20 03 00 03 01"));
    QCOMPARE(HciLeRxV2::phy_items, QStringList({"1M PHY", "2M PHY", "Coded PHY"}));
}

void TstHciCommands::leEndReport_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("count");
    // The count is the two bytes after the status, low byte first: E8 03 is 1000. Any refused
    // report, whether by status, by size or by being another command's event, gives a count of 0.
    QTest::newRow("1000 packets") << hex("04 0E 06 01 1F 20 00 E8 03") << true << 1000;
    QTest::newRow("zero") << hex("04 0E 06 01 1F 20 00 00 00") << true << 0;
    QTest::newRow("65535") << hex("04 0E 06 01 1F 20 00 FF FF") << true << 65535;
    QTest::newRow("status 0C") << hex("04 0E 06 01 1F 20 0C E8 03") << false << 0;
    QTest::newRow("eight bytes") << hex("04 0E 06 01 1F 20 00 E8") << false << 0;
    QTest::newRow("ten bytes") << hex("04 0E 06 01 1F 20 00 E8 03 00") << false << 0;
    QTest::newRow("reset report") << hex("04 0E 04 01 03 0C 00") << false << 0;
}

void TstHciCommands::leEndReport() {
    QFETCH(QByteArray, report);
    QFETCH(bool, ok);
    QFETCH(int, count);
    HciLeEnd end;
    // checkCmdReport returns an ok flag and a count, unpacked here by a structured binding.
    const auto [accepted, received] = end.checkCmdReport(report);
    QCOMPARE(accepted, ok);
    QCOMPARE(received, count);
    // Through the base class the same rules hold.
    HciCommand& base = end;
    QCOMPARE(base.checkCmdReport(report).ok, ok);
}

void TstHciCommands::rssiReport_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<double>("rssi");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("seg");
    QTest::addColumn<int>("gain");
    // After status 00 the report holds the RSSI word, then raw and seg (two bytes each, low byte
    // first), then one gain byte; so 34 12 is raw 0x1234. One step in the RSSI word's low byte is
    // a quarter dB: 37 3F reads -50.25 where 38 3F reads -50.
    QTest::newRow("-50 dBm") << hex("04 0E 0B 01 CA FF 00 38 3F 34 12 78 56 09") << -50.0 << true << 0x1234 << 0x5678
                             << 9;
    QTest::newRow("-64 dBm") << hex("04 0E 0B 01 CA FF 00 00 3F 00 00 00 00 00") << -64.0 << true << 0 << 0 << 0;
    QTest::newRow("quarter dB") << hex("04 0E 0B 01 CA FF 00 37 3F 00 00 00 00 FF") << -50.25 << true << 0 << 0 << 255;
    QTest::newRow("positive") << hex("04 0E 0B 01 CA FF 00 0C 40 00 00 00 00 00") << 3.0 << true << 0 << 0 << 0;
    // This RSSI word decodes to 584, which checkRssi refuses, so getRssi reports it as not valid
    // while still returning the number.
    QTest::newRow("not available") << hex("04 0E 0B 01 CA FF 00 48 02 D9 00 40 3E 06") << 584.0 << false << 217 << 15936
                                   << 6;
}

void TstHciCommands::rssiReport() {
    QFETCH(QByteArray, report);
    QFETCH(double, rssi);
    QFETCH(bool, valid);
    HciDebugReadRssi cmd;
    // An accepted report replaces report_data byte for byte, as the last comparison confirms.
    QVERIFY(cmd.checkCmdReport(report));
    QCOMPARE(cmd.getReportRssi(), rssi);
    QCOMPARE(HciDebugReadRssi::checkRssi(rssi), valid);
    // getRssi pairs the checkRssi verdict with the decoded RSSI.
    QCOMPARE(cmd.getRssi(), std::make_pair(valid, rssi));
    // QTEST fetches the raw, seg and gain columns by name, which is why they have no QFETCH above.
    QTEST(cmd.getReportRssiRaw(), "raw");
    QTEST(cmd.getReportRssiSeg(), "seg");
    QTEST(cmd.getReportGain(), "gain");
    QCOMPARE(cmd.report_data.getCommandData(), report);
}

void TstHciCommands::rssiRefusedKeepsStoredReport() {
    HciDebugReadRssi cmd;
    QCOMPARE(cmd.getReportRssi(), -4096.0); // stored value 0 before any report
    QCOMPARE(cmd.getReportRssiRaw(), 217);
    QCOMPARE(cmd.getReportRssiSeg(), 15936);
    QCOMPARE(cmd.getReportGain(), 6);
    // Accepting this report sets RSSI -50 and gain 3, so the refusals below have known values to
    // keep.
    QVERIFY(cmd.checkCmdReport(hex("04 0E 0B 01 CA FF 00 38 3F 01 00 02 00 03")));
    const QByteArray stored = cmd.report_data.getCommandData();
    for (const char* bad :
         {"04 0E 0B 01 CA FF 01 00 3F 00 00 00 00 00", "04 0E 0B 01 CA FF 00 00 3F 00 00 00 00",
          "04 0E 0B 01 CA FF 00 00 3F 00 00 00 00 00 00", "04 0E 0B 01 CB FF 00 00 3F 00 00 00 00 00"}) {
        // The bad reports have status 01, are one byte short, are one byte long, or carry the
        // constant-tone opcode CB FF; each must be refused and leave report_data unchanged.
        QVERIFY2(!cmd.checkCmdReport(hex(bad)), bad);
        QCOMPARE(cmd.report_data.getCommandData(), stored);
    }
    QCOMPARE(cmd.getReportRssi(), -50.0);
    QCOMPARE(cmd.getReportGain(), 3);
}

// QTest main with no application object, since no test needs an event loop.
QTEST_APPLESS_MAIN(TstHciCommands)
#include "tst_hci_commands.moc"
