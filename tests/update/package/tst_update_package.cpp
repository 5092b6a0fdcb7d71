/*
 * Tests UpdatePackage's two jobs: checking a minisign signature and its trusted comment against an
 * expected program, version and system, and unpacking a zip into a folder while refusing or
 * neutralizing hostile entries. Each test builds an archive in memory through update_fixture and
 * writes it into m_target as p.zip. It then runs verify or unzip and compares the returned Check
 * or Unpacked. initTestCase makes two signing keys once for the whole run. init and cleanup give
 * every test a fresh temporary root with the target nested two levels below it, so an entry that
 * escapes lands somewhere tree(m_root) can see.
 */
#include "self_update.h"
#include "update_fixture.h"
#include "update_key.h"
#include "update_package.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using update_fixture::Entry;
using Check = UpdatePackage::Check;
using Unzip = UpdatePackage::Unzip;
// Registering the enums lets them be data columns read by QFETCH and QTEST.
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(Unzip)

namespace {
using update_fixture::tree;
using update_fixture::writeFile;

// The program name every test expects: signed comments must start with it, and unzip reports an
// entry as the program only under this exact name.
const QString kProgram = QStringLiteral("vemo52xToolBox");

} // namespace

class TstUpdatePackage : public QObject {
    Q_OBJECT
private slots:
    // Stops the whole run when minisign is absent, since every key and signature below is made by
    // it.
    void initTestCase();
    // Runs before every test, so each test starts with an empty target that holds nothing but what
    // it writes.
    void init();
    // Deleting the QTemporaryDir removes the root with the target and anything an escaping entry
    // created.
    void cleanup();

    void signatures_data();
    void signatures();
    void signatureWithCrLf();
    void builtInKeyIsAKey();

    void hostileEntries_data();
    void hostileEntries();
    void linkRefusedBeforeAnythingIsWritten();
    void controlCharacterNamesRefused_data();
    void controlCharacterNamesRefused();
    void declaredBombRefused();
    void lyingBombStopsAtCap();
    void tooManyEntries();
    void existingLinkInTargetNotFollowed();
    void programOnlyAtTopLevel_data();
    void programOnlyAtTopLevel();
    void executableBitsKept();
    void notAZip();
    void replacesExistingFiles();

private:
    // Returns the full path of the file in m_target, or an empty string if writing failed.
    QString write(const QString& name, const QByteArray& data);

    // Lives for the whole run; besides the secret keys it holds test.pub, which signatureWithCrLf
    // reads back whole.
    QTemporaryDir m_keys;
    // Signs most packages and is the key verify is told to trust.
    update_fixture::Key m_key;
    // Only signs, so that a package checked against m_key comes out WrongKey.
    update_fixture::Key m_other;
    // Owned here: created in init and deleted in cleanup, once per test.
    QTemporaryDir* m_dir = nullptr;
    // Two levels above m_target, so a "../" that escaped would show up as a new path in
    // tree(m_root).
    QString m_root;   ///< holds the target folder and what an escape would reach
    QString m_target; ///< where packages unpack
};

void TstUpdatePackage::initTestCase() {
    QVERIFY2(update_fixture::haveMinisign(), "minisign is missing: scripts/setup.sh installs it");
    m_key = update_fixture::makeKey(m_keys.path(), QStringLiteral("test"));
    m_other = update_fixture::makeKey(m_keys.path(), QStringLiteral("other"));
    QVERIFY(m_key.valid() && m_other.valid());
}

void TstUpdatePackage::init() {
    m_dir = new QTemporaryDir;
    m_root = m_dir->path();
    m_target = m_root + QStringLiteral("/a/b/target");
    QVERIFY(QDir().mkpath(m_target));
}

void TstUpdatePackage::cleanup() {
    delete m_dir;
}

QString TstUpdatePackage::write(const QString& name, const QByteArray& data) {
    const QString path = QDir(m_target).filePath(name);
    return writeFile(path, data) ? path : QString();
}

// Each row gives the trusted comment to sign, how to sign it and the Check expected; verify always
// expects version 4001. newer_than is the installed version the package must exceed, or -1 when
// only downloading. For example, version=4001 against newer_than 4001 gives NotNewer, while
// against 4000 it gives Ok.
void TstUpdatePackage::signatures_data() {
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("other_key");
    QTest::addColumn<int>("flip"); ///< byte of the package changed after signing, -1 none
    QTest::addColumn<int>("newer_than");
    QTest::addColumn<Check>("check");
    const QString os = self_update::osName();
    // Picks whichever of two systems is not the running one, so the WrongSystem rows hold on any
    // host.
    const QString other_os = os == QLatin1String("windows") ? QStringLiteral("linux") : QStringLiteral("windows");
    const QString good = QStringLiteral("vemo52xToolBox version=4001 os=") + os;
    QTest::newRow("good, prehashed") << good << false << false << -1 << 4000 << Check::Ok;
    QTest::newRow("good, legacy") << good << true << false << -1 << 4000 << Check::Ok;
    // With newer_than -1 no version comparison is made, and the row still passes.
    QTest::newRow("download only needs no newer version") << good << false << false << -1 << -1 << Check::Ok;
    QTest::newRow("flipped byte") << good << false << false << 100 << 4000 << Check::BadSignature;
    QTest::newRow("flipped byte, legacy") << good << true << false << 7 << 4000 << Check::BadSignature;
    // A signature from another key is told apart from a damaged one: WrongKey, not BadSignature.
    QTest::newRow("another key") << good << false << true << -1 << 4000 << Check::WrongKey;
    // The comment names 4002 while 4001 is expected: a version mismatch, even though 4002 is newer
    // than 4000.
    QTest::newRow("signed for another version")
        << "vemo52xToolBox version=4002 os=" + os << false << false << -1 << 4000 << Check::VersionMismatch;
    QTest::newRow("older version replayed") << good << false << false << -1 << 4001 << Check::NotNewer;
    QTest::newRow("another program") << "otherTool version=4001 os=" + os << false << false << -1 << 4000
                                     << Check::WrongProgram;
    // A comment without "version=" counts as the wrong program, not as a version mismatch.
    QTest::newRow("no version named") << "vemo52xToolBox os=" + os << false << false << -1 << 4000
                                      << Check::WrongProgram;
    // Another system's genuine package, replayed here, would install nothing that runs.
    QTest::newRow("signed for another system")
        << "vemo52xToolBox version=4001 os=" + other_os << false << false << -1 << 4000 << Check::WrongSystem;
    // The system check holds even for a download-only check.
    QTest::newRow("signed for another system, download only")
        << "vemo52xToolBox version=4001 os=" + other_os << false << false << -1 << -1 << Check::WrongSystem;
    QTest::newRow("no system named") << "vemo52xToolBox version=4001" << false << false << -1 << 4000
                                     << Check::WrongSystem;
}

// The package holds one executable entry named kProgram. It is signed before any byte is flipped,
// so a flipped row carries a well-formed signature over other bytes.
void TstUpdatePackage::signatures() {
    QFETCH(QString, comment);
    QFETCH(bool, legacy);
    QFETCH(bool, other_key);
    QFETCH(int, flip);
    QFETCH(int, newer_than);
    // Not const, because a row may flip one of its bytes after signing.
    QByteArray data = update_fixture::zipBytes({{kProgram, "#!/bin/sh\n", 0100755}});
    const QByteArray sig = update_fixture::sign(other_key ? m_other : m_key, data, comment, legacy);
    QVERIFY(!sig.isEmpty());
    // The tool made the form asked for: "Ed" signs the file itself, "ED" its hash.
    QCOMPARE(QByteArray::fromBase64(sig.split('\n').value(1)).left(2), legacy ? QByteArray("Ed") : QByteArray("ED"));
    // XOR with 0x01 changes only the lowest bit of the chosen byte, which is enough to break the
    // signature.
    if (flip >= 0)
        data[flip] = static_cast<char>(data[flip] ^ 0x01);
    UpdatePackage package(write(QStringLiteral("p.zip"), data));
    // QTEST compares the result with the row's "check" column.
    QTEST(package.verify(sig, m_key.public_line, {kProgram, 4001, newer_than, self_update::osName()}), "check");
}

// A signature file with CRLF line endings still verifies. Then each kind of bad input is mapped to
// its own Check value.
void TstUpdatePackage::signatureWithCrLf() {
    const QByteArray data = update_fixture::zipBytes({{QStringLiteral("a.txt"), "a"}});
    const QString os = self_update::osName();
    QByteArray sig = update_fixture::sign(m_key, data, QStringLiteral("vemo52xToolBox version=5 os=") + os);
    // Every LF becomes CRLF, including the ones between the signature's lines.
    sig.replace("\n", "\r\n");
    UpdatePackage package(write(QStringLiteral("p.zip"), data));
    QCOMPARE(package.verify(sig, m_key.public_line, {kProgram, 5, -1, os}), Check::Ok);
    // An altered trusted comment no longer matches its global signature.
    QByteArray altered = sig;
    // The expected version is raised to 6 as well, so the only thing left to fail is the global
    // signature over the edited comment: BadComment.
    altered.replace("version=5", "version=6");
    QCOMPARE(package.verify(altered, m_key.public_line, {kProgram, 6, -1, os}), Check::BadComment);
    // Text that is no signature file at all gives BadSignatureFile; a public key that cannot be
    // parsed gives BadKey.
    QCOMPARE(package.verify("garbage", m_key.public_line, {kProgram, 5, -1, os}), Check::BadSignatureFile);
    QCOMPARE(package.verify(sig, QStringLiteral("not a key"), {kProgram, 5, -1, os}), Check::BadKey);
    // The whole ".pub" file is a key as well as its base64 line.
    QFile pub(m_keys.filePath("test.pub"));
    QVERIFY(pub.open(QIODevice::ReadOnly));
    // Includes the untrusted comment line that comes before the base64 key.
    QCOMPARE(package.verify(sig, QString::fromLatin1(pub.readAll()), {kProgram, 5, -1, os}), Check::Ok);
}

// The built-in key has to parse, or the result would be BadKey. It must also differ from the test
// key, or the result would be Ok; only then is WrongKey expected.
void TstUpdatePackage::builtInKeyIsAKey() {
    // Packages signed with a test key never pass the program's own key.
    const QByteArray data = update_fixture::zipBytes({{QStringLiteral("a.txt"), "a"}});
    const QString os = self_update::osName();
    const QByteArray sig = update_fixture::sign(m_key, data, QStringLiteral("vemo52xToolBox version=5 os=") + os);
    UpdatePackage package(write(QStringLiteral("p.zip"), data));
    QCOMPARE(package.verify(sig, builtInUpdateKey(), {kProgram, 5, -1, os}), Check::WrongKey);
}

// "lands" is where the entry is expected, relative to m_target. Drive prefixes and leading slashes
// are stripped and ".." parts dropped rather than resolved. For example, "x/../../evil" has the
// parts x, .., .., evil; dropping both ".." leaves "x/evil".
void TstUpdatePackage::hostileEntries_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lands");
    QTest::newRow("parent") << "../evil"
                            << "evil";
    QTest::newRow("parents deep") << "../../../evil"
                                  << "evil";
    QTest::newRow("parent inside") << "x/../../evil"
                                   << "x/evil";
    QTest::newRow("absolute") << "/abs/path"
                              << "abs/path";
    // Backslashes count as separators, so "C:\x" loses its drive and lands as "x".
    QTest::newRow("drive") << "C:\\x"
                           << "x";
    QTest::newRow("drive, parent") << "C:..\\..\\evil"
                                   << "evil";
}

// Each hostile name must still unpack, Ok, to its neutralized place and nowhere else. With an
// empty folder given, the test expects entries to land in the archive's own folder.
void TstUpdatePackage::hostileEntries() {
    QFETCH(QString, name);
    QFETCH(QString, lands);
    const QString archive = write(QStringLiteral("p.zip"), update_fixture::zipBytes({{name, "payload"}}));
    // Snapshot of everything under the root before unpacking, compared after it.
    const QStringList outside_before = tree(m_root);
    UpdatePackage package(archive);
    const UpdatePackage::Unpacked u = package.unzip(QString(), kProgram);
    QCOMPARE(u.result, Unzip::Ok);
    const QString landed = QDir(m_target).filePath(lands);
    // written lists exactly the one file, by its full landed path.
    QCOMPARE(u.written, QStringList{landed});
    QFile f(landed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("payload"));
    // Nothing else changed anywhere under the root.
    QStringList expected = outside_before;
    // Adds the landed file and each folder created for it, walking up until a/b/target. For
    // "x/evil" this adds a/b/target/x/evil, then a/b/target/x. The loop ends because the landed
    // path always lies under the target.
    for (QString p = QDir(m_root).relativeFilePath(landed); p != QLatin1String("a/b/target"); p = QFileInfo(p).path())
        if (!expected.contains(p))
            expected << p;
    expected.sort();
    QCOMPARE(tree(m_root), expected);
    // Checks the real filesystem root, which tree(m_root) cannot see.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/abs/path")));
}

// A regular file comes first, then a symlink entry (mode 0120777, pointing to a system file), then
// an entry that would pass through the link. Unzip must refuse with nothing written, not even
// first.txt, so the whole archive is checked before any extraction.
void TstUpdatePackage::linkRefusedBeforeAnythingIsWritten() {
    const QString archive =
        write(QStringLiteral("p.zip"), update_fixture::zipBytes({{QStringLiteral("first.txt"), "1"},
                                                                 {QStringLiteral("link"), "/etc/passwd", 0120777},
                                                                 {QStringLiteral("link/x"), "2"}}));
    UpdatePackage package(archive);
    const UpdatePackage::Unpacked u = package.unzip(QString(), kProgram);
    QCOMPARE(u.result, Unzip::Refused);
    QVERIFY(u.written.isEmpty());
    // Only the archive itself remains in the target.
    QCOMPARE(tree(m_target), QStringList{QStringLiteral("p.zip")});
}

void TstUpdatePackage::controlCharacterNamesRefused_data() {
    QTest::addColumn<QString>("name");
    // '#' and NUL are each one byte, so the patched archive keeps its lengths and offsets.
    QTest::addColumn<bool>("nul"); ///< '#' in the name becomes a NUL byte in the archive
    QTest::newRow("NUL") << "r#x" << true;
    QTest::newRow("NUL in a folder name") << "d#e/f.txt" << true;
    QTest::newRow("line break") << "a\nb" << false;
    QTest::newRow("escape") << QStringLiteral("a\x1b[2Jb") << false;
}

void TstUpdatePackage::controlCharacterNamesRefused() {
    QFETCH(QString, name);
    QFETCH(bool, nul);
    // first.txt comes before the bad name, so a refusal that wrote nothing shows that names are
    // checked before extraction.
    QByteArray zip = update_fixture::zipBytes({{QStringLiteral("first.txt"), "1"}, {name, "payload"}});
    QVERIFY(!zip.isEmpty());
    if (nul) {
        // The tool that builds archives cannot write a NUL: put it into the stored names afterwards.
        const QByteArray stored = name.toUtf8();
        QByteArray patched = stored;
        patched.replace('#', '\0');
        // Exactly two copies confirms the replace touches only the stored names, not other archive
        // bytes.
        QCOMPARE(zip.count(stored), 2); // the local header and the central directory
        zip.replace(stored, patched);
    }
    UpdatePackage package(write(QStringLiteral("p.zip"), zip));
    const UpdatePackage::Unpacked u = package.unzip(QString(), kProgram);
    QCOMPARE(u.result, Unzip::Refused);
    QVERIFY(u.written.isEmpty());
    QCOMPARE(tree(m_target), QStringList{QStringLiteral("p.zip")});
}

// 3 MiB of zeros compress into a tiny archive. Unpack limits {1 MiB, 100 entries} put its declared
// size over the cap, so it is refused before small.txt is written.
void TstUpdatePackage::declaredBombRefused() {
    const QString archive = write(QStringLiteral("p.zip"),
                                  update_fixture::zipBytes({{QStringLiteral("small.txt"), "1"},
                                                            {QStringLiteral("zeros.bin"), QByteArray(3 << 20, '\0')}}));
    // Confirms the archive itself is small, so the refusal comes from the declared size, not the
    // file size.
    QVERIFY(QFileInfo(archive).size() < 64 * 1024);
    UpdatePackage package(archive);
    const UpdatePackage::Unpacked u = package.unzip(QString(), kProgram, {1 << 20, 100});
    QCOMPARE(u.result, Unzip::Refused);
    QCOMPARE(tree(m_target), QStringList{QStringLiteral("p.zip")});
}

void TstUpdatePackage::lyingBombStopsAtCap() {
    // The archive claims 100 bytes for an entry that inflates to 3 MiB: the entry never passes its
    // declared size, and a broken entry leaves nothing half written.
    QByteArray zip = update_fixture::zipBytes({{QStringLiteral("zeros.bin"), QByteArray(3 << 20, '\0')}});
    // Overwrites the four-byte size field at the given offset after every match of the header
    // signature. The search resumes 4 bytes past each match.
    const auto patch = [&](const QByteArray& signature, int offset) {
        for (int at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            const quint32 lie = 100;
            memcpy(zip.data() + at + offset, &lie, 4);
        }
    };
    patch(QByteArray("PK\x03\x04", 4), 22); // local header: uncompressed size
    patch(QByteArray("PK\x01\x02", 4), 24); // central directory: uncompressed size
    UpdatePackage package(write(QStringLiteral("p.zip"), zip));
    const UpdatePackage::Unpacked u = package.unzip(QString(), kProgram, {1 << 20, 100});
    // Failed, not Refused: the forged sizes pass the up-front check, and the overrun is only found
    // while inflating.
    QCOMPARE(u.result, Unzip::Failed);
    QCOMPARE(tree(m_target), QStringList{QStringLiteral("p.zip")});
}

// The second limit is a maximum entry count, inclusive: 11 entries are refused at 10 and accepted
// at 11.
void TstUpdatePackage::tooManyEntries() {
    QList<Entry> entries;
    for (int i = 0; i < 11; ++i)
        entries << Entry{QStringLiteral("f%1").arg(i), "x"};
    UpdatePackage package(write(QStringLiteral("p.zip"), update_fixture::zipBytes(entries)));
    QCOMPARE(package.unzip(QString(), kProgram, {1 << 20, 10}).result, Unzip::Refused);
    QCOMPARE(tree(m_target), QStringList{QStringLiteral("p.zip")});
    // The same UpdatePackage object can unpack again after a refusal.
    QCOMPARE(package.unzip(QString(), kProgram, {1 << 20, 11}).result, Unzip::Ok);
}

void TstUpdatePackage::existingLinkInTargetNotFollowed() {
    // A link already in the target folder must not carry entries out of it.
    const QString outside = m_root + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    // A folder link inside the target that points outside it, and a file link pointing at a file
    // outside.
    QVERIFY(QFile::link(outside, QDir(m_target).filePath("lib")));
    QVERIFY(writeFile(outside + "/victim.txt", "keep"));
    QVERIFY(QFile::link(outside + "/victim.txt", QDir(m_target).filePath("file.txt")));
    const QString archive =
        write(QStringLiteral("p.zip"),
              update_fixture::zipBytes({{QStringLiteral("file.txt"), "new"}, {QStringLiteral("lib/x.so"), "x"}}));
    UpdatePackage package(archive);
    const UpdatePackage::Unpacked u = package.unzip(QString(), kProgram);
    // Failed: unpacking stopped at lib/x.so rather than writing through the folder link.
    QCOMPARE(u.result, Unzip::Failed);
    // The link to a file was replaced by the file; the link to a folder stopped the unpacking.
    QVERIFY(!QFileInfo(QDir(m_target).filePath("file.txt")).isSymLink());
    // Nothing new appeared outside, and the linked-to file keeps its content.
    QCOMPARE(tree(outside), QStringList{QStringLiteral("victim.txt")});
    QFile victim(outside + "/victim.txt");
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("keep"));
}

// The program is reported only for an entry named exactly kProgram, at top level, that is a
// regular file with execute bits. The last row lands at top level once ".." is dropped, yet it
// still does not count.
void TstUpdatePackage::programOnlyAtTopLevel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<bool>("found");
    QTest::newRow("top level, executable") << kProgram << quint32(0100755) << true;
    QTest::newRow("inside a folder") << "vemo52xToolBox V0.0.5/vemo52xToolBox" << quint32(0100755) << false;
    QTest::newRow("not executable") << kProgram << quint32(0100644) << false;
    QTest::newRow("no mode at all") << kProgram << quint32(0) << false;
    QTest::newRow("another name") << "vemo52x" << quint32(0100755) << false;
    QTest::newRow("made top level by dropping ..") << "../vemo52xToolBox" << quint32(0100755) << false;
}

// A folder entry and a file in it come first, so u.program is chosen among several entries. It
// holds the full path in m_target, or is empty when no entry qualifies.
void TstUpdatePackage::programOnlyAtTopLevel() {
    QFETCH(QString, name);
    QFETCH(quint32, mode);
    QFETCH(bool, found);
    const QString archive =
        write(QStringLiteral("p.zip"), update_fixture::zipBytes({{QStringLiteral("res/"), QByteArray(), 040755},
                                                                 {QStringLiteral("res/a.txt"), "a"},
                                                                 {name, "#!/bin/sh\nexit 0\n", mode}}));
    UpdatePackage package(archive);
    const UpdatePackage::Unpacked u = package.unzip(QString(), kProgram);
    QCOMPARE(u.result, Unzip::Ok);
    QCOMPARE(u.program, found ? QDir(m_target).filePath(kProgram) : QString());
}

// Mode 0100750 has execute bits and 0100644 has none. 0104755 also carries the set-user-id bit,
// 04000, which must not reach the unpacked file.
void TstUpdatePackage::executableBitsKept() {
    const QString archive =
        write(QStringLiteral("p.zip"), update_fixture::zipBytes({{QStringLiteral("bin/tool"), "x", 0100750},
                                                                 {QStringLiteral("bin/data"), "x", 0100644},
                                                                 {QStringLiteral("bin/setuid"), "x", 0104755}}));
    UpdatePackage package(archive);
    QCOMPARE(package.unzip(QString(), kProgram).result, Unzip::Ok);
    QVERIFY(QFileInfo(QDir(m_target).filePath("bin/tool")).isExecutable());
    QVERIFY(!QFileInfo(QDir(m_target).filePath("bin/data")).isExecutable());
    // Only the permission bits are taken, never set-user-id.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(QDir(m_target).filePath("bin/setuid")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 04000u, 0u);
}

// Text that is no zip, and a path with no file at all, both give NotZip. verify on the missing
// file gives BadSignatureFile.
void TstUpdatePackage::notAZip() {
    UpdatePackage package(write(QStringLiteral("p.zip"), "this is no archive"));
    QCOMPARE(package.unzip(QString(), kProgram).result, Unzip::NotZip);
    UpdatePackage missing(QDir(m_target).filePath("missing.zip"));
    QCOMPARE(missing.unzip(QString(), kProgram).result, Unzip::NotZip);
    QCOMPARE(missing.verify("x", m_key.public_line, {kProgram, 1, -1, self_update::osName()}), Check::BadSignatureFile);
}

// An explicit destination folder, not the archive's own, whose existing file is overwritten with
// the entry's content.
void TstUpdatePackage::replacesExistingFiles() {
    QVERIFY(QDir().mkpath(m_root + "/other"));
    QVERIFY(writeFile(m_root + "/other/a.txt", "old"));
    const QString archive =
        write(QStringLiteral("p.zip"), update_fixture::zipBytes({{QStringLiteral("a.txt"), "new"}}));
    UpdatePackage package(archive);
    QCOMPARE(package.unzip(m_root + "/other", kProgram).result, Unzip::Ok);
    QFile f(m_root + "/other/a.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new"));
}

// Runs without a GUI application. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TstUpdatePackage)
#include "tst_update_package.moc"
