/*
 * Builds the four drawing fonts, bold or regular at fixed pixel sizes, and answers text widths and
 * line heights from metrics made once per font.
 */
#include "paint_fonts.h"

namespace {
QFont makeFont(int pixels, bool bold) {
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
} // namespace

// The metrics are built from m_fonts, which works only because m_fonts is declared before
// m_metrics.
PaintFonts::PaintFonts()
    : m_fonts{makeFont(10, false), makeFont(10, true), makeFont(14, true), makeFont(12, true)},
      m_metrics{QFontMetrics(m_fonts[0]), QFontMetrics(m_fonts[1]), QFontMetrics(m_fonts[2]),
                QFontMetrics(m_fonts[3])} {}

int PaintFonts::width(pinout_paint::PaintFont f, const QString& text) const {
    return m_metrics[index(f)].horizontalAdvance(text);
}

int PaintFonts::lineHeight(pinout_paint::PaintFont f) const {
    return m_metrics[index(f)].height();
}
