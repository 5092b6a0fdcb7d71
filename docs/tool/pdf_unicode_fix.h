#pragma once

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

/// Qt names each glyph in a PDF's text map (ToUnicode) after the lowest code point that shows it. In the
/// Noto CJK fonts a Kangxi radical (U+2F00 ...) shares its glyph with the ideograph, so "用户" in the page
/// comes out of a copy or a search as "⽤⼾". These functions put the ideographs back.
namespace pdf_unicode_fix {

/// Radical code point to the ideograph that the given fonts draw with the same glyph.
QHash<quint16, quint16> radicalMap(const QList<QFont>& fonts);

/// Rewrites the text maps of a PDF as QPdfWriter writes it (classic cross-reference table), fixing the
/// stream lengths and the cross-reference table. False, with `error`, when the file is not of that form.
bool rewrite(QByteArray& pdf, const QHash<quint16, quint16>& map, QString* error);

} // namespace pdf_unicode_fix
