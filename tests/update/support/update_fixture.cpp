/*
 * Helpers for the update tests. Zip archives are built with QuaZip from Entry lists, and minisign
 * key pairs and signatures are made by running minisign as a child process in a scratch folder.
 * Sorted listings of folders support before/after comparisons. A HttpTestServer can have its
 * download answers held and then fed a piece at a time. Keys from makeKey feed sign, and most
 * helpers return an empty value on any failure.
 */
#include "update_fixture.h"

#include "http_test_server.h"
#include "wait_clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace update_fixture {

namespace {
// False if minisign does not start within 10 s or finish within 60 s, crashes, or exits nonzero.
// Stdin is the null device, so any prompt reads end of input instead of waiting.
bool run(const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("minisign"), args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return false;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("minisign failed: %s", p.readAllStandardError().constData());
        return false;
    }
    return true;
}
} // namespace

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Names directly inside dir, including hidden and system ones, sorted by name.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Paths relative to dir, sorted so that comparisons do not depend on iteration order. Without
// FollowSymlinks the iterator lists links but does not descend into linked folders.
QStringList tree(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

bool haveMinisign() {
    return !QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty();
}

bool writeZip(const QString& path, const QList<Entry>& entries) {
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const Entry& e : entries) {
        QuaZipNewInfo info(e.name);
        // A zero mode keeps QuaZip's default attributes. Otherwise the Unix mode goes into the
        // high 16 bits of the external attribute.
        if (e.mode)
            info.externalAttr = e.mode << 16;
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, info))
            return false;
        // Folder entries and empty files skip the write and only get a header.
        if (!e.data.isEmpty() && f.write(e.data) != e.data.size())
            return false;
        f.close();
        if (f.getZipError() != 0)
            return false;
    }
    zip.close();
    return zip.getZipError() == 0;
}

QByteArray zipBytes(const QList<Entry>& entries) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    if (!writeZip(path, entries))
        return QByteArray();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// -G makes a key pair, -W leaves the secret key without a password and -f overwrites existing
// files. The second line of the .pub file is the base64 key; a failure returns a default Key.
Key makeKey(const QString& dir, const QString& name) {
    const QString pub = QDir(dir).filePath(name + QStringLiteral(".pub"));
    const QString sec = QDir(dir).filePath(name + QStringLiteral(".key"));
    if (!run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"), pub,
              QStringLiteral("-s"), sec},
             dir))
        return Key();
    QFile f(pub);
    if (!f.open(QIODevice::ReadOnly))
        return Key();
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return Key{QString::fromLatin1(lines.value(1).trimmed()), sec};
}

QByteArray sign(const Key& key, const QByteArray& data, const QString& comment, bool legacy) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("package.zip"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return QByteArray();
    f.close();
    // -S signs the file given by -m with the secret key, and -t sets the trusted comment. -l asks
    // for the legacy form that signs the file itself.
    QStringList args{QStringLiteral("-S"),
                     QStringLiteral("-s"),
                     key.secret_path,
                     QStringLiteral("-m"),
                     file,
                     QStringLiteral("-t"),
                     comment};
    if (legacy)
        args << QStringLiteral("-l");
    if (!run(args, dir.path()))
        return QByteArray();
    // minisign writes the signature next to the signed file, with .minisig appended.
    QFile sig(file + QStringLiteral(".minisig"));
    return sig.open(QIODevice::ReadOnly) ? sig.readAll() : QByteArray();
}

// Both the package and its .minisig answer are held, so nothing arrives until the test feeds the
// bytes.
void holdDownload(HttpTestServer& server, const QByteArray& path, const QByteArray& package,
                  const QByteArray& signature) {
    HttpTestServer::Response answer = HttpTestServer::ok(package);
    answer.held = true;
    server.route(path, answer);
    answer = HttpTestServer::ok(signature);
    answer.held = true;
    server.route(path + ".minisig", answer);
}

// Waits up to 30 s for path to be requested (or for done), returning 0 otherwise. Each piece first
// advances the clock by step_ms and stops if clock.seen(done) is false, then feeds bytes. It
// returns how many pieces were fed before done, a feed of 0, or the piece limit.
int trickle(HttpTestServer& server, WaitClock& clock, const QByteArray& path, int pieces, int bytes, int step_ms,
            const std::function<bool()>& done) {
    if (!QTest::qWaitFor([&] { return done() || server.requests().contains(path); }, 30000))
        return 0;
    int out = 0;
    for (; out < pieces && !done(); ++out) {
        if (step_ms > 0) {
            clock.advance(step_ms);
            if (!clock.seen(done))
                break;
        }
        if (server.feed(path, bytes) == 0)
            break;
    }
    return out;
}

} // namespace update_fixture
