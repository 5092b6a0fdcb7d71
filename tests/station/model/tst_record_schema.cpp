/*
 * Pins the station's record format. The sample records' file lines and their CSV are compared byte
 * for byte with fixed text, so files written earlier still match. Each sample is read back from
 * its JSON and compared field by field, and lines in today's and in the older form, without id and
 * station, are read and written again unchanged. Broken records are made by changing one value of
 * sample 0 at a path through json_path::with, and each must be refused with its exact message.
 * Every test starts from sample_records::all(), so changing those samples means changing the
 * expected text here too.
 */
#include "json_path.h"
#include "sample_records.h"
#include "unit_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace station;

namespace {

// The objects keep the order of sample_records::all(), and the CSV rows below follow that order.
QList<QJsonObject> sampleObjects() {
    QList<QJsonObject> out;
    for (const UnitRecord& r : sample_records::all())
        out << r.toJson();
    return out;
}

} // namespace

class TstRecordSchema : public QObject {
    Q_OBJECT
private slots:
    void recordLinesUnchanged();
    void csvUnchanged();
    void roundTrip_data();
    void roundTrip();
    void readsSweptStep();
    void readsLinesOfEveryFormat_data();
    void readsLinesOfEveryFormat();
    void refusesBrokenRecords_data();
    void refusesBrokenRecords();
};

// As the expected text shows, each line is compact JSON with its keys in alphabetical order and
// ends with "\n". Keys that carry nothing are left out: the third record has no mac, station or
// unit_from, and the fourth also has no failure or first_failing_step. An empty time is still
// written as "".
void TstRecordSchema::recordLinesUnchanged() {
    // The record file's lines as the station has always written them: files already written stay alike.
    QByteArray lines;
    for (const UnitRecord& r : sample_records::all())
        lines += r.toLine();
    const QByteArray expected =
        "{\"boot_loader\":\"BL1\",\"failure\":\"PER 9.1 % above 5 "
        "%\",\"firmware\":[{\"address\":\"0x0\",\"crc32\":\"1234abcd\",\"file\":\"boot.hex\",\"size\":4096},{"
        "\"address\":\"0x20000\",\"crc32\":\"0000beef\",\"file\":\"app.bin\",\"size\":100}],\"first_failing_step\":"
        "\"tx-2480\",\"fixture\":2,\"id\":\"6b0c1d2e-0000-4000-8000-000000000001\",\"mac\":\"C0:FF:EE:00:00:01\","
        "\"result\":\"FAIL\",\"retest\":false,\"seconds\":12.346,\"station\":\"line-2\",\"steps\":[{\"result\":"
        "\"pass\",\"seconds\":3.25,\"step\":\"flash\"},{\"expected\":3200,\"per\":0.3125,\"received\":3190,\"result\":"
        "\"pass\",\"rssi\":-41.5,\"seconds\":1,\"step\":\"rx-2402\"},{\"detail\":\"PER 9.1 % above 5 "
        "%\",\"per\":9.1,\"result\":\"fail\",\"seconds\":2.5,\"step\":\"tx-2480\"}],\"time\":\"2026-03-04T05:06:07."
        "089Z\",\"unit\":\"C0:FF:EE:00:00:01\",\"unit_from\":\"mac\"}\n"
        "{\"boot_loader\":\"SN-0042\",\"failure\":\"failed at \\\"5, "
        "read\\\"\\nagain\",\"firmware\":[{\"address\":\"0x1000\",\"crc32\":\"ffffffff\",\"file\":\"fw, "
        "\\\"new\\\".hex\",\"size\":65536}],\"first_failing_step\":\"verify\",\"fixture\":1,\"id\":\"6b0c1d2e-0000-"
        "4000-8000-000000000002\",\"result\":\"FAIL\",\"retest\":true,\"seconds\":1.6,\"station\":\"line-2\",\"steps\":"
        "[{\"result\":\"pass\",\"seconds\":1.5,\"step\":\"flash\"},{\"detail\":\"failed at \\\"5, "
        "read\\\"\\nagain\",\"result\":\"fail\",\"seconds\":0.1,\"step\":\"verify\"}],\"time\":\"2026-03-04T05:07:00."
        "000Z\",\"unit\":\"SN-0042\",\"unit_from\":\"boot_loader_serial\"}\n"
        "{\"boot_loader\":\"\",\"failure\":\"stopped\",\"firmware\":[],\"first_failing_step\":\"rf_mode\",\"fixture\":"
        "3,\"id\":\"6b0c1d2e-0000-4000-8000-000000000003\",\"result\":\"ABANDONED\",\"retest\":false,\"seconds\":1.25,"
        "\"steps\":[{\"result\":\"pass\",\"seconds\":1,\"step\":\"flash\"},{\"detail\":\"stopped\",\"result\":"
        "\"abandoned\",\"seconds\":0.25,\"step\":\"rf_mode\"}],\"time\":\"2026-12-31T23:59:59.999Z\",\"unit\":\"SN-"
        "0043\"}\n"
        "{\"boot_loader\":\"\",\"firmware\":[],\"fixture\":0,\"id\":\"6b0c1d2e-0000-4000-8000-000000000004\","
        "\"result\":\"PASS\",\"retest\":false,\"seconds\":0,\"steps\":[],\"time\":\"\",\"unit\":\"\"}\n";
    // The comparison is byte for byte, so any change to key order, spacing or number format fails
    // here.
    QCOMPARE(lines, expected);
}

// In the expected header, the fixed columns come first. Then each step name follows in the order
// it first appears across the records (flash, rx-2402, tx-2480, verify, rf_mode), each with
// result, seconds and detail, then that step's figures in alphabetical order (expected, per,
// received, rssi for rx-2402). Rows end in "\r\n". A field holding a quote, comma or line break is
// put in quotes with its quotes doubled, and the line break inside it stays a bare "\n". The
// CRC-32 values of several images share one column, separated by a space.
void TstRecordSchema::csvUnchanged() {
    const QByteArray expected =
        "time,unit,retest,fixture,boot_loader,mac,result,first_failing_step,failure,seconds,firmware_crc32,flash."
        "result,flash.seconds,flash.detail,rx-2402.result,rx-2402.seconds,rx-2402.detail,rx-2402.expected,rx-2402.per,"
        "rx-2402.received,rx-2402.rssi,tx-2480.result,tx-2480.seconds,tx-2480.detail,tx-2480.per,verify.result,verify."
        "seconds,verify.detail,rf_mode.result,rf_mode.seconds,rf_mode.detail\r\n"
        "2026-03-04T05:06:07.089Z,C0:FF:EE:00:00:01,false,2,BL1,C0:FF:EE:00:00:01,FAIL,tx-2480,PER 9.1 % above 5 "
        "%,12.346,1234abcd 0000beef,pass,3.25,,pass,1,,3200,0.3125,3190,-41.5,fail,2.5,PER 9.1 % above 5 "
        "%,9.1,,,,,,\r\n"
        "2026-03-04T05:07:00.000Z,SN-0042,true,1,SN-0042,,FAIL,verify,\"failed at \"\"5, read\"\"\n"
        "again\",1.6,ffffffff,pass,1.5,,,,,,,,,,,,,fail,0.1,\"failed at \"\"5, read\"\"\n"
        "again\",,,\r\n"
        "2026-12-31T23:59:59.999Z,SN-0043,false,3,,,ABANDONED,rf_mode,stopped,1.25,,pass,1,,,,,,,,,,,,,,,,abandoned,0."
        "25,stopped\r\n"
        ",,false,0,,,PASS,,,0,,,,,,,,,,,,,,,,,,,,,\r\n";
    QCOMPARE(recordsToCsv(sampleObjects()), expected);
}

// Row i tests sample i, so this list of names must match sample_records::all() in count and order:
// a sample without a name goes untested, and a name past the end makes at() fail.
void TstRecordSchema::roundTrip_data() {
    QTest::addColumn<int>("index");
    const QStringList names{QStringLiteral("RF steps with figures, two images, a failure"),
                            QStringLiteral("a retest, quotes and a line break in texts"),
                            QStringLiteral("abandoned by the operator"), QStringLiteral("a board never read")};
    for (int i = 0; i < names.size(); ++i)
        QTest::newRow(qPrintable(names[i])) << i;
}

void TstRecordSchema::roundTrip() {
    QFETCH(int, index);
    const UnitRecord written = sample_records::all().at(index);
    // On failure, read.record is empty and read.error holds the reason; on success the error must
    // be empty, which is checked next.
    const RecordRead read = UnitRecord::fromJson(written.toJson());
    QVERIFY2(read.record, qPrintable(read.error));
    QCOMPARE(read.error, QString());
    const UnitRecord& r = *read.record;
    QCOMPARE(r.toLine(), written.toLine());
    // The values themselves, not only their JSON form.
    QCOMPARE(r.id, written.id);
    QCOMPARE(r.time, written.time);
    QCOMPARE(r.retest, written.retest);
    QCOMPARE(r.fixture, written.fixture);
    QCOMPARE(r.firmware.size(), written.firmware.size());
    for (std::size_t i = 0; i < r.firmware.size(); ++i) {
        QCOMPARE(r.firmware[i].file, written.firmware[i].file);
        QCOMPARE(r.firmware[i].addr, written.firmware[i].addr);
        QCOMPARE(r.firmware[i].size, written.firmware[i].size);
        QCOMPARE(r.firmware[i].crc32, written.firmware[i].crc32);
    }
    QCOMPARE(r.steps.size(), written.steps.size());
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
        QCOMPARE(r.steps[i].name, written.steps[i].name);
        QCOMPARE(r.steps[i].result, written.steps[i].result);
        QCOMPARE(r.steps[i].detail, written.steps[i].detail);
        QCOMPARE(r.steps[i].figures, written.steps[i].figures);
    }
    // result() is worked out from the steps, as the refused case "result against the steps" shows,
    // so this checks that reading keeps the steps that decide it.
    QCOMPARE(r.result(), written.result());
}

// An array under by_channel is accepted and read back, while refusesBrokenRecords shows that an
// array under per is refused, so figures are not all held to the same rule.
void TstRecordSchema::readsSweptStep() {
    // A swept RF test keeps every channel's figures in its step: a record the station writes reads back.
    UnitRecord written = sample_records::all().at(0);
    QJsonObject figures{{QStringLiteral("channels"), 2}, {QStringLiteral("failed"), 1}};
    figures.insert(QStringLiteral("by_channel"),
                   QJsonArray{QJsonObject{{QStringLiteral("mhz"), 2402}, {QStringLiteral("per"), 0.5}},
                              QJsonObject{{QStringLiteral("mhz"), 2404}, {QStringLiteral("per"), 12.25}}});
    written.steps.push_back(
        {QStringLiteral("rx-sweep"), UnitRecord::kFail, 4.0, QStringLiteral("2404 MHz: PER"), figures});
    const RecordRead read = UnitRecord::fromJson(written.toJson());
    QVERIFY2(read.record, qPrintable(read.error));
    QCOMPARE(read.record->toLine(), written.toLine());
    QCOMPARE(read.record->steps.back().figures.value(QStringLiteral("by_channel")).toArray().size(), 2);
}

// The lines carry no trailing newline; the test adds one before comparing, because toLine() ends
// each line with it.
void TstRecordSchema::readsLinesOfEveryFormat_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("id");
    // Written by the station today.
    QTest::newRow("today's line")
        << QByteArray(
               "{\"boot_loader\":\"SN-0042\",\"failure\":\"failed at \\\"5, read\\\"\\nagain\",\"firmware\":[{"
               "\"address\":\"0x1000\",\"crc32\":\"ffffffff\",\"file\":\"fw.hex\",\"size\":65536}],"
               "\"first_failing_step\":\"verify\",\"fixture\":1,\"id\":\"6b0c1d2e-0000-4000-8000-000000000002\","
               "\"result\":\"FAIL\",\"retest\":true,\"seconds\":1.6,\"station\":\"line-2\",\"steps\":[{\"result\":"
               "\"pass\",\"seconds\":1.5,\"step\":\"flash\"},{\"detail\":\"failed at \\\"5, read\\\"\\nagain\","
               "\"result\":\"fail\",\"seconds\":0.1,\"step\":\"verify\"}],\"time\":\"2026-03-04T05:07:00.000Z\","
               "\"unit\":\"SN-0042\",\"unit_from\":\"boot_loader_serial\"}")
        << "SN-0042"
        << "6b0c1d2e-0000-4000-8000-000000000002";
    // Written before records had an id and a station.
    QTest::newRow("a line without id and station")
        << QByteArray("{\"boot_loader\":\"BL0\",\"firmware\":[{\"address\":\"0x0\",\"crc32\":\"1234abcd\",\"file\":"
                      "\"boot.hex\",\"size\":4096}],\"fixture\":1,\"result\":\"PASS\",\"retest\":false,\"seconds\":"
                      "20.5,\"steps\":[{\"result\":\"pass\",\"seconds\":3.25,\"step\":\"flash\"},{\"per\":0.5,"
                      "\"result\":\"pass\",\"rssi\":-40,\"seconds\":2,\"step\":\"rx-2402\"}],\"time\":"
                      "\"2026-12-16T10:00:00.250Z\",\"unit\":\"SIM00001\",\"unit_from\":\"boot_loader_serial\"}")
        << "SIM00001" << QString();
}

void TstRecordSchema::readsLinesOfEveryFormat() {
    QFETCH(QByteArray, line);
    QFETCH(QString, unit);
    QFETCH(QString, id);
    // Text that does not parse gives an empty object, which the next check catches before fromJson
    // is called.
    const QJsonObject json = QJsonDocument::fromJson(line).object();
    QVERIFY(!json.isEmpty());
    const RecordRead read = UnitRecord::fromJson(json);
    QVERIFY2(read.record, qPrintable(read.error));
    QCOMPARE(read.record->unit, unit);
    QCOMPARE(read.record->id, id);
    // Written again, the line is the same.
    QCOMPARE(read.record->toLine(), line + '\n');
}

// Each row breaks sample 0 at one path, made of keys joined by dots and [n] indices. With remove
// set, the key is deleted instead, and the value column is not used. Every message starts with the
// path, then gives the reason.
void TstRecordSchema::refusesBrokenRecords_data() {
    QTest::addColumn<QString>("path"); // where the record is broken
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("remove"); // the key taken out, not given a value
    const QJsonValue missing(QJsonValue::Null);
    QTest::newRow("fixture a text") << "fixture" << QJsonValue("2") << "fixture: expected a whole number" << false;
    QTest::newRow("fixture a fraction") << "fixture" << QJsonValue(1.5) << "fixture: expected a whole number" << false;
    // fixture must be a whole number from 0 to 2147483647, the largest int, so 3e9 is refused as
    // out of range and not as a fraction.
    QTest::newRow("fixture below 0") << "fixture" << QJsonValue(-1) << "fixture: -1 is out of range (0 to 2147483647)"
                                     << false;
    QTest::newRow("fixture past an int") << "fixture" << QJsonValue(3e9)
                                         << "fixture: 3000000000 is out of range (0 to 2147483647)" << false;
    // seconds and sizes stop at 2^53, the largest value from which a double still holds every
    // whole number.
    QTest::newRow("seconds below 0") << "seconds" << QJsonValue(-0.5)
                                     << "seconds: -0.5 is out of range (0 to 9007199254740992)" << false;
    QTest::newRow("seconds a text") << "seconds" << QJsonValue("12") << "seconds: expected a number" << false;
    QTest::newRow("retest a number") << "retest" << QJsonValue(1) << "retest: expected true or false" << false;
    QTest::newRow("unit missing") << "unit" << missing << "unit: missing" << true;
    QTest::newRow("unit a number") << "unit" << QJsonValue(42) << "unit: expected a text" << false;
    // station may be left out, as in older lines and in the third sample, but a null value is
    // refused.
    QTest::newRow("station null") << "station" << QJsonValue(QJsonValue::Null) << "station: expected a text" << false;
    QTest::newRow("id not a UUID") << "id" << QJsonValue("unit-7") << "id: 'unit-7' is not a UUID" << false;
    QTest::newRow("time not a time") << "time" << QJsonValue("yesterday")
                                     << "time: 'yesterday' is not a time (2026-03-04T05:06:07.089Z)" << false;
    QTest::newRow("unknown key") << "colour" << QJsonValue("red") << "colour: unknown key" << false;
    // In sample 0, step tx-2480 fails with the detail "PER 9.1 % above 5 %", so result must be
    // FAIL and failure must equal that detail; both are checked against the steps.
    QTest::newRow("result against the steps")
        << "result" << QJsonValue("PASS") << "result: 'PASS', but the steps say 'FAIL'" << false;
    // first_failing_step is required here because a step fails; the fourth sample, with no steps,
    // leaves it out.
    QTest::newRow("first failing step missing")
        << "first_failing_step" << missing << "first_failing_step: missing" << true;
    QTest::newRow("failure against the steps")
        << "failure" << QJsonValue("other") << "failure: 'other', but the steps say 'PER 9.1 % above 5 %'" << false;
    QTest::newRow("steps not a list") << "steps" << QJsonValue(QJsonObject()) << "steps: expected an array" << false;
    QTest::newRow("a step not an object") << "steps[0]" << QJsonValue(7) << "steps[0]: expected an object" << false;
    // steps[1] is rx-2402, whose figures give the per row below its target.
    QTest::newRow("a step's result unknown")
        << "steps[1].result" << QJsonValue("ok") << "steps[1].result: unknown 'ok' (pass, fail or abandoned)" << false;
    QTest::newRow("a step's seconds missing") << "steps[1].seconds" << missing << "steps[1].seconds: missing" << true;
    QTest::newRow("a step's name empty") << "steps[0].step" << QJsonValue("")
                                         << "steps[0].step: expected a non-empty text" << false;
    QTest::newRow("a figure a list") << "steps[1].per" << QJsonValue(QJsonArray{1})
                                     << "steps[1].per: expected a number, a text or true/false" << false;
    QTest::newRow("firmware not a list") << "firmware" << QJsonValue("boot.hex") << "firmware: expected an array"
                                         << false;
    QTest::newRow("a CRC-32 too short") << "firmware[0].crc32" << QJsonValue("1234abc")
                                        << "firmware[0].crc32: '1234abc' is not a CRC-32 (8 hex digits)" << false;
    QTest::newRow("an address without 0x") << "firmware[1].address" << QJsonValue("20000")
                                           << "firmware[1].address: '20000' is not an address (0x20000)" << false;
    QTest::newRow("an address past 64 bits")
        << "firmware[1].address" << QJsonValue("0xFFFFFFFFFFFFFFFF")
        << "firmware[1].address: '0xFFFFFFFFFFFFFFFF' is not an address (0x20000)" << false;
    QTest::newRow("a size below 0") << "firmware[0].size" << QJsonValue(-4)
                                    << "firmware[0].size: -4 is out of range (0 to 9007199254740992)" << false;
    // Unknown keys are refused inside an image just as at the top level (colour).
    QTest::newRow("an image's unknown key")
        << "firmware[0].sha" << QJsonValue("00") << "firmware[0].sha: unknown key" << false;
    QTest::newRow("an image's file missing") << "firmware[1].file" << missing << "firmware[1].file: missing" << true;
}

void TstRecordSchema::refusesBrokenRecords() {
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    QFETCH(bool, remove);
    const QJsonObject good = sample_records::all().front().toJson();
    // Checking that the unbroken record is accepted shows that each refusal comes from the one
    // changed value.
    QVERIFY2(UnitRecord::fromJson(good).record, "the record the cases break is read");
    const RecordRead read =
        UnitRecord::fromJson(json_path::with(good, path, remove ? QJsonValue(QJsonValue::Undefined) : value));
    QVERIFY(!read.record);
    // Only one value is broken per row, so the message compared is that value's.
    QCOMPARE(read.error, error);
}

QTEST_GUILESS_MAIN(TstRecordSchema)
#include "tst_record_schema.moc"
