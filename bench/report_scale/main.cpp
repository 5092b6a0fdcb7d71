// The line's report at the scale of a factory: a test server filled by SQL with N rows shaped like a real
// line's (a year of them), then `vemo52x report --database` over all of them and over one day, and
// `vemo52x report --records` over a journal: time and the program's peak memory (its maximum resident
// set), and what each of the report's queries costs (EXPLAIN ANALYZE).
// Usage: bench_report_scale [--rows 100000,1000000,10000000] [--journal 1000000] [--program PATH]
//                           [--before PATH --before-rows N --before-journal N]
// --before runs another build of vemo52x (one of schema 1) on the same rows, up to --before-rows of them,
// and on a journal of --before-journal records.

#include "line_rows_sql.h"
#include "pg_test_server.h"
#include "record_database.h"
#include "unit_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// The process environment is handed to every child, so the programs run inherit PGPASSWORD and
// PGPASSFILE set in main.
extern char** environ;

namespace {

const QDateTime kYear(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
// Milliseconds in 365 days: 31,536,000,000.
constexpr qint64 kYearMs = 365LL * 24 * 3600 * 1000;
// Bounds the rows per fill statement: 1,000,000 rows take 5 statements of 200,000.
constexpr qint64 kChunk = 200000; // a statement of the fill stays well within psql's limit

struct Run {
    bool ok = false;
    double seconds = 0;
    double peak_mib = 0;
    double cpu_seconds = 0; ///< its own, user and system: what a machine shared with others does not inflate
    QJsonObject report;
};

/// Runs `program` with `args`, its output into `out`; its time and its own peak resident memory.
Run runProgram(const QString& program, const QStringList& args, const QString& out) {
    // The byte arrays must outlive the spawn, because argv holds pointers into their data.
    QList<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args)
        bytes << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const QByteArray out_path = out.toLocal8Bit();
    // The child's stdout goes to out, truncated first; its stderr is discarded.
    posix_spawn_file_actions_addopen(&files, 1, out_path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path. When spawning fails, the Run
    // keeps ok false and zero figures.
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0)
        return run;
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    rusage usage{};
    // wait4 reaps this child and gives its resource usage alone, not that of other children.
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = t.nsecsElapsed() / 1e9;
    // On Linux ru_maxrss is in kibibytes, so dividing by 1024 gives MiB.
    run.peak_mib = usage.ru_maxrss / 1024.0;
    // User plus system time, e.g. 1 s 600000 µs user and 0 s 500000 µs system give 1 + 1.1 = 2.1
    // s.
    run.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Success means a normal exit with status 0. The report is still parsed on failure, and output
    // that is not a JSON object leaves it empty.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    QFile f(out);
    if (f.open(QIODevice::ReadOnly))
        run.report = QJsonDocument::fromJson(f.readAll()).object();
    return run;
}

// Records and units are read from the program's JSON report and print as 0 when it lacks them.
void print(const char* what, const Run& r) {
    std::printf("  %-34s %s %8.2f s (cpu %6.2f s) %8.1f MiB  (records %d, units %d)\n", what,
                r.ok ? "ok    " : "FAILED", r.seconds, r.cpu_seconds, r.peak_mib,
                r.report.value(QStringLiteral("records")).toInt(), r.report.value(QStringLiteral("units")).toInt());
    // Flushes each line so progress shows while long runs go on, even when stdout is a file or
    // pipe.
    std::fflush(stdout);
}

/// A journal of `count` records of a line over a year, as stations write them.
bool writeJournal(const QString& path, qint64 count) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QStringList steps{QStringLiteral("flash"), QStringLiteral("verify"), QStringLiteral("rx"),
                            QStringLiteral("tx")};
    for (qint64 g = 0; g < count; ++g) {
        station::UnitRecord r;
        // Every tenth record is a retest of the unit five records earlier, e.g. g = 19 is a retest
        // of "U14".
        r.unit = QStringLiteral("U%1").arg(g % 10 == 9 ? g - 5 : g);
        // Stations take turns st0 to st7. The fixture advances every 8 records and cycles 0 to 3.
        r.station = QStringLiteral("st%1").arg(g % 8);
        r.fixture = int((g / 8) % 4);
        r.retest = g % 10 == 9;
        // Records are spread evenly over the year: 1,000,000 of them are 31,536 ms apart.
        r.time = kYear.addMSecs(g * (kYearMs / count));
        r.seconds = 20 + (g % 17) * 0.25;
        r.unit_from = QStringLiteral("mac");
        r.boot_loader = QStringLiteral("BL%1").arg(g);
        // 900 of every 1000 records carry one firmware checksum and the other 100 another.
        r.firmware.push_back({QStringLiteral("app.hex"), 0, 65536, g % 1000 < 900 ? 0x1234abcdu : 0x0badc0deu});
        // k picks each record's outcome out of 50. For k = 0 to 3 step k fails; for k = 4 the rx
        // step is abandoned; every other k passes all steps.
        const int k = int(g % 50);
        for (int s = 0; s < steps.size(); ++s) {
            QJsonObject figures;
            // The rx step's figures: received 3111 to 3150 of 3200 expected, rssi -40 to -69. Its
            // per is 9.5 on records whose rx fails (k = 2) and 0.00 to 3.99 otherwise.
            if (s == 2)
                figures = {{QStringLiteral("received"), double(3150 - g % 40)},
                           {QStringLiteral("expected"), 3200.0},
                           {QStringLiteral("per"), k == 2 ? 9.5 : double((g * 7) % 400) / 100.0},
                           {QStringLiteral("rssi"), double(-40 - (g * 13) % 30)}};
            // The tx step carries only an rssi, from -38.5 down to -62.5.
            if (s == 3)
                figures = {{QStringLiteral("rssi"), -38.5 - double((g * 3) % 25)}};
            const bool failed = k == s;
            const bool abandoned = k == 4 && s == 2;
            // Flash takes 4.125 s and each other step 2.0 s. Failed and abandoned steps carry the
            // message "failed".
            r.steps.push_back({steps[s],
                               QLatin1String(abandoned ? station::UnitRecord::kAbandoned
                                             : failed  ? station::UnitRecord::kFail
                                                       : station::UnitRecord::kPass),
                               s == 0 ? 4.125 : 2.0, failed || abandoned ? QStringLiteral("failed") : QString(),
                               figures});
        }
        if (f.write(r.toLine()) < 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Returns the word after name, or fallback when name is absent or last. Requiring at > 0 keeps
    // the program's own path from matching.
    const auto option = [&](const char* name, const QString& fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    QList<qint64> sizes;
    // A --rows entry that does not parse gives 0 and is skipped in the loop below.
    for (const QString& n : option("--rows", QStringLiteral("100000,1000000,10000000")).split(QLatin1Char(',')))
        sizes << n.toLongLong();
    const qint64 journal_records = option("--journal", QStringLiteral("1000000")).toLongLong();
    // By default the program measured is the vemo52x beside this bench.
    const QString program = option("--program", app.applicationDirPath() + QStringLiteral("/vemo52x"));
    const QString before = option("--before", QString());
    const qint64 before_rows = option("--before-rows", QStringLiteral("100000")).toLongLong();
    const qint64 before_journal = option("--before-journal", QStringLiteral("100000")).toLongLong();

    PgTestServer server;
    QString error;
    if (!server.start(&error) || !server.createUserAndDatabase(QStringLiteral("bench"), QStringLiteral("bench-pw"),
                                                               QStringLiteral("records"), &error)) {
        std::fprintf(stderr, "bench_report_scale: %s\n", qPrintable(error));
        return 1;
    }
    // Same password setup as for the test user, so both this process and the spawned programs
    // connect without a password file.
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    qputenv("PGPASSWORD", "bench-pw");
    station::DatabaseAddress address;
    address.host = server.host();
    address.port = server.port();
    address.database = QStringLiteral("records");
    address.user = QStringLiteral("bench");
    // This connection is used only for the EXPLAIN ANALYZE figures; the reports run in separate
    // processes over uri.
    records::RecordDatabase db(address);
    if (!db.open(&error)) {
        std::fprintf(stderr, "bench_report_scale: %s\n", qPrintable(error));
        return 1;
    }
    const QString uri = server.uri(QStringLiteral("bench"), QStringLiteral("records"));
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.json"));
    // Day 181 after the start of the year lies mid-year, so the one-day filter selects about 1/365
    // of the rows.
    const QDateTime day = kYear.addDays(181);
    const QStringList one_day{QStringLiteral("--since"), day.toString(Qt::ISODate), QStringLiteral("--until"),
                              day.addDays(1).toString(Qt::ISODate)};
    const auto sql = [&](const QString& text) {
        if (server.psql(text, QStringLiteral("records"), &error))
            return true;
        std::fprintf(stderr, "bench_report_scale: %s\n", qPrintable(error));
        return false;
    };
    bool all_ok = true;
    for (const qint64 n : sizes) {
        if (n <= 0)
            continue;
        // A year of records, whatever their number: one day is 1/365 of them.
        bool filled = sql(QStringLiteral("TRUNCATE unit_records, unit_figures"));
        QElapsedTimer fill;
        fill.start();
        // Each statement adds up to kChunk rows from index first, spaced kYearMs / n apart. For
        // example, 100,000 rows take one statement with rows 315,360 ms apart.
        for (qint64 first = 0; filled && first < n; first += kChunk)
            filled = sql(lineRowsSql(first, std::min(kChunk, n - first), kYear, kYearMs / n));
        // VACUUM ANALYZE refreshes the planner's statistics, so the reports and the EXPLAIN plans
        // run against the filled tables as planned for them.
        filled = filled && sql(QStringLiteral("VACUUM ANALYZE unit_records")) &&
                 sql(QStringLiteral("VACUUM ANALYZE unit_figures"));
        // A failed fill ends the bench with status 1, skipping the remaining sizes and the
        // journals.
        if (!filled)
            return 1;
        // When the size query fails, the tables' size prints empty.
        const auto size =
            server.psql(QStringLiteral("SELECT pg_size_pretty(pg_total_relation_size('unit_records')) || ' + ' ||"
                                       " pg_size_pretty(pg_total_relation_size('unit_figures'))"),
                        QStringLiteral("records"));
        std::printf("\n%lld rows (a year of them), filled in %.1f s, tables %s\n", n, fill.nsecsElapsed() / 1e9,
                    qPrintable(size.value_or(QString())));
        const Run all = runProgram(
            program, {QStringLiteral("report"), QStringLiteral("--database"), uri, QStringLiteral("--json")}, out);
        print("report --database, everything", all);
        const Run one = runProgram(
            program,
            QStringList{QStringLiteral("report"), QStringLiteral("--database"), uri, QStringLiteral("--json")} +
                one_day,
            out);
        print("report --database, one day", one);
        // The whole-table report must also count exactly n records; the one-day run only has to
        // succeed.
        all_ok = all_ok && all.ok && one.ok && all.report.value(QStringLiteral("records")).toInt() == n;
        for (const bool whole : {true, false}) {
            station::ReportFilter filter;
            if (!whole) {
                filter.since = day;
                filter.until = day.addDays(1);
            }
            const auto plans = db.explainReport(filter, true, &error);
            if (!plans) {
                std::printf("  EXPLAIN failed: %s\n", qPrintable(error));
                continue;
            }
            std::printf("  queries (%s), EXPLAIN ANALYZE:\n", whole ? "everything" : "one day");
            for (const auto& plan : *plans) {
                const QStringList lines = plan.second.split(QLatin1Char('\n'));
                // The plan's "Execution Time" line gives its cost, and its first line is the top
                // plan node.
                const QString took = lines.filter(QStringLiteral("Execution Time")).value(0).trimmed();
                std::printf("    %-9s %s | %s\n", qPrintable(plan.first), qPrintable(took),
                            qPrintable(lines.value(0).trimmed()));
                // For one day, the scan lines are printed too, to show how the narrow query
                // reaches its rows.
                if (!whole)
                    for (const QString& line : lines)
                        if (line.contains(QStringLiteral("Scan")))
                            std::printf("              %s\n", qPrintable(line.trimmed()));
            }
        }
        // The other build runs only on sizes up to --before-rows.
        if (!before.isEmpty() && n <= before_rows) {
            // The program of schema 1 reads the same table (it knows its columns) once told the version it knows.
            sql(QStringLiteral("UPDATE vemo52x_meta SET value = '1' WHERE key = 'schema_version'"));
            print("before: report --database, everything",
                  runProgram(before,
                             {QStringLiteral("report"), QStringLiteral("--database"), uri, QStringLiteral("--json")},
                             out));
            print("before: report --database, one day",
                  runProgram(before,
                             QStringList{QStringLiteral("report"), QStringLiteral("--database"), uri,
                                         QStringLiteral("--json")} +
                                 one_day,
                             out));
            sql(QStringLiteral("UPDATE vemo52x_meta SET value = '2' WHERE key = 'schema_version'"));
        }
    }
    // The journal run covers the --journal size, plus the --before-journal size when --before is
    // given; a zero size is skipped.
    for (const qint64 n : {journal_records, before.isEmpty() ? qint64(0) : before_journal}) {
        if (n <= 0)
            continue;
        const QString journal = dir.filePath(QStringLiteral("journal-%1.jsonl").arg(n));
        if (!writeJournal(journal, n)) {
            std::fprintf(stderr, "bench_report_scale: cannot write %s\n", qPrintable(journal));
            return 1;
        }
        std::printf("\njournal of %lld records, %.1f MiB\n", n, QFile(journal).size() / 1048576.0);
        // The current program reads only the --journal sized journal; its report must count
        // exactly n records.
        if (n == journal_records) {
            const Run r = runProgram(
                program, {QStringLiteral("report"), QStringLiteral("--records"), journal, QStringLiteral("--json")},
                out);
            print("report --records", r);
            all_ok = all_ok && r.ok && r.report.value(QStringLiteral("records")).toInt() == n;
        }
        if (!before.isEmpty() && n <= before_journal)
            print("before: report --records",
                  runProgram(before,
                             {QStringLiteral("report"), QStringLiteral("--records"), journal, QStringLiteral("--json")},
                             out));
        // Each journal is deleted once read, so only one occupies the disk at a time.
        QFile::remove(journal);
    }
    // The exit status is 0 only when every current-program run succeeded with the expected record
    // counts; runs of the other build do not affect it.
    return all_ok ? 0 : 1;
}
