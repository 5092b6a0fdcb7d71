#pragma once

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTransform>

class QPainter;

/// Pictures of the drawing's texts and of the logo at the device resolution of a view. Drawing a text
/// lays it out and, past the glyph cache's size, renders every glyph as a path; scaling a picture
/// resamples it. A sprite does that once per text and view scale and rotation, then a paint copies it.
///
/// Only for raster targets (widgets, images, pixmaps): any other paint device (a PDF, a recording) gets
/// the text and the picture drawn directly, so it keeps them as vectors. Every transform given here turns
/// by a multiple of 90 degrees and scales; a sprite is copied to whole device pixels, so it may sit up to
/// half a pixel from where a direct drawing would put it. The painter's own transform must be the
/// identity, and is left so.
class PaintSprites {
public:
    /// Draws `text` in `font` and `color`, its baseline starting at `origin` of the frame `to_device`,
    /// when it meets `visible` (device pixels).
    /// `style` tells fonts apart (any number that is the same for the same font).
    void drawText(QPainter& p, const QTransform& to_device, const QPointF& origin, const QString& text,
                  const QFont& font, int style, const QColor& color, const QRect& visible);
    /// Draws `image` into `target` of the frame `to_device` when it meets `visible`; `name` tells images
    /// apart.
    void drawImage(QPainter& p, const QTransform& to_device, const QRectF& target, const QImage& image,
                   const QString& name, const QRect& visible);
    void clear() { m_cache.clear(); }
    int count() const { return m_cache.count(); }

    struct Key {
        QString text;
        int style = 0; ///< font, or -1 for an image
        QRgb color = 0;
        qint64 m[4] = {0, 0, 0, 0}; ///< the linear part of the transform, in millionths
        qint64 at[4] = {0, 0, 0, 0};
        bool operator==(const Key& o) const;
    };

private:
    struct Sprite {
        QImage image;  ///< in physical pixels, with the device's pixel ratio
        QPoint corner; ///< top-left relative to the frame's origin, in physical pixels
    };
    static bool raster(const QPainter& p);
    static Key makeKey(const QString& text, int style, QRgb color, const QTransform& linear, const QRectF& at);
    /// Copies a sprite whose frame origin falls on physical pixel `origin`.
    static void put(QPainter& p, const QPoint& origin, qreal dpr, const Sprite& s);

    /// Cost in kilobytes: the visible texts of a few zoom steps.
    QCache<Key, Sprite> m_cache{96 * 1024};
};

uint qHash(const PaintSprites::Key& k, uint seed = 0);
