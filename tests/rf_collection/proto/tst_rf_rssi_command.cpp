/*
 * Checks RfRssiCommand's RSSI collection protocol against fixed byte frames. Each frame shown has
 * the layout 0x5A head, command byte, data length byte, data bytes, then a check byte. The check
 * byte is the low byte of the sum of all bytes before it: 5A+00+03+00+27+00 = 0x84. The slots
 * cover building start frames, checking start and stop replies, predicting report length, decoding
 * reports, and a decode/encode round trip.
 */
#include "rf_rssi_command.h"
#include "test_text.h"

#include <QtTest>

// Lets QVector<int> be used as a test data column and be fetched with QFETCH in reportValues.
Q_DECLARE_METATYPE(QVector<int>)

class TstRfRssiCommand : public QObject {
    Q_OBJECT
private slots:
    void startFrame_data();
    void startFrame();
    void stopFrame();
    void replies_data();
    void replies();
    void reportLength_data();
    void reportLength();
    void reportValues_data();
    void reportValues();
    void frameDecoding_data();
    void frameDecoding();
};

void TstRfRssiCommand::startFrame_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("scan_time");
    QTest::addColumn<QByteArray>("frame");
    // The data bytes are start channel, end channel and scan time; 0x27 is 39, and a scan time of
    // 0 goes out as 0.
    QTest::newRow("0..39 default time") << 0 << 39 << 0 << hex("5A 00 03 00 27 00 84");
    QTest::newRow("channel 12 alone, 5 ms") << 12 << 12 << 5 << hex("5A 00 03 0C 0C 05 7A");
    // A reversed range is not swapped: 39 is sent first as 0x27. The check byte matches the first
    // row because a sum ignores order.
    QTest::newRow("kept in the given order") << 39 << 0 << 0 << hex("5A 00 03 27 00 00 84");
    QTest::newRow("20 ms, the longest") << 3 << 7 << 20 << hex("5A 00 03 03 07 14 7B");
    // Refused inputs give an empty frame, not a clamped one: channels must lie in 0..39 and scan
    // time in 0..20.
    QTest::newRow("index 40 refused") << 0 << 40 << 0 << QByteArray();
    QTest::newRow("negative index refused") << -1 << 5 << 0 << QByteArray();
    QTest::newRow("scan time 21 refused") << 0 << 39 << 21 << QByteArray();
}

void TstRfRssiCommand::startFrame() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, scan_time);
    QFETCH(QByteArray, frame);
    // Compares text forms so a mismatch reports readable bytes; each row builds from a freshly
    // made command object.
    QCOMPARE(hexText(RfRssiCommand().getStartCmd(start, end, scan_time)), hexText(frame));
}

void TstRfRssiCommand::stopFrame() {
    const RfRssiCommand cmd;
    // Stop carries no data, so its check byte is just 5A+01+00 = 0x5B.
    QCOMPARE(hexText(cmd.getStopCmd()), QStringLiteral("5A 01 00 5B"));
    // Both confirmations are five bytes: head, command, length 1, one status byte and the check
    // byte, as in the rows of replies_data.
    QCOMPARE(cmd.getStartCmdRptLen(), 5);
    QCOMPARE(cmd.getStopCmdRptLen(), 5);
    QCOMPARE(hexText(cmd.getCollectionRptHead()), QStringLiteral("5A 02"));
}

void TstRfRssiCommand::replies_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("start_ok");
    QTest::addColumn<bool>("stop_ok");
    // A 0x55 data byte confirms; the check byte is 5A+00+01+55 = 0xB0. A start reply never passes
    // as a stop reply, nor the reverse.
    QTest::newRow("start confirmed") << hex("5A 00 01 55 B0") << true << false;
    QTest::newRow("stop confirmed") << hex("5A 01 01 55 B1") << false << true;
    QTest::newRow("start refused 0xAA") << hex("5A 00 01 AA 05") << false << false;
    QTest::newRow("stop refused 0xAA") << hex("5A 01 01 AA 06") << false << false;
    // Every field is checked: a wrong check byte, a length byte that disagrees with the data,
    // another head or another command each refuse the reply.
    QTest::newRow("check byte off by one") << hex("5A 00 01 55 B1") << false << false;
    QTest::newRow("length byte 2 on a 5-byte frame") << hex("5A 00 02 55 B1") << false << false;
    QTest::newRow("wrong head") << hex("5B 00 01 55 B1") << false << false;
    QTest::newRow("report command") << hex("5A 02 01 55 B2") << false << false;
    // This frame is well formed (its check byte is right), yet it is refused because a reply
    // carries exactly one status byte.
    QTest::newRow("two data bytes") << hex("5A 00 02 55 55 06") << false << false;
    QTest::newRow("too short") << hex("5A 00 01") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
}

void TstRfRssiCommand::replies() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, start_ok);
    QFETCH(bool, stop_ok);
    const RfRssiCommand cmd;
    QCOMPARE(cmd.checkStartCmdRpt(bytes), start_ok);
    QCOMPARE(cmd.checkStopCmdRpt(bytes), stop_ok);
}

void TstRfRssiCommand::reportLength_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("length");
    // Length is the channel count |end - start| + 1 plus four framing bytes: 0..39 gives 40 + 4 =
    // 44, and 10..12 gives 3 + 4 = 7.
    QTest::newRow("full range") << 0 << 39 << 44;
    QTest::newRow("reversed full range") << 39 << 0 << 44;
    QTest::newRow("one channel 5..5") << 5 << 5 << 5;
    QTest::newRow("three channels") << 10 << 12 << 7;
}

void TstRfRssiCommand::reportLength() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, length);
    QCOMPARE(RfRssiCommand().getReportCollectionLen(start, end), length);
}

void TstRfRssiCommand::reportValues_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVector<int>>("values");
    // Each data byte is one channel's value, read as a signed byte: 0xC4 is -60, 0xB5 is -75 and
    // 0x9C is -100.
    QTest::newRow("three channels") << hex("5A 02 03 C4 B5 9C 74") << true << QVector<int>{-60, -75, -100};
    // encode builds a command 2 frame with its own length and check bytes; this row covers the
    // signed extremes 0x7F and 0x80.
    QTest::newRow("0x7F 0x80 0x00") << RfRssiCommand::encode(2, hex("7F 80 00")) << true << QVector<int>{127, -128, 0};
    QTest::newRow("one channel, 5 bytes") << RfRssiCommand::encode(2, hex("A1")) << true << QVector<int>{-95};
    // The frame's own length byte decides, not any range.
    QTest::newRow("forty values") << RfRssiCommand::encode(2, QByteArray(40, char(0xB0))) << true
                                  << QVector<int>(40, -80);
    // On any refusal the values come back empty, never partly decoded.
    QTest::newRow("check byte off by one") << hex("5A 02 03 C4 B5 9C 75") << false << QVector<int>{};
    QTest::newRow("length byte short") << hex("5A 02 02 C4 B5 9C 73") << false << QVector<int>{};
    QTest::newRow("start reply is no report") << hex("5A 00 01 55 B0") << false << QVector<int>{};
    // The frame must begin at the first byte; leading bytes are not skipped.
    QTest::newRow("noise in front") << hex("00 5A 02 03 C4 B5 9C 74") << false << QVector<int>{};
}

void TstRfRssiCommand::reportValues() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QVector<int>, values);
    const auto got = RfRssiCommand().checkAndGetCollectionValue(bytes);
    QCOMPARE(got.ok, ok);
    QCOMPARE(got.values, values);
}

void TstRfRssiCommand::frameDecoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("command"); // -1: refused
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("stop without data") << hex("5A 01 00 5B") << 1 << QByteArray();
    // The sum 5A+02+02+FF+FF = 0x25C keeps only its low byte, 0x5C.
    QTest::newRow("check byte wraps") << hex("5A 02 02 FF FF 5C") << 2 << hex("FF FF");
    QTest::newRow("three bytes") << hex("5A 01 00") << -1 << QByteArray();
    // A frame is refused when its length byte promises more data than is present, or when bytes
    // follow the check byte.
    QTest::newRow("length says more") << hex("5A 01 01 5B") << -1 << QByteArray();
    QTest::newRow("trailing byte") << hex("5A 01 00 5B 00") << -1 << QByteArray();
}

void TstRfRssiCommand::frameDecoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    const auto frame = RfRssiCommand::decode(bytes);
    QCOMPARE(frame.has_value(), command >= 0);
    if (frame) {
        QCOMPARE(frame->command, command);
        QCOMPARE(frame->data, data);
        // An accepted frame must re-encode to exactly the input, so decode and encode agree on
        // layout and check byte.
        QCOMPARE(RfRssiCommand::encode(command, data), bytes);
    }
}

// No application object is made, because none of these checks needs an event loop.
QTEST_APPLESS_MAIN(TstRfRssiCommand)
#include "tst_rf_rssi_command.moc"
