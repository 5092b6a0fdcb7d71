// `vemo52x report`: its options read in process, and the command run as a process over record files and
// over a database the test starts itself.
#include "pg_test_server.h"
#include "record_sync.h"
#include "report_command.h"
#include "unit_record.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The options test expects this same user name to be read from the address in its database row.
const QString kUser = QStringLiteral("line");
// The password only ever reaches the program through PGPASSWORD, never through an address.
const QString kPassword = QStringLiteral("report-test-password");

QString program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vemo52x");
}

/// Runs vemo52x to its end; the exit status (-1 when it did not end normally), its output and errors.
int run(const QStringList& args, QString* out, QString* err = nullptr) {
    QProcess p;
    p.start(program(), args);
    // Returns -1 on a failed start, a timeout or an abnormal exit, leaving out and err untouched.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
}

/// Units of two stations over two hours; every fifth fails its reception, some come back as retests.
QByteArray lines(int count, int first = 0) {
    QByteArray out;
    for (int n = first; n < first + count; ++n) {
        station::UnitRecord r;
        // Unit names repeat every 37 numbers, so n = 37 and up are retests of earlier units. For
        // example, n = 40 gives U003.
        r.unit = QStringLiteral("U%1").arg(n % 37, 3, 10, QLatin1Char('0'));
        r.retest = n >= 37;
        // n divisible by 3 (0, 3, 6, ...) goes to west; all others go to east.
        r.station = n % 3 ? QStringLiteral("east") : QStringLiteral("west");
        r.fixture = n % 4;
        // Each record is 97 seconds after the one before it.
        r.time = QDateTime(QDate(2026, 6, 2), QTime(7, 30), Qt::UTC).addSecs(n * 97);
        r.seconds = 31.5;
        // The checksum changes at n = 30, which gives two distinct firmware entries.
        r.firmware.push_back({QStringLiteral("app.hex"), 0, 8192, n < 30 ? 0x11111111u : 0x22222222u});
        r.steps.push_back({QStringLiteral("flash"), QLatin1String(station::UnitRecord::kPass), 4, QString(), {}});
        // Every fifth record, n = 4, 9, 14 and so on, fails rx with a PER of 9.
        const bool bad = n % 5 == 4;
        r.steps.push_back({QStringLiteral("rx"),
                           QLatin1String(bad ? station::UnitRecord::kFail : station::UnitRecord::kPass), 2,
                           bad ? QStringLiteral("PER 9 % above 5 %") : QString(),
                           QJsonObject{{QStringLiteral("per"), bad ? 9.0 : 0.25 * (n % 9)},
                                       {QStringLiteral("rssi"), -45.0 - n % 11}}});
        out += r.toLine();
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// The options slot parses arguments in process. The other slots run the built program as a child
// process.
class TstCliReport : public QObject {
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void reportOfRecordFiles();
    void sameFromFilesAndDatabase();
    void pageInABrowser();
};

void TstCliReport::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); ///< a word of the usage error; empty: accepted
    QTest::newRow("files") << QStringList{"--records", "a.jsonl", "--records", "b.jsonl"} << QString();
    // The port and user in this address are the values the options slot checks.
    QTest::newRow("database") << QStringList{"--database", "postgresql://line@db:5433/records"} << QString();
    QTest::newRow("window and station") << QStringList{"--records",  "a",       "--since",
                                                       "2026-05-01", "--until", "2026-05-02T06:00:00Z",
                                                       "--station",  "east"}
                                        << QString();
    QTest::newRow("nothing to read") << QStringList{} << "no records";
    QTest::newRow("both sources") << QStringList{"--records", "a", "--database", "postgresql://u@h/d"} << "one of them";
    // Also checks that the refusal never echoes the password back.
    QTest::newRow("password in the address") << QStringList{"--database", "postgresql://u:pw@h/d"} << "password";
    QTest::newRow("not a time") << QStringList{"--records", "a", "--since", "yesterday"} << "--since";
    QTest::newRow("window backwards") << QStringList{"--records", "a", "--since", "2026-05-02", "--until", "2026-05-01"}
                                      << "after --since";
    QTest::newRow("stray argument") << QStringList{"--records", "a", "b.jsonl"} << "unexpected";
}

void TstCliReport::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QCommandLineParser parser;
    ReportCommand::addOptions(parser);
    QVERIFY(parser.parse(QStringList{"report"} + args));
    const auto r = ReportCommand::request(parser);
    if (!error.isEmpty()) {
        QVERIFY(std::holds_alternative<QString>(r));
        QVERIFY2(std::get<QString>(r).contains(error), qPrintable(std::get<QString>(r)));
        // The refusal must not repeat the password that was given in the address.
        QVERIFY(!std::get<QString>(r).contains(QStringLiteral("pw")));
        return;
    }
    // An accepted row that was refused fails with the refusal's own text.
    if (const QString* refused = std::get_if<QString>(&r))
        QFAIL(qPrintable(*refused));
    const auto& req = std::get<ReportCommand::Request>(r);
    if (args.contains("--database")) {
        QCOMPARE(req.database->port, 5433);
        QCOMPARE(req.database->user, kUser);
    }
    if (args.contains("--since")) {
        // A date-only --since value is read as midnight UTC.
        QCOMPARE(*req.filter.since, QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(*req.filter.until, QDateTime(QDate(2026, 5, 2), QTime(6, 0), Qt::UTC));
        QCOMPARE(req.filter.station, QStringLiteral("east"));
    }
}

void TstCliReport::reportOfRecordFiles() {
    QTemporaryDir dir;
    // Two stations' files, one with a line torn by a crash.
    QVERIFY(writeFile(dir.filePath("east.jsonl"), lines(25)));
    // West starts at n = 25, so the two files together cover n = 0 to 44. The trailing fragment
    // has no newline and stands for a torn line.
    QVERIFY(writeFile(dir.filePath("west.jsonl"), lines(20, 25) + "{\"time\":\"20\n"));
    QString out;
    QString err;
    QCOMPARE(run({"report", "--records", dir.filePath("east.jsonl"), "--records", dir.filePath("west.jsonl"), "--json",
                  "--png", dir.filePath("r.png"), "--html", dir.filePath("r.html")},
                 &out, &err),
             0);
    // The torn line is reported on stderr but does not fail the run.
    QVERIFY2(err.contains(QStringLiteral("1 unreadable line")), qPrintable(err));
    const QJsonObject rep = QJsonDocument::fromJson(out.toUtf8()).object();
    // 25 + 20 = 45 records. n modulo 37 gives 37 units, and n = 37 to 44 are the 8 retests.
    QCOMPARE(rep.value(QStringLiteral("records")).toInt(), 45);
    QCOMPARE(rep.value(QStringLiteral("units")).toInt(), 37);
    QCOMPARE(rep.value(QStringLiteral("retests")).toInt(), 8);
    const QJsonArray failures = rep.value(QStringLiteral("failures")).toArray();
    // Only rx fails: n = 4, 9, ..., 44 makes 9 units.
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0].toObject().value(QStringLiteral("units")).toInt(), 9);
    // Records with n < 30 and n >= 30 carry different checksums, which gives two firmware entries.
    QCOMPARE(rep.value(QStringLiteral("firmware")).toArray().size(), 2);
    const QImage picture(dir.filePath("r.png"));
    QCOMPARE(picture.size(), QSize(1200, 500));
    QFile html(dir.filePath("r.html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray page = html.readAll();
    QVERIFY(page.contains("data:image/png;base64,"));
    QVERIFY(page.contains("<td>rx</td><td>9</td>"));

    // Text for people; a missing file is bad input.
    QCOMPARE(run({"report", "--records", dir.filePath("east.jsonl"), "--station", "west"}, &out), 0);
    QVERIFY2(out.startsWith(QStringLiteral("units 9 (records 9, retests 0)")), qPrintable(out));
    // A missing records file is bad input, so the exit status is 2.
    QCOMPARE(run({"report", "--records", dir.filePath("missing.jsonl")}, &out, &err), 2);
    QVERIFY(err.contains(QStringLiteral("missing.jsonl")));
}

void TstCliReport::sameFromFilesAndDatabase() {
    // The test fails rather than skips when the server cannot be run.
    if (!PgTestServer::available())
        QFAIL("the PostgreSQL server is not installed: scripts/setup.sh installs it");
    PgTestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.createUserAndDatabase(kUser, kPassword, QStringLiteral("records"), &error), qPrintable(error));
    // The child processes inherit this environment. Pointing PGPASSFILE at a nonexistent path
    // leaves PGPASSWORD as the only password source.
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    qputenv("PGPASSWORD", kPassword.toUtf8());
    QTemporaryDir dir;
    const QString journal = dir.filePath("records.jsonl");
    QVERIFY(writeFile(journal, lines(60)));
    station::DatabaseAddress address;
    address.host = server.host();
    address.port = server.port();
    address.database = QStringLiteral("records");
    address.user = kUser;
    qint64 sent = 0;
    qint64 pending = 0;
    QVERIFY2(records::RecordSync::syncOnce(journal, address, 25, &sent, &pending, &error), qPrintable(error));
    // All 60 journal lines must reach the database.
    QCOMPARE(sent, qint64(60));

    // The same window is applied to both sources, and the two JSON outputs must be equal.
    const QStringList window{"--since", "2026-06-02T08:00:00Z", "--station", "east", "--json"};
    QString from_file;
    QString from_db;
    QCOMPARE(run(QStringList{"report", "--records", journal} + window, &from_file), 0);
    QCOMPARE(run(QStringList{"report", "--database", server.uri(kUser, "records")} + window, &from_db, &error), 0);
    QCOMPARE(from_db, from_file);
    // More than 20 records fall in the window, so two empty reports cannot pass as equal.
    QVERIFY(QJsonDocument::fromJson(from_file.toUtf8()).object().value(QStringLiteral("records")).toInt() > 20);

    // A line's mixed records besides: retests (one at the very time of the first), failures at every step,
    // units stopped by the operator, records whose numbers are out of range, three stations.
    const QString mixed = dir.filePath("mixed.jsonl");
    QVERIFY(QFile::copy(QStringLiteral(VEMO_RECORDS_DATA "/schema1_journal.jsonl"), mixed));
    QVERIFY2(records::RecordSync::syncOnce(mixed, address, 64, &sent, &pending, &error), qPrintable(error));
    // sent counts this call alone: 300, not 360.
    QCOMPARE(sent, qint64(300));
    // The empty window covers all records and is kept for the checks below.
    const QList<QStringList> windows{
        {},
        {"--since", "2026-05-05", "--until", "2026-05-06"},
        {"--station", "west"},
        {"--since", "2026-05-04T18:30:00Z", "--station", "north"},
    };
    QJsonObject everything;
    for (const QStringList& w : windows) {
        QCOMPARE(run(QStringList{"report", "--records", journal, "--records", mixed, "--json"} + w, &from_file), 0);
        QCOMPARE(run(QStringList{"report", "--database", server.uri(kUser, "records"), "--json"} + w, &from_db, &error),
                 0);
        QCOMPARE(from_db, from_file);
        if (w.isEmpty())
            everything = QJsonDocument::fromJson(from_file.toUtf8()).object();
    }
    // 60 journal records plus 300 mixed records gives 360.
    QCOMPARE(everything.value(QStringLiteral("records")).toInt(), 360);
    QVERIFY(everything.value(QStringLiteral("abandoned")).toInt() > 0);
    QCOMPARE(everything.value(QStringLiteral("unreadable")).toInt(), 4);
    QCOMPARE(everything.value(QStringLiteral("stations")).toArray().size(), 3);
    // Without the password the report says why, and never the password.
    qputenv("PGPASSWORD", "wrong");
    QCOMPARE(run({"report", "--database", server.uri(kUser, "records")}, &from_db, &error), 1);
    QVERIFY2(error.contains(QStringLiteral("password authentication failed")), qPrintable(error));
    QVERIFY(!error.contains(QStringLiteral("wrong")));
}

namespace {

/// Chromium run headless on `url`: as an unprivileged user when this is root (its sandbox refuses root), with
/// a profile of its own, within a time limit; its output, or nothing with the reason.
std::optional<QByteArray> chromium(const QString& browser, const QStringList& args, const QString& profile,
                                   QString* why) {
    // The first pass runs with the sandbox. The second pass, adding --no-sandbox, is reached only
    // when the first failed with errors that mention the sandbox.
    for (const bool no_sandbox : {false, true}) {
        QStringList line{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                         QStringLiteral("--no-first-run"), QStringLiteral("--user-data-dir=") + profile};
        // Only where the sandbox cannot start (a container without user namespaces).
        if (no_sandbox)
            line << QStringLiteral("--no-sandbox");
        line += args;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME points into the profile so the browser writes nothing into the real home folder.
        env.insert(QStringLiteral("HOME"), profile);
        p.setProcessEnvironment(env);
        // As root, the browser is started through runuser as the user nobody.
        if (::geteuid() == 0)
            p.start(QStringLiteral("runuser"), QStringList{"-u", "nobody", "--", browser} + line);
        else
            p.start(browser, line);
        // A hung browser is killed and reaped, and there is no retry.
        if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            *why = QStringLiteral("chromium did not end within 120 s");
            return std::nullopt;
        }
        const QByteArray err = p.readAllStandardError();
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return p.readAllStandardOutput();
        *why = QString::fromUtf8(err.right(2000));
        // Failures whose errors do not mention the sandbox are not retried.
        if (!err.contains("sandbox"))
            return std::nullopt;
    }
    return std::nullopt;
}

/// Makes `path` usable by the unprivileged user chromium runs as.
bool openTo(const QString& path, bool writable) {
    const passwd* nobody = ::getpwnam("nobody");
    // Nothing needs changing when not running as root or when no nobody user exists, so true is
    // returned.
    if (::geteuid() != 0 || !nobody)
        return true;
    // Writable paths are handed over to nobody. Other paths get mode 755 so they can be read and
    // listed.
    return writable ? ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0
                    : ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

} // namespace

void TstCliReport::pageInABrowser() {
    const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (browser.isEmpty())
        QSKIP("chromium is not installed: scripts/setup.sh installs it");
    QTemporaryDir dir;
    // The temporary folder must be readable by nobody, who runs the browser when the test runs as
    // root.
    QVERIFY(openTo(dir.path(), false));
    const QString records = dir.filePath("mixed.jsonl");
    QVERIFY(QFile::copy(QStringLiteral(VEMO_RECORDS_DATA "/schema1_journal.jsonl"), records));
    QString out;
    QCOMPARE(run({"report", "--records", records, "--html", dir.filePath("report.html")}, &out), 0);
    QFile page(dir.filePath("report.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QByteArray html = page.readAll();
    page.close();
    const int tables = html.count("<table>");
    QCOMPARE(tables, 6); // failures, RF figures, pace, firmware, by station, by day

    // A copy of the page that says what the browser made of it: errors, the picture, every table.
    html.replace("<head>", "<head><script>window.__errors = [];"
                           "window.addEventListener('error', e => window.__errors.push(String(e.message ||"
                           " (e.target && e.target.src ? 'cannot load ' + e.target.src.slice(0, 40) : 'error'))),"
                           " true);</script>");
    // On load, a pre element with id check receives JSON of the errors, the picture's state and
    // size, and each table's row count and height.
    html.replace("</body>", "<script>window.addEventListener('load', () => { const img = document.querySelector('img');"
                            " const out = document.createElement('pre'); out.id = 'check';"
                            " out.textContent = JSON.stringify({errors: window.__errors,"
                            " picture: img ? [img.complete, img.naturalWidth, img.naturalHeight,"
                            " img.getBoundingClientRect().width] : null,"
                            " tables: [...document.querySelectorAll('table')].map(t => [t.rows.length,"
                            " t.getBoundingClientRect().height])});"
                            " document.body.appendChild(out); });</script></body>");
    const QString checked = dir.filePath("checked.html");
    QVERIFY(writeFile(checked, html));
    const QString profile = dir.filePath("profile");
    QVERIFY(QDir().mkpath(profile));
    // The browser writes its profile, and later the screenshot, into this folder, so nobody must
    // own it.
    QVERIFY(openTo(profile, true));
    QVERIFY(openTo(checked, false) && openTo(dir.filePath("report.html"), false));
    QString why;
    // The virtual time budget lets the load handler run before --dump-dom prints the page.
    const auto dom = chromium(browser,
                              {QStringLiteral("--virtual-time-budget=10000"), QStringLiteral("--dump-dom"),
                               QUrl::fromLocalFile(checked).toString()},
                              profile, &why);
    QVERIFY2(dom, qPrintable(why));
    const int from = dom->indexOf("<pre id=\"check\">");
    QVERIFY2(from >= 0, dom->left(2000).constData());
    const int to = dom->indexOf("</pre>", from);
    // 16 is the length of the opening tag <pre id="check">.
    QByteArray json = dom->mid(from + 16, to - from - 16);
    // The dumped DOM escapes text, so entities are turned back before parsing. &amp; goes last so
    // that an escaped entity is not decoded twice.
    json.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    const QJsonObject seen = QJsonDocument::fromJson(json).object();
    QVERIFY2(!seen.isEmpty(), json.constData());
    QCOMPARE(seen.value(QStringLiteral("errors")).toArray(), QJsonArray());
    const QJsonArray picture = seen.value(QStringLiteral("picture")).toArray();
    QCOMPARE(picture.size(), 4);
    QVERIFY(picture[0].toBool());
    // The picture must keep its natural 1200 by 500 size and be laid out with a non-zero width.
    QCOMPARE(picture[1].toInt(), 1200);
    QCOMPARE(picture[2].toInt(), 500);
    QVERIFY(picture[3].toDouble() > 0);
    const QJsonArray shown = seen.value(QStringLiteral("tables")).toArray();
    QCOMPARE(shown.size(), tables);
    for (const QJsonValue& t : shown) {
        QVERIFY(t.toArray()[0].toInt() >= 2); // a head and at least one row
        QVERIFY(t.toArray()[1].toDouble() > 0);
    }

    // The page itself as the browser paints it: the picture's red bars of the failures are on the screen.
    const QString shot = dir.filePath("profile/shot.png");
    QVERIFY2(chromium(browser,
                      {QStringLiteral("--window-size=1300,1400"), QStringLiteral("--screenshot=") + shot,
                       QUrl::fromLocalFile(dir.filePath("report.html")).toString()},
                      profile, &why),
             qPrintable(why));
    const QImage painted(shot);
    QVERIFY(!painted.isNull());
    int red = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            const QColor c = painted.pixelColor(x, y);
            // Counts strongly red pixels. More than 1000 of them shows that the failure bars were
            // painted.
            red += c.red() > 180 && c.green() < 30 && c.blue() < 30 ? 1 : 0;
        }
    QVERIFY2(red > 1000, qPrintable(QString::number(red)));
}

QTEST_MAIN(TstCliReport)
#include "tst_cli_report.moc"
