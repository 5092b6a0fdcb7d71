// The start-up loader's reading of the stored settings: language mode and program-area size.
#include "face_config.h"
#include "gol.h"
#include "language_ctrl.h"
#include "programs.h"

#include <QtTest>

using json = FaceConfig::json;
Q_DECLARE_METATYPE(json)

class TstStartupLoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void areaSize_data();
    void areaSize();
    void languageMode_data();
    void languageMode();
};

void TstStartupLoad::initTestCase() {
    gol::init();
    QVERIFY(gol::language->load());
}

void TstStartupLoad::init() {
    gol::face_cfg->reset();
}

void TstStartupLoad::areaSize_data() {
    QTest::addColumn<json>("stored");
    QTest::addColumn<qint64>("size");
    QTest::newRow("0 small") << json(0) << qint64(258048);
    QTest::newRow("1 middle") << json(1) << qint64(520192);
    QTest::newRow("2 large") << json(2) << qint64(1044480);
    QTest::newRow("3") << json(3) << qint64(520192);
    QTest::newRow("-1") << json(-1) << qint64(520192);
    QTest::newRow("text 2") << json("2") << qint64(520192);
    QTest::newRow("fraction 2.0") << json(2.0) << qint64(520192);
    QTest::newRow("true") << json(true) << qint64(520192);
    QTest::newRow("null") << json() << qint64(520192);
    QTest::newRow("list [0]") << json::array({0}) << qint64(520192);
    // Wider than an int: must not wrap round to 2 or 0.
    QTest::newRow("2 + 2^32") << json(4294967298ULL) << qint64(520192);
    QTest::newRow("2^64 - 2") << json(18446744073709551614ULL) << qint64(520192);
    QTest::newRow("signed 2 + 2^32") << json(4294967298LL) << qint64(520192);
}

void TstStartupLoad::areaSize() {
    QFETCH(json, stored);
    QFETCH(qint64, size);
    gol::face_cfg->setConfig("dfu_size", stored);
    QVERIFY(gol::loadDfuPgs());
    QCOMPARE(qint64(gol::dfuAreaSize()), size);
    QCOMPARE(gol::dfu_pgs->size(), size);
}

void TstStartupLoad::languageMode_data() {
    QTest::addColumn<json>("stored");
    QTest::addColumn<int>("mode");
    QTest::newRow("0") << json(0) << 0;
    QTest::newRow("1") << json(1) << 1;
    QTest::newRow("2") << json(2) << 0;
    QTest::newRow("-1") << json(-1) << 0;
    QTest::newRow("text 1") << json("1") << 0;
    QTest::newRow("fraction 1.0") << json(1.0) << 0;
    QTest::newRow("true") << json(true) << 0;
    QTest::newRow("null") << json() << 0;
    QTest::newRow("1 + 2^32") << json(4294967297ULL) << 0;
}

void TstStartupLoad::languageMode() {
    QFETCH(json, stored);
    QFETCH(int, mode);
    gol::language->setMode(0);
    gol::face_cfg->setConfig("language", stored);
    // The databases load from the shipped data files beside the test.
    QVERIFY(gol::loadDatas());
    QCOMPARE(gol::language->getMode(), mode);
}

QTEST_MAIN(TstStartupLoad)
#include "tst_startup_load.moc"
