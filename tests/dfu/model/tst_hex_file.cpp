/*
 * Checks the Intel HEX reader (HexFile) and the raw binary reader (BinFile) through Qt Test's
 * data-driven slots. Each *_data slot builds rows of input text or sizes. The matching slot runs
 * each row through the text checker, the text loader and the file loader, which must all agree.
 * Rows are written with the hex_text helpers by record type and address rather than as raw
 * strings. Failure rows require ok false and an empty buffer, limit rows probe kMaxSpan and
 * kMaxSize at their boundary, and the objcopy rows round-trip random data through GNU objcopy when
 * it is on the path.
 */
#include "bin_file.h"
#include "hex_file.h"
#include "hex_text.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace hex_text;

/// Intel HEX and binary readers: record rules, failures, limits, and agreement with GNU objcopy.
class TestHexFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each *_data slot first to build the row table, then calls the slot of the same
    // name once per row; QFETCH reads that row's columns.
    void loadText_data();
    void loadText();
    void failures_data();
    void failures();
    void spanLimit_data();
    void spanLimit();
    void fillValue();
    void unreadableFiles();
    void matchesObjcopy_data();
    void matchesObjcopy();
    void binFile_data();
    void binFile();

private:
    // One folder for the whole test object, removed with it; rows reuse fixed names such as t.hex
    // and bad.hex and write their file again before reading it.
    QTemporaryDir m_dir;
};

namespace {
QByteArray fill(int n, char c) {
    return QByteArray(n, c);
}
// Bytes from, from+1 and so on, wrapping past 255 through the char cast; counting(4, 4) is 04 05
// 06 07, so counting(4) + counting(4, 4) is one unbroken run.
QByteArray counting(int n, int from = 0) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(static_cast<char>(from + i));
    return b;
}
} // namespace

void TestHexFile::loadText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QByteArray>("data");

    // start is the lowest address any record covers; data is every byte from there to the highest
    // covered address, with gaps filled with 0xFF.
    QTest::newRow("one record") << lines({data(0x1234, counting(16)), eof()}) << qint64(0x1234) << counting(16);

    {
        // A type 4 jump up by 64 KiB and back down: the span runs from the lower block to the upper one.
        QByteArray expect = fill(0x10000 - 0x100 + 16, '\xFF');
        // The record at 0x100 lands at offset 0 and the one at 0x10000 at offset 0x10000 - 0x100 =
        // 0xFF00; the span ends at 0x10010, so its size is 0xFF10.
        expect.replace(0, 16, fill(16, '\x22'));
        expect.replace(0x10000 - 0x100, 16, fill(16, '\x11'));
        QTest::newRow("type 4 jump with 0xFF gap")
            << lines({linear(1), data(0, fill(16, '\x11')), linear(0), data(0x100, fill(16, '\x22')), eof()})
            << qint64(0x100) << expect;
    }
    // The type 4 value supplies the upper 16 bits: 0x0801 << 16 plus offset 0x0010 gives
    // 0x08010010.
    QTest::newRow("type 4 high address") << lines({linear(0x0801), data(0x0010, counting(4)), eof()})
                                         << qint64(0x08010010) << counting(4);
    // A type 2 base is the value times 16: 0x1000 * 16 + 0x0010 = 0x10010.
    QTest::newRow("type 2 segment") << lines({segment(0x1000), data(0x0010, counting(4)), eof()}) << qint64(0x10010)
                                    << counting(4);
    // The later type 4 record sets the base to 0x20000, and the earlier segment base no longer
    // adds in.
    QTest::newRow("type 2 then type 4 replaces the base")
        << lines({segment(0x1000), linear(0x0002), data(0, counting(2)), eof()}) << qint64(0x20000) << counting(2);
    // Records after the end-of-file record are still read: the four bytes at address 4 extend the
    // image to eight bytes.
    QTest::newRow("data after end of file")
        << lines({data(0, counting(4)), eof(), data(4, counting(4, 4))}) << qint64(0) << counting(8);
    // .mid(1) drops the leading colon and toLower() puts every hex digit in lower case; both forms
    // must still parse.
    QTest::newRow("lower case, no colon")
        << lines({data(0x20, QByteArray::fromHex("abcdef01")).mid(1).toLower(), eof().toLower()}) << qint64(0x20)
        << QByteArray::fromHex("abcdef01");
    // .mid(9) cuts the colon and the eight header digits (length, address, type), which are
    // written back by hand with blanks between the pairs.
    QTest::newRow("blanks around the line and between pairs")
        << QByteArray(" \t:10 00 20 00 ") + data(0x20, counting(16)).mid(9) + "\t \n" + eof() + "\n"
        << qint64(0x20) << counting(16);
    // Extra colons before the record are accepted.
    QTest::newRow("several colons") << QByteArray("::") + data(0, counting(3)).mid(1) + "\n"
                                    << qint64(0) << counting(3);
    // Blank lines, including ones holding only spaces, are skipped between records.
    QTest::newRow("CR LF and blank lines")
        << data(0, counting(2)) + "\r\n\r\n   \r\n" + data(2, counting(2, 2)) + "\r\n" + eof() << qint64(0)
        << counting(4);
    // A lone carriage return also ends a line.
    QTest::newRow("CR only") << data(0, counting(2)) + "\r" + data(2, counting(2, 2)) + "\r" << qint64(0)
                             << counting(4);
    // The last record may lack a line break, and the text needs no end-of-file record.
    QTest::newRow("no final line break") << data(8, counting(2)) << qint64(8) << counting(2);
    // Overlaps are applied in file order: bytes 0–7 get 01, bytes 4–11 then get 02, and bytes 2–3
    // finally get 03, giving 01 01 03 03 followed by eight 02.
    QTest::newRow("later record wins") << lines({data(0, fill(8, '\x01')), data(4, fill(8, '\x02')),
                                                 data(2, fill(2, '\x03'))})
                                       << qint64(0) << QByteArray::fromHex("01010303") + fill(8, '\x02');
    // The start is the lowest address, not the first record's: the span runs from 0x08 to 0x11,
    // ten bytes, with 0x0A–0x0F filled with 0xFF.
    QTest::newRow("records out of order") << lines({data(0x10, counting(2, 0x10)), data(0x08, counting(2, 8))})
                                          << qint64(8) << counting(2, 8) + fill(6, '\xFF') + counting(2, 0x10);
    // Records of types 3, 5 and 6 add no bytes, even those at address 0; only the data record
    // fills the image.
    QTest::newRow("other types skipped") << lines({record(3, 0, counting(4)), data(0, counting(2)),
                                                   record(5, 0, counting(4)), record(6, 0x55, {}), eof()})
                                         << qint64(0) << counting(2);
    // Text with no data is still a success, with start 0 and an empty image.
    QTest::newRow("only end of file") << lines({eof()}) << qint64(0) << QByteArray();
}

void TestHexFile::loadText() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, start);
    QFETCH(QByteArray, data);

    // checkText only measures: it must report the same start and size that loadText then fills.
    const HexFile::CheckResult check = HexFile::checkText(text);
    QVERIFY(check.ok);
    QCOMPARE(check.start, start);
    QCOMPARE(check.size, qint64(data.size()));

    const HexFile::LoadResult load = HexFile::loadText(text);
    QVERIFY(load.ok);
    QCOMPARE(load.start, start);
    QCOMPARE(load.size, qint64(data.size()));
    // Comparing hex strings makes a failure print readable bytes.
    QCOMPARE(load.data.toHex(), data.toHex());

    // The file reader gives the same as the text reader.
    const QString path = m_dir.filePath(QStringLiteral("t.hex"));
    QVERIFY(writeFile(path, text));
    const HexFile::LoadResult fromFile = HexFile().loadFile(path);
    QVERIFY(fromFile.ok);
    QCOMPARE(fromFile.start, start);
    QCOMPARE(fromFile.data, data);
    // checkFile must report the same size as checkText on the same bytes.
    QCOMPARE(HexFile().checkFile(path).size, qint64(data.size()));
}

void TestHexFile::failures_data() {
    QTest::addColumn<QByteArray>("text");
    // A valid 16-byte record at 0 placed around each broken line, so that a failure comes from the
    // broken line alone.
    const QByteArray good = data(0, counting(16));
    QByteArray badSum = good;
    // chop(2) removes the two checksum digits. The replacement is 01 when the old checksum was 00
    // and 00 otherwise, so the new value always differs.
    badSum.chop(2);
    badSum += good.endsWith("00") ? "01" : "00";

    // Text with no record at all fails, unlike the loadText_data row that holds only an
    // end-of-file record.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank lines only") << QByteArray("\n  \r\n\t\n");
    QTest::newRow("bad checksum in one line") << lines({good, badSum, data(0x20, counting(4)), eof()});
    // Index 12 falls among the data digits, after the colon and the eight header digits.
    QTest::newRow("non-hex character") << lines({good, QByteArray(good).replace(12, 1, "G"), eof()});
    // Dropping the last digit leaves an odd number of hex digits.
    QTest::newRow("odd digit count (truncated line)") << lines({good, good.left(good.size() - 1), eof()});
    // Index 10 splits the two digits of the first data byte; blanks are allowed only between
    // pairs.
    QTest::newRow("blank inside a pair") << lines({QByteArray(good).insert(10, ' '), eof()});
    // Index 9 is right after the header, so the colon sits inside the record rather than before
    // it.
    QTest::newRow("colon inside the line") << lines({QByteArray(good).insert(9, ':'), eof()});
    QTest::newRow("non-ASCII byte") << lines({good + "\xC3\xA9", eof()});
    QTest::newRow("NUL byte") << lines({good + QByteArray(1, '\0'), eof()});
    // A colon with no digits after it is an error, whereas a blank line is skipped.
    QTest::newRow("colon only") << lines({good, ":"});
    // Three bytes cannot hold length, address, type and a checksum.
    QTest::newRow("record shorter than four bytes") << lines({QByteArrayLiteral(":0100FF")});
    // The length field is rewritten to 04 while only three data bytes follow.
    QTest::newRow("length byte too large") << lines({record(0, 0, counting(3)).replace(1, 2, "04")});
    {
        // Length 0x03 with four data bytes and a checksum made to fit: only the length is wrong.
        QByteArray bytes = QByteArray::fromHex("03000000") + counting(4);
        unsigned sum = 0;
        for (char c : bytes)
            sum += static_cast<unsigned char>(c);
        // The checksum is the two's complement of the byte sum: 03 + 00 + 00 + 00 + 00 + 01 + 02 +
        // 03 = 9, so the appended byte is 0x100 - 9 = 0xF7 and the record sums to 0 mod 256.
        bytes.append(static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF));
        QTest::newRow("length byte too small") << lines({':' + bytes.toHex()});
    }
    // Extended address records of types 2 and 4 must carry exactly two bytes; one or three is
    // rejected even with a valid record after it.
    QTest::newRow("type 2 with one byte") << lines({record(2, 0, counting(1)), good});
    QTest::newRow("type 2 with three bytes") << lines({record(2, 0, counting(3)), good});
    QTest::newRow("type 4 with one byte") << lines({record(4, 0, counting(1)), good});
    QTest::newRow("type 4 with three bytes") << lines({record(4, 0, counting(3)), good});
    // Because records after end of file are read, a bad one there fails the whole text.
    QTest::newRow("bad line after end of file") << lines({good, eof(), badSum});
}

void TestHexFile::failures() {
    QFETCH(QByteArray, text);
    // The checker, the text loader and the file loader must all fail, and the failed load must
    // return no bytes.
    QVERIFY(!HexFile::checkText(text).ok);
    const HexFile::LoadResult load = HexFile::loadText(text);
    QVERIFY(!load.ok);
    QVERIFY(load.data.isEmpty());

    const QString path = m_dir.filePath(QStringLiteral("bad.hex"));
    QVERIFY(writeFile(path, text));
    QVERIFY(!HexFile().loadFile(path).ok);
}

void TestHexFile::spanLimit_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    const qint64 max = HexFile::kMaxSpan;
    // The last byte of the largest span lies at max - 1.
    const int hiUpper = static_cast<int>((max - 1) >> 16);
    // The address max - 1 is split into a type 4 upper half and a 16-bit record offset; for a
    // limit of 0x100000, hiUpper would be 0xF and hiOffset 0xFFFF.
    const int hiOffset = static_cast<int>((max - 1) & 0xFFFF);
    // One byte at 0 and one at max - 1 span exactly max bytes and are accepted; a second byte at
    // the top makes max + 1, which is rejected.
    QTest::newRow("largest span") << lines({data(0, counting(1)), linear(hiUpper), data(hiOffset, counting(1))})
                                  << true;
    QTest::newRow("one byte more") << lines({data(0, counting(1)), linear(hiUpper), data(hiOffset, counting(2))})
                                   << false;
    // Data at 0 and at 0xFFFF0000 span about 4 GiB.
    QTest::newRow("both ends of the address space")
        << lines({data(0, counting(16)), linear(0xFFFF), data(0, counting(16)), eof()}) << false;
    // The span is measured from the lowest used address, so 16 bytes at 0xFFFFFFF0 alone are
    // accepted.
    QTest::newRow("top of the address space alone")
        << lines({linear(0xFFFF), data(0xFFF0, counting(16)), eof()}) << true;
    // A data record with no bytes still marks address 0x80000000, stretching the span from 0
    // beyond the limit.
    QTest::newRow("empty record far away counts")
        << lines({data(0, counting(16)), linear(0x8000), data(0, {}), eof()}) << false;
}

void TestHexFile::spanLimit() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    const HexFile::LoadResult load = HexFile::loadText(text);
    QCOMPARE(load.ok, ok);
    QCOMPARE(HexFile::checkText(text).ok, ok);
    // On success the buffer holds the whole span.
    if (ok)
        QCOMPARE(qint64(load.data.size()), load.size);
}

void TestHexFile::fillValue() {
    // A 4-byte hole between addresses 2 and 6; loadText's second argument fills it, and without
    // that argument the fill is 0xFF.
    const QByteArray text = lines({data(0, counting(2)), data(6, counting(2))});
    QCOMPARE(HexFile::loadText(text, 0).data, counting(2) + fill(4, '\0') + counting(2));
    QCOMPARE(HexFile::loadText(text).data, counting(2) + fill(4, '\xFF') + counting(2));
}

void TestHexFile::unreadableFiles() {
    // A missing path, an empty path and a folder fail for both readers.
    QVERIFY(!HexFile().loadFile(m_dir.filePath(QStringLiteral("missing.hex"))).ok);
    QVERIFY(!HexFile().loadFile(QString()).ok);
    QVERIFY(!HexFile().loadFile(m_dir.path()).ok);
    QVERIFY(!BinFile().loadFile(m_dir.filePath(QStringLiteral("missing.bin"))).ok);
    QVERIFY(!BinFile().loadFile(m_dir.path()).ok);
    QVERIFY(!BinFile().loadFile(QString()).ok);
#ifdef Q_OS_LINUX
    // Device files and pipes are not program files (a FIFO would even block the open).
    QVERIFY(!HexFile().loadFile(QStringLiteral("/dev/zero")).ok);
    QVERIFY(!BinFile().loadFile(QStringLiteral("/dev/zero")).ok);
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.hex"));
    // QProcess::execute returns mkfifo's exit code, so 0 confirms the FIFO exists before both
    // readers are tried on it.
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    QVERIFY(!HexFile().loadFile(fifo).ok);
    QVERIFY(!BinFile().loadFile(fifo).ok);
#endif
}

void TestHexFile::matchesObjcopy_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("addr");
    QTest::addColumn<QByteArray>("addrRecord"); // the extended address record objcopy must have used
    QTest::addColumn<int>("gap");               // > 0: a second piece after this many bytes of gap

    QTest::newRow("small at 0") << 100 << qint64(0) << QByteArray() << 0;
    // 0x8000 + 70000 ends at 0x19170, past 64 KiB but below 1 MiB, so objcopy writes a type 2
    // record.
    QTest::newRow("crosses 64 KiB below 1 MiB (type 2)") << 70000 << qint64(0x8000) << QByteArray(":02000002") << 0;
    QTest::newRow("above 1 MiB (type 4)") << 200000 << qint64(0x10F123) << QByteArray(":02000004") << 0;
    QTest::newRow("high flash address (type 4)") << 5000 << qint64(0x0801FF00) << QByteArray(":02000004") << 0;
    // The second piece of 1500 bytes starts 0x12345 bytes after the first ends at 0xA000 + 3000,
    // so the loaded image is 3000 + 0x12345 + 1500 bytes.
    QTest::newRow("two pieces with a gap") << 3000 << qint64(0xA000) << QByteArray() << 0x12345;
}

void TestHexFile::matchesObjcopy() {
    QFETCH(int, size);
    QFETCH(qint64, addr);
    QFETCH(QByteArray, addrRecord);
    QFETCH(int, gap);
    // Without objcopy on the PATH the row is skipped rather than failed.
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    if (objcopy.isEmpty())
        QSKIP("GNU objcopy is not installed");

    // Succeeds only if objcopy finishes within 60 s, exits normally and returns 0.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(objcopy, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // Writes blob as a raw file and has objcopy convert it to Intel HEX with its first byte at
    // address at; any failure gives an empty array, which the callers check.
    auto toHex = [&](const QByteArray& blob, qint64 at, const QString& name) {
        const QString bin = m_dir.filePath(name + QStringLiteral(".bin"));
        const QString hex = m_dir.filePath(name + QStringLiteral(".hex"));
        if (!writeFile(bin, blob) ||
            !run({QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), QStringLiteral("ihex"),
                  QStringLiteral("--change-addresses"), QString::number(at), bin, hex}))
            return QByteArray();
        QFile f(hex);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    QByteArray blob(size, Qt::Uninitialized);
    // Seeding with the size gives each row the same bytes on every run.
    QRandomGenerator rng(static_cast<quint32>(size));
    for (char& c : blob)
        c = static_cast<char>(rng.bounded(256));
    QByteArray text = toHex(blob, addr, QStringLiteral("a"));
    QVERIFY(!text.isEmpty());
    if (!addrRecord.isEmpty())
        QVERIFY2(text.contains(addrRecord), "objcopy did not write the expected address record");
    if (gap > 0) {
        // objcopy stops at an end-of-file record, so the first one goes before the second piece is added.
        const QByteArray second = toHex(blob.left(size / 2), addr + size + gap, QStringLiteral("b"));
        QVERIFY(!second.isEmpty());
        QVERIFY(text.contains(eof()));
        // The merged text holds the first piece's records, then the second file's records and its
        // single end-of-file record.
        text = text.replace(eof(), QByteArray()) + second;
    }
    const QString hexPath = m_dir.filePath(QStringLiteral("all.hex"));
    const QString outPath = m_dir.filePath(QStringLiteral("all.out"));
    QVERIFY(writeFile(hexPath, text));
    // objcopy turns the merged HEX back into a binary that starts at the lowest address, which
    // serves as the expected image.
    QVERIFY(run({QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"), QStringLiteral("binary"), hexPath,
                 outPath}));
    QFile out(outPath);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray expect = out.readAll();

    // objcopy fills gaps with 0, so compare with that fill value.
    const HexFile::LoadResult load = HexFile().loadFile(hexPath, 0);
    QVERIFY(load.ok);
    // The start must be the address given to objcopy, whatever extended address records objcopy
    // chose.
    QCOMPARE(load.start, addr);
    QCOMPARE(load.size, qint64(expect.size()));
    QVERIFY(load.data == expect);
    if (gap > 0)
        QCOMPARE(load.size, qint64(size + gap + size / 2));
}

void TestHexFile::binFile_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("ok");
    // An empty binary file loads; the limit includes kMaxSize itself.
    QTest::newRow("empty") << qint64(0) << true;
    QTest::newRow("small") << qint64(1000) << true;
    QTest::newRow("largest") << BinFile::kMaxSize << true;
    QTest::newRow("one byte too large") << BinFile::kMaxSize + 1 << false;
}

void TestHexFile::binFile() {
    QFETCH(qint64, size);
    QFETCH(bool, ok);
    QByteArray blob(static_cast<int>(size), Qt::Uninitialized);
    // i * 7 + 3 gives bytes that change along the file, so misplaced or dropped bytes fail the
    // comparison.
    for (int i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>(i * 7 + 3);
    const QString path = m_dir.filePath(QStringLiteral("img.bin"));
    QVERIFY(writeFile(path, blob));
    const BinFile::LoadResult r = BinFile().loadFile(path);
    QCOMPARE(r.ok, ok);
    if (ok) {
        QCOMPARE(r.size, size);
        QVERIFY(r.data == blob);
    } else {
        // An oversized file is rejected without returning any of its bytes.
        QVERIFY(r.data.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestHexFile)
#include "tst_hex_file.moc"
