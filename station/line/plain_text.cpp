/*
 * Flattens a rich-text fragment into plain lines using regular expressions. Break and closing
 * paragraph tags become newlines, all other tags are stripped, and a few named entities are
 * decoded. The text is then split into lines, each line trimmed, and blank lines dropped.
 */
#include "plain_text.h"

#include <QRegularExpression>

namespace plain_text {

QStringList lines(const QString& rich) {
    static const QRegularExpression breaks(QStringLiteral("<br\\s*/?>|</p>|</div>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = rich;
    text.replace(breaks, QStringLiteral("\n"));
    // Breaks are replaced before tags are removed, so a "<br>" becomes a line end instead of
    // vanishing.
    text.remove(tags);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&")); // last: it may have made the others
    QStringList lines;
    // For example, "<p>a</p><p></p>b" becomes "a\n\nb", which gives the lines "a" and "b".
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            lines << t;
    }
    return lines;
}

} // namespace plain_text
