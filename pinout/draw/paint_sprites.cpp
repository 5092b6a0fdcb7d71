/*
 * Caches drawn texts and images as premultiplied ARGB sprites, keyed by content, style, colour,
 * the linear part of the device transform and the position in the frame. Repeated paints at the
 * same zoom and rotation then only copy pixels. The translation is kept out of the key: a sprite's
 * corner is relative to the frame origin, which is rounded to whole physical pixels at each paint,
 * so a drag reuses sprites. Non-raster engines, and sprites larger than the whole cache, are drawn
 * directly through the painter's transform, which is reset afterwards.
 */
#include "paint_sprites.h"

#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>
#include <memory>

namespace {
// Rounds to whole millionths so keys compare exactly; for example, 0.5 becomes 500000, and values
// closer than half a millionth share a key.
qint64 millionths(double v) {
    return static_cast<qint64>(std::llround(v * 1e6));
}

/// The turn and scale of `t` down to physical pixels of a device with `dpr` of them per pixel.
QTransform linearOf(const QTransform& t, qreal dpr) {
    // The translation is dropped and the linear part multiplied by the pixel ratio; for example, a
    // scale of 2 at dpr 1.5 gives m11 = 3.
    return QTransform(t.m11() * dpr, t.m12() * dpr, t.m21() * dpr, t.m22() * dpr, 0, 0);
}

/// Where the origin of `t` falls, in whole physical pixels.
QPoint originOf(const QTransform& t, qreal dpr) {
    // For example, dx 10.3 at dpr 2 is 20.6 physical pixels, rounded to 21.
    return QPoint(qRound(t.dx() * dpr), qRound(t.dy() * dpr));
}

qreal ratioOf(const QPainter& p) {
    // A painter with no device counts as ratio 1.
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

QRect physical(const QRect& r, qreal dpr) {
    // toAlignedRect grows the rectangle to cover every physical pixel it touches in part.
    return QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
}
} // namespace

bool PaintSprites::Key::operator==(const Key& o) const {
    return text == o.text && style == o.style && color == o.color && std::equal(m, m + 4, o.m) &&
           std::equal(at, at + 4, o.at);
}

uint qHash(const PaintSprites::Key& k, uint seed) {
    uint h = qHash(k.text, seed) ^ qHash(k.style * 7919, seed) ^ qHash(k.color, seed);
    for (qint64 v : k.m)
        h = h * 31 + qHash(v, seed);
    for (qint64 v : k.at)
        h = h * 31 + qHash(v, seed);
    return h;
}

bool PaintSprites::raster(const QPainter& p) {
    // The engine, not the device: a widget's painting may be redirected to a printer or a recording.
    return p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster;
}

// Texts pass their baseline origin with an empty size, so only x and y of `at` vary; images pass
// their whole target.
PaintSprites::Key PaintSprites::makeKey(const QString& text, int style, QRgb color, const QTransform& linear,
                                        const QRectF& at) {
    Key k;
    k.text = text;
    k.style = style;
    k.color = color;
    k.m[0] = millionths(linear.m11());
    k.m[1] = millionths(linear.m12());
    k.m[2] = millionths(linear.m21());
    k.m[3] = millionths(linear.m22());
    k.at[0] = millionths(at.x());
    k.at[1] = millionths(at.y());
    k.at[2] = millionths(at.width());
    k.at[3] = millionths(at.height());
    return k;
}

// The sprite image carries the ratio, so it is drawn at physical pixel `at` divided by dpr; at
// ratio 1 it goes to the integer point.
void PaintSprites::put(QPainter& p, const QPoint& origin, qreal dpr, const Sprite& s) {
    const QPoint at = origin + s.corner;
    if (dpr == 1.0)
        p.drawImage(at, s.image);
    else
        p.drawImage(QPointF(at.x() / dpr, at.y() / dpr), s.image);
}

void PaintSprites::drawText(QPainter& p, const QTransform& to_device, const QPointF& origin, const QString& text,
                            const QFont& font, int style, const QColor& color, const QRect& visible) {
    if (text.isEmpty())
        return;
    // Leaves the painter's font and pen set to this text's and its transform reset to the
    // identity.
    auto direct = [&] {
        p.setTransform(to_device);
        p.setFont(font);
        p.setPen(color);
        p.drawText(origin, text);
        p.resetTransform();
    };
    if (!raster(p))
        return direct();
    const qreal dpr = ratioOf(p);
    const QTransform linear = linearOf(to_device, dpr);
    const QPoint frame = originOf(to_device, dpr);
    const QRect area = physical(visible, dpr);
    const Key key = makeKey(text, style, color.rgba(), linear, QRectF(origin, QSizeF()));
    Sprite* s = m_cache.object(key);
    if (!s) {
        // On a miss, the text is measured to size the sprite before anything is rendered.
        const QFontMetricsF fm(font);
        // Advance box and ink box together: bold glyphs may reach past their advance.
        QRectF local(origin.x(), origin.y() - fm.ascent(), fm.horizontalAdvance(text), fm.height());
        local = local.united(fm.boundingRect(text).translated(origin)).adjusted(-1, -1, 1, 1);
        const QRect device = linear.mapRect(local).toAlignedRect();
        // Text outside the area is neither rendered nor cached.
        if (!device.translated(frame).intersects(area))
            return;
        auto made = std::make_unique<Sprite>();
        made->image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
        made->image.fill(Qt::transparent);
        made->corner = device.topLeft();
        QPainter ip(&made->image);
        ip.setRenderHint(QPainter::TextAntialiasing, true);
        // Applies the linear part, then shifts so the device box's top-left becomes pixel (0, 0)
        // of the image.
        ip.setTransform(linear * QTransform::fromTranslate(-device.x(), -device.y()));
        ip.setFont(font);
        ip.setPen(color);
        ip.drawText(origin, text);
        ip.end();
        // The ratio is set after painting so the drawing was done in physical pixels.
        made->image.setDevicePixelRatio(dpr);
        s = made.get();
        // Cost in kilobytes, at least 1, against the cache's 96 * 1024.
        const int cost = std::max(1, static_cast<int>(made->image.sizeInBytes() / 1024));
        // When insert fails the cache has already discarded the sprite, so `s` is not used and the
        // text is drawn directly.
        if (!m_cache.insert(key, made.release(), cost))
            return direct(); // larger than the whole cache
    } else if (!QRect(frame + s->corner, s->image.size()).intersects(area)) {
        return;
    }
    put(p, frame, dpr, *s);
}

void PaintSprites::drawImage(QPainter& p, const QTransform& to_device, const QRectF& target, const QImage& image,
                             const QString& name, const QRect& visible) {
    if (image.isNull() || target.isEmpty())
        return;
    auto direct = [&] {
        p.setTransform(to_device);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, image);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.resetTransform();
    };
    if (!raster(p))
        return direct();
    const qreal dpr = ratioOf(p);
    const QTransform linear = linearOf(to_device, dpr);
    const QPoint frame = originOf(to_device, dpr);
    const QRect device = linear.mapRect(target).toAlignedRect();
    // Unlike texts, the image's device box is known without measuring, so visibility is tested
    // before the cache lookup.
    if (!device.translated(frame).intersects(physical(visible, dpr)))
        return;
    // Style -1 and colour 0 keep image keys apart from text keys; `name` stands for the image
    // content, so two images with the same name and target share a sprite.
    const Key key = makeKey(name, -1, 0, linear, target);
    Sprite* s = m_cache.object(key);
    if (!s) {
        auto made = std::make_unique<Sprite>();
        made->image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
        made->image.fill(Qt::transparent);
        made->corner = device.topLeft();
        QPainter ip(&made->image);
        ip.setRenderHint(QPainter::SmoothPixmapTransform, true);
        ip.setTransform(linear * QTransform::fromTranslate(-device.x(), -device.y()));
        ip.drawImage(target, image);
        ip.end();
        made->image.setDevicePixelRatio(dpr);
        s = made.get();
        const int cost = std::max(1, static_cast<int>(made->image.sizeInBytes() / 1024));
        if (!m_cache.insert(key, made.release(), cost))
            return direct();
    }
    put(p, frame, dpr, *s);
}
