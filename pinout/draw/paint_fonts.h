/*
 * Declares the chip drawing's fonts, indexed by the numeric value of PaintFont. The same object
 * serves as the TextMeasure that the layout code uses for widths and line heights.
 */
#pragma once

#include "paint_layout.h"

#include <QFont>
#include <QFontMetrics>

/// The four fonts of the chip drawing and their metrics.
class PaintFonts : public pinout_paint::TextMeasure {
public:
    PaintFonts();

    const QFont& font(pinout_paint::PaintFont f) const { return m_fonts[index(f)]; }
    int width(pinout_paint::PaintFont f, const QString& text) const override;
    int lineHeight(pinout_paint::PaintFont f) const override;

private:
    static int index(pinout_paint::PaintFont f) { return static_cast<int>(f); }

    QFont m_fonts[4];
    QFontMetrics m_metrics[4];
};
