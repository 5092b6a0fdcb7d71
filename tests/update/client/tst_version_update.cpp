/*
 * Tests the update client against a local HTTP test server: parsing the version reply, following
 * redirects, the idle and overall time limits, downloads with progress, where downloaded files
 * land and how they are named, signature fetches, and renaming or deleting the download. QtTest
 * calls init before and cleanup after each test, so every test gets its own server, temporary
 * folder and client. A test routes paths on the server, drives the client, then checks the
 * client's result, the requests the server saw and the files left in the folder. Tests that run
 * the client on a worker thread end it with shutdown, so joining the thread cannot hang.
 */
#include "http_test_server.h"
#include "update_fixture.h"
#include "version_update.h"
#include "wait_clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

namespace {
using update_fixture::entries;
using update_fixture::readAll;
using Failure = VersionUpdate::Failure;

/// A body long enough for many chunks, with a pattern that shows a lost or moved byte.
QByteArray pattern(int size) {
    // Each byte is (i * 7 + i / 251) & 0xff; for example, i = 1 gives 7 and i = 251 gives 1758 &
    // 0xff = 222. The i / 251 term grows by 1 or 2 every 256 bytes, so b[i + 256] never equals
    // b[i], and a chunk moved by a whole multiple of 256 still fails the comparison.
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return b;
}

// One call of the progress callback: the total size it was given and the bytes received so far.
struct Report {
    qint64 total;
    qint64 count;
};
} // namespace

class TstVersionUpdate : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void serviceReplies_data();
    void serviceReplies();
    void redirectedService();
    void relativePackageUrl();
    void failedCheckClears();
    void unreachableService();
    void silentService();
    void hugeReplyRefused();

    void downloadWithProgress();
    void filesAlreadyThereStay();
    void downloadStatus_data();
    void downloadStatus();
    void contentLengthZero();
    void stalledDownload();
    void droppedDownload();
    void overallTimeLimit();
    void oneLimitForPackageAndSignature_data();
    void oneLimitForPackageAndSignature();
    void limitGrowsWithSize_data();
    void limitGrowsWithSize();
    void unsafePackageNames_data();
    void unsafePackageNames();
    void shutdownEndsExchange();
    void signatureFetch();

    void renameAndDelete();
    void renameReplacesOnlyItsOwn();
    void versionText();

private:
    // Owned raw pointers, set by init and deleted by cleanup for each test.
    HttpTestServer* m_server = nullptr;
    QTemporaryDir* m_dir = nullptr;
    VersionUpdate* m_client = nullptr;
};

void TstVersionUpdate::init() {
    m_server = new HttpTestServer;
    m_dir = new QTemporaryDir;
    m_client = new VersionUpdate;
    // The full path with its query is what serviceReplies expects as the server's first request,
    // so a change here must match there.
    m_client->setServerUrl(m_server->url("/software/version.php?api=1&name=VEMO52xToolBox&ini=1"));
}

void TstVersionUpdate::cleanup() {
    // Deleted in the reverse of init's order, so the client goes before the folder and server it
    // used.
    delete m_client;
    delete m_dir;
    delete m_server;
}

// Keys are matched exactly, so "Version" fails, while blanks around "=" and CR LF endings are
// accepted. A negative or non-numeric version fails, and so does any status other than 200, even
// with a valid body. On failure the version reads 0.
void TstVersionUpdate::serviceReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("version");
    QTest::newRow("valid") << 200 << QByteArray("version=4001\nfileurl=http://127.0.0.1:1/p.zip\n") << true << 4001;
    QTest::newRow("blanks around =") << 200 << QByteArray("version = 4001\nfileurl = http://127.0.0.1:1/p.zip") << true
                                     << 4001;
    QTest::newRow("CR LF") << 200 << QByteArray("version=4002\r\nfileurl=http://127.0.0.1:1/p.zip\r\n") << true << 4002;
    QTest::newRow("no version") << 200 << QByteArray("fileurl=http://127.0.0.1:1/p.zip") << false << 0;
    QTest::newRow("negative version") << 200 << QByteArray("version=-1\nfileurl=http://127.0.0.1:1/p.zip") << false
                                      << 0;
    QTest::newRow("version not a number")
        << 200 << QByteArray("version=abc\nfileurl=http://127.0.0.1:1/p.zip") << false << 0;
    QTest::newRow("capital V") << 200 << QByteArray("Version=4001\nfileurl=http://127.0.0.1:1/p.zip") << false << 0;
    QTest::newRow("status 404") << 404 << QByteArray("version=4001\nfileurl=http://127.0.0.1:1/p.zip") << false << 0;
    QTest::newRow("status 500") << 500 << QByteArray("version=4001\nfileurl=http://127.0.0.1:1/p.zip") << false << 0;
}

void TstVersionUpdate::serviceReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    // Starts from a 200 reply and then overwrites the status, so the same body is served under
    // each row's status.
    HttpTestServer::Response r = HttpTestServer::ok(body);
    r.status = status;
    m_server->route("/software/version.php", r);
    QCOMPARE(m_client->getServerVersion(), ok);
    QTEST(m_client->getVersion(), "version");
    // On failure the offer is cleared as well, not only the version.
    QCOMPARE(m_client->offer().fileurl, ok ? QStringLiteral("http://127.0.0.1:1/p.zip") : QString());
    QCOMPARE(m_server->requests().value(0), QByteArray("/software/version.php?api=1&name=VEMO52xToolBox&ini=1"));
    // The body must count as sent: nothing may compress it behind Content-Length's back.
    QCOMPARE(m_server->lastHeaders().value("accept-encoding"), QByteArray("identity"));
}

void TstVersionUpdate::redirectedService() {
    // Two requests reach the server, which shows the client followed the redirect instead of
    // failing on it.
    m_server->route("/software/version.php", HttpTestServer::redirect("/moved/version.php"));
    m_server->route("/moved/version.php", HttpTestServer::ok("version=9\nfileurl=http://127.0.0.1:1/p.zip"));
    QVERIFY(m_client->getServerVersion());
    QCOMPARE(m_client->getVersion(), 9);
    QCOMPARE(m_server->requests().size(), 2);
}

void TstVersionUpdate::relativePackageUrl() {
    m_server->route("/software/version.php", HttpTestServer::ok("version=9\nfileurl=/files/p.zip"));
    QVERIFY(m_client->getServerVersion());
    // A relative fileurl is resolved against the service's URL, so it gets this server's scheme,
    // host and port.
    QCOMPARE(m_client->offer().fileurl, m_server->url("/files/p.zip"));
}

// A failed check after a successful one must not leave the earlier result behind: the version, the
// offer and the version text all go back to zero or empty.
void TstVersionUpdate::failedCheckClears() {
    m_server->route("/software/version.php", HttpTestServer::ok("version=9\nfileurl=http://127.0.0.1:1/p.zip"));
    QVERIFY(m_client->getServerVersion());
    m_server->route("/software/version.php", HttpTestServer::ok("version=abc\nfileurl=http://127.0.0.1:1/p.zip"));
    QVERIFY(!m_client->getServerVersion());
    QCOMPARE(m_client->getVersion(), 0);
    QVERIFY(m_client->offer().fileurl.isEmpty());
    QCOMPARE(m_client->getVersionStr(), QStringLiteral("0.0.000"));
}

void TstVersionUpdate::unreachableService() {
    // A port that was just free: nothing listens there.
    quint16 port;
    {
        // Binding a server and destroying it at once yields a port with nothing listening, so the
        // connection is refused.
        HttpTestServer gone;
        port = gone.port();
    }
    m_client->setServerUrl(QStringLiteral("http://127.0.0.1:%1/software/version.php").arg(port));
    QVERIFY(!m_client->getServerVersion());
    // A non-HTTP scheme is refused even when it names a readable local file.
    m_client->setServerUrl(QStringLiteral("file:///etc/hostname"));
    QVERIFY(!m_client->getServerVersion());
}

void TstVersionUpdate::silentService() {
    HttpTestServer::Response r;
    // A silent route accepts the request and never answers, so only the 300 ms time limit can end
    // the check.
    r.silent = true;
    m_server->route("/software/version.php", r);
    m_client->setTimeLimit(300);
    QElapsedTimer t;
    t.start();
    QVERIFY(!m_client->getServerVersion());
    // Checks that the client waited roughly the limit instead of giving up at once.
    QVERIFY(t.elapsed() >= 250);
}

void TstVersionUpdate::hugeReplyRefused() {
    QByteArray body = "version=9\nfileurl=http://127.0.0.1:1/p.zip\n";
    // The valid lines plus kMaxReplyBytes filler push the body past the cap, so it is refused even
    // though it begins correctly.
    body += QByteArray(VersionUpdate::kMaxReplyBytes, '#');
    m_server->route("/software/version.php", HttpTestServer::ok(body));
    QVERIFY(!m_client->getServerVersion());
}

void TstVersionUpdate::downloadWithProgress() {
    // 10 * 1024 + 300 = 10540 bytes sent in 700-byte pieces, which makes 16 pieces.
    const QByteArray body = pattern(10 * 1024 + 300);
    HttpTestServer::Response r = HttpTestServer::ok(body, "application/zip");
    r.piece = 700;
    m_server->route("/files/pack.zip", r);
    QList<Report> reports;
    const VersionUpdate::Offer offer{5, m_server->url("/files/pack.zip")};
    QVERIFY(m_client->download(offer, m_dir->path(), [&](qint64 total, qint64 count) {
        reports << Report{total, count};
        // Throwing on the second report checks that the client carries on when its callback fails.
        if (reports.size() == 2)
            throw std::runtime_error("a failing callback is ignored");
    }));
    // Written under a hidden name of its own until it was checked, then given the package's name.
    const QString path = m_client->getDownloadFile();
    QCOMPARE(QFileInfo(path).absolutePath(), m_dir->path());
    // The name starts with a dot followed by the package name, so a partly written file never
    // appears under the real name.
    QVERIFY(QFileInfo(path).fileName().startsWith(".pack.zip."));
    QCOMPARE(readAll(path), body);
    QCOMPARE(m_client->packageName(), QStringLiteral("pack.zip"));
    QVERIFY(m_client->renameDownloadFile(m_client->packageName()));
    QCOMPARE(m_client->getDownloadFile(), m_dir->filePath("pack.zip"));
    QCOMPARE(entries(m_dir->path()), QStringList{"pack.zip"});
    QVERIFY(reports.size() >= 11);
    qint64 before = 0;
    // Every report carries the full size, and counts strictly rise by no more than kChunkBytes per
    // step. The last count equals the body size, so no byte is lost or counted twice.
    for (const Report& rep : reports) {
        QCOMPARE(rep.total, qint64(body.size()));
        QVERIFY(rep.count > before);
        QVERIFY(rep.count - before <= VersionUpdate::kChunkBytes);
        before = rep.count;
    }
    QCOMPARE(before, qint64(body.size()));
}

void TstVersionUpdate::filesAlreadyThereStay() {
    // A user's file under the package's name, and a link where the package would go.
    const QString path = m_dir->filePath("pack.zip");
    QByteArray users(5000, 'o');
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(users);
    }
    const QString outside = m_dir->filePath("outside.txt");
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString linked = m_dir->filePath("linked.zip");
    // The link points outside the package's content. Renaming must neither follow it nor replace
    // it.
    QVERIFY(QFile::link(outside, linked));
    m_server->route("/pack.zip", HttpTestServer::ok("new"));
    m_server->route("/linked.zip", HttpTestServer::ok("new"));
    // A relative folder is taken against the working folder.
    const QString old_cwd = QDir::currentPath();
    // "." resolves against the working folder. The old folder is restored before the QVERIFY
    // below, because a failed check would return early and leave it changed for later tests.
    QDir::setCurrent(m_dir->path());
    const bool ok = m_client->download({1, m_server->url("/pack.zip")}, QStringLiteral("."));
    QDir::setCurrent(old_cwd);
    QVERIFY(ok);
    QCOMPARE(readAll(path), users);
    QVERIFY(m_client->renameDownloadFile(m_client->packageName()));
    // The user's pack.zip is taken, so the rename picks the first free name with " (1)" before the
    // extension.
    QCOMPARE(m_client->getDownloadFile(), m_dir->filePath("pack (1).zip"));
    QCOMPARE(readAll(m_dir->filePath("pack (1).zip")), QByteArray("new"));
    QCOMPARE(readAll(path), users);

    QVERIFY(m_client->download({1, m_server->url("/linked.zip")}, m_dir->path()));
    QVERIFY(m_client->renameDownloadFile(m_client->packageName()));
    QCOMPARE(m_client->getDownloadFile(), m_dir->filePath("linked (1).zip"));
    QCOMPARE(readAll(outside), QByteArray("keep"));
    QVERIFY(QFileInfo(linked).isSymLink());
    // A failed download deletes only what it wrote.
    m_server->route("/pack.zip", HttpTestServer::status(500));
    // After a 500, deleteDownloadFile still succeeds, and the listing shows that none of the
    // earlier files was touched.
    QVERIFY(!m_client->download({1, m_server->url("/pack.zip")}, m_dir->path()));
    QVERIFY(m_client->deleteDownloadFile());
    QCOMPARE(entries(m_dir->path()),
             (QStringList{"linked (1).zip", "linked.zip", "outside.txt", "pack (1).zip", "pack.zip"}));
    QCOMPARE(readAll(path), users);
}

void TstVersionUpdate::downloadStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("length");
    QTest::addColumn<bool>("ok");
    QTest::newRow("200 with length") << 200 << true << true;
    // A 200 without Content-Length is refused, as is any other status. In each refused row the
    // folder must be left empty.
    QTest::newRow("200 without length") << 200 << false << false;
    QTest::newRow("404") << 404 << true << false;
    QTest::newRow("403") << 403 << true << false;
}

void TstVersionUpdate::downloadStatus() {
    QFETCH(int, status);
    QFETCH(bool, length);
    QFETCH(bool, ok);
    HttpTestServer::Response r = HttpTestServer::ok(pattern(3000));
    r.status = status;
    r.content_length = length;
    m_server->route("/p.zip", r);
    QCOMPARE(m_client->download({1, m_server->url("/p.zip")}, m_dir->path()), ok);
    if (!ok)
        QVERIFY(entries(m_dir->path()).isEmpty());
}

void TstVersionUpdate::contentLengthZero() {
    m_server->route("/p.zip", HttpTestServer::ok(QByteArray()));
    int reports = 0;
    // An empty body still produces a file, of size 0, and the callback is never called because no
    // bytes arrive.
    QVERIFY(m_client->download({1, m_server->url("/p.zip")}, m_dir->path(), [&](qint64, qint64) { ++reports; }));
    QVERIFY(QFileInfo(m_client->getDownloadFile()).isFile());
    QCOMPARE(QFileInfo(m_client->getDownloadFile()).size(), qint64(0));
    QCOMPARE(reports, 0);
}

void TstVersionUpdate::stalledDownload() {
    HttpTestServer::Response r = HttpTestServer::ok(pattern(8000));
    // The server sends 3000 of 8000 bytes and then goes quiet, so the 300 ms idle limit set below
    // ends the download.
    r.stall_after = 3000;
    m_server->route("/p.zip", r);
    m_client->setTimeLimit(300);
    qint64 last = 0;
    QElapsedTimer t;
    t.start();
    QVERIFY(!m_client->download({1, m_server->url("/p.zip")}, m_dir->path(), [&](qint64, qint64 n) { last = n; }));
    QVERIFY(t.elapsed() >= 250);
    QCOMPARE(last, qint64(3000));
    // The partial file stays for the caller to delete.
    QCOMPARE(QFileInfo(m_client->getDownloadFile()).size(), qint64(3000));
    QVERIFY(m_client->deleteDownloadFile());
    QVERIFY(entries(m_dir->path()).isEmpty());
}

void TstVersionUpdate::droppedDownload() {
    HttpTestServer::Response r = HttpTestServer::ok(pattern(8000));
    // Closing the connection after 5000 bytes is reported as Failure::Network, not as a time
    // limit. The partial file is left, like a stalled one.
    r.drop_after = 5000;
    m_server->route("/p.zip", r);
    VersionUpdate::DownloadError why;
    QVERIFY(!m_client->download({1, m_server->url("/p.zip")}, m_dir->path(), {}, &why));
    QCOMPARE(why.kind, VersionUpdate::Failure::Network);
    QCOMPARE(QFileInfo(m_client->getDownloadFile()).size(), qint64(5000));
    QVERIFY(m_client->deleteDownloadFile());
    QVERIFY(entries(m_dir->path()).isEmpty());
}

void TstVersionUpdate::overallTimeLimit() {
    // A byte now and then keeps the idle limit from ever running out.
    HttpTestServer::Response r = HttpTestServer::ok(pattern(4000));
    // 4000 bytes sent as 100-byte pieces 50 ms apart take 40 × 50 = 2000 ms, well past the 500 ms
    // overall limit. The failure reports that 500 ms limit.
    r.piece = 100;
    r.piece_delay_ms = 50;
    m_server->route("/p.zip", r);
    m_client->setDownloadLimit(500, qint64(1) << 40);
    qint64 last = 0;
    VersionUpdate::DownloadError why;
    QVERIFY(!m_client->download(
        {1, m_server->url("/p.zip")}, m_dir->path(), [&](qint64, qint64 n) { last = n; }, &why));
    QCOMPARE(why.kind, VersionUpdate::Failure::TimeLimit);
    QCOMPARE(why.limit_ms, qint64(500));
    QVERIFY(last > 0);
    QVERIFY(last < 4000);
    QVERIFY(m_client->deleteDownloadFile());
    QVERIFY(entries(m_dir->path()).isEmpty());
}

// Worked rows: "slow, yet within the limit" takes 4 × 1500 + 5 × 700 = 9500 ms, under 10000 ms.
// "The package outlasts the limit" needs 4 × 3000 = 12000 ms, so no signature piece goes out. In
// "the package used most of the limit", 4 × 2000 = 8000 ms leaves 2000 ms, room for one 1500 ms
// piece. In the last row, an 8000 ms step exceeds the 7000 ms idle limit, so it fails as Network
// before the first piece.
void TstVersionUpdate::oneLimitForPackageAndSignature_data() {
    // On the client's clock: an overall limit of 10 s, an idle limit of 7 s. The package comes in 4
    // pieces, the signature in 5, each piece (the first with the headers) after the step of its row.
    QTest::addColumn<int>("package_step_ms");
    QTest::addColumn<int>("signature_step_ms");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("failed_in");
    QTest::addColumn<int>("signature_pieces"); ///< how many pieces of the signature went out
    QTest::newRow("fast") << 0 << 0 << int(Failure::None) << QString() << 5;
    QTest::newRow("slow, yet within the limit") << 1500 << 700 << int(Failure::None) << QString() << 5;
    QTest::newRow("the package outlasts the limit") << 3000 << 0 << int(Failure::TimeLimit) << "package" << 0;
    // A piece every 3 s keeps the idle limit away; the overall limit ends it at 12 s.
    QTest::newRow("the signature trickles past the limit") << 0 << 3000 << int(Failure::TimeLimit) << "signature" << 3;
    // 8 s of the package leave the signature 2 s, not a limit of its own.
    QTest::newRow("the package used most of the limit") << 2000 << 1500 << int(Failure::TimeLimit) << "signature" << 1;
    QTest::newRow("the idle limit on its own") << 0 << 8000 << int(Failure::Network) << "signature" << 0;
}

void TstVersionUpdate::oneLimitForPackageAndSignature() {
    QFETCH(int, package_step_ms);
    QFETCH(int, signature_step_ms);
    QFETCH(int, failure);
    QFETCH(QString, failed_in);
    WaitClock clock;
    // The client runs on WaitClock's time, so each trickle step advances the clock instead of
    // sleeping.
    VersionUpdate client(clock.clock());
    client.setTimeLimit(7000);
    client.setDownloadLimit(10000, qint64(1) << 40);
    const QByteArray package = pattern(4 * 256);
    const QByteArray signature = "untrusted comment: forty bytes of text.\n";
    // Holds both routes until trickle releases their pieces, so the row's steps alone set the
    // timing.
    update_fixture::holdDownload(*m_server, "/p.zip", package, signature);

    // The controller's chain, on a worker of the test's.
    const VersionUpdate::Offer offer{1, m_server->url("/p.zip")};
    // done is written by the worker and polled from this thread, so it is atomic. The other
    // results are read only after done is set.
    std::atomic<bool> done{false};
    bool downloaded = false;
    std::optional<QByteArray> fetched;
    VersionUpdate::DownloadError why;
    std::thread worker([&] {
        VersionUpdate::Deadline deadline;
        // download fills deadline, and fetchSignature takes the same deadline, so the signature
        // gets only what is left of the package's limit.
        downloaded = client.download(offer, m_dir->path(), {}, &why, &deadline);
        if (downloaded)
            fetched = client.fetchSignature(offer, deadline, &why);
        done = true;
    });
    // Runs on every exit, including a failed check. shutdown ends any exchange the worker is
    // blocked in, so the join that follows cannot hang.
    const auto join = qScopeGuard([&] {
        client.shutdown();
        worker.join();
    });
    const auto over = [&] { return done.load(); };
    // trickle stops early once over() is true and returns how many pieces it sent. Only the
    // signature's count is checked.
    update_fixture::trickle(*m_server, clock, "/p.zip", 4, 256, package_step_ms, over);
    const int pieces = update_fixture::trickle(*m_server, clock, "/p.zip.minisig", 5, 8, signature_step_ms, over);
    QVERIFY(QTest::qWaitFor(over));

    QCOMPARE(int(why.kind), failure);
    QCOMPARE(downloaded, failed_in != QLatin1String("package"));
    QCOMPARE(fetched.has_value(), failed_in.isEmpty());
    QTEST(pieces, "signature_pieces");
    if (fetched)
        QCOMPARE(*fetched, signature);
    // Whichever part it ran out in, it is the package's limit.
    if (why.kind == Failure::TimeLimit)
        QCOMPARE(why.limit_ms, qint64(10000));
}

// The limit is the size at 8 KiB/s, with kMinDownloadMs as a floor. For example, 100 MiB is
// 104857600 / 8192 = 12800 s. The largest row expects 262144 s, which is 2^31 bytes at that rate.
void TstVersionUpdate::limitGrowsWithSize_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("limit_ms");
    QTest::newRow("nothing") << qint64(0) << VersionUpdate::kMinDownloadMs;
    QTest::newRow("small") << qint64(1) << VersionUpdate::kMinDownloadMs;
    QTest::newRow("where the floor rate takes over") << qint64(600) * 8192 << VersionUpdate::kMinDownloadMs;
    QTest::newRow("100 MiB at 8 KiB/s") << (qint64(100) << 20) << qint64(12800) * 1000;
    QTest::newRow("largest package") << VersionUpdate::kMaxPackageBytes << qint64(262144) * 1000;
}

void TstVersionUpdate::limitGrowsWithSize() {
    QFETCH(qint64, size);
    QTEST(m_client->downloadLimitMs(size), "limit_ms");
}

void TstVersionUpdate::unsafePackageNames_data() {
    QTest::addColumn<QString>("path");
    // Names that would collide with the program or its settings file, a path with no file name,
    // and a percent-encoded ".." are all refused.
    QTest::newRow("the program's name") << "/vemo52xToolBox";
    QTest::newRow("the settings file") << "/vemo52xToolBox.temp";
    QTest::newRow("no name") << "/files/";
    QTest::newRow("encoded parent") << "/%2E%2E";
}

void TstVersionUpdate::unsafePackageNames() {
    QFETCH(QString, path);
    m_server->route(path.toUtf8(), HttpTestServer::ok("x"));
    QVERIFY(!m_client->download({1, m_server->url(path)}, m_dir->path()));
    // The refusal happens before any request is made and before anything is written to the folder.
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // A file: URL is refused even with a .zip name.
    QVERIFY(!m_client->download({1, QStringLiteral("file:///etc/passwd.zip")}, m_dir->path()));
}

void TstVersionUpdate::shutdownEndsExchange() {
    HttpTestServer::Response r;
    r.silent = true;
    m_server->route("/software/version.php", r);
    // Far beyond any test's run: only the shutdown can end the exchange.
    m_client->setTimeLimit(600000);
    std::atomic<bool> done{false};
    bool result = true;
    std::thread worker([&] {
        result = m_client->getServerVersion();
        done = true;
    });
    // Waits until the request has reached the server, so shutdown hits an exchange that is already
    // running, not one yet to start.
    QTRY_COMPARE(m_server->requests().size(), 1);
    m_client->shutdown();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 120000);
    worker.join();
    QVERIFY(!result);
    // Later exchanges fail at once.
    m_server->route("/software/version.php", HttpTestServer::ok("version=1\nfileurl=http://127.0.0.1:1/p.zip"));
    QVERIFY(!m_client->getServerVersion());
    // The request count stays at 1: after shutdown the client fails without contacting the server.
    QCOMPARE(m_server->requests().size(), 1);
}

void TstVersionUpdate::signatureFetch() {
    m_server->route("/p.zip.minisig", HttpTestServer::ok("untrusted comment: x\n"));
    // The signature is fetched from the package URL with ".minisig" appended. The empty {}
    // deadline sets no shared limit.
    const auto sig = m_client->fetchSignature({1, m_server->url("/p.zip")}, {});
    QVERIFY(sig);
    QCOMPARE(*sig, QByteArray("untrusted comment: x\n"));
    VersionUpdate::DownloadError why;
    QVERIFY(!m_client->fetchSignature({1, m_server->url("/missing.zip")}, {}, &why));
    // A missing signature fails as Failure::Status. One byte over kMaxSignatureBytes is refused
    // too.
    QCOMPARE(why.kind, Failure::Status);
    m_server->route("/big.zip.minisig", HttpTestServer::ok(QByteArray(VersionUpdate::kMaxSignatureBytes + 1, 'x')));
    QVERIFY(!m_client->fetchSignature({1, m_server->url("/big.zip")}, {}));
}

void TstVersionUpdate::renameAndDelete() {
    m_server->route("/p.zip", HttpTestServer::ok("package"));
    QVERIFY(m_client->download({1, m_server->url("/p.zip")}, m_dir->path()));
    const QString target = m_dir->filePath("vemo52xToolBox V0.0.005.zip");
    // A name with a parent-folder part is refused and leaves the download where it was.
    QVERIFY(!m_client->renameDownloadFile(QStringLiteral("../x.zip")));
    QVERIFY(m_client->renameDownloadFile(QStringLiteral("vemo52xToolBox V0.0.005.zip")));
    QCOMPARE(m_client->getDownloadFile(), target);
    QCOMPARE(readAll(target), QByteArray("package"));
    QCOMPARE(entries(m_dir->path()), QStringList{"vemo52xToolBox V0.0.005.zip"});
    // The same name again: nothing to do.
    QVERIFY(m_client->renameDownloadFile(QStringLiteral("vemo52xToolBox V0.0.005.zip")));
    QVERIFY(m_client->deleteDownloadFile());
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(m_client->getDownloadFile().isEmpty());
    // Deleting again after the file is gone still returns true, with nothing left to delete.
    QVERIFY(m_client->deleteDownloadFile());
}

void TstVersionUpdate::renameReplacesOnlyItsOwn() {
    const QString name = QStringLiteral("vemo52xToolBox V0.0.005.zip");
    {
        QFile older(m_dir->filePath(name));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
    }
    m_server->route("/p.zip", HttpTestServer::ok("first"));
    QVERIFY(m_client->download({1, m_server->url("/p.zip")}, m_dir->path()));
    // The user's older file holds the name, so this program's copy gets " (1)".
    QVERIFY(m_client->renameDownloadFile(name));
    QCOMPARE(m_client->getDownloadFile(), m_dir->filePath("vemo52xToolBox V0.0.005 (1).zip"));
    // A second download of the same release replaces the file this program wrote, not the user's.
    m_server->route("/p.zip", HttpTestServer::ok("second"));
    // The second download of the same release overwrites this program's " (1)" copy instead of
    // making a " (2)". The user's file keeps "older".
    QVERIFY(m_client->download({1, m_server->url("/p.zip")}, m_dir->path()));
    QVERIFY(m_client->renameDownloadFile(name));
    QCOMPARE(m_client->getDownloadFile(), m_dir->filePath("vemo52xToolBox V0.0.005 (1).zip"));
    QCOMPARE(readAll(m_dir->filePath("vemo52xToolBox V0.0.005 (1).zip")), QByteArray("second"));
    QCOMPARE(readAll(m_dir->filePath(name)), QByteArray("older"));
    QCOMPARE(entries(m_dir->path()), (QStringList{"vemo52xToolBox V0.0.005 (1).zip", name}));
}

void TstVersionUpdate::versionText() {
    // 4001 shows its last part as ".001". 4000 drops a zero last part, a negative number gives
    // empty text, and with no argument the held version, 0 here, gives "0.0.000".
    QCOMPARE(m_client->getVersionStr(4001), QStringLiteral("0.0.004.001"));
    QCOMPARE(m_client->getVersionStr(4000), QStringLiteral("0.0.004"));
    QCOMPARE(m_client->getVersionStr(-5), QString());
    QCOMPARE(m_client->getVersionStr(), QStringLiteral("0.0.000"));
}

// Unlike the pane test, this one needs no widgets, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TstVersionUpdate)
#include "tst_version_update.moc"
