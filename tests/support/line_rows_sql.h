#pragma once

// Rows shaped like a real line's records, made by the server itself (generate_series): eight stations of
// four fixtures, flash, verify and two RF tests with PER and RSSI, a retest in every ten records, failures
// at each step, a unit stopped by the operator now and then, two firmware images. Far faster than sending
// records for the millions a benchmark needs.

#include <QDateTime>
#include <QString>

/// An INSERT of records `first` to `first + count - 1`, record g made at `start` + g * `step_ms`.
inline QString lineRowsSql(qint64 first, qint64 count, const QDateTime& start, qint64 step_ms) {
    return QStringLiteral(
               "INSERT INTO unit_records (id, station, fixture, unit, unit_from, time, result, first_failing_step,"
               " failure, seconds, retest, boot_loader, mac, steps, firmware)"
               " SELECT gen_random_uuid(), 'st' || (g % 8), (g / 8) % 4,"
               " 'U' || (CASE WHEN g % 10 = 9 THEN g - 5 ELSE g END), 'mac',"
               " timestamptz '%3' + g * interval '%4 milliseconds',"
               " CASE WHEN k < 4 THEN 'FAIL' WHEN k = 4 THEN 'ABANDONED' ELSE 'PASS' END,"
               " CASE k WHEN 0 THEN 'flash' WHEN 1 THEN 'verify' WHEN 2 THEN 'rx' WHEN 3 THEN 'tx'"
               " WHEN 4 THEN 'rx' ELSE '' END,"
               " CASE WHEN k < 5 THEN 'failed' ELSE '' END, 20 + (g % 17) * 0.25, g % 10 = 9, 'BL' || g,"
               " 'C0:FF:EE:' || to_hex(g % 4096),"
               " jsonb_build_array("
               "  jsonb_build_object('step', 'flash', 'result', CASE k WHEN 0 THEN 'fail' ELSE 'pass' END,"
               "   'seconds', 4.125),"
               "  jsonb_build_object('step', 'verify', 'result', CASE k WHEN 1 THEN 'fail' ELSE 'pass' END,"
               "   'seconds', 2.5),"
               "  jsonb_build_object('step', 'rx', 'result', CASE k WHEN 2 THEN 'fail' WHEN 4 THEN 'abandoned'"
               "   ELSE 'pass' END, 'seconds', 2, 'received', 3150 - g % 40, 'expected', 3200,"
               "   'per', CASE k WHEN 2 THEN 9.5 ELSE ((g * 7) % 400) / 100.0 END, 'rssi', -40 - (g * 13) % 30),"
               "  jsonb_build_object('step', 'tx', 'result', CASE k WHEN 3 THEN 'fail' ELSE 'pass' END,"
               "   'seconds', 2, 'rssi', -38.5 - (g * 3) % 25)),"
               " jsonb_build_array(jsonb_build_object('file', 'app.hex', 'address', '0x0', 'size', 65536,"
               "  'crc32', CASE WHEN g % 1000 < 900 THEN '1234abcd' ELSE '0badc0de' END))"
               " FROM generate_series(%1::bigint, %2::bigint) AS g, LATERAL (SELECT g % 50 AS k) AS kind")
        .arg(first)
        .arg(first + count - 1)
        .arg(start.toUTC().toString(Qt::ISODateWithMs))
        .arg(step_ms);
}
