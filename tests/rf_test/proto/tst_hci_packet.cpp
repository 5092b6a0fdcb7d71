/*
 * Checks the packet building blocks beneath the HCI commands. The opcode splits into a 6-bit ogf
 * and a 10-bit ocf. The command packet frames its parameters behind a type byte, the opcode low
 * byte first and a length byte. The event packet checks received bytes before taking their
 * parameters. Every setter either accepts a value or refuses it and keeps the previous one, so
 * rows set a known value first to show that. The reset command closes the file as a whole command
 * whose report must match exactly.
 */
#include "hci_command.h"
#include "hci_reset_command.h"

#include <QtTest>

namespace {
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

class TstHciPacket : public QObject {
    Q_OBJECT
private slots:
    void opCodeSplit_data();
    void opCodeSplit();
    void opCodeFieldLimits();
    void opcodeList_data();
    void opcodeList();

    void commandPacket();
    void commandPacketRefusals();

    void eventCheckAndSet_data();
    void eventCheckAndSet();
    void eventPacketBytes();

    void resetReport_data();
    void resetReport();
};

void TstHciPacket::opCodeSplit_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("ogf");
    QTest::addColumn<int>("ocf");
    QTest::addColumn<QByteArray>("list");
    // The opcode value is ogf × 1024 + ocf: 0xFFCA = 65482 = 63 × 1024 + 970. The list form is the
    // same value low byte first.
    QTest::newRow("read rssi") << 0xFFCA << true << 63 << 970 << hex("CA FF");
    QTest::newRow("reset") << 0x0C03 << true << 3 << 3 << hex("03 0C");
    QTest::newRow("le tx v2") << 0x2034 << true << 8 << 52 << hex("34 20");
    QTest::newRow("zero") << 0 << true << 0 << 0 << hex("00 00");
    QTest::newRow("largest") << 0xFFFF << true << 63 << 1023 << hex("FF FF");
    // Refused values keep the initial reset opcode.
    QTest::newRow("above 16 bits") << 0x10000 << false << 3 << 3 << hex("03 0C");
    QTest::newRow("negative") << -1 << false << 3 << 3 << hex("03 0C");
}

void TstHciPacket::opCodeSplit() {
    QFETCH(int, value);
    QFETCH(bool, ok);
    HciCommandPacketOpCode op;
    QCOMPARE(op.setOpCode(value), ok);
    QFETCH(int, ogf);
    QFETCH(int, ocf);
    QFETCH(QByteArray, list);
    QCOMPARE(op.ogf(), ogf);
    QCOMPARE(op.ocf(), ocf);
    QCOMPARE(op.getOpCodeList(), list);
    QCOMPARE(op.getOpCodeValue(), ogf * 1024 + ocf);
}

void TstHciPacket::opCodeFieldLimits() {
    HciCommandPacketOpCode op;
    // ogf takes 0–63 and ocf takes 0–1023; the refusals below leave the fields at 63 and 1023.
    QVERIFY(op.setOgf(63));
    QVERIFY(op.setOcf(1023));
    QVERIFY(!op.setOcf(1024));
    QVERIFY(!op.setOgf(64));
    QVERIFY(!op.setOcf(-1));
    QVERIFY(!op.setOgf(-1));
    QCOMPARE(op.ogf(), 63);
    QCOMPARE(op.ocf(), 1023);
    QVERIFY(op.setOgf(0));
    QVERIFY(op.setOcf(0));
    QCOMPARE(op.getOpCodeValue(), 0);
}

void TstHciPacket::opcodeList_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("low byte first") << hex("D1 FF") << true << 0xFFD1;
    QTest::newRow("le end") << hex("1F 20") << true << 0x201F;
    // Only exactly two bytes are accepted; any other size keeps the default opcode 0x0C03.
    QTest::newRow("one byte") << hex("1F") << false << 0x0C03;
    QTest::newRow("three bytes") << hex("1F 20 00") << false << 0x0C03;
    QTest::newRow("empty") << QByteArray() << false << 0x0C03;
}

void TstHciPacket::opcodeList() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, value);
    HciCommandPacketOpCode op;
    QCOMPARE(op.setOpcodeList(bytes), ok);
    QCOMPARE(op.getOpCodeValue(), value);
}

void TstHciPacket::commandPacket() {
    HciCommandPacket packet;
    // A default packet is a reset command: type 01, opcode 03 0C, length 00, four bytes in all.
    QCOMPARE(packet.getCommandData(), hex("01 03 0C 00"));
    QCOMPARE(packet.getCommandDataLen(), 4);

    QVERIFY(packet.op_code.setOpCode(0xFFD1));
    // The length byte is written from the parameter size, here 4, and the total is the 4 header
    // bytes plus the parameters.
    QVERIFY(packet.setCmdParameter(hex("00 00 E8 03")));
    QCOMPARE(packet.getCommandData(), hex("01 D1 FF 04 00 00 E8 03"));
    QCOMPARE(packet.getCommandDataLen(), 8);
    QCOMPARE(packet.getParameterTotalLen(), 4);

    // 255 parameter bytes is the most a one-byte length can state, giving 259 bytes with length
    // byte FF.
    const QByteArray longest(255, '\x5A');
    QVERIFY(packet.setCmdParameter(longest));
    QCOMPARE(packet.getCommandDataLen(), 259);
    QCOMPARE(packet.getCommandData().at(3), '\xFF');
    QCOMPARE(packet.getCommandData().mid(4), longest);
}

void TstHciPacket::commandPacketRefusals() {
    HciCommandPacket packet;
    QVERIFY(packet.setCmdParameter(hex("01 02")));
    // 256 bytes is refused, and the earlier two-byte parameter stays in place.
    QVERIFY(!packet.setCmdParameter(QByteArray(256, '\0')));
    QCOMPARE(packet.getParameter(), hex("01 02"));
    QCOMPARE(packet.getParameterTotalLen(), 2);

    // setCommand takes packet types 1, 2, 4 and 5 and refuses 3, 0, 6 and values outside a byte.
    for (int type : {1, 2, 4, 5})
        QVERIFY2(packet.setCommand(type), qPrintable(QString::number(type)));
    for (int type : {0, 3, 6, 255, -1})
        QVERIFY2(!packet.setCommand(type), qPrintable(QString::number(type)));
    // After both loops the type is the last accepted one, 5, equal to HCI_ISO_Data_Packet.
    QCOMPARE(packet.command(), int(HCI_ISO_Data_Packet));
    QVERIFY(packet.setCommand(HCI_Command_packet));
}

void TstHciPacket::eventCheckAndSet_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("parameter");
    // Refused rows expect the seeded parameter AA to survive unchanged.
    const QByteArray old = hex("AA");
    // The first byte must be 04, and the third must equal the number of bytes after it, here 4;
    // the rows with 5 or 3 are refused.
    QTest::newRow("reset report") << hex("04 0E 04 01 03 0C 00") << true << hex("01 03 0C 00");
    QTest::newRow("length byte too big") << hex("04 0E 05 01 03 0C 00") << false << old;
    QTest::newRow("length byte too small") << hex("04 0E 03 01 03 0C 00") << false << old;
    QTest::newRow("command packet type") << hex("01 0E 04 01 03 0C 00") << false << old;
    QTest::newRow("header only") << hex("04 0E 00") << true << QByteArray();
    QTest::newRow("two bytes") << hex("04 0E") << false << old;
    // The event code byte is not compared: FF passes, and only the parameter 07 is taken.
    QTest::newRow("other event code kept out") << hex("04 FF 01 07") << true << hex("07");
    // The accepted list is at most 257 bytes, so 254 parameters is the most a report can carry.
    QTest::newRow("257 bytes") << (hex("04 0E FE") + QByteArray(254, '\x11')) << true << QByteArray(254, '\x11');
    QTest::newRow("258 bytes") << (hex("04 0E FF") + QByteArray(255, '\x11')) << false << old;
}

void TstHciPacket::eventCheckAndSet() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QByteArray, parameter);
    HciEventPacket event;
    // Each row starts from event code 0x0E and parameter AA.
    QVERIFY(event.setEventCode(0x0E));
    QVERIFY(event.setParameter(hex("AA")));
    QCOMPARE(event.checkAndSetToPacket(bytes), ok);
    QCOMPARE(event.getParameter(), parameter);
    QCOMPARE(event.eventCode(), 0x0E); // never taken from the received bytes
    // The stored packet is always the 3 header bytes plus the parameter.
    QCOMPARE(event.getCommandDataLen(), 3 + parameter.size());
}

void TstHciPacket::eventPacketBytes() {
    HciEventPacket event;
    // A default event packet is type 04, event code 0 and length 0.
    QCOMPARE(event.getCommandData(), hex("04 00 00"));
    QVERIFY(!event.setEventCode(256));
    QVERIFY(!event.setEventCode(-1));
    QVERIFY(event.setEventCode(0x0E));
    // The six accepted bytes stay after the 256-byte refusal, so the total is 3 + 6 = 9.
    QVERIFY(event.setParameter(hex("01 1F 20 00 E8 03")));
    QVERIFY(!event.setParameter(QByteArray(256, '\0')));
    QCOMPARE(event.getCommandData(), hex("04 0E 06 01 1F 20 00 E8 03"));
    QCOMPARE(event.getCommandDataLen(), 9);
}

void TstHciPacket::resetReport_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("ok");
    // Only the exact seven-byte report passes; a different status, packet count, opcode or event
    // code, one byte more or less, or no bytes at all is refused.
    QTest::newRow("success") << hex("04 0E 04 01 03 0C 00") << true;
    QTest::newRow("status 1") << hex("04 0E 04 01 03 0C 01") << false;
    QTest::newRow("two command packets") << hex("04 0E 04 02 03 0C 00") << false;
    QTest::newRow("eighth byte") << hex("04 0E 04 01 03 0C 00 00") << false;
    QTest::newRow("six bytes") << hex("04 0E 04 01 03 0C") << false;
    QTest::newRow("other opcode") << hex("04 0E 04 01 04 0C 00") << false;
    QTest::newRow("command status event") << hex("04 0F 04 01 03 0C 00") << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TstHciPacket::resetReport() {
    QFETCH(QByteArray, report);
    QFETCH(bool, ok);
    HciResetCommand reset;
    QCOMPARE(reset.getCommandData(), hex("01 03 0C 00"));
    QCOMPARE(reset.report_data.getCommandData(), hex("04 0E 04 01 03 0C 00"));
    QCOMPARE(reset.checkCmdReport(report).ok, ok);
    // A reset report carries no count, so count is 0 whatever the input.
    QCOMPARE(reset.checkCmdReport(report).count, 0);
}

QTEST_APPLESS_MAIN(TstHciPacket)
#include "tst_hci_packet.moc"
