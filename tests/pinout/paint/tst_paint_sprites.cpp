// Sprites of texts and pictures: drawn where a direct drawing puts them, made once per view, skipped
// outside the visible area, and never used for vector targets.

#include "paint_sprites.h"
#include "text_recorder.h"

#include <QPainter>
#include <QtTest>

namespace {

/// The smallest rectangle holding every pixel darker than the white background.
QRect ink(const QImage& image) {
    // Starts as a null rectangle, and uniting it with a 1x1 rectangle per dark pixel grows it to
    // their bounds, so a sheet with no pixel below gray 160 returns a rectangle that isEmpty
    // reports as empty. QImage::pixel ignores the device pixel ratio, so the box is in physical
    // pixels.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                box |= QRect(x, y, 1, 1);
    return box;
}

/// A white 400 x 400 sheet with `dpr` physical pixels per pixel.
QImage sheet(qreal dpr = 1.0) {
    // The buffer is sized in physical pixels and the ratio is set afterwards, so a painter sees
    // 400 x 400 logical pixels; for example dpr 1.5 gives a 600 x 600 buffer.
    QImage image(qRound(400 * dpr), qRound(400 * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    return image;
}

// Each test calls this for both the direct drawing and the sprite, so the two get equal fonts and
// their ink boxes can be compared.
QFont font() {
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(10);
    f.setBold(true);
    return f;
}

// Qt applies the last call first: a point is scaled, rotated about the origin, then moved to
// (200.3, 190.6), which is off the pixel grid. For example (10, 0) with angle 90 and scale 2
// becomes (20, 0), then (0, 20), then (200.3, 210.6).
QTransform frame(int angle, double scale) {
    QTransform t = QTransform::fromTranslate(200.3, 190.6);
    t.rotate(angle);
    t.scale(scale, scale);
    return t;
}

} // namespace

class TstPaintSprites : public QObject {
    Q_OBJECT
private slots:
    void textWhereDirectDrawingPutsIt_data();
    void textWhereDirectDrawingPutsIt();
    void madeOncePerView();
    void skippedOutsideVisibleArea();
    void vectorTargetsGetText();
    void imageWhereDirectDrawingPutsIt();
};

// Twelve rows at one physical pixel per pixel, then four rows with a higher ratio at scale 1.
void TstPaintSprites::textWhereDirectDrawingPutsIt_data() {
    QTest::addColumn<int>("angle");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("dpr");
    for (int a : {0, 90, 180, 270})
        for (double s : {1.0, 3.7, 9.0})
            QTest::newRow(qPrintable(QStringLiteral("%1 deg x%2").arg(a).arg(s))) << a << s << 1.0;
    // Screens with more than one physical pixel per pixel get sprites at their own resolution.
    for (int a : {0, 90})
        for (double dpr : {1.5, 2.0})
            QTest::newRow(qPrintable(QStringLiteral("%1 deg, %2 device pixels").arg(a).arg(dpr))) << a << 1.0 << dpr;
}

void TstPaintSprites::textWhereDirectDrawingPutsIt() {
    QFETCH(int, angle);
    QFETCH(double, scale);
    QFETCH(double, dpr);
    const QString text = QStringLiteral("UART0_TX");
    // The same item-space origin goes to both drawings, so only how each path places the text can
    // differ.
    const QPointF origin(-20, 4);

    QImage direct = sheet(dpr);
    {
        QPainter p(&direct);
        p.setTransform(frame(angle, scale));
        p.setFont(font());
        p.setPen(Qt::black);
        p.drawText(origin, text);
    }
    QImage sprite = sheet(dpr);
    PaintSprites sprites;
    {
        QPainter p(&sprite);
        // The visible rectangle covers the whole logical sheet, so nothing is skipped. The
        // comparison that follows expects the painter's transform to be the identity after
        // drawText, as it was before.
        sprites.drawText(p, frame(angle, scale), origin, text, font(), 1, Qt::black, QRect(0, 0, 400, 400));
        QCOMPARE(p.transform(), QTransform());
    }
    const QRect a = ink(direct);
    const QRect b = ink(sprite);
    QVERIFY(!a.isEmpty());
    // Ink boxes are in physical pixels; a sprite may sit half a physical pixel off.
    const int slack = 1 + static_cast<int>(scale * dpr / 4);
    QVERIFY2(std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack &&
                 std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack,
             qPrintable(QStringLiteral("direct %1,%2 %3x%4, sprite %5,%6 %7x%8")
                            .arg(a.x())
                            .arg(a.y())
                            .arg(a.width())
                            .arg(a.height())
                            .arg(b.x())
                            .arg(b.y())
                            .arg(b.width())
                            .arg(b.height())));
}

void TstPaintSprites::madeOncePerView() {
    PaintSprites sprites;
    QImage image = sheet();
    QPainter p(&image);
    for (int i = 0; i < 3; ++i)
        sprites.drawText(p, frame(90, 2.0), QPointF(0, 0), QStringLiteral("P0.05"), font(), 1, Qt::black, image.rect());
    // The three calls are identical, so only one sprite is made.
    QCOMPARE(sprites.count(), 1);
    // Another place of the same frame (a drag) reuses it; another scale, colour or text does not.
    sprites.drawText(p, QTransform::fromTranslate(-40, 13) * frame(90, 2.0), QPointF(0, 0), QStringLiteral("P0.05"),
                     font(), 1, Qt::black, image.rect());
    QCOMPARE(sprites.count(), 1);
    sprites.drawText(p, frame(90, 2.2), QPointF(0, 0), QStringLiteral("P0.05"), font(), 1, Qt::black, image.rect());
    sprites.drawText(p, frame(90, 2.0), QPointF(0, 0), QStringLiteral("P0.05"), font(), 1, Qt::red, image.rect());
    sprites.drawText(p, frame(90, 2.0), QPointF(0, 0), QStringLiteral("P0.06"), font(), 1, Qt::black, image.rect());
    // The first sprite plus one each for the changed scale, the red colour and the other text.
    QCOMPARE(sprites.count(), 4);
    sprites.clear();
    QCOMPARE(sprites.count(), 0);
}

void TstPaintSprites::skippedOutsideVisibleArea() {
    PaintSprites sprites;
    QImage image = sheet();
    QPainter p(&image);
    // The frame puts the item origin at about (200, 191), so both the text and the 50 x 20 picture
    // fall outside this 100 x 100 area.
    const QRect visible(0, 0, 100, 100);
    sprites.drawText(p, frame(0, 1.0), QPointF(0, 0), QStringLiteral("NRST"), font(), 1, Qt::black, visible);
    sprites.drawImage(p, frame(0, 1.0), QRectF(0, 0, 50, 20), sheet(), QStringLiteral("logo"), visible);
    p.end();
    QCOMPARE(sprites.count(), 0);
    // Neither a sprite nor ink means the skipped items were not drawn by any other path.
    QVERIFY(ink(image).isEmpty());
}

void TstPaintSprites::vectorTargetsGetText() {
    PaintSprites sprites;
    TextRecorder rec(QSize(400, 400));
    QPainter p(&rec);
    // The text is expected to reach the recording device as text, with no sprite made for it.
    sprites.drawText(p, frame(270, 5.0), QPointF(0, 0), QStringLiteral("SWDCLK"), font(), 1, Qt::black,
                     QRect(0, 0, 400, 400));
    p.end();
    QCOMPARE(rec.texts, QStringList{QStringLiteral("SWDCLK")});
    QCOMPARE(sprites.count(), 0);
}

void TstPaintSprites::imageWhereDirectDrawingPutsIt() {
    QImage logo(40, 10, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::black);
    // The target straddles the item origin; at scale 2.5 it covers 150 x 37.5 pixels on the sheet.
    const QRectF target(-30, -10, 60, 15);
    for (int angle : {0, 90, 180, 270}) {
        QImage direct = sheet();
        {
            QPainter p(&direct);
            p.setTransform(frame(angle, 2.5));
            p.drawImage(target, logo);
        }
        QImage sprite = sheet();
        PaintSprites sprites;
        {
            QPainter p(&sprite);
            sprites.drawImage(p, frame(angle, 2.5), target, logo, QStringLiteral("logo"), sprite.rect());
        }
        const QRect a = ink(direct);
        const QRect b = ink(sprite);
        QVERIFY(!a.isEmpty());
        // Each corner may differ by at most two pixels in x and y together.
        QVERIFY2((a.topLeft() - b.topLeft()).manhattanLength() <= 2 &&
                     (a.bottomRight() - b.bottomRight()).manhattanLength() <= 2,
                 qPrintable(QString::number(angle)));
    }
}

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstPaintSprites)
#include "tst_paint_sprites.moc"
