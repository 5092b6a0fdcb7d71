/*
 * Exercises ProgramCrc and Program. The CRC tests check known CRC-32 values, check that feeding
 * data in head, middle and end steps gives the whole-buffer result, and check which QVariant
 * inputs are accepted. The Program tests cover how setParam validates each key and getParam reads
 * it back, copying, and extension and name handling relative to the working folder. They also
 * cover alignment padding, the three image states and CRC reset. Others cover how loadProgramFile
 * and reloadProgramFile choose addresses, clear the image on a failed load and detect a changed
 * file by its modification time. init and cleanup give every test function a fresh temporary
 * folder as the working directory, so bare file names land there.
 */
#include "hex_text.h"
#include "program.h"
#include "program_crc.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace hex_text;

/// CRC-32 and the program image: parameters, naming, alignment, states, loading and reloading.
class TestProgram : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and around each row of a
    // data-driven one.
    void init();
    void cleanup();

    void crcKnownValues_data();
    void crcKnownValues();
    void crcSteps_data();
    void crcSteps();
    void crcListInput_data();
    void crcListInput();

    void params_data();
    void params();
    void getParamOrder();
    void copyIsIndependent();

    void extension_data();
    void extension();
    void naming();

    void alignment_data();
    void alignment();
    void states();
    void resetCrc();

    void loadAddress_data();
    void loadAddress();
    void failedLoadClears_data();
    void failedLoadClears();
    void reload();

private:
    // Working directory to restore in cleanup.
    QString m_oldCwd;
    // Held by pointer so init can create a new folder for each test and cleanup can delete it.
    QScopedPointer<QTemporaryDir> m_dir;
};

namespace {
QByteArray counting(int n, int from = 0) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(static_cast<char>(from + i));
    return b;
}

// QFileDevice::setFileTime needs an open file, hence the ReadWrite open; tests set times
// explicitly so change detection does not depend on when the file was written.
bool setMtime(const QString& path, const QDateTime& t) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(t, QFileDevice::FileModificationTime);
}
} // namespace

void TestProgram::init() {
    m_oldCwd = QDir::currentPath();
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Tests use bare names like a.bin, which then resolve inside the fresh folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestProgram::cleanup() {
    // The working directory moves back before the folder is deleted, so the folder is not current
    // while it is removed.
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
}

void TestProgram::crcKnownValues_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", and 0x414FA339 the standard
    // value for the fox sentence.
    QTest::newRow("check string") << QByteArray("123456789") << quint32(0xCBF43926);
    QTest::newRow("empty") << QByteArray() << quint32(0);
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << quint32(0xD202EF8D);
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << quint32(0x414FA339);
}

void TestProgram::crcKnownValues() {
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(ProgramCrc::calcProgramCrc32(data), crc);
    QCOMPARE(ProgramCrc::calcProgramCrc32(data, 0x12345678, ProgramCrc::CRC32_NORMAL), crc); // in_crc unused
    QCOMPARE(ProgramCrc::calcProgramCrc32(data, 0, 7), crc); // steps above 3 act as NORMAL
    // The std::vector<std::uint8_t> overload must match the QByteArray one.
    QCOMPARE(ProgramCrc::calcProgramCrc32(std::vector<std::uint8_t>(data.begin(), data.end())), crc);
}

void TestProgram::crcSteps_data() {
    QTest::addColumn<QList<int>>("cuts"); // piece boundaries inside the data
    QTest::newRow("two pieces") << QList<int>{100};
    QTest::newRow("three pieces") << QList<int>{1, 4000};
    QTest::newRow("empty middle piece") << QList<int>{50, 50};
    // Cuts 1000 and 1001 make a one-byte piece, and 4095 leaves a one-byte last piece.
    QTest::newRow("many pieces") << QList<int>{7, 62, 124, 1000, 1001, 4095};
}

void TestProgram::crcSteps() {
    QFETCH(QList<int>, cuts);
    QByteArray data(4096, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131) ^ (i >> 3));
    const quint32 whole = ProgramCrc::calcProgramCrc32(data);

    // The cuts become piece boundaries: {100} gives bounds 0, 100, 4096 and pieces [0, 100) and
    // [100, 4096).
    QList<int> bounds = cuts;
    bounds.prepend(0);
    bounds.append(data.size());
    quint32 crc = 0;
    for (int k = 0; k + 1 < bounds.size(); ++k) {
        // The first piece uses HEAD, the last END and the rest MID. With bounds 0, 100, 4096 the
        // loop runs k = 0 as HEAD and k = 1, where k + 2 equals the bound count 3, as END. Each
        // call takes the previous crc as its running value.
        const int step = k == 0 ? ProgramCrc::CRC32_STEP_HEAD
                                : (k + 2 == bounds.size() ? ProgramCrc::CRC32_STEP_END : ProgramCrc::CRC32_STEP_MID);
        crc = ProgramCrc::calcProgramCrc32(data.mid(bounds[k], bounds[k + 1] - bounds[k]), crc, step);
    }
    QCOMPARE(crc, whole);
}

void TestProgram::crcListInput_data() {
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<quint32>("crc");
    QVariantList digits;
    // The list holds the ASCII codes 49 to 57, so it names the same bytes as the check string.
    for (char c : QByteArray("123456789"))
        digits << int(c);
    QVariantList withBig = digits;
    withBig << 256;
    QVariantList withText = digits;
    withText << QStringLiteral("1");
    QVariantList withFloat = digits;
    withFloat << 1.0;
    QTest::newRow("byte string") << QVariant(QByteArray("123456789")) << quint32(0xCBF43926);
    QTest::newRow("list of byte values") << QVariant(digits) << quint32(0xCBF43926);
    // One bad entry, whether above 255, a string or a float, makes the whole list give 0, as do a
    // QString, a plain integer and an empty QVariant.
    QTest::newRow("value above 255") << QVariant(withBig) << quint32(0);
    QTest::newRow("text in the list") << QVariant(withText) << quint32(0);
    QTest::newRow("float in the list") << QVariant(withFloat) << quint32(0);
    QTest::newRow("text") << QVariant(QStringLiteral("123456789")) << quint32(0);
    QTest::newRow("integer") << QVariant(5) << quint32(0);
    QTest::newRow("nothing") << QVariant() << quint32(0);
}

void TestProgram::crcListInput() {
    QFETCH(QVariant, input);
    QFETCH(quint32, crc);
    QCOMPARE(ProgramCrc::calcProgramCrc32(input), crc);
}

void TestProgram::params_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected"); // what getParam(key) gives afterwards

    // addr takes integers from 0 to 0xFFFFFFFF; negatives, values needing more than 32 bits,
    // floats, strings and bools read back as 0.
    QTest::newRow("addr") << "addr" << QVariant(0x1000) << QVariant(qint64(0x1000));
    QTest::newRow("addr unsigned 64-bit") << "addr" << QVariant(qulonglong(0xA000)) << QVariant(qint64(0xA000));
    QTest::newRow("addr negative") << "addr" << QVariant(-1) << QVariant(qint64(0));
    QTest::newRow("addr beyond 32 bits") << "addr" << QVariant(qint64(0x100000000LL)) << QVariant(qint64(0));
    QTest::newRow("addr float") << "addr" << QVariant(16.0) << QVariant(qint64(0));
    QTest::newRow("addr text") << "addr" << QVariant(QStringLiteral("16")) << QVariant(qint64(0));
    QTest::newRow("addr bool") << "addr" << QVariant(true) << QVariant(qint64(0));
    QTest::newRow("size") << "size" << QVariant(7) << QVariant(qint64(7));
    // A negative size reads back as 0.
    QTest::newRow("size negative") << "size" << QVariant(-7) << QVariant(qint64(0));
    QTest::newRow("crc32") << "crc32" << QVariant(0xCBF43926u) << QVariant(quint32(0xCBF43926));
    QTest::newRow("crc32 text") << "crc32" << QVariant(QStringLiteral("1")) << QVariant(quint32(0));
    // data takes only a QByteArray; a QString leaves it empty.
    QTest::newRow("data") << "data" << QVariant(QByteArray("abc")) << QVariant(QByteArray("abc"));
    QTest::newRow("data as text") << "data" << QVariant(QStringLiteral("abc")) << QVariant(QByteArray());
    QTest::newRow("align") << "align" << QVariant(16) << QVariant(qint64(16));
    // align reads back 1 for 0 or for 0x1000000, the same value clear() leaves.
    QTest::newRow("align zero") << "align" << QVariant(0) << QVariant(qint64(1));
    QTest::newRow("align too large") << "align" << QVariant(0x1000000) << QVariant(qint64(1));
    QTest::newRow("def") << "def" << QVariant(0) << QVariant(0);
    // def is a byte; 256 or -1 reads back 255, the value after clear().
    QTest::newRow("def 256") << "def" << QVariant(256) << QVariant(255);
    QTest::newRow("def negative") << "def" << QVariant(-1) << QVariant(255);
    // mt and fmt cannot be set directly; they change only when a name is set, as naming() shows.
    QTest::newRow("mt read only") << "mt" << QVariant(12.5) << QVariant(0.0);
    QTest::newRow("fmt read only") << "fmt" << QVariant(QStringLiteral(".hex")) << QVariant(QString());
    // name takes only a string; a number leaves it empty.
    QTest::newRow("name as number ignored") << "name" << QVariant(5) << QVariant(QString());
}

void TestProgram::params() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);

    Program pg;
    pg.setParam(key, value);
    // getParam takes a list of keys and returns one value per known key.
    const QVariantList got = pg.getParam({key});
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0), expected);

    // The constructor applies its parameters the same way.
    const Program built({{key, value}});
    QCOMPARE(built.getParam({key}).value(0), expected);
}

void TestProgram::getParamOrder() {
    // The constructor takes a map of keys to values and applies each one as setParam does.
    const Program pg({{"addr", 0x2000}, {"size", 3}, {"data", QByteArray("xyz")}, {"def", 0x5A}, {"align", 4}});
    // Values come back in the order asked for, and the unknown key "nothing" is dropped, so six
    // keys give five values; def comes back as int and the address-like keys as qint64.
    const QVariantList got = pg.getParam({"def", "nothing", "size", "addr", "align", "data"});
    QCOMPARE(got, (QVariantList{0x5A, qint64(3), qint64(0x2000), qint64(4), QByteArray("xyz")}));
    // A list holding only unknown keys gives an empty result.
    QVERIFY(pg.getParam({"unknown"}).isEmpty());
}

void TestProgram::copyIsIndependent() {
    QVERIFY(writeFile(QStringLiteral("a.bin"), counting(10)));
    Program src({{"addr", 0x3000}, {"align", 8}, {"def", 0}});
    QVERIFY(src.loadProgramFile(QStringLiteral("a.bin")).ok);
    // The name is set separately because loading alone sets no name, as loadAddress() checks.
    QVERIFY(src.setParam("name", QStringLiteral("a.bin")));
    QVERIFY(src.resetProgramCrc());

    Program dst({{"addr", 5}});
    // Copying from nullptr fails and leaves the destination as it was, with addr still 5.
    QVERIFY(!dst.copy(nullptr));
    QCOMPARE(dst.addr(), qint64(5));
    QVERIFY(dst.copy(&src));
    const QStringList all{"name", "mt", "fmt", "addr", "size", "crc32", "data", "align", "def"};
    // All nine keys, name and CRC included, are copied.
    QCOMPARE(dst.getParam(all), src.getParam(all));

    // Later changes to the source must not reach the copy.
    src.setParam({{"addr", 0x4000}, {"data", QByteArray("changed")}});
    QCOMPARE(dst.addr(), qint64(0x3000));
    QCOMPARE(dst.data(), counting(10));
}

void TestProgram::extension_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    // extensionOf gives the last suffix of the file name part, lower-cased and with its dot; the
    // rows fix how folders, leading dots and a trailing dot are handled.
    QTest::newRow("hex") << "fw.hex"
                         << ".hex";
    QTest::newRow("upper case") << "dir/FW.HEX"
                                << ".hex";
    QTest::newRow("two dots") << "fw.v1.BIN"
                              << ".bin";
    QTest::newRow("none") << "firmware"
                          << "";
    QTest::newRow("dot in folder only") << "dir.d/firmware"
                                        << "";
    QTest::newRow("windows folder with dot") << "C:\\dir.d\\firmware"
                                             << "";
    // A name that is only leading dots plus text, like .hex or ..hex, has no extension, whereas
    // .fw.hex gives .hex.
    QTest::newRow("leading dot only") << ".hex"
                                      << "";
    QTest::newRow("leading dots") << "dir/..hex"
                                  << "";
    QTest::newRow("hidden file with extension") << ".fw.hex"
                                                << ".hex";
    // A trailing dot gives the bare ".".
    QTest::newRow("trailing dot") << "fw."
                                  << ".";
}

void TestProgram::extension() {
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QCOMPARE(Program::extensionOf(path), ext);
}

void TestProgram::naming() {
    // The file must exist, because setting a name reads its time and extension.
    QVERIFY(QDir().mkpath(QStringLiteral("sub")));
    QVERIFY(writeFile(QStringLiteral("sub/Fw.HEX"), eof()));
    // 1700000000123 ms; mtime() reports seconds with the milliseconds as a fraction,
    // 1700000000.123.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1700000000123LL);
    QVERIFY(setMtime(QStringLiteral("sub/Fw.HEX"), t));

    Program pg;
    // An absolute path inside the working folder is stored relative to it.
    QVERIFY(pg.setParam("name", QDir::current().absoluteFilePath(QStringLiteral("sub/../sub/Fw.HEX"))));
    // The sub/../sub detour is collapsed, and the path is stored relative to the working folder.
    QCOMPARE(pg.name(), QStringLiteral("sub/Fw.HEX"));
    // fmt is the lower-cased extension of Fw.HEX.
    QCOMPARE(pg.fmt(), QStringLiteral(".hex"));
    QCOMPARE(pg.mtime(), 1700000000.123);
    QCOMPARE(pg.getParam({"mt", "fmt", "name"}),
             (QVariantList{1700000000.123, QStringLiteral(".hex"), QStringLiteral("sub/Fw.HEX")}));
    // getAbsName turns the stored relative name back into a full path.
    QCOMPARE(pg.getAbsName(), QDir::current().absoluteFilePath(QStringLiteral("sub/Fw.HEX")));

    // A file outside the working folder gets a relative form that climbs out of it.
    QTemporaryDir other;
    const QString outside = other.filePath(QStringLiteral("x.bin"));
    QVERIFY(writeFile(outside, "x"));
    QVERIFY(pg.setParam("name", outside));
    QVERIFY(pg.name().startsWith(QStringLiteral("../")));
    // Canonical paths are compared, since the ../ form and the original path spell the same file
    // differently.
    QCOMPARE(QFileInfo(pg.getAbsName()).canonicalFilePath(), QFileInfo(outside).canonicalFilePath());
    QCOMPARE(pg.fmt(), QStringLiteral(".bin"));

    // A file that cannot be examined clears the name with its time and extension.
    QVERIFY(!pg.setParam("name", QStringLiteral("missing.hex")));
    QCOMPARE(pg.name(), QString());
    QCOMPARE(pg.mtime(), 0.0);
    QCOMPARE(pg.fmt(), QString());
    QCOMPARE(pg.getAbsName(), QString());
    // With several keys at once, a failing name makes setParam return false, yet the addr from the
    // same map is still applied.
    QVERIFY(!pg.setParam({{"addr", 0x10}, {"name", QString()}}));
    QCOMPARE(pg.addr(), qint64(0x10));
}

void TestProgram::alignment_data() {
    QTest::addColumn<qint64>("addr");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("align");
    QTest::addColumn<qint64>("pad");

    // The pad count is (align - (addr + size) % align) % align: 0x1001 + 0x10 = 0x1011 lies 1 past
    // a 16-byte boundary, so 15 bytes.
    QTest::newRow("0x1001 + 0x10 to 16") << qint64(0x1001) << qint64(0x10) << qint64(16) << qint64(15);
    QTest::newRow("end already aligned") << qint64(0x1000) << qint64(0x100) << qint64(256) << qint64(0);
    QTest::newRow("start unaligned, end aligned") << qint64(0x1004) << qint64(0xC) << qint64(16) << qint64(0);
    QTest::newRow("align 1 never pads") << qint64(0x1001) << qint64(0x13) << qint64(1) << qint64(0);
    // 0xA000 + 1 lies 1 past a 4096-byte boundary, so 4095 pad bytes.
    QTest::newRow("align 4096") << qint64(0xA000) << qint64(1) << qint64(4096) << qint64(4095);
    // An empty image is never padded, and its aligned size is 0.
    QTest::newRow("empty image") << qint64(0x1001) << qint64(0) << qint64(16) << qint64(0);
}

void TestProgram::alignment() {
    QFETCH(qint64, addr);
    QFETCH(qint64, size);
    QFETCH(qint64, align);
    QFETCH(qint64, pad);

    const QByteArray data = counting(static_cast<int>(size), 1);
    // def 0xA5 is the byte used for padding.
    const Program pg({{"addr", addr}, {"size", size}, {"data", data}, {"align", align}, {"def", 0xA5}});
    QCOMPARE(pg.getPadCount(), pad);
    QCOMPARE(pg.getAlignSize(), size ? size + pad : 0);
    const QByteArray aligned = pg.getAlignData();
    QCOMPARE(aligned.size(), static_cast<int>(size ? size + pad : 0));
    QCOMPARE(aligned.left(static_cast<int>(size)), data);
    // The aligned data is the image followed by pad bytes holding the def value.
    QCOMPARE(aligned.mid(static_cast<int>(size)), QByteArray(static_cast<int>(pad), '\xA5'));
    if (size)
        QCOMPARE((addr + pg.getAlignSize()) % align, qint64(0));
}

void TestProgram::states() {
    QVERIFY(writeFile(QStringLiteral("s.bin"), "abc"));
    Program pg;
    QCOMPARE(pg.isProgram(), int(Program::StateEmpty));
    pg.setParam({{"data", QByteArray("abc")}, {"size", 3}});
    // Data with a nonzero size but no file name.
    QCOMPARE(pg.isProgram(), int(Program::StateNoFile));
    QVERIFY(pg.setParam("name", QStringLiteral("s.bin")));
    // Setting a name makes it an image from a file.
    QCOMPARE(pg.isProgram(), int(Program::StateFile));
    pg.setParam("size", 0);
    // Size 0 makes it empty again even with data and a name present.
    QCOMPARE(pg.isProgram(), int(Program::StateEmpty));
    // clear restores the defaults: no name, align 1, def 255.
    pg.clear();
    QCOMPARE(pg.name(), QString());
    QCOMPARE(pg.align(), qint64(1));
    QCOMPARE(pg.defData(), 255);
}

void TestProgram::resetCrc() {
    Program pg({{"crc32", 0x1234}, {"addr", 0x1001}, {"align", 16}});
    // With no data there is nothing to checksum: reset fails and the stored crc32 stays.
    QVERIFY(!pg.resetProgramCrc());
    QCOMPARE(pg.crc32(), quint32(0x1234));

    pg.setParam({{"data", counting(0x10)}, {"size", 0x10}});
    QVERIFY(pg.resetProgramCrc());
    // The CRC covers the aligned data: 0x1001 + 0x10 with align 16 adds 15 bytes of the default
    // 0xFF.
    QCOMPARE(pg.crc32(), ProgramCrc::calcProgramCrc32(pg.getAlignData()));
    const quint32 padded = pg.crc32();
    // With align 1 there is no padding, so the CRC covers the 16 bytes alone and must differ from
    // the padded one.
    pg.setParam("align", 1);
    QVERIFY(pg.resetProgramCrc());
    QCOMPARE(pg.crc32(), ProgramCrc::calcProgramCrc32(counting(0x10)));
    QVERIFY(pg.crc32() != padded);
}

void TestProgram::loadAddress_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("given");
    QTest::addColumn<qint64>("imageAddr");
    QTest::addColumn<qint64>("reported");

    // The HEX file starts at 0x8000; the image starts at 0x3000 before loading.
    QTest::newRow("hex, -1 keeps the image address") << "fw.hex" << qint64(-1) << qint64(0x3000) << qint64(0x8000);
    QTest::newRow("hex, given address wins") << "fw.hex" << qint64(0x2000) << qint64(0x2000) << qint64(0x8000);
    QTest::newRow("hex, given address 0") << "fw.hex" << qint64(0) << qint64(0) << qint64(0x8000);
    QTest::newRow("hex upper-case extension") << "FW2.HEX" << qint64(0x2000) << qint64(0x2000) << qint64(0x8000);
    QTest::newRow("bin, -1 keeps the image address") << "fw.bin" << qint64(-1) << qint64(0x3000) << qint64(0x3000);
    QTest::newRow("bin, given address") << "fw.bin" << qint64(0x2000) << qint64(0x2000) << qint64(0x2000);
    // Without a hex extension in any case, the file is read as binary.
    QTest::newRow("no extension reads binary") << "fw" << qint64(0x2000) << qint64(0x2000) << qint64(0x2000);
}

void TestProgram::loadAddress() {
    QFETCH(QString, file);
    QFETCH(qint64, given);
    QFETCH(qint64, imageAddr);
    QFETCH(qint64, reported);

    // Two adjacent records give 20 bytes starting at 0x8000.
    const QByteArray hexText = lines({data(0x8000, counting(16)), data(0x8010, counting(4, 16)), eof()});
    // The extension is checked case-insensitively to decide which result to expect.
    const bool isHex = file.endsWith(QStringLiteral("hex"), Qt::CaseInsensitive);
    // A binary load of the HEX text gives the text itself: that tells which reader ran.
    QVERIFY(writeFile(file, hexText));

    Program pg({{"addr", 0x3000}, {"crc32", 0x77}});
    const Program::LoadResult r = pg.loadProgramFile(file, given);
    QVERIFY(r.ok);
    QCOMPARE(r.addr, reported);
    QCOMPARE(pg.addr(), imageAddr);
    // The HEX reader yields counting(20); the binary reader yields the file's text bytes.
    const QByteArray expect = isHex ? counting(20) : hexText;
    QCOMPARE(r.size, qint64(expect.size()));
    QCOMPARE(pg.size(), qint64(expect.size()));
    QCOMPARE(pg.data(), expect);
    // Loading sets neither the name nor the check value.
    QCOMPARE(pg.name(), QString());
    QCOMPARE(pg.crc32(), quint32(0x77));
}

void TestProgram::failedLoadClears_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // empty: the file is not created
    QTest::newRow("missing hex") << "none.hex" << QByteArray();
    QTest::newRow("missing bin") << "none.bin" << QByteArray();
    // 01 + FE = 0xFF, not 0 mod 256, so the checksum is wrong.
    QTest::newRow("bad checksum") << "bad.hex" << QByteArray(":0100000000FE\n");
    // Data at 0 and at 0xFFFF0000 exceed the span limit.
    QTest::newRow("span too large") << "wide.hex"
                                    << lines({data(0, counting(1)), linear(0xFFFF), data(0, counting(1))});
}

void TestProgram::failedLoadClears() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    if (!content.isEmpty())
        QVERIFY(writeFile(file, content));
    QVERIFY(writeFile(QStringLiteral("ok.bin"), "abc"));

    Program pg({{"addr", 0x3000}, {"align", 16}, {"def", 0}, {"crc32", 9}});
    // A successful load and name come first, so the failed load has something to clear.
    QVERIFY(pg.loadProgramFile(QStringLiteral("ok.bin")).ok);
    QVERIFY(pg.setParam("name", QStringLiteral("ok.bin")));
    QVERIFY(!pg.loadProgramFile(file, 0x1000).ok);
    const QStringList all{"name", "mt", "fmt", "addr", "size", "crc32", "data", "align", "def"};
    // A failed load resets every key to a fresh Program's value, including the align, def and
    // crc32 passed to the constructor.
    QCOMPARE(pg.getParam(all), Program().getParam(all));
}

void TestProgram::reload() {
    const QString file = QStringLiteral("r.hex");
    QVERIFY(writeFile(file, lines({data(0x100, counting(8)), eof()})));
    QVERIFY(setMtime(file, QDateTime::fromSecsSinceEpoch(1600000000)));

    Program pg({{"addr", 0xA000}});
    // Not from a file: nothing to reload.
    QVERIFY(!pg.reloadProgramFile().readable);
    QVERIFY(pg.loadProgramFile(file, 0xA000).ok);
    // Loading does not set the name, so there is still no file to reload.
    QVERIFY(!pg.reloadProgramFile().readable);
    QVERIFY(pg.setParam("name", file));

    // The file's time has not changed since the name was set, so it reads as unchanged.
    Program::ReloadResult r = pg.reloadProgramFile();
    QVERIFY(r.readable);
    QVERIFY(!r.changed);

    // A changed file is read again at the image's own address, not the file's.
    QVERIFY(writeFile(file, lines({data(0x100, counting(12, 0x40)), eof()})));
    // A time 100 s later is set explicitly so the change shows even where file times are coarse.
    QVERIFY(setMtime(file, QDateTime::fromSecsSinceEpoch(1600000100)));
    r = pg.reloadProgramFile();
    QVERIFY(r.readable);
    QVERIFY(r.changed);
    QVERIFY(r.load.ok);
    // The result reports the file's address 0x100 while the image stays at 0xA000.
    QCOMPARE(r.load.addr, qint64(0x100));
    QCOMPARE(r.load.size, qint64(12));
    QCOMPARE(pg.addr(), qint64(0xA000));
    QCOMPARE(pg.data(), counting(12, 0x40));
    QCOMPARE(pg.name(), file);
    // The version just read is not reported as changed again.
    QVERIFY(!pg.reloadProgramFile().changed);

    // Changed into something unreadable: reported, and the image is cleared.
    QVERIFY(writeFile(file, "garbage\n"));
    QVERIFY(setMtime(file, QDateTime::fromSecsSinceEpoch(1600000200)));
    r = pg.reloadProgramFile();
    // The file changed, so it is read again, and the failed load clears the image.
    QVERIFY(r.readable && r.changed && !r.load.ok);
    QCOMPARE(pg.isProgram(), int(Program::StateEmpty));

    // A deleted file is not readable; the image stays as it was.
    QVERIFY(writeFile(QStringLiteral("d.bin"), "abc"));
    Program gone({{"addr", 0x5000}});
    QVERIFY(gone.loadProgramFile(QStringLiteral("d.bin")).ok);
    QVERIFY(gone.setParam("name", QStringLiteral("d.bin")));
    QVERIFY(QFile::remove(QStringLiteral("d.bin")));
    r = gone.reloadProgramFile();
    // readable and changed are both false, and the image, name included, is kept.
    QVERIFY(!r.readable);
    QVERIFY(!r.changed);
    QCOMPARE(gone.data(), QByteArray("abc"));
    QCOMPARE(gone.name(), QStringLiteral("d.bin"));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
