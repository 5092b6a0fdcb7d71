/*
 * Checks, through Qt Test, the station's plan parser, unit record lines, record reading, CSV
 * export and running tally. Most cases start from one accepted plan built in memory and change a
 * single value at a dotted path. The changed plan is then parsed against a made-up plan folder,
 * and the test asserts either the parsed fields or the exact error key plus a word of the reason.
 * Record cases build a UnitRecord, serialise it, and read the JSON or CSV back to check the
 * verdict, the field formats and the quoting.
 */
#include "json_path.h"
#include "station_plan.h"
#include "station_tally.h"
#include "unit_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace station;

namespace {

/// A plan that is accepted; cases change one piece of it.
QJsonObject goodPlan() {
    // Holds one transmit test with no name, so the parser must derive one, and one receive test
    // with PER and RSSI limits. It also has a USB fixture and a serial fixture, and relative file
    // names that must be resolved against the plan's folder.
    return QJsonObject{
        {QStringLiteral("program"),
         QJsonObject{{QStringLiteral("area"), QStringLiteral("512K")},
                     {QStringLiteral("verify"), true},
                     {QStringLiteral("images"),
                      QJsonArray{QJsonObject{{QStringLiteral("file"), QStringLiteral("boot.hex")}},
                                 QJsonObject{{QStringLiteral("file"), QStringLiteral("fw/app.bin")},
                                             {QStringLiteral("address"), QStringLiteral("0x20000")}}}}}},
        {QStringLiteral("rf"),
         QJsonObject{
             {QStringLiteral("wait_seconds"), 5},
             {QStringLiteral("tests"),
              QJsonArray{QJsonObject{{QStringLiteral("mode"), QStringLiteral("tx")},
                                     {QStringLiteral("freq"), 2440},
                                     {QStringLiteral("packets"), 100}},
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("rx-low")},
                                     {QStringLiteral("mode"), QStringLiteral("rx")},
                                     {QStringLiteral("seconds"), 0.5},
                                     {QStringLiteral("expected"), 800},
                                     {QStringLiteral("limits"), QJsonObject{{QStringLiteral("per_max"), 10},
                                                                            {QStringLiteral("rssi_min"), -70}}}}}}}},
        {QStringLiteral("fixtures"), QJsonArray{QJsonObject{{QStringLiteral("boot_loader"), QStringLiteral("BL0")},
                                                            {QStringLiteral("usb"), QStringLiteral("DUT0")}},
                                                QJsonObject{{QStringLiteral("boot_loader"), QStringLiteral("BL1")},
                                                            {QStringLiteral("port"), QStringLiteral("/dev/ttyUSB1")},
                                                            {QStringLiteral("baud"), 921600}}}},
        {QStringLiteral("record"), QStringLiteral("records.jsonl")}};
}

// Returns the accepted plan with one value replaced, as JSON text ready for parsePlan. Rows pass
// an undefined value to take a key out, which the "missing" reasons of the refusal cases depend
// on.
QByteArray planWith(const QString& key, const QJsonValue& value) {
    // Only '.' separates segments, so an index such as "tests[1]" stays inside its segment for
    // setAt to read.
    const QJsonValue v = json_path::setAt(goodPlan(), key.split(QLatin1Char('.')), value);
    return QJsonDocument(v.toObject()).toJson();
}

// A passing record with two firmware images and a single flash step. Tests that add steps count
// that flash step in their totals.
UnitRecord sampleRecord() {
    UnitRecord r;
    // The milliseconds are set so that recordLine can check they are printed as three digits.
    r.time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    r.unit = QStringLiteral("SIM00003");
    r.unit_from = QStringLiteral("boot_loader_serial");
    r.fixture = 1;
    r.boot_loader = QStringLiteral("BL1");
    // The image's CRC is given as a number; the record line must print it as eight lower-case hex
    // digits without a prefix.
    r.firmware.push_back({QStringLiteral("boot.hex"), 0, 4096, 0x1234abcd});
    r.firmware.push_back({QStringLiteral("app.bin"), 0x20000, 100, 0xdeadbeef});
    r.steps.push_back({QStringLiteral("flash"), QLatin1String(UnitRecord::kPass), 0.5, QString(), {}});
    return r;
}

} // namespace

// Slots ending in _data fill Qt Test's row table; the slot of the same name without the suffix
// runs once per row, reading the columns with QFETCH.
class TstStationParts : public QObject {
    Q_OBJECT
private slots:
    void fixtureSerialLine_data();
    void fixtureSerialLine();
    void acceptsGoodPlan();
    void refusesBadPlan_data();
    void refusesBadPlan();
    void plainFileNames_data();
    void plainFileNames();
    void recordLine_data();
    void recordLine();
    void readsRecordsPastTornLines();
    void csvView();
    void tally();
};

// Parses the unchanged plan and checks what the parser derives beyond copying values: absolute
// paths, default names, optional limits and the default unit id source.
void TstStationParts::acceptsGoodPlan() {
    const PlanResult r = parsePlan(QJsonDocument(goodPlan()).toJson(), QStringLiteral("/plans/line1"));
    QVERIFY2(r.plan, qPrintable(r.error.key + QStringLiteral(": ") + r.error.reason));
    const Plan& p = *r.plan;
    QCOMPARE(p.images.size(), size_t(2));
    // A relative image name is joined to the folder passed to parsePlan, keeping its own subfolder
    // ("fw/app.bin").
    QCOMPARE(p.images[0].file, QStringLiteral("/plans/line1/boot.hex"));
    // An image without "address" leaves the optional empty rather than defaulting to zero.
    QVERIFY(!p.images[0].addr);
    QCOMPARE(p.images[1].file, QStringLiteral("/plans/line1/fw/app.bin"));
    QCOMPARE(p.images[1].addr.value_or(-1), 0x20000);
    QCOMPARE(p.tests.size(), size_t(2));
    // The unnamed transmit test is named from its mode and frequency: "tx" and 2440 give
    // "tx-2440".
    QCOMPARE(p.tests[0].name, QStringLiteral("tx-2440"));
    QCOMPARE(p.tests[0].request.packets.value_or(0), qint64(100));
    QCOMPARE(p.tests[1].name, QStringLiteral("rx-low"));
    QCOMPARE(p.tests[1].request.per_max.value_or(-1), 10.0);
    QCOMPARE(p.tests[1].request.rssi_min.value_or(0), -70.0);
    QVERIFY(p.tests[1].request.toParams().rx_rssi); // a limit on the RSSI reads it
    QCOMPARE(p.rf_wait_seconds, 5.0);
    QCOMPARE(p.fixtures.size(), size_t(2));
    QCOMPARE(p.fixtures[1].port, QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(p.fixtures[1].baud, 921600);
    QCOMPARE(p.record, QStringLiteral("/plans/line1/records.jsonl"));
    // The plan gives no "unit_id", so the source falls back to Auto.
    QCOMPARE(int(p.unit_id), int(UnitIdSource::Auto));
    QVERIFY(!p.tests[1].sweep);

    // A receiver test over channels: the test's own values and limits on each, its seconds the dwell.
    const QJsonObject sweep{{"from", 2402}, {"to", 2480}, {"step", 4}};
    // Adds a sweep to the receive test; the test keeps its own seconds and limits, which become
    // the settings for each channel of the sweep.
    const PlanResult swept = parsePlan(planWith(QStringLiteral("rf.tests[1].sweep"), sweep), QStringLiteral("/p"));
    QVERIFY2(swept.plan, qPrintable(swept.error.key + QStringLiteral(": ") + swept.error.reason));
    const PlanTest& t = swept.plan->tests[1];
    QVERIFY(t.sweep);
    // Stepping from 2402 by 4 without passing 2480 gives 2402, 2406 … 2478, that is 2402 + 4·19:
    // twenty channels.
    QCOMPARE(t.sweep->frequencies().size(), size_t(20));
    QCOMPARE(*t.sweep->test.per_max, 10.0);
    QCOMPARE(*t.sweep->test.seconds, 0.5);
    QCOMPARE(t.name, QStringLiteral("rx-low"));
    // A copy without a name shows the name a sweep would get by default: the mode, "sweep" and the
    // two ends of the range.
    PlanTest unnamed = t;
    unnamed.name.clear();
    QCOMPARE(station::defaultTestName(unnamed), QStringLiteral("rx-sweep-2402-2480"));
}

// Each row is a plan that must be refused, with the exact key the error names and a word that its
// reason must contain.
void TstStationParts::refusesBadPlan_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("reason");
    // An undefined value makes planWith remove the key instead of setting it.
    const QJsonValue none = QJsonValue(QJsonValue::Undefined);
    // The stray comma sits on the second line of the text, so the parse error must report the line
    // it found.
    QTest::newRow("not JSON") << QByteArray("{\n \"program\": {,\n}") << QString() << "line 2";
    QTest::newRow("not an object") << QByteArray("[1]") << QString() << "expected a JSON object";
    QTest::newRow("unknown top key") << planWith(QStringLiteral("recrod"), QStringLiteral("x.jsonl")) << "recrod"
                                     << "unknown key";
    QTest::newRow("unknown test key") << planWith(QStringLiteral("rf.tests[0].pakets"), 5) << "rf.tests[0].pakets"
                                      << "unknown key";
    QTest::newRow("unknown limit") << planWith(QStringLiteral("rf.tests[1].limits.per_min"), 1)
                                   << "rf.tests[1].limits.per_min"
                                   << "unknown key";
    QTest::newRow("limit as text") << planWith(QStringLiteral("rf.tests[1].limits.per_max"), QStringLiteral("10"))
                                   << "rf.tests[1].limits.per_max"
                                   << "expected a number";
    QTest::newRow("rssi limit as bool") << planWith(QStringLiteral("rf.tests[1].limits.rssi_min"), true)
                                        << "rf.tests[1].limits.rssi_min"
                                        << "expected a number";
    QTest::newRow("per limit above 100") << planWith(QStringLiteral("rf.tests[1].limits.per_max"), 150)
                                         << "rf.tests[1].limits.per_max"
                                         << "out of range";
    const QJsonObject carrier_sweep{{"mode", "carrier"}, {"seconds", 1}, {"sweep", QJsonObject{{"from", 2402}}}};
    // Replaces the whole first test with a carrier, so the sweep itself is the refused key.
    QTest::newRow("sweep of a carrier") << planWith(QStringLiteral("rf.tests[0]"), carrier_sweep) << "rf.tests[0].sweep"
                                        << "does not apply to 'carrier'";
    // The first test keeps its fixed "freq"; once a sweep is given, the frequency is the clash
    // reported.
    QTest::newRow("sweep of a counted transmission")
        << planWith(QStringLiteral("rf.tests[0].sweep"), QJsonObject{{"to", 2410}}) << "rf.tests[0].freq"
        << "does not apply to a sweep";
    // A sweep step must be an even number of MHz from 2 to 78, so 3 falls between two allowed
    // steps.
    QTest::newRow("sweep step between channels")
        << planWith(QStringLiteral("rf.tests[1].sweep"), QJsonObject{{"step", 3}}) << "rf.tests[1].sweep.step"
        << "3 is not one of 2, 4 ... 78 MHz";
    QTest::newRow("sweep reversed") << planWith(QStringLiteral("rf.tests[1].sweep"),
                                                QJsonObject{{"from", 2480}, {"to", 2402}})
                                    << "rf.tests[1].sweep.to"
                                    << "below";
    QTest::newRow("unknown sweep key") << planWith(QStringLiteral("rf.tests[1].sweep"), QJsonObject{{"start", 2402}})
                                       << "rf.tests[1].sweep.start"
                                       << "unknown key";
    // Removing "expected" leaves the PER limit with no count to compare against, so the limit is
    // the key refused.
    QTest::newRow("per limit without expected")
        << planWith(QStringLiteral("rf.tests[1].expected"), none) << "rf.tests[1].limits.per_max"
        << "expected";
    // Even an empty limits object is refused on a transmit test; its presence alone is the error.
    QTest::newRow("limits on tx") << planWith(QStringLiteral("rf.tests[0].limits"), QJsonObject())
                                  << "rf.tests[0].limits"
                                  << "does not apply to 'tx'";
    QTest::newRow("fractional packets") << planWith(QStringLiteral("rf.tests[0].packets"), 10.5)
                                        << "rf.tests[0].packets"
                                        << "whole number";
    QTest::newRow("odd frequency") << planWith(QStringLiteral("rf.tests[0].freq"), 2403) << "rf.tests[0].freq"
                                   << "not a channel";
    QTest::newRow("power too high") << planWith(QStringLiteral("rf.tests[0].power"), 20) << "rf.tests[0].power"
                                    << "out of range";
    QTest::newRow("unknown mode") << planWith(QStringLiteral("rf.tests[0].mode"), QStringLiteral("tone"))
                                  << "rf.tests[0].mode"
                                  << "unknown test mode";
    QTest::newRow("rx without seconds") << planWith(QStringLiteral("rf.tests[1].seconds"), none)
                                        << "rf.tests[1].seconds"
                                        << "missing";
    QTest::newRow("two tests of one name")
        << planWith(QStringLiteral("rf.tests[1].name"), QStringLiteral("tx-2440")) << "rf.tests[1].name"
        << "another step";
    QTest::newRow("test named like a step")
        << planWith(QStringLiteral("rf.tests[1].name"), QStringLiteral("verify")) << "rf.tests[1].name"
        << "another step";
    QTest::newRow("no images") << planWith(QStringLiteral("program.images"), QJsonArray()) << "program.images"
                               << "no image";
    QTest::newRow("image without file") << planWith(QStringLiteral("program.images[1].file"), none)
                                        << "program.images[1].file"
                                        << "missing";
    QTest::newRow("bad address") << planWith(QStringLiteral("program.images[1].address"), QStringLiteral("0xZZ"))
                                 << "program.images[1].address"
                                 << "expected an address";
    // Numbers past what the plan's fields hold are refused before they are converted.
    QTest::newRow("address 1e19") << QByteArray(R"({"program":{"images":[{"file":"a.bin","address":1e19}]}})")
                                  << "program.images[0].address"
                                  << "expected an address";
    QTest::newRow("address -1e19") << QByteArray(R"({"program":{"images":[{"file":"a.bin","address":-1e19}]}})")
                                   << "program.images[0].address"
                                   << "expected an address";
    // 0x100000000 is 2^32, one past the largest 32-bit address, so the check is on the value and
    // not on the length of the text.
    QTest::newRow("address past 32 bits")
        << planWith(QStringLiteral("program.images[1].address"), QStringLiteral("0x100000000"))
        << "program.images[1].address"
        << "expected an address";
    // The same bound applies when the address is given as a JSON number rather than as text.
    QTest::newRow("address as a number past 32 bits")
        << planWith(QStringLiteral("program.images[1].address"), 4294967296.0) << "program.images[1].address"
        << "expected an address";
    // Seventeen hex digits exceed 64 bits, so this text fails while being read, before the 32-bit
    // check.
    QTest::newRow("hexadecimal past 64 bits")
        << planWith(QStringLiteral("program.images[1].address"), QStringLiteral("0x1FFFFFFFFFFFFFFFF"))
        << "program.images[1].address"
        << "expected an address";
    // A double far past any integer must be refused as out of range instead of being converted
    // with overflow.
    QTest::newRow("packets 1e300") << planWith(QStringLiteral("rf.tests[0].packets"), 1e300) << "rf.tests[0].packets"
                                   << "out of range";
    QTest::newRow("expected 1e19") << planWith(QStringLiteral("rf.tests[1].expected"), 1e19) << "rf.tests[1].expected"
                                   << "out of range";
    QTest::newRow("verify as text") << planWith(QStringLiteral("program.verify"), QStringLiteral("yes"))
                                    << "program.verify"
                                    << "true or false";
    QTest::newRow("no program") << planWith(QStringLiteral("program"), none) << "program"
                                << "missing";
    QTest::newRow("no record") << planWith(QStringLiteral("record"), none) << "record"
                               << "missing";
    QTest::newRow("no fixtures") << planWith(QStringLiteral("fixtures"), QJsonArray()) << "fixtures"
                                 << "no fixture";
    // Fixture 0 already has "usb"; adding "port" gives it two links, and the fixture as a whole is
    // the key.
    QTest::newRow("fixture with both links")
        << planWith(QStringLiteral("fixtures[0].port"), QStringLiteral("/dev/ttyS0")) << "fixtures[0]"
        << "exactly one";
    // Boot loader names must differ between fixtures; the later duplicate is the one reported.
    QTest::newRow("same boot loader twice")
        << planWith(QStringLiteral("fixtures[1].boot_loader"), QStringLiteral("BL0")) << "fixtures[1].boot_loader"
        << "another fixture";
    QTest::newRow("baud on usb") << planWith(QStringLiteral("fixtures[0].baud"), 9600) << "fixtures[0].baud"
                                 << "applies to \"port\" only";
    // Unit ids by MAC need every fixture on USB, and fixture 1 uses a serial port, so that fixture
    // is named.
    QTest::newRow("mac over a serial port")
        << planWith(QStringLiteral("unit_id"), QStringLiteral("mac")) << "fixtures[1]"
        << "needs a USB link";
    {
        // Two changes are needed here, dropping "rf" and setting "unit_id", while planWith makes
        // only one, so the plan is edited directly.
        QJsonObject no_tests = goodPlan();
        no_tests.remove(QStringLiteral("rf"));
        no_tests.insert(QStringLiteral("unit_id"), QStringLiteral("mac"));
        QTest::newRow("mac without tests") << QJsonDocument(no_tests).toJson() << "unit_id"
                                           << "needs RF tests";
    }
    // An unknown unit id source is quoted back in the reason.
    QTest::newRow("unknown unit id") << planWith(QStringLiteral("unit_id"), QStringLiteral("imei")) << "unit_id"
                                     << "unknown 'imei'";
}

// A serial fixture's line: all five settings beside "port" (a board on 8E1 can be described), each checked by
// the line's own ranges; a plan that gives only the baud rate keeps the rest at 8N1.
void TstStationParts::fixtureSerialLine_data() {
    QTest::addColumn<QJsonObject>("settings"); // beside "port" in fixtures[1]
    QTest::addColumn<QString>("line");         // the line read, as "baud 8N1"; empty when refused
    QTest::addColumn<QString>("key");          // refused: where, and a word of why
    QTest::addColumn<QString>("reason");
    // Accepted rows leave key and reason empty; an empty expected line is what marks a row as
    // refused.
    const auto row = [](const char* name, QJsonObject settings, const char* line, const char* key = "",
                        const char* reason = "") {
        QTest::newRow(name) << settings << QString::fromLatin1(line) << QString::fromLatin1(key)
                            << QString::fromLatin1(reason);
    };
    // Only the baud is given, so data bits, parity and stop bits keep the 8N1 defaults.
    row("only the baud rate", {{"baud", 9600}}, "9600 8N1");
    // With no settings at all the line defaults to 115200 baud, 8N1.
    row("nothing but the port", {}, "115200 8N1");
    row("8E1", {{"baud", 115200}, {"parity", "even"}, {"data_bits", 8}, {"stop_bits", 1}}, "115200 8E1");
    row("7O2, parity in capitals", {{"parity", "ODD"}, {"data_bits", 7}, {"stop_bits", 2}}, "115200 7O2");
    // A fractional stop-bit count is printed as "1.5" right after the parity letter.
    row("1.5 stop bits", {{"data_bits", 5}, {"stop_bits", 1.5}}, "115200 5N1.5");
    // 1000000 is the top of the baud range and 5 the bottom of the data bits range, both accepted.
    row("highest and lowest rate", {{"baud", 1000000}, {"data_bits", 5}}, "1000000 5N1");
    row("baud below the range", {{"baud", 109}}, "", "fixtures[1].baud", "out of range (110 to 1000000)");
    row("baud above the range", {{"baud", 1000001}}, "", "fixtures[1].baud", "out of range (110 to 1000000)");
    row("unknown parity", {{"parity", "high"}}, "", "fixtures[1].parity",
        "unknown 'high' (none, odd, even, mark or space)");
    row("parity as a number", {{"parity", 2}}, "", "fixtures[1].parity", "expected a non-empty text");
    row("4 data bits", {{"data_bits", 4}}, "", "fixtures[1].data_bits", "out of range (5 to 8)");
    row("9 data bits", {{"data_bits", 9}}, "", "fixtures[1].data_bits", "out of range (5 to 8)");
    // A data bit count must be whole; 7.5 is refused for that before any range check.
    row("7.5 data bits", {{"data_bits", 7.5}}, "", "fixtures[1].data_bits", "whole number");
    row("0.5 stop bits", {{"stop_bits", 0.5}}, "", "fixtures[1].stop_bits", "out of range (1 to 2)");
    row("3 stop bits", {{"stop_bits", 3}}, "", "fixtures[1].stop_bits", "out of range (1 to 2)");
    row("stop bits as text", {{"stop_bits", "1"}}, "", "fixtures[1].stop_bits", "expected a number");
}

// Replaces fixture 1 with a serial fixture carrying the row's settings, then checks either the
// refusal or the line text the parsed fixture reports.
void TstStationParts::fixtureSerialLine() {
    QFETCH(QJsonObject, settings);
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(QString, reason);
    QJsonObject fixture{{QStringLiteral("boot_loader"), QStringLiteral("BL1")},
                        {QStringLiteral("port"), QStringLiteral("/dev/ttyUSB1")}};
    // The settings are added on top of the fixed boot loader and port, so each row only has to
    // list what it changes.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        fixture.insert(it.key(), it.value());
    const PlanResult r = parsePlan(planWith(QStringLiteral("fixtures[1]"), fixture), QStringLiteral("/plans"));
    // A refused row stops here: no plan, the expected key, and a reason containing the row's word.
    if (line.isEmpty()) {
        QVERIFY(!r.plan);
        QCOMPARE(r.error.key, key);
        QVERIFY2(r.error.reason.contains(reason), qPrintable(r.error.reason));
        return;
    }
    QVERIFY2(r.plan, qPrintable(r.error.key + ": " + r.error.reason));
    const PlanFixture& f = r.plan->fixtures[1];
    QCOMPARE(f.port, QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(f.settingsText(), line);
    QVERIFY(f.settingsValid());
    // Each of the four is refused on a USB fixture, as the baud rate is.
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        // Each setting is set alone on the USB fixture and must be refused there with the same
        // reason as the baud rate. Rows without settings skip this loop.
        const PlanResult usb = parsePlan(planWith(QStringLiteral("fixtures[0].") + it.key(), it.value()), "/plans");
        QVERIFY(!usb.plan);
        QCOMPARE(usb.error.key, QStringLiteral("fixtures[0].") + it.key());
        QCOMPARE(usb.error.reason, QStringLiteral("applies to \"port\" only"));
    }
}

// Parses each bad plan against a folder and requires no plan, the exact key, and a reason that
// contains the row's word.
void TstStationParts::refusesBadPlan() {
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QString, reason);
    const PlanResult r = parsePlan(json, QStringLiteral("/plans"));
    QVERIFY(!r.plan);
    QCOMPARE(r.error.key, key);
    QVERIFY2(r.error.reason.contains(reason), qPrintable(r.error.reason));
}

// Names are files against the plan's folder, also those that Qt would take for its resources (":...").
void TstStationParts::plainFileNames_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("record");
    // The record ':' is kept as a file in the plan folder and is never read as a Qt resource path.
    QTest::newRow("record ':'") << "record" << QJsonValue(":") << "/plans/line1/boot.hex"
                                << "/plans/line1/:";
    QTest::newRow("image ':x'") << "program.images[0].file" << QJsonValue(":x") << "/plans/line1/:x"
                                << "/plans/line1/records.jsonl";
    // Even a name that looks like a path inside Qt resources is joined to the folder as plain
    // text.
    QTest::newRow("image ':/res/x' in a folder ':'")
        << "program.images[0].file" << QJsonValue(":/res/x") << "/plans/line1/:/res/x"
        << "/plans/line1/records.jsonl";
    // An absolute record path is kept unchanged; only relative names are joined to the folder.
    QTest::newRow("absolute record") << "record" << QJsonValue("/var/log/records.jsonl") << "/plans/line1/boot.hex"
                                     << "/var/log/records.jsonl";
}

// Checks the resolved image and record paths, then plainPath itself on its own.
void TstStationParts::plainFileNames() {
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, image);
    QFETCH(QString, record);
    const PlanResult r = parsePlan(planWith(key, value), QStringLiteral("/plans/line1"));
    QVERIFY2(r.plan, qPrintable(r.error.key + QStringLiteral(": ") + r.error.reason));
    QCOMPARE(r.plan->images[0].file, image);
    QCOMPARE(r.plan->record, record);
    // A leading ':' gets "./" in front so that Qt's file classes do not take the name for a
    // resource.
    QCOMPARE(plainPath(QStringLiteral(":x")), QStringLiteral("./:x"));
    // A colon that is not at the start leaves the name unchanged.
    QCOMPARE(plainPath(QStringLiteral("x:")), QStringLiteral("x:"));
}

// Each row lists the results of the steps added after the flash step, together with the verdict
// and first failing step the record line must report.
void TstStationParts::recordLine_data() {
    QTest::addColumn<QStringList>("results"); // step results after the flash
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("failing");
    QTest::newRow("all pass") << QStringList{QLatin1String(UnitRecord::kPass), QLatin1String(UnitRecord::kPass)}
                              << "PASS" << QString();
    // Of the two failing steps, only the first, "s1", is named.
    QTest::newRow("first failure named") << QStringList{QLatin1String(UnitRecord::kPass),
                                                        QLatin1String(UnitRecord::kFail),
                                                        QLatin1String(UnitRecord::kFail)}
                                         << "FAIL"
                                         << "s1";
    // An abandoned step makes the record abandoned even after an earlier failure, yet "s0" is
    // still reported as the first failure.
    QTest::newRow("abandoned wins") << QStringList{QLatin1String(UnitRecord::kFail),
                                                   QLatin1String(UnitRecord::kAbandoned)}
                                    << "ABANDONED"
                                    << "s0";
}

// Appends the row's steps to the sample record, serialises it, and reads the single line back as
// JSON.
void TstStationParts::recordLine() {
    QFETCH(QStringList, results);
    QFETCH(QString, verdict);
    QFETCH(QString, failing);
    UnitRecord r = sampleRecord();
    for (int i = 0; i < results.size(); ++i)
        r.steps.push_back({QStringLiteral("s%1").arg(i), results[i], 0.25, QStringLiteral("why %1").arg(i), {}});
    const QByteArray line = r.toLine();
    QVERIFY(line.endsWith('\n'));
    // The line must hold exactly one newline, the terminating one, so the compact JSON has no line
    // breaks inside.
    QCOMPARE(line.count('\n'), 1); // one record, one line
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    QCOMPARE(o.value(QStringLiteral("result")).toString(), verdict);
    QCOMPARE(o.value(QStringLiteral("first_failing_step")).toString(), failing);
    // The "failure" field copies the detail of the step named as first failing.
    if (!failing.isEmpty())
        QCOMPARE(o.value(QStringLiteral("failure")).toString(), r.step(failing)->detail);
    // The time is written in UTC with three-digit milliseconds and a trailing "Z".
    QCOMPARE(o.value(QStringLiteral("time")).toString(), QStringLiteral("2026-03-04T05:06:07.089Z"));
    QCOMPARE(o.value(QStringLiteral("unit")).toString(), QStringLiteral("SIM00003"));
    const QJsonArray fw = o.value(QStringLiteral("firmware")).toArray();
    QCOMPARE(fw.size(), 2);
    // The CRC is written as lower-case hex with no "0x"; the address, unlike it, keeps its "0x"
    // prefix.
    QCOMPARE(fw[0].toObject().value(QStringLiteral("crc32")).toString(), QStringLiteral("1234abcd"));
    QCOMPARE(fw[1].toObject().value(QStringLiteral("address")).toString(), QStringLiteral("0x20000"));
    // The sample's flash step plus one step for each row result.
    QCOMPARE(o.value(QStringLiteral("steps")).toArray().size(), results.size() + 1);
}

// A record file cut short by a crash must not hide the records after it.
void TstStationParts::readsRecordsPastTornLines() {
    UnitRecord a = sampleRecord();
    UnitRecord b = sampleRecord();
    b.unit = QStringLiteral("SIM00004");
    QByteArray content = a.toLine();
    // The first 40 bytes of b's line, closed with a newline, make one line that is not JSON.
    content += b.toLine().left(40) + '\n'; // torn by a crash, then closed off
    content += b.toLine();
    const RecordLines lines = readRecordLines(content);
    // The torn line is counted as unreadable and skipped; the full lines of a and b are still
    // read, in order.
    QCOMPARE(lines.unreadable, 1);
    QCOMPARE(lines.records.size(), 2);
    QCOMPARE(lines.records[1].value(QStringLiteral("unit")).toString(), QStringLiteral("SIM00004"));
}

// Two records become CSV with one column for each step field and figure seen in any record; cells
// missing from a unit are left empty.
void TstStationParts::csvView() {
    UnitRecord a = sampleRecord();
    QJsonObject figures{{QStringLiteral("per"), 2.5}, {QStringLiteral("rssi"), -51.25}};
    // The receive step carries figures; their keys become the columns "rx.per" and "rx.rssi".
    a.steps.push_back({QStringLiteral("rx"), QLatin1String(UnitRecord::kPass), 0.5, QString(), figures});
    UnitRecord b = sampleRecord();
    b.retest = true;
    b.steps.push_back(
        {QStringLiteral("verify"), QLatin1String(UnitRecord::kFail), 0.1, QStringLiteral("failed at \"5, read\""), {}});
    // Conversion works from the JSON objects, the form in which records are read back from a file.
    const QByteArray csv = recordsToCsv({a.toJson(), b.toJson()});
    const QList<QByteArray> rows = csv.split('\n');
    QCOMPARE(rows.size(), 4); // header, two records, the empty rest after the last line break
    const QList<QByteArray> header = rows[0].trimmed().split(',');
    QVERIFY(header.contains("rx.per"));
    QVERIFY(header.contains("rx.rssi"));
    QVERIFY(header.contains("verify.detail"));
    const QList<QByteArray> first = rows[1].trimmed().split(',');
    // Each row has one cell per header column, so the split on ',' stays aligned; this row has no
    // cell containing a comma.
    QCOMPARE(first.size(), header.size());
    QCOMPARE(first[header.indexOf("rx.rssi")], QByteArray("-51.25"));
    // The CRCs of all images share one cell, separated by spaces, in the order of the images.
    QCOMPARE(first[header.indexOf("firmware_crc32")], QByteArray("1234abcd deadbeef"));
    QCOMPARE(first[header.indexOf("verify.result")], QByteArray()); // a step this unit did not have
    // A field with a separator and quotes is quoted, its quotes doubled.
    QVERIFY(rows[2].contains("\"failed at \"\"5, read\"\"\""));
    // The retest flag is printed as "true" in its own column.
    QVERIFY(rows[2].contains(",true,")); // the retest mark
}

// Follows counts through started and ended units: yield is passes over finished tests, and the
// pace divides finished units by elapsed seconds.
void TstStationParts::tally() {
    StationTally t;
    // With nothing counted, yield and pace are 0 instead of a division by zero.
    QCOMPARE(t.yieldPercent(), 0.0);
    // Zero elapsed seconds also gives a pace of 0.
    QCOMPARE(t.unitsPerHour(0), 0.0);
    for (int i = 0; i < 5; ++i)
        t.started();
    t.ended(QStringLiteral("PASS"));
    t.ended(QStringLiteral("PASS"));
    t.ended(QStringLiteral("PASS"));
    t.ended(QStringLiteral("FAIL"));
    // Five started and four ended leave one in progress.
    QCOMPARE(t.inProgress(), 1);
    // Three passes out of four ended units: 75 %.
    QCOMPARE(t.yieldPercent(), 75.0);
    // Four finished units in 60 seconds is 4 × 3600 / 60 = 240 per hour.
    QCOMPARE(t.unitsPerHour(60), 240.0);
    t.ended(QStringLiteral("ABANDONED"));
    QCOMPARE(t.yieldPercent(), 75.0); // an abandoned unit was never tested to the end
    // The abandoned unit still counts as done, giving 5, though the yield left it out.
    QCOMPARE(t.done(), 5);
    // The status line names the abandoned count and prints the yield with one decimal.
    QVERIFY(t.line(3600).contains(QStringLiteral("abandoned 1")));
    QVERIFY(t.line(3600).contains(QStringLiteral("yield 75.0%")));
}

// Gives the test a main that needs no GUI, so it runs without a display.
QTEST_GUILESS_MAIN(TstStationParts)
#include "tst_station_parts.moc"
