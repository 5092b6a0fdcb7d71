/*
 * Builds HTML font mark-up for rich-text views and converts numbers to and from text. Every
 * function is static and keeps no state.
 */
#include "markup.h"

#include <algorithm>
#include <charconv>

QString Markup::getHtmlColorStr(const QString& txt, const QColor& color) {
    // Empty text gives no tags at all, so getHtmlFromStrs leaves empty entries out entirely.
    if (txt.isEmpty())
        return QString();
    return QStringLiteral("<font color=") + color.name() + QLatin1Char('>') + txt + QStringLiteral("</font>");
}

QString Markup::getHtmlStr(const QString& txt, const QColor& color, int size, bool bold) {
    if (txt.isEmpty())
        return QString();
    const QString s = QStringLiteral("<font color=") + color.name() + QStringLiteral(" size=") + QString::number(size) +
                      QLatin1Char('>') + txt + QStringLiteral("</font>");
    return bold ? QStringLiteral("<b>") + s + QStringLiteral("</b>") : s;
}

QString Markup::getHtmlFromStrs(const QStringList& txts, const QList<QColor>& colors,
                                const std::vector<std::optional<bool>>& bolds, const QList<int>& sizes) {
    QString out;
    for (int i = 0; i < txts.size(); ++i) {
        const QColor c = i < colors.size() && colors.at(i).isValid() ? colors.at(i) : QColor(Qt::black);
        const bool b = static_cast<size_t>(i) < bolds.size() && bolds[static_cast<size_t>(i)].value_or(false);
        const int sz = i < sizes.size() ? sizes.at(i) : 3;
        out += getHtmlStr(txts.at(i), c, sz, b);
    }
    return out;
}

QString Markup::getFloatText(double float_value, int p_n) {
    // to_chars rounds the exact binary value as printf does, and ignores the locale.
    char buf[400];
    // Decimals are clamped to 0..60. Fixed notation of the largest double needs 309 digits, plus
    // 60 decimals, a sign and a point, which fits in 400 bytes.
    const auto r = std::to_chars(buf, buf + sizeof(buf), float_value, std::chars_format::fixed, std::clamp(p_n, 0, 60));
    if (r.ec != std::errc())
        return QString();
    QString s = QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
    // Zeros are stripped only after a point, so 100 with 0 decimals stays "100". For example, 2.5
    // with 3 decimals gives "2.500", then "2.5".
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

std::optional<qint64> Markup::getStrData(const QString& txt, int tlen, qint64 min_v, qint64 max_v, bool hex_md) {
    if (txt.isEmpty() || txt.size() > tlen)
        return std::nullopt;
    const int base = hex_md ? 16 : 10;
    bool ok = false;
    const qint64 value = txt.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // The parser is lenient (prefixes, signs, blanks); comparing with the canonical text of the value
    // leaves only plain digits.
    const quint64 magnitude = value < 0 ? quint64(0) - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString canonical = QString::number(magnitude, base).toUpper();
    if (value < 0)
        canonical.prepend(QLatin1Char('-'));
    int zeros = 0;
    while (zeros < txt.size() && txt.at(zeros) == QLatin1Char('0'))
        ++zeros;
    // For example, hex "00ff" becomes "FF" and matches, "0000" becomes "0", and decimal "+5"
    // parses as 5 but fails the comparison with "5".
    const QString stripped = zeros == txt.size() ? QStringLiteral("0") : txt.mid(zeros).toUpper();
    if (value < min_v || value > max_v || stripped != canonical)
        return std::nullopt;
    return value;
}
