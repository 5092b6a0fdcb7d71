// Boot-loader frames: byte-exact builders and the response checks.
#include "dfu_command.h"
#include "test_text.h"

#include <QtTest>

namespace {
/// What the link hands back: always a full 64-byte report.
QByteArray report(const QByteArray& lead) {
    // Pads the lead with zero bytes up to 64, so a 2-byte lead gets 62 zeros. This lets the echo
    // and read checks be tested against trailing padding, not just against exact-length answers.
    return lead + QByteArray(64 - lead.size(), '\0');
}
// Gives n bytes start, start+1, … with each value wrapped to 8 bits, so counting(3, 0xFE) is FE FF
// 00. Neighbouring bytes always differ, so a slice taken from the wrong offset cannot compare
// equal by accident.
QByteArray counting(int n, int start = 0) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(static_cast<char>((start + i) & 0xFF));
    return b;
}
} // namespace

// Each *_data slot fills rows that QtTest then runs one by one through the slot of the same name.
class TstDfuCommand : public QObject {
    Q_OBJECT
private slots:
    void builders_data();
    void builders();
    void readFrameLength_data();
    void readFrameLength();
    void writeFrameTakesAtMost62_data();
    void writeFrameTakesAtMost62();
    void echoChecks_data();
    void echoChecks();
    void writeResponse_data();
    void writeResponse();
    void readResponse_data();
    void readResponse();
};

void TstDfuCommand::builders_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    // One const, default-built DfuCommand builds every row, so the builders are called on a const
    // object.
    const DfuCommand c;
    QTest::newRow("connect") << c.getConnectCmd() << hex("1A55");
    QTest::newRow("disconnect") << c.getDisconnectCmd() << hex("1A56");
    QTest::newRow("write stop") << c.getFlashWriteStopCmd() << hex("1A63");
    QTest::newRow("reboot default is flash") << c.getRebootCmd() << hex("1A5701");
    QTest::newRow("reboot flash") << c.getRebootCmd(true) << hex("1A5701");
    QTest::newRow("reboot not flash") << c.getRebootCmd(false) << hex("1A5702");
    // The address goes out as four little-endian bytes and the sector count as two, so 0x00A000
    // becomes 00 A0 00 00 and 2 becomes 02 00.
    QTest::newRow("erase two sectors at 0xA000") << c.getFlashEraseSectorCmd(0x00A000, 2) << hex("1A64 00A00000 0200");
    QTest::newRow("erase count is 2 bytes LE")
        << c.getFlashEraseSectorCmd(0x12345678, 0x0102) << hex("1A64 78563412 0201");
    // For configure, the size field is four little-endian bytes rather than two, so 0x1234 becomes
    // 34 12 00 00.
    QTest::newRow("configure 0x1234 at 0xA000")
        << c.getFlashWriteConfigureCmd(0x00A000, 0x1234) << hex("1A61 00A00000 34120000");
    QTest::newRow("configure LE address 0x43000")
        << c.getFlashWriteConfigureCmd(0x43000, 0x01020304) << hex("1A61 00300400 04030201");
    // The read builder returns an optional, so it is dereferenced here. Both lengths lie inside
    // the accepted 1..62 range, and 62 is 0x3E.
    QTest::newRow("read 62 at 0xA03E") << *c.getFlashReadCmd(0x00A03E, 62) << hex("1A60 3EA00000 3E00");
    QTest::newRow("read 1 at top address") << *c.getFlashReadCmd(0xFFFFFFFF, 1) << hex("1A60 FFFFFFFF 0100");
}

void TstDfuCommand::builders() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Comparing space-separated hex text makes a failure show which byte differs.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TstDfuCommand::readFrameLength_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("built");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("62") << 62 << true;
    QTest::newRow("63") << 63 << false;
    QTest::newRow("256") << 256 << false;
}

void TstDfuCommand::readFrameLength() {
    QFETCH(int, length);
    QFETCH(bool, built);
    // Only lengths from 1 to 62 yield a frame; 0, negative values and anything above 62 give an
    // empty optional.
    const auto frame = DfuCommand().getFlashReadCmd(0x1000, length);
    QCOMPARE(frame.has_value(), built);
    if (built)
        QCOMPARE(static_cast<int>(static_cast<quint8>(frame->at(6))), length);
}

void TstDfuCommand::writeFrameTakesAtMost62_data() {
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("taken");
    QTest::newRow("100 bytes: first 62") << 100 << 0 << 62;
    QTest::newRow("5 bytes") << 5 << 0 << 5;
    QTest::newRow("exactly 62") << 62 << 0 << 62;
    QTest::newRow("63: one frame of 62") << 63 << 0 << 62;
    // Two frames starting at 0 and 62 have consumed 124 of the 125 bytes, which leaves 1.
    QTest::newRow("rest after two frames of 125") << 125 << 124 << 1;
    QTest::newRow("middle of a long image") << 1000 << 62 << 62;
    // With from equal to the size, the frame is just the two-byte 1A 62 header and taken is 0.
    QTest::newRow("nothing left") << 10 << 10 << 0;
}

void TstDfuCommand::writeFrameTakesAtMost62() {
    QFETCH(int, available);
    QFETCH(int, from);
    QFETCH(int, taken);
    // Starting at 7 makes each payload byte differ from its own offset, so the mid() check catches
    // a slice taken from the wrong place.
    const QByteArray data = counting(available, 7);
    const auto w = DfuCommand().getFlashWriteCmd(data, from);
    QCOMPARE(w.taken, taken);
    QCOMPARE(w.frame.size(), 2 + taken);
    QCOMPARE(w.frame.left(2), hex("1A62"));
    QCOMPARE(w.frame.mid(2), data.mid(from, taken));
}

void TstDfuCommand::echoChecks_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QByteArray>("rsp");
    QTest::addColumn<bool>("accepted");
    // A response is accepted when it begins with the whole sent frame; the trailing 01 99 and the
    // padding are ignored.
    QTest::newRow("connect echo and more") << "connect" << report(hex("1A55 0199")) << true;
    QTest::newRow("connect answered as disconnect") << "connect" << report(hex("1A56")) << false;
    // A response shorter than the frame is rejected, and so is an empty one.
    QTest::newRow("connect short response") << "connect" << hex("1A") << false;
    QTest::newRow("connect empty response") << "connect" << QByteArray() << false;
    QTest::newRow("disconnect echo") << "disconnect" << report(hex("1A56")) << true;
    QTest::newRow("write stop echo") << "stop" << report(hex("1A63")) << true;
    QTest::newRow("write stop other code") << "stop" << report(hex("1A62")) << false;
    QTest::newRow("configure ten bytes echoed") << "configure" << report(hex("1A61 00A00000 34120000")) << true;
    QTest::newRow("configure size byte differs") << "configure" << report(hex("1A61 00A00000 35120000")) << false;
    // The padding puts zeros where 34 12 should be echoed, so all ten bytes of the configure frame
    // must come back.
    QTest::newRow("configure address only") << "configure" << report(hex("1A61 00A00000")) << false;
    QTest::newRow("erase eight bytes echoed") << "erase" << report(hex("1A64 00A00000 0200")) << true;
    QTest::newRow("erase count differs") << "erase" << report(hex("1A64 00A00000 0300")) << false;
    // An answer whose code byte differs from the sent command, such as E4 here for erase, is not
    // accepted.
    QTest::newRow("erase error answer") << "erase" << report(hex("1AE4")) << false;
}

void TstDfuCommand::echoChecks() {
    QFETCH(QString, which);
    QFETCH(QByteArray, rsp);
    QFETCH(bool, accepted);
    const DfuCommand c;
    bool got = false;
    if (which == "connect")
        got = c.checkConnectRsp(rsp, c.getConnectCmd());
    else if (which == "disconnect")
        got = c.checkDisconnectRsp(rsp, c.getDisconnectCmd());
    else if (which == "stop")
        got = c.checkFlashWriteStopRsp(rsp, c.getFlashWriteStopCmd());
    else if (which == "configure")
        got = c.checkFlashWriteConfigureRsp(rsp, c.getFlashWriteConfigureCmd(0xA000, 0x1234));
    else if (which == "erase")
        got = c.checkFlashEraseSectorRsp(rsp, c.getFlashEraseSectorCmd(0xA000, 2));
    // An unknown label leaves got false.
    QCOMPARE(got, accepted);
}

void TstDfuCommand::writeResponse_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("rsp");
    QTest::addColumn<int>("result");
    const QByteArray five = hex("0102030405");
    const QByteArray full = counting(62, 0x80);
    // The second byte is the status: 0x70 gives 1, 0x71 gives 2, 0x72 gives 0 and any other value
    // gives -1. The bytes after it must echo the payload.
    QTest::newRow("0x70 accepted") << five << report(hex("1A70") + five) << 1;
    QTest::newRow("0x71 accepted") << five << report(hex("1A71") + five) << 2;
    QTest::newRow("0x72 refused") << five << report(hex("1A72") + five) << 0;
    QTest::newRow("0x70 with one echoed byte wrong") << five << report(hex("1A70 0102FF0405")) << -1;
    // A bad echo yields -1 even when the status is 0x72, so a refusal is reported only when the
    // echo matches.
    QTest::newRow("0x72 with echo wrong is not a refusal") << five << report(hex("1A72 0102FF0405")) << -1;
    QTest::newRow("unknown status") << five << report(hex("1A7F") + five) << -1;
    // Status 0xF0 must fall into the unknown case, which the row uses to check that the byte is
    // compared as unsigned.
    QTest::newRow("status byte 0xF0 (not sign-extended)") << five << report(hex("1AF0") + five) << -1;
    QTest::newRow("wrong prefix") << five << report(hex("1B70") + five) << -1;
    QTest::newRow("echo too short") << five << hex("1A70 0102") << -1;
    // 2 + 62 bytes make exactly 64, with no padding, so the last payload byte still has to be
    // checked.
    QTest::newRow("full frame of 62 echoed") << full << (hex("1A70") + full) << 1;
    QTest::newRow("last echoed byte of 62 wrong") << full << (hex("1A70") + full.left(61) + hex("00")) << -1;
}

void TstDfuCommand::writeResponse() {
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, rsp);
    QFETCH(int, result);
    const DfuCommand c;
    // Both inputs (5 and 62 bytes) fit in one frame, so w.frame carries all of data for the echo
    // check.
    const auto w = c.getFlashWriteCmd(data);
    QCOMPARE(c.checkFlashWriteRsp(rsp, w.frame), result);
}

void TstDfuCommand::readResponse_data() {
    QTest::addColumn<QByteArray>("rsp");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("data");
    const QByteArray d62 = counting(62, 3);
    // 2 header bytes plus 62 data bytes fill the report exactly.
    QTest::newRow("62 bytes in a 64-byte report") << (hex("1A60") + d62) << 62 << true << d62;
    // Only the first length bytes after 1A 60 are returned, so DD and the padding are dropped.
    QTest::newRow("3 of a padded report") << report(hex("1A60 AABBCC DD")) << 3 << true << hex("AABBCC");
    QTest::newRow("wrong code") << report(hex("1A61 AABBCC")) << 3 << false << QByteArray();
    QTest::newRow("wrong prefix") << report(hex("1B60 AABBCC")) << 3 << false << QByteArray();
    // A response needs at least length + 2 bytes; here 4 < 5, so nothing is returned.
    QTest::newRow("too short for the length") << hex("1A60 AABB") << 3 << false << QByteArray();
    QTest::newRow("exactly length + 2") << hex("1A60 AABBCC") << 3 << true << hex("AABBCC");
}

void TstDfuCommand::readResponse() {
    QFETCH(QByteArray, rsp);
    QFETCH(int, length);
    QFETCH(bool, ok);
    QFETCH(QByteArray, data);
    const auto got = DfuCommand().checkAndGetFlashReadRsp(rsp, length);
    QCOMPARE(got.has_value(), ok);
    if (ok)
        QCOMPARE(got->toHex(), data.toHex());
}

QTEST_APPLESS_MAIN(TstDfuCommand)
#include "tst_dfu_command.moc"
