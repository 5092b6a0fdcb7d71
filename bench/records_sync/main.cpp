// Records per second sent from a station's journal to a PostgreSQL server on the loopback, and eight
// stations sending 1000 records each into one server at once: rows, time, rows lost.
// Usage: bench_records_sync [records]   (default 5000)

#include "pg_test_server.h"
#include "record_sync.h"
#include "unit_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Builds all count records in memory and writes them in one call. It returns false when the file
// does not open or fewer bytes are written than built. Each record has one firmware entry and two
// passing steps, the second with rx figures.
bool writeJournal(const QString& path, int count, const QString& station) {
    QByteArray lines;
    for (int n = 0; n < count; ++n) {
        station::UnitRecord r;
        // Unit names are unique within a station and across stations, e.g. station s3 and n = 7
        // give "s3-7".
        r.unit = QStringLiteral("%1-%2").arg(station).arg(n);
        r.station = station;
        // Fixtures cycle 0 to 3, and record times are one second apart starting from now.
        r.fixture = n % 4;
        r.time = QDateTime::currentDateTimeUtc().addSecs(n);
        r.seconds = 30;
        r.firmware.push_back({QStringLiteral("app.hex"), 0, 65536, 0x1234abcd});
        r.steps.push_back({QStringLiteral("flash"), QLatin1String(station::UnitRecord::kPass), 4, QString(), {}});
        r.steps.push_back({QStringLiteral("rx"), QLatin1String(station::UnitRecord::kPass), 2, QString(),
                           QJsonObject{{QStringLiteral("per"), 0.5}, {QStringLiteral("rssi"), -48.0}}});
        lines += r.toLine();
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(lines) == lines.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A record count that does not parse gives 0 and is raised to 1.
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    PgTestServer server;
    QString error;
    if (!server.start(&error) || !server.createUserAndDatabase(QStringLiteral("bench"), QStringLiteral("bench-pw"),
                                                               QStringLiteral("records"), &error)) {
        std::fprintf(stderr, "bench_records_sync: %s\n", qPrintable(error));
        return 1;
    }
    // Points libpq at a password file that does not exist, so no user's file is read; the password
    // comes from PGPASSWORD and matches the one just created.
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    qputenv("PGPASSWORD", "bench-pw");
    station::DatabaseAddress address;
    address.host = server.host();
    address.port = server.port();
    address.database = QStringLiteral("records");
    address.user = QStringLiteral("bench");
    // The temporary directory and the journals in it are removed when dir goes out of scope at the
    // end of main.
    QTemporaryDir dir;

    const QString one = dir.filePath(QStringLiteral("one.jsonl"));
    writeJournal(one, records, QStringLiteral("solo"));
    QElapsedTimer t;
    t.start();
    qint64 sent = 0;
    qint64 pending = 0;
    // Sends the whole journal in batches of 200; sent and pending receive the counts sent and left
    // over.
    if (!records::RecordSync::syncOnce(one, address, 200, &sent, &pending, &error)) {
        std::fprintf(stderr, "bench_records_sync: %s\n", qPrintable(error));
        return 1;
    }
    const double solo_s = t.nsecsElapsed() / 1e9;
    std::printf("one station: %lld records in %.3f s, %.0f records/s (batches of 200)\n", sent, solo_s, sent / solo_s);

    constexpr int kStations = 8;
    constexpr int kEach = 1000;
    std::vector<QString> journals;
    for (int s = 0; s < kStations; ++s) {
        journals.push_back(dir.filePath(QStringLiteral("s%1.jsonl").arg(s)));
        writeJournal(journals.back(), kEach, QStringLiteral("s%1").arg(s));
    }
    // Each thread writes only its own slot of each and failed, so the vectors need no lock; they
    // are read only after every join.
    std::vector<qint64> each(kStations, 0);
    std::vector<int> failed(kStations, 0);
    t.restart();
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s)
        threads.emplace_back([&, s] {
            QString why;
            qint64 left = 0;
            failed[s] = records::RecordSync::syncOnce(journals[s], address, 200, &each[s], &left, &why) ? 0 : 1;
        });
    for (auto& th : threads)
        th.join();
    const double all_s = t.nsecsElapsed() / 1e9;
    // Counts only rows of stations s0 to s9, leaving out the single-station run's "solo" rows,
    // which are in the same table.
    const auto rows = server.psql(QStringLiteral("SELECT count(*) FROM unit_records WHERE station ~ '^s[0-9]$'"),
                                  QStringLiteral("records"));
    // A failed count query gives -1, which then shows as 8001 rows lost.
    const long long in_db = rows ? rows->toLongLong() : -1;
    int failures = 0;
    for (int f : failed)
        failures += f;
    std::printf("%d stations x %d records at once: %lld rows in %.3f s (%.0f rows/s), rows lost %lld, "
                "stations failed %d\n",
                kStations, kEach, in_db, all_s, in_db / all_s, qint64(kStations) * kEach - in_db, failures);
    // The exit status is 0 only when no station failed and exactly 8 x 1000 = 8000 rows arrived.
    return failures == 0 && in_db == qint64(kStations) * kEach ? 0 : 1;
}
