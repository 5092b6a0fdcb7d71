/*
 * Supplies four fixed unit records for tests, in a set order, so each index always names the same
 * shape. A small step helper packs one step's fields into a Step. all() fills each record field by
 * field and appends it: an RF run with figures and two firmware entries, a retest, an abandoned
 * run, and a record holding only its id. Every value, ids and times included, is a literal, so the
 * stored form never varies between runs.
 */
#pragma once

#include "unit_record.h"

#include <QJsonObject>
#include <QList>

/// Unit records of every shape the station writes (RF steps with figures, firmware, a retest, an abandoned
/// unit, a board never read), each with a fixed id: the stored forms of these are compared byte for byte.
namespace sample_records {

// The brace list fills Step in its declared order: name, result, seconds, detail, figures; the C
// strings become QLatin1String so rows stay short.
inline station::UnitRecord::Step step(const char* name, const char* result, double seconds,
                                      const QString& detail = QString(), const QJsonObject& figures = QJsonObject()) {
    return {QLatin1String(name), QLatin1String(result), seconds, detail, figures};
}

inline QList<station::UnitRecord> all() {
    QList<station::UnitRecord> out;
    station::UnitRecord rf;
    rf.id = QStringLiteral("6b0c1d2e-0000-4000-8000-000000000001");
    rf.station = QStringLiteral("line-2");
    // The 89 ms part makes this time carry milliseconds, unlike the retest's whole-second time.
    rf.time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    rf.unit = QStringLiteral("C0:FF:EE:00:00:01");
    rf.unit_from = QStringLiteral("mac");
    rf.fixture = 2;
    rf.boot_loader = QStringLiteral("BL1");
    rf.mac = QStringLiteral("C0:FF:EE:00:00:01");
    // Two firmware entries, so the stored list holds more than one element, at different addresses
    // and sizes.
    rf.firmware.push_back({QStringLiteral("boot.hex"), 0, 4096, 0x1234abcd});
    rf.firmware.push_back({QStringLiteral("app.bin"), 0x20000, 100, 0x0000beef});
    rf.steps.push_back(step("flash", station::UnitRecord::kPass, 3.25));
    // The figures mix integers (received, expected) and reals, one of them negative, so both
    // number forms appear in the stored output.
    rf.steps.push_back(step("rx-2402", station::UnitRecord::kPass, 1.0004, QString(),
                            QJsonObject{{QStringLiteral("received"), 3190},
                                        {QStringLiteral("expected"), 3200},
                                        {QStringLiteral("per"), 0.3125},
                                        {QStringLiteral("rssi"), -41.5}}));
    // A failing step with a detail message sits after passing steps in the same record.
    rf.steps.push_back(step("tx-2480", station::UnitRecord::kFail, 2.5, QStringLiteral("PER 9.1 % above 5 %"),
                            QJsonObject{{QStringLiteral("per"), 9.1}}));
    rf.seconds = 12.3456;
    out << rf;

    station::UnitRecord retest;
    retest.id = QStringLiteral("6b0c1d2e-0000-4000-8000-000000000002");
    retest.station = QStringLiteral("line-2");
    retest.time = QDateTime(QDate(2026, 3, 4), QTime(5, 7, 0), Qt::UTC);
    retest.unit = QStringLiteral("SN-0042");
    retest.unit_from = QStringLiteral("boot_loader_serial");
    // The only record of the four with retest set, and with the unit taken from the boot loader
    // serial.
    retest.retest = true;
    retest.fixture = 1;
    retest.boot_loader = QStringLiteral("SN-0042");
    // The file name holds a comma, quotes and a blank, and the last field is the largest 32-bit
    // value, so the stored form must carry both intact.
    retest.firmware.push_back({QStringLiteral("fw, \"new\".hex"), 0x1000, 65536, 0xffffffff});
    retest.steps.push_back(step("flash", station::UnitRecord::kPass, 1.5));
    // The detail holds quotes, a comma and a newline, all of which the stored form has to escape.
    retest.steps.push_back(
        step("verify", station::UnitRecord::kFail, 0.1, QStringLiteral("failed at \"5, read\"\nagain")));
    retest.seconds = 1.6;
    out << retest;

    station::UnitRecord abandoned;
    abandoned.id = QStringLiteral("6b0c1d2e-0000-4000-8000-000000000003");
    // No station or unit_from set, and a time at the last millisecond of the year.
    abandoned.time = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    abandoned.unit = QStringLiteral("SN-0043");
    abandoned.fixture = 3;
    abandoned.steps.push_back(step("flash", station::UnitRecord::kPass, 1));
    // The last step ends in kAbandoned: the run stopped part-way after a passing flash.
    abandoned.steps.push_back(step("rf_mode", station::UnitRecord::kAbandoned, 0.25, QStringLiteral("stopped")));
    abandoned.seconds = 1.25;
    out << abandoned;

    // What a board that was never read leaves: no unit, no steps, no time.
    station::UnitRecord bare;
    // Only the id is set; every other field keeps its default.
    bare.id = QStringLiteral("6b0c1d2e-0000-4000-8000-000000000004");
    out << bare;
    return out;
}

} // namespace sample_records
