#include "sample_records.h"
#include "unit_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace station;

namespace {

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
};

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
    QCOMPARE(lines, expected);
}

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

QTEST_GUILESS_MAIN(TstRecordSchema)
#include "tst_record_schema.moc"
