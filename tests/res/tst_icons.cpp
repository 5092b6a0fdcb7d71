/*
 * One data row per key in res_dict::iconNames drives each test. Every icon must load through
 * ResControl as a pixmap, an icon and an image, show at least one non-transparent pixel unless its
 * key is blank, and have an .svg drawing of the same base name in VEMO_ICON_SRC_DIR. The .ico
 * files are also opened entry by entry, and unknown keys must give null results.
 */
#include "res_ctrl.h"
#include "res_dict.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QtTest>

// Checks the icons shipped in the build tree's res folder, read through Qt's own image plug-ins.
class TstIcons : public QObject {
    Q_OBJECT
private slots:
    void everyKeyLoads_data();
    void everyKeyLoads();
    void icoHoldsEverySize_data();
    void icoHoldsEverySize();
    void unknownKeyGivesNothing();

private:
    // Adds key and file columns and one row per entry, titled by the key; with icoOnly set, only
    // .ico files get a row.
    static void addIconRows(bool icoOnly);
};

namespace {
// Converting to ARGB32 lets qAlpha read a real alpha channel whatever the source format. The loop
// stops at the first pixel with alpha above 0, and an empty image gives false.
bool hasVisiblePixel(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
    return false;
}
} // namespace

void TstIcons::addIconRows(bool icoOnly) {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("file");
    for (const auto& [key, file] : res_dict::iconNames())
        if (!icoOnly || file.endsWith(QLatin1String(".ico")))
            QTest::newRow(qPrintable(key)) << key << file;
}

void TstIcons::everyKeyLoads_data() {
    addIconRows(false);
}

void TstIcons::everyKeyLoads() {
    QFETCH(QString, key);
    QFETCH(QString, file);
    const ResControl res;
    // The file path comes from getIconPath(key, false) passed through getRealPath, and it serves
    // as the failure message.
    const QString path = res.getRealPath(res.getIconPath(key, false));
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));

    const QPixmap pixmap = res.getIconPixmap(key);
    QVERIFY2(!pixmap.isNull(), qPrintable(path + " does not load"));
    QVERIFY(pixmap.width() >= 16 && pixmap.height() >= 16);
    QVERIFY(!res.getIcon(key).availableSizes().isEmpty());

    // "blank" stands for "no mark" beside a menu item or list entry; every other icon must show something.
    const QImage image = res.getIconImage(key);
    QCOMPARE(image.size(), pixmap.size());
    QCOMPARE(hasVisiblePixel(image), key != QLatin1String("blank"));

    // completeBaseName keeps everything before the last dot, so a.b.ico is looked up as a.b.svg.
    const QString source = QStringLiteral(VEMO_ICON_SRC_DIR "/") + QFileInfo(file).completeBaseName() + ".svg";
    QVERIFY2(QFileInfo::exists(source), qPrintable("no drawing for " + file));
}

void TstIcons::icoHoldsEverySize_data() {
    addIconRows(true);
}

void TstIcons::icoHoldsEverySize() {
    QFETCH(QString, key);
    QFETCH(QString, file);
    const ResControl res;
    QImageReader reader(res.getRealPath(res.getIconPath(key, false)), "ico");
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    const int count = reader.imageCount();
    // There must be six entries, all square, whose widths make up exactly the six sizes compared
    // below.
    QCOMPARE(count, 6);

    QSet<int> sizes;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(QString("entry %1: %2").arg(i).arg(reader.errorString())));
        QCOMPARE(image.width(), image.height());
        if (key != QLatin1String("blank"))
            QVERIFY2(hasVisiblePixel(image), qPrintable(QString("entry %1 is empty").arg(i)));
        sizes.insert(image.width());
        if (i == 0)
            first = image.width();
    }
    QCOMPARE(sizes, (QSet<int>{16, 24, 32, 48, 64, 256}));
    // A plain QPixmap of the file is its first entry: it must be large enough to shrink to menu size
    // rather than be blown up on a doubled screen.
    QVERIFY2(first >= 32, qPrintable(QString("first entry %1 px").arg(first)));
}

void TstIcons::unknownKeyGivesNothing() {
    const ResControl res;
    QVERIFY(res.getIconPixmap(QStringLiteral("nothing")).isNull());
    QVERIFY(res.getIconPixmap(QString()).isNull());
    QVERIFY(res.getIconImage(QStringLiteral("nothing")).isNull());
    QVERIFY(res.getIcon(QStringLiteral("nothing")).isNull());
}

QTEST_MAIN(TstIcons)
#include "tst_icons.moc"
