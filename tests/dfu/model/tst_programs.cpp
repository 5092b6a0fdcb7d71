/*
 * Exercises the Programs set of firmware images with Qt Test: the area and overlap rules that
 * addProgram and replaceIndexProgram report through ChangeResult, removal by index, changes to the
 * area start, size and alignment, the file recheck of checkProgram, and rebuilding from a {"file":
 * [[addr, path], ...]} dictionary. init makes a fresh temporary folder the working folder before
 * each test and cleanup restores the old one, so every relative file a test writes lands in its
 * own folder. Table-driven tests pair a _data function filling rows with a body that fetches one
 * row, builds a set and compares the result and the surviving addresses.
 */
#include "face_config.h"
#include "hex_text.h"
#include "program_crc.h"
#include "programs.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace hex_text;
using json = Programs::json;

// Registers QList<qint64> as a metatype so it can serve as a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(QList<qint64>)

/// The program set: area and overlap rules, edits, area and alignment changes, file checks, restore.
class TestPrograms : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function, giving each one an empty working folder.
    void init();
    // Qt Test calls this after every test function, even a failed one.
    void cleanup();

    void add_data();
    void add();
    void addKeepsOrder();
    void addStoresCopy();
    void replace_data();
    void replace();
    void remove_data();
    void remove();
    void areaStart();
    void areaSize_data();
    void areaSize();
    void alignChange();
    void params();
    void nextAddrAndDir();
    void checkProgram_data();
    void checkProgram();
    void restore();
    void restoreRefusals_data();
    void restoreRefusals();
    void restoreFromSettings_data();
    void restoreFromSettings();

private:
    // The working folder saved by init so cleanup can return to it.
    QString m_oldCwd;
    // Owns the temporary folder; resetting the pointer deletes the folder and everything the test
    // wrote there.
    QScopedPointer<QTemporaryDir> m_dir;
};

namespace {
/// An image without a file, of `size` bytes at `addr`.
Program image(qint64 addr, qint64 size, qint64 align = 1) {
    // The data is size bytes of 0x5A, so size must fit in an int; the image has no file name,
    // which checkProgram and getIndexProgramDir treat differently from file-backed images.
    return Program(
        {{"addr", addr}, {"size", size}, {"data", QByteArray(static_cast<int>(size), '\x5A')}, {"align", align}});
}

// Lists start addresses in the order programs() returns them; tests compare it with ascending
// lists, so it also checks that the set stays sorted.
QList<qint64> addresses(const Programs& set) {
    QList<qint64> out;
    for (const Program& pg : set.programs())
        out << pg.addr();
    return out;
}

// The file must be open for setFileTime to work; returns false if opening or setting fails. Fixed
// times keep a rewrite's time distinct from the first write's even within one second.
bool setMtime(const QString& path, qint64 secs) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime);
}

/// A set with images [0x2000,+0x800), [0xA000,+0x1000), [0xB000,+0x100) in a 0x3F000 area.
Programs threeImages() {
    // Added out of address order on purpose, so every test built on this set also relies on
    // addProgram sorting.
    Programs set(0, 0x3F000);
    set.addProgram(image(0xA000, 0x1000));
    set.addProgram(image(0x2000, 0x800));
    set.addProgram(image(0xB000, 0x100));
    return set;
}
} // namespace

// Saves the old working folder first, so cleanup can restore it even if a later check here fails.
void TestPrograms::init() {
    m_oldCwd = QDir::currentPath();
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Relative names such as "a.bin" in later tests now resolve inside the temporary folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestPrograms::cleanup() {
    // The working folder is moved away before the temporary folder is deleted, so the folder is no
    // longer in use when it is removed.
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
}

// Rows give the image to add next to the fixed [0xA000, +0x1000), the expected verdict, and the
// reported first/last range of the conflict (0, 0 when accepted).
void TestPrograms::add_data() {
    QTest::addColumn<qint64>("areaStart");
    QTest::addColumn<qint64>("addr");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("align");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    // Index the new image should have in the sorted set when accepted: before 0xA000 it is 0,
    // after it 1.
    QTest::addColumn<int>("pos"); // where it landed, when ok

    // The set holds [0xA000, +0x1000) in a 0x3F000 area starting at areaStart.
    const qint64 s = 0;
    // Kind codes are kept as ints because the ChangeResult kind field is compared as int.
    const int none = Programs::KindNone, out = Programs::KindOutside, ovl = Programs::KindOverlap;
    QTest::newRow("before") << s << qint64(0x2000) << qint64(0x800) << qint64(1) << true << none << qint64(0)
                            << qint64(0) << 0;
    QTest::newRow("touching before") << s << qint64(0x9000) << qint64(0x1000) << qint64(1) << true << none << qint64(0)
                                     << qint64(0) << 0;
    QTest::newRow("touching after") << s << qint64(0xB000) << qint64(0x100) << qint64(1) << true << none << qint64(0)
                                    << qint64(0) << 1;
    // Overlaps report the shared stretch: [0xA800, 0xB7FF] against [0xA000, 0xAFFF] gives
    // 0xA800..0xAFFF.
    QTest::newRow("overlapping the end") << s << qint64(0xA800) << qint64(0x1000) << qint64(1) << false << ovl
                                         << qint64(0xA800) << qint64(0xAFFF) << 0;
    QTest::newRow("inside") << s << qint64(0xA100) << qint64(0x100) << qint64(1) << false << ovl << qint64(0xA100)
                            << qint64(0xA1FF) << 0;
    QTest::newRow("covering") << s << qint64(0x9000) << qint64(0x3000) << qint64(1) << false << ovl << qint64(0xA000)
                              << qint64(0xAFFF) << 0;
    QTest::newRow("overlapping the start")
        << s << qint64(0x9F00) << qint64(0x200) << qint64(1) << false << ovl << qint64(0xA000) << qint64(0xA0FF) << 0;
    QTest::newRow("same start, smaller") << s << qint64(0xA000) << qint64(0x10) << qint64(1) << false << ovl
                                         << qint64(0xA000) << qint64(0xA00F) << 0;
    QTest::newRow("same start, larger") << s << qint64(0xA000) << qint64(0x5000) << qint64(1) << false << ovl
                                        << qint64(0xA000) << qint64(0xAFFF) << 0;
    // Padding rounds the image's end up to a multiple of align: 0x9FF0 + 0x11 = 0xA001 rounds to
    // 0xA020, so 0xA000..0xA01F collides; with size 8 the end 0x9FF8 rounds to exactly 0xA000 and
    // fits.
    QTest::newRow("padding reaches the next image")
        << s << qint64(0x9FF0) << qint64(0x11) << qint64(0x20) << false << ovl << qint64(0xA000) << qint64(0xA01F) << 0;
    QTest::newRow("padding ends where the next starts")
        << s << qint64(0x9FF0) << qint64(0x8) << qint64(0x20) << true << none << qint64(0) << qint64(0) << 0;
    // Outside reports the part past the area end: [0x3E000, 0x40000) against an area ending at
    // 0x3F000 gives 0x3F000..0x3FFFF.
    QTest::newRow("beyond the area end") << s << qint64(0x3E000) << qint64(0x2000) << qint64(1) << false << out
                                         << qint64(0x3F000) << qint64(0x3FFFF) << 0;
    QTest::newRow("exactly up to the area end")
        << s << qint64(0x3E000) << qint64(0x1000) << qint64(1) << true << none << qint64(0) << qint64(0) << 1;
    // The padded end counts here too: 0x3EF00 + 0x100 = 0x3F000 rounds up to 0x40000 with an align
    // of 0x2000.
    QTest::newRow("padding beyond the area end") << s << qint64(0x3EF00) << qint64(0x100) << qint64(0x2000) << false
                                                 << out << qint64(0x3F000) << qint64(0x3FFFF) << 0;
    // An empty image is refused as outside, reporting the area end as first and one below its own
    // address as last (0x100 gives 0xFF, 0 gives -1).
    QTest::newRow("empty image at 0") << s << qint64(0) << qint64(0) << qint64(1) << false << out << qint64(0x3F000)
                                      << qint64(-1) << 0;
    QTest::newRow("empty image") << s << qint64(0x100) << qint64(0) << qint64(1) << false << out << qint64(0x3F000)
                                 << qint64(0xFF) << 0;
    // Below the start, the reported stretch runs from the image's address up to the area start:
    // 0x800..0xFFF for a start of 0x1000.
    QTest::newRow("below the area start") << qint64(0x1000) << qint64(0x800) << qint64(0x100) << qint64(1) << false
                                          << out << qint64(0x800) << qint64(0xFFF) << 0;
}

void TestPrograms::add() {
    QFETCH(qint64, areaStart);
    QFETCH(qint64, addr);
    QFETCH(qint64, size);
    QFETCH(qint64, align);
    QFETCH(bool, ok);
    QFETCH(int, kind);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(int, pos);

    Programs set(areaStart, 0x3F000);
    QVERIFY(set.addProgram(image(0xA000, 0x1000)).ok);
    // The original image, not a copy, is offered; addStoresCopy checks that later edits to it do
    // not reach the set.
    const Programs::ChangeResult r = set.addProgram(image(addr, size, align));
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.first, first);
    QCOMPARE(r.last, last);
    // A refused add must leave the set as it was, with only the first image.
    QCOMPARE(set.getProgramNum(), ok ? 2 : 1);
    if (ok)
        QCOMPARE(set.getIndexProgram(pos)->addr(), addr);
}

// Adding 0x2800 after 0x2000 lands between two stored images, checking insertion in the middle and
// not only at the ends.
void TestPrograms::addKeepsOrder() {
    Programs set(0, 0x3F000);
    QVERIFY(set.addProgram(image(0xA000, 0x1000)).ok);
    QVERIFY(set.addProgram(image(0x2000, 0x800)).ok);
    QVERIFY(set.addProgram(image(0xB000, 0x100)).ok);
    QVERIFY(set.addProgram(image(0x2800, 0x10)).ok);
    QCOMPARE(addresses(set), (QList<qint64>{0x2000, 0x2800, 0xA000, 0xB000}));
}

// Edits to the caller's Program after addProgram or replaceIndexProgram must not reach the stored
// image.
void TestPrograms::addStoresCopy() {
    Programs set(0, 0x3F000);
    Program pg = image(0x1000, 0x10);
    QVERIFY(set.addProgram(pg).ok);
    pg.setParam({{"addr", 0x5000}, {"data", QByteArray("other")}});
    QCOMPARE(set.getIndexProgram(0)->addr(), qint64(0x1000));
    QCOMPARE(set.getIndexProgram(0)->data(), QByteArray(0x10, '\x5A'));
    // The edited copy, now at 0x5000, replaces index 0; the later change to 0x6000 must again stay
    // outside the set.
    QVERIFY(set.replaceIndexProgram(0, pg).ok);
    pg.setParam("addr", 0x6000);
    QCOMPARE(set.getIndexProgram(0)->addr(), qint64(0x5000));
}

// Each row replaces one image of threeImages() with a new one of the given address and size.
void TestPrograms::replace_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("addr");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");

    // On [0x2000,+0x800), [0xA000,+0x1000), [0xB000,+0x100).
    const int none = Programs::KindNone, out = Programs::KindOutside, ovl = Programs::KindOverlap;
    QTest::newRow("last reaches into the previous")
        << 2 << qint64(0xAF00) << qint64(0x100) << false << ovl << qint64(0xAF00) << qint64(0xAFFF);
    QTest::newRow("last starts where the previous ends")
        << 2 << qint64(0xB000) << qint64(0x200) << true << none << qint64(0) << qint64(0);
    // Growing 0xA000 to 0x1800 bytes ends at 0xB800, so the clash is all of the last image,
    // 0xB000..0xB0FF.
    QTest::newRow("middle grows into the next")
        << 1 << qint64(0xA000) << qint64(0x1800) << false << ovl << qint64(0xB000) << qint64(0xB0FF);
    QTest::newRow("middle grows to touch the next")
        << 1 << qint64(0x9000) << qint64(0x2000) << true << none << qint64(0) << qint64(0);
    // Replacing may not move an image past its neighbour: 0x1000 lies before the image at 0x2000
    // and is refused as an overlap reporting the new image's own range, while moving the first
    // image to 0xC000 reports the range of the image it passes.
    QTest::newRow("middle moved before the first")
        << 1 << qint64(0x1000) << qint64(0x100) << false << ovl << qint64(0x1000) << qint64(0x10FF);
    QTest::newRow("first moved past the second")
        << 0 << qint64(0xC000) << qint64(0x100) << false << ovl << qint64(0xA000) << qint64(0xAFFF);
    QTest::newRow("first moved down") << 0 << qint64(0) << qint64(0x800) << true << none << qint64(0) << qint64(0);
    QTest::newRow("outside the area") << 1 << qint64(0x3F000) << qint64(0x10) << false << out << qint64(0x3F000)
                                      << qint64(0x3F00F);
    QTest::newRow("empty image") << 1 << qint64(0xA000) << qint64(0) << false << out << qint64(0x3F000)
                                 << qint64(0x9FFF);
    // Unlike removeIndexProgram and getIndexProgram, replace takes no index counted from the end:
    // both 3 and -1 fail with kind none.
    QTest::newRow("index past the end") << 3 << qint64(0x20000) << qint64(0x10) << false << none << qint64(0)
                                        << qint64(0);
    QTest::newRow("negative index") << -1 << qint64(0x20000) << qint64(0x10) << false << none << qint64(0) << qint64(0);
}

void TestPrograms::replace() {
    QFETCH(int, index);
    QFETCH(qint64, addr);
    QFETCH(qint64, size);
    QFETCH(bool, ok);
    QFETCH(int, kind);
    QFETCH(qint64, first);
    QFETCH(qint64, last);

    Programs set = threeImages();
    const QList<qint64> before = addresses(set);
    const Programs::ChangeResult r = set.replaceIndexProgram(index, image(addr, size));
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.first, first);
    QCOMPARE(r.last, last);
    // A replace never changes the count, whether it succeeds or not.
    QCOMPARE(set.getProgramNum(), 3);
    if (ok) {
        QCOMPARE(set.getIndexProgram(index)->addr(), addr);
        QCOMPARE(set.getIndexProgram(index)->size(), size);
    } else {
        // A refused replace leaves every image where it was.
        QCOMPARE(addresses(set), before);
    }
}

// Negative indexes count from the end, so with three images -1 is the last and -3 the first; 3 and
// -4 are out of range.
void TestPrograms::remove_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<qint64>>("left");
    QTest::newRow("first") << 0 << true << QList<qint64>{0xA000, 0xB000};
    QTest::newRow("last by -1") << -1 << true << QList<qint64>{0x2000, 0xA000};
    QTest::newRow("first by -3") << -3 << true << QList<qint64>{0xA000, 0xB000};
    QTest::newRow("past the end") << 3 << false << QList<qint64>{0x2000, 0xA000, 0xB000};
    QTest::newRow("before the start") << -4 << false << QList<qint64>{0x2000, 0xA000, 0xB000};
}

void TestPrograms::remove() {
    QFETCH(int, index);
    QFETCH(bool, ok);
    QFETCH(QList<qint64>, left);
    Programs set = threeImages();
    // The same indexing holds for lookup: -1 finds the last image and out-of-range indexes give
    // null.
    QCOMPARE(set.getIndexProgram(-1)->addr(), qint64(0xB000));
    QVERIFY(!set.getIndexProgram(3));
    QVERIFY(!set.getIndexProgram(-4));
    QCOMPARE(set.removeIndexProgram(index), ok);
    QCOMPARE(addresses(set), left);
}

// The area start changes through setParam("addr", ...); a negative value is ignored.
void TestPrograms::areaStart() {
    Programs set = threeImages();
    set.setParam("addr", -1);
    QCOMPARE(set.addr(), qint64(0));
    set.setParam("addr", 0x3000);
    QCOMPARE(set.addr(), qint64(0x3000));
    // Raising the start to 0x3000 drops the image at [0x2000, 0x2800), which now lies below the
    // area.
    QCOMPARE(addresses(set), (QList<qint64>{0xA000, 0xB000}));
    // Lowering the start drops nothing.
    set.setParam("addr", 0);
    QCOMPARE(set.getProgramNum(), 2);
}

// Rows set the area size through setParam("size", ...) and give the expected size and surviving
// images.
void TestPrograms::areaSize_data() {
    QTest::addColumn<QVariant>("size");
    QTest::addColumn<qint64>("area");
    QTest::addColumn<QList<qint64>>("left");
    // Images [0xA000,+0x1000), [0x43000,+0x1000), [0x7E000,+0x1000) in a 0x7F000 (512K) area.
    QTest::newRow("256K drops the images above it") << QVariant(0x3F000) << qint64(0x3F000) << QList<qint64>{0xA000};
    // The image at 0x43000 ends at exactly 0x44000, so that size keeps it and 0x43FFF drops it.
    QTest::newRow("just holding the middle one")
        << QVariant(0x44000) << qint64(0x44000) << QList<qint64>{0xA000, 0x43000};
    QTest::newRow("one byte short of it") << QVariant(0x43FFF) << qint64(0x43FFF) << QList<qint64>{0xA000};
    QTest::newRow("1M keeps all") << QVariant(0xFF000) << qint64(0xFF000) << QList<qint64>{0xA000, 0x43000, 0x7E000};
    // Zero, negative and text values leave the size at 0x7F000 and keep every image.
    QTest::newRow("zero ignored") << QVariant(0) << qint64(0x7F000) << QList<qint64>{0xA000, 0x43000, 0x7E000};
    QTest::newRow("negative ignored") << QVariant(-5) << qint64(0x7F000) << QList<qint64>{0xA000, 0x43000, 0x7E000};
    QTest::newRow("text ignored") << QVariant(QStringLiteral("1")) << qint64(0x7F000)
                                  << QList<qint64>{0xA000, 0x43000, 0x7E000};
}

void TestPrograms::areaSize() {
    QFETCH(QVariant, size);
    QFETCH(qint64, area);
    QFETCH(QList<qint64>, left);
    Programs set(0, 0x7F000);
    for (qint64 a : {0xA000, 0x43000, 0x7E000})
        QVERIFY(set.addProgram(image(a, 0x1000)).ok);
    set.setParam("size", size);
    QCOMPARE(set.size(), area);
    QCOMPARE(addresses(set), left);
}

// Changing the set's align also re-pads every stored image, recomputes its check value and drops
// images the new padding makes clash or overrun.
void TestPrograms::alignChange() {
    // [0x1000,+0x10) and [0x1020,+0x10): a 0x20 unit keeps both (touching), 0x40 pushes the first into the
    // second; [0x3F000,+0x10) just fits the 0x3F020 area padded to 0x20, not to 0x40.
    Programs set(0, 0x3F020);
    QVERIFY(set.addProgram(image(0x1000, 0x10)).ok);
    QVERIFY(set.addProgram(image(0x1020, 0x10)).ok);
    QVERIFY(set.addProgram(image(0x3F000, 0x10)).ok);
    // The check value of the unpadded 0x10 bytes, which every image must carry again once align is
    // back to 1.
    const quint32 plain = ProgramCrc::calcProgramCrc32(QByteArray(0x10, '\x5A'));

    set.setParam("align", 0x20);
    QCOMPARE(set.align(), qint64(0x20));
    QCOMPARE(addresses(set), (QList<qint64>{0x1000, 0x1020, 0x3F000}));
    for (const Program& pg : set.programs()) {
        QCOMPARE(pg.align(), qint64(0x20));
        // With padding in force the check value covers the padded data getAlignData returns, not
        // just the raw bytes.
        QCOMPARE(pg.crc32(), ProgramCrc::calcProgramCrc32(pg.getAlignData()));
    }

    // Raising: the second now overlaps the padded first, the last runs past the area end.
    set.setParam("align", 0x40);
    // With 0x40 the first image pads to [0x1000, 0x1040), covering 0x1020, and the last pads to
    // 0x3F040, past the 0x3F020 end; only the first is left.
    QCOMPARE(addresses(set), (QList<qint64>{0x1000}));
    QCOMPARE(set.getIndexProgram(0)->getAlignSize(), qint64(0x40));

    // Lowering keeps every image and gives it a new check value.
    QVERIFY(set.addProgram(image(0x2000, 0x10, 0x40)).ok);
    set.setParam("align", 1);
    QCOMPARE(addresses(set), (QList<qint64>{0x1000, 0x2000}));
    for (const Program& pg : set.programs()) {
        QCOMPARE(pg.align(), qint64(1));
        QCOMPARE(pg.crc32(), plain);
    }

    // Zero and a floating-point value are both ignored, leaving align at 1.
    set.setParam("align", 0);
    set.setParam("align", 2.0);
    QCOMPARE(set.align(), qint64(1));
    // clear empties the images but keeps the area size.
    set.clear();
    QCOMPARE(set.getProgramNum(), 0);
    QCOMPARE(set.size(), qint64(0x3F020));
}

void TestPrograms::params() {
    Programs def;
    // A default set starts at 0 with a 0x7FF000 area and align 1.
    QCOMPARE(def.getParam({"addr", "size", "align"}), (QVariantList{qint64(0), qint64(0x7FF000), qint64(1)}));

    Programs set = threeImages();
    // Unknown keys such as "bogus" are skipped, so three values come back for four keys, in the
    // order asked; "pg" gives the images as a std::vector<Program>.
    const QVariantList got = set.getParam({"align", "bogus", "pg", "size"});
    QCOMPARE(got.size(), 3);
    QCOMPARE(got.at(0), QVariant(qint64(1)));
    const auto list = got.at(1).value<std::vector<Program>>();
    QCOMPARE(list.size(), size_t(3));
    QCOMPARE(list[1].addr(), qint64(0xA000));
    QCOMPARE(got.at(2), QVariant(qint64(0x3F000)));

    Programs copy(0x100, 0x200);
    // Copying from null fails and leaves the target's area as it was.
    QVERIFY(!copy.copy(nullptr));
    QCOMPARE(copy.size(), qint64(0x200));
    QVERIFY(copy.copy(&set));
    QCOMPARE(copy.size(), qint64(0x3F000));
    QCOMPARE(copy.addr(), qint64(0));
    QCOMPARE(addresses(copy), addresses(set));
    // The copy keeps three images after the source loses one, so copy does not share images with
    // its source.
    set.removeIndexProgram(0);
    QCOMPARE(copy.getProgramNum(), 3);
}

void TestPrograms::nextAddrAndDir() {
    Programs set(0, 0x3F000);
    // An empty set suggests its own area start as the next address and has no folder.
    QCOMPARE(set.getNextProgramAddr(), qint64(0));
    QCOMPARE(set.getIndexProgramDir(), QString());
    QCOMPARE(Programs(0x1000, 0x3F000).getNextProgramAddr(), qint64(0x1000));

    QVERIFY(set.addProgram(image(0x1001, 0x10, 16)).ok);
    // 0x1001 + 0x10 = 0x1011 rounds up to the next multiple of 16, 0x1020, which is 0x1001 + 0x1F.
    QCOMPARE(set.getNextProgramAddr(), qint64(0x1001 + 0x1F));
    QCOMPARE(set.getIndexProgramDir(), QString()); // no file

    QVERIFY(QDir().mkpath(QStringLiteral("fw")));
    QVERIFY(writeFile(QStringLiteral("fw/a.bin"), "abcd"));
    Program pg({{"align", 16}});
    QVERIFY(pg.loadProgramFile(QStringLiteral("fw/a.bin"), 0x2000).ok);
    QVERIFY(pg.setParam("name", QStringLiteral("fw/a.bin")));
    QVERIFY(set.addProgram(pg).ok);
    // The 4-byte file at 0x2000 pads to 16, so the next free address is 0x2010.
    QCOMPARE(set.getNextProgramAddr(), qint64(0x2010));
    // With the file-backed image added, the folder is reported as an absolute path, even though
    // the name was given relative.
    QCOMPARE(set.getIndexProgramDir(), QDir::current().absoluteFilePath(QStringLiteral("fw")));
}

// Each row starts from three 0x100-byte files loaded at 0x1000, 0x2000 and 0x3000, then deletes or
// rewrites some before checkProgram runs.
void TestPrograms::checkProgram_data() {
    QTest::addColumn<QList<int>>("deleted"); // which of the three files are deleted
    QTest::addColumn<int>("changed");        // which file is rewritten (-1: none)
    QTest::addColumn<int>("newSize");        // its new data size; -1: no longer readable as HEX
    QTest::addColumn<bool>("fileless");      // whether an image without file sits at 0x5000
    // Expected checkProgram value: 1 when images remain, -1 when every image was dropped; an empty
    // set gives 0.
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<qint64>>("left");

    // Files a.bin at 0x1000, b.hex at 0x2000, c.bin at 0x3000, 0x100 bytes each.
    using L = QList<qint64>;
    QTest::newRow("nothing changed") << QList<int>{} << -1 << 0 << true << 1 << L{0x1000, 0x2000, 0x3000, 0x5000};
    QTest::newRow("one of three deleted") << QList<int>{1} << -1 << 0 << false << 1 << L{0x1000, 0x3000};
    QTest::newRow("all deleted") << QList<int>{0, 1, 2} << -1 << 0 << false << -1 << L{};
    QTest::newRow("all deleted, one without file") << QList<int>{0, 1, 2} << -1 << 0 << true << 1 << L{0x5000};
    QTest::newRow("grown, still fits") << QList<int>{} << 0 << 0x1000 << false << 1 << L{0x1000, 0x2000, 0x3000};
    // 0x1000 bytes from 0x1000 end exactly at b's 0x2000 and stay; 0x1001 bytes overlap it and a
    // is dropped.
    QTest::newRow("grown into the next") << QList<int>{} << 0 << 0x1001 << false << 1 << L{0x2000, 0x3000};
    QTest::newRow("hex grown into the next") << QList<int>{} << 1 << 0x1800 << false << 1 << L{0x1000, 0x3000};
    // 0x3000 + 0x3D000 = 0x40000 runs past the 0x3F000 area end, so c is dropped.
    QTest::newRow("last grown past the area") << QList<int>{} << 2 << 0x3D000 << false << 1 << L{0x1000, 0x2000};
    QTest::newRow("hex no longer loads") << QList<int>{} << 1 << -1 << false << 1 << L{0x1000, 0x3000};
    // A rewrite to zero bytes drops the image, as an empty image is never accepted.
    QTest::newRow("changed, now empty") << QList<int>{} << 2 << 0 << true << 1 << L{0x1000, 0x2000, 0x5000};
}

void TestPrograms::checkProgram() {
    QFETCH(QList<int>, deleted);
    QFETCH(int, changed);
    QFETCH(int, newSize);
    QFETCH(bool, fileless);
    QFETCH(int, result);
    QFETCH(QList<qint64>, left);

    const QStringList files{QStringLiteral("a.bin"), QStringLiteral("b.hex"), QStringLiteral("c.bin")};
    // Builds the bytes of a file of size bytes of 0x11: raw for .bin, HEX records of 16 bytes plus
    // an end record for .hex; a negative size gives text that is not HEX.
    auto content = [](const QString& file, int size) {
        const QByteArray bytes(size, '\x11');
        if (!file.endsWith(QStringLiteral(".hex")))
            return bytes;
        if (size < 0)
            return QByteArray("not hex\n");
        QByteArray text;
        for (int off = 0; off < size; off += 16)
            text += data(0x7000 + off, bytes.mid(off, 16)) + '\n';
        return text + eof() + '\n';
    };

    Programs set(0, 0x3F000);
    // A check on an empty set returns 0, before any file exists.
    QCOMPARE(set.checkProgram(), 0);
    for (int i = 0; i < files.size(); ++i) {
        QVERIFY(writeFile(files[i], content(files[i], 0x100)));
        QVERIFY(setMtime(files[i], 1600000000));
        Program pg;
        // a.bin, b.hex and c.bin are loaded at 0x1000, 0x2000 and 0x3000.
        QVERIFY(pg.loadProgramFile(files[i], 0x1000 * (i + 1)).ok);
        QVERIFY(pg.resetProgramCrc());
        QVERIFY(pg.setParam("name", files[i]));
        QVERIFY(set.addProgram(pg).ok);
    }
    if (fileless)
        QVERIFY(set.addProgram(image(0x5000, 0x10)).ok);
    // Taken before any change, to prove a reloaded first image gets a new check value.
    const quint32 oldCrc = set.getIndexProgram(0)->crc32();

    for (int i : deleted)
        QVERIFY(QFile::remove(files[i]));
    if (changed >= 0) {
        QVERIFY(writeFile(files[changed], content(files[changed], newSize)));
        QVERIFY(setMtime(files[changed], 1600000100));
    }

    QCOMPARE(set.checkProgram(), result);
    QCOMPARE(addresses(set), left);
    // In every row with a rewrite nothing is deleted and the fileless image sits last at 0x5000,
    // so a surviving rewritten file still has its original index.
    if (changed >= 0 && left.contains(0x1000 * (changed + 1))) {
        // Reloaded at its own address with a new check value.
        const Program* pg = set.getIndexProgram(changed);
        QCOMPARE(pg->addr(), qint64(0x1000 * (changed + 1)));
        QCOMPARE(pg->size(), qint64(newSize));
        QCOMPARE(pg->crc32(), ProgramCrc::calcProgramCrc32(QByteArray(newSize, '\x11')));
        QVERIFY(pg->crc32() != oldCrc);
    }
}

// setDictToProgram replaces the set's images with those listed under "file", loading each file at
// its stored address and skipping entries it cannot use.
void TestPrograms::restore() {
    // Stored out of order, with a missing file, a HEX file whose own start differs from the stored address,
    // and a path outside the working folder.
    QVERIFY(writeFile(QStringLiteral("a.bin"), QByteArray(0x100, '\x01')));
    QVERIFY(writeFile(QStringLiteral("b.hex"), lines({data(0x8000, QByteArray(16, '\x02')), eof()})));
    QTemporaryDir other;
    const QString outside = other.filePath(QStringLiteral("c.BIN"));
    QVERIFY(writeFile(outside, QByteArray(0x20, '\x03')));

    Programs set(0, 0x3F000);
    set.setParam("align", 16);
    // This image is not in the dictionary and must be gone after the restore.
    QVERIFY(set.addProgram(image(0x100, 0x10, 16)).ok);
    const json dict = {
        {"file", json::array({json::array({0x20000, "b.hex"}), json::array({0xA000, "missing.bin"}),
                              json::array({0xA000, "a.bin"}), json::array({0x30000, outside.toStdString()})})}};
    // Entries go in out of order; the missing file at 0xA000 is skipped, so a.bin can still take
    // that address.
    QVERIFY(set.setDictToProgram(dict));
    // b.hex lands at its stored 0x20000, not at the 0x8000 written in its records.
    QCOMPARE(addresses(set), (QList<qint64>{0xA000, 0x20000, 0x30000}));
    // The set's align and size survive the restore, and the restored images take the set's align
    // of 16.
    QCOMPARE(set.align(), qint64(16));
    QCOMPARE(set.size(), qint64(0x3F000));

    const Program* a = set.getIndexProgram(0);
    QCOMPARE(a->name(), QStringLiteral("a.bin"));
    QCOMPARE(a->fmt(), QStringLiteral(".bin"));
    QCOMPARE(a->isProgram(), int(Program::StateFile));
    QCOMPARE(a->align(), qint64(16));
    QCOMPARE(a->crc32(), ProgramCrc::calcProgramCrc32(QByteArray(0x100, '\x01')));

    const Program* b = set.getIndexProgram(1);
    QCOMPARE(b->size(), qint64(16));
    QCOMPARE(b->data(), QByteArray(16, '\x02'));
    QCOMPARE(b->crc32(), ProgramCrc::calcProgramCrc32(QByteArray(16, '\x02')));

    const Program* c = set.getIndexProgram(2);
    QCOMPARE(QFileInfo(c->getAbsName()).canonicalFilePath(), QFileInfo(outside).canonicalFilePath());
    // The upper-case ".BIN" extension is reported in lower case, and a path outside the working
    // folder is kept.
    QCOMPARE(c->fmt(), QStringLiteral(".bin"));
}

// Rows give the dictionary as JSON text, whether setDictToProgram succeeds, and the addresses
// left.
void TestPrograms::restoreRefusals_data() {
    QTest::addColumn<QByteArray>("dict"); // JSON text
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<qint64>>("left"); // the set held [0x100, +0x10) before

    using L = QList<qint64>;
    // Without a "file" list, whatever the reason, the call fails and the old image at 0x100 stays.
    QTest::newRow("no file entry") << QByteArray(R"({"files": []})") << false << L{0x100};
    QTest::newRow("not a dictionary") << QByteArray(R"([[40960, "a.bin"]])") << false << L{0x100};
    QTest::newRow("file not a list") << QByteArray(R"({"file": "a.bin"})") << false << L{0x100};
    QTest::newRow("file null") << QByteArray(R"({"file": null})") << false << L{0x100};
    // Once a "file" list is present the call succeeds and the old images are replaced, even if
    // every entry is skipped.
    QTest::newRow("empty list") << QByteArray(R"({"file": []})") << true << L{};
    // Entries are skipped one by one: 40960 is 0xA000 and survives among entries that are not
    // two-item lists.
    QTest::newRow("entry not a list") << QByteArray(R"({"file": [5, [40960, "a.bin"], "x", {}]})") << true << L{0xA000};
    QTest::newRow("entry of one") << QByteArray(R"({"file": [[45056], [40960, "a.bin"]]})") << true << L{0xA000};
    QTest::newRow("entry of three") << QByteArray(R"({"file": [[45056, "a.bin", 1], [40960, "a.bin"]]})") << true
                                    << L{0xA000};
    // Only a non-negative integer address within 32 bits is taken; text, float, bool, negative and
    // oversized values are skipped.
    QTest::newRow("address as text") << QByteArray(R"({"file": [["45056", "a.bin"]]})") << true << L{};
    QTest::newRow("address as float") << QByteArray(R"({"file": [[45056.0, "a.bin"]]})") << true << L{};
    QTest::newRow("address as bool") << QByteArray(R"({"file": [[true, "a.bin"]]})") << true << L{};
    QTest::newRow("negative address") << QByteArray(R"({"file": [[-1, "a.bin"]]})") << true << L{};
    QTest::newRow("address beyond 32 bits")
        << QByteArray(R"({"file": [[18446744073709551615, "a.bin"]]})") << true << L{};
    QTest::newRow("path not text") << QByteArray(R"({"file": [[40960, 5], [45056, ["a.bin"]]]})") << true << L{};
    QTest::newRow("empty path") << QByteArray(R"({"file": [[40960, ""]]})") << true << L{};
    QTest::newRow("folder as path") << QByteArray(R"({"file": [[40960, "."]]})") << true << L{};
    // 258000 + 0x100 runs past the 0x3F000 end and is skipped, while the same file at 0 is kept.
    QTest::newRow("outside the area") << QByteArray(R"({"file": [[258000, "a.bin"], [0, "a.bin"]]})") << true << L{0};
    // 41000 falls inside [0xA000, 0xA100) and is skipped; 41216 is 0xA100, which only touches and
    // is kept.
    QTest::newRow("overlapping the one before")
        << QByteArray(R"({"file": [[40960, "a.bin"], [41000, "a.bin"], [41216, "a.bin"]]})") << true
        << L{0xA000, 0xA100};
}

// a.bin holds 0x100 bytes, so each restored entry spans 0x100.
void TestPrograms::restoreRefusals() {
    QFETCH(QByteArray, dict);
    QFETCH(bool, ok);
    QFETCH(QList<qint64>, left);
    QVERIFY(writeFile(QStringLiteral("a.bin"), QByteArray(0x100, '\x01')));
    Programs set(0, 0x3F000);
    QVERIFY(set.addProgram(image(0x100, 0x10)).ok);
    QCOMPARE(set.setDictToProgram(json::parse(dict.toStdString())), ok);
    QCOMPARE(addresses(set), left);
}

// The stored value is a bare list of [addr, path] pairs; 274432 is 0x43000 and 278528 is 0x44000.
void TestPrograms::restoreFromSettings_data() {
    QTest::addColumn<QByteArray>("stored"); // the settings value dfu_pgs as JSON text
    QTest::addColumn<qint64>("area");
    QTest::addColumn<QList<qint64>>("left");
    using L = QList<qint64>;
    const QByteArray two = R"([[40960, "a.bin"], [274432, "b.bin"]])";
    QTest::newRow("512K holds both") << two << qint64(0x7F000) << L{0xA000, 0x43000};
    QTest::newRow("256K drops the one at 0x43000") << two << qint64(0x3F000) << L{0xA000};
    QTest::newRow("second file missing") << QByteArray(R"([[40960, "a.bin"], [274432, "gone.bin"], [278528, "b.bin"]])")
                                         << qint64(0x7F000) << L{0xA000, 0x44000};
    // A stored value that is not a list still ends in a successful, empty restore, dropping the
    // image at 0x100.
    QTest::newRow("not a list") << QByteArray(R"("a.bin")") << qint64(0x7F000) << L{};
    QTest::newRow("object") << QByteArray(R"({"file": [[40960, "a.bin"]]})") << qint64(0x7F000) << L{};
}

void TestPrograms::restoreFromSettings() {
    QFETCH(QByteArray, stored);
    QFETCH(qint64, area);
    QFETCH(QList<qint64>, left);
    QVERIFY(writeFile(QStringLiteral("a.bin"), QByteArray(0x100, '\x01')));
    QVERIFY(writeFile(QStringLiteral("b.bin"), QByteArray(0x100, '\x02')));

    // What the start-up loader does: size the set, then rebuild it from the stored list.
    FaceConfig cfg;
    cfg.setConfig(QStringLiteral("dfu_pgs"), FaceConfig::json::parse(stored.toStdString()));
    Programs set;
    QVERIFY(set.addProgram(image(0x100, 0x10)).ok);
    // The size is set first, so entries past the new area end are dropped as the list is restored.
    set.setParam("size", area);
    // The stored list is wrapped as the "file" entry that setDictToProgram expects.
    QVERIFY(set.setDictToProgram(json{{"file", cfg.getList(QStringLiteral("dfu_pgs"))}}));
    QCOMPARE(set.size(), area);
    QCOMPARE(addresses(set), left);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
