#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

/// Rich-text mark-up and number texts shared by faces, controllers and logs. Pure: callable from any thread.
class Markup {
public:
    static QString getHtmlColorStr(const QString& txt, const QColor& color = Qt::black);
    static QString getHtmlStr(const QString& txt, const QColor& color = Qt::black, int size = 3, bool bold = false);
    /// getHtmlStr of each text with its colour (black when missing or invalid), bold flag (false when
    /// missing or unset) and size (3 when missing), joined without separator.
    static QString getHtmlFromStrs(const QStringList& txts, const QList<QColor>& colors = {},
                                   const std::vector<std::optional<bool>>& bolds = {}, const QList<int>& sizes = {});
    /// `float_value` with `p_n` decimals, then trailing zeros and a trailing point removed.
    static QString getFloatText(double float_value, int p_n);
    /// Strict parse of a typed number: plain hexadecimal (or decimal) digits, optional leading '-',
    /// at most `tlen` characters, value in [min_v, max_v]. Leading zeros are fine; prefixes, '+', blanks
    /// and separators are refused.
    static std::optional<qint64> getStrData(const QString& txt, int tlen, qint64 min_v, qint64 max_v,
                                            bool hex_md = true);
};
