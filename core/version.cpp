/*
 * Formats the version number as text; tool_name is built by getName() during construction, which
 * relies on name and version being declared before it.
 */
#include "version.h"

Version::Version(const QString& update_host)
    : tool_name(getName()),
      update_http_url(
          QStringLiteral("http://%1:8383/software/version.php?api=1&name=VEMO52xToolBox&ini=1").arg(update_host)) {}

QString Version::calcVersionStr(int v) const {
    if (v == -1)
        v = version;
    // Integer arithmetic on an unsigned copy keeps the fields non-negative for any input.
    const unsigned u = static_cast<unsigned>(v);
    QString s = QStringLiteral("%1.%2.%3")
                    .arg((u / 10000000u) % 10u)
                    .arg((u / 1000000u) % 10u)
                    .arg((u / 1000u) % 1000u, 3, 10, QLatin1Char('0'));
    if (u % 1000u > 0)
        s += QStringLiteral(".%1").arg(u % 1000u, 3, 10, QLatin1Char('0'));
    return s;
}

QString Version::getName(int v, const QString& fmt) const {
    return name + QStringLiteral(" V") + calcVersionStr(v) + fmt;
}
