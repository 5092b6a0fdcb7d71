// Flash addresses as the download face and the command line show and take them.
#include "flash_address.h"

#include <QtTest>

class TstFlashAddress : public QObject {
    Q_OBJECT
private slots:
    void roundings_data();
    void roundings();
    void hexText_data();
    void hexText();
};

// The grid is 0x100. roundUp goes to the next multiple, while roundNearest rounds down below 0x80
// past a multiple and up from 0x80.
void TstFlashAddress::roundings_data() {
    QTest::addColumn<qint64>("addr");
    QTest::addColumn<qint64>("up");
    QTest::addColumn<qint64>("nearest");
    QTest::addColumn<bool>("on_grid");
    QTest::newRow("multiple stays") << qint64(0xA000) << qint64(0xA000) << qint64(0xA000) << true;
    QTest::newRow("one past") << qint64(0xA001) << qint64(0xA100) << qint64(0xA000) << false;
    QTest::newRow("127 past rounds down") << qint64(0xA07F) << qint64(0xA100) << qint64(0xA000) << false;
    QTest::newRow("128 past rounds up") << qint64(0xA080) << qint64(0xA100) << qint64(0xA100) << false;
    // 0xA000 + 0x1234 = 0xB234; that rounds up to 0xB300, and since 0x34 < 0x80 the nearest is
    // 0xB200.
    QTest::newRow("next free after 0x1234 bytes") << qint64(0xB234) << qint64(0xB300) << qint64(0xB200) << false;
    // 0xFFFFFF00 is already on the grid, so both roundings keep it.
    QTest::newRow("the last grid address of 32 bits")
        << qint64(0xFFFFFF00) << qint64(0xFFFFFF00) << qint64(0xFFFFFF00) << true;
}

void TstFlashAddress::roundings() {
    QFETCH(qint64, addr);
    QFETCH(qint64, up);
    QFETCH(qint64, nearest);
    QFETCH(bool, on_grid);
    QCOMPARE(FlashAddress::roundUp(addr), up);
    QCOMPARE(FlashAddress::roundNearest(addr), nearest);
    QCOMPARE(FlashAddress::onGrid(addr), on_grid);
}

void TstFlashAddress::hexText_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    // The expected text is upper-case hex after 0x with no padding, so 0 gives 0x0. A negative
    // value puts the minus sign before 0x.
    QTest::newRow("zero") << qint64(0) << "0x0";
    QTest::newRow("upper case, no leading zeros") << qint64(0x1F000) << "0x1F000";
    QTest::newRow("past 32 bits") << qint64(0x100000000) << "0x100000000";
    QTest::newRow("negative") << qint64(-16) << "-0x10";
}

void TstFlashAddress::hexText() {
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(FlashAddress::hexText(value), text);
}

QTEST_APPLESS_MAIN(TstFlashAddress)
#include "tst_flash_address.moc"
