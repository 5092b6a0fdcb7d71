/*
 * Picks the version service host: the built-in value, unless the environment supplies a bare host
 * name or IPv6 address that choose accepts.
 */
#include "service_host.h"

#include <QRegularExpression>
#include <QUrl>

namespace service_host {

QString builtIn() {
    return QStringLiteral(VEMO52X_DEFAULT_UPDATE_HOST);
}

QString choose(const QByteArray& env, const QString& fallback) {
    const QString v = QString::fromUtf8(env).trimmed();
    if (v.isEmpty())
        return fallback;
    // Only a bare host: a user name, port, path or query would change what the URL reaches.
    static const QRegularExpression name(QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                                                        "(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    // The pattern allows dotted labels of letters, digits and inner hyphens, each 1 to 63
    // characters and 253 characters in all, with an optional final dot; dotted IPv4 addresses
    // match it as well.
    if (name.match(v).hasMatch())
        return v;
    QString bare = v;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    // A candidate has at least two colons and otherwise only hex digits, dots and colons; "[::1]"
    // and "::1" both reach this point as "::1".
    static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f.]*:[0-9A-Fa-f:.]*:[0-9A-Fa-f.]*$"));
    if (!v6.match(bare).hasMatch())
        return fallback;
    const QString host = QLatin1Char('[') + bare + QLatin1Char(']');
    // QUrl in strict mode must accept the bracketed candidate as a host, so a string that only
    // looks like an address falls back.
    const QUrl url(QStringLiteral("http://") + host + QStringLiteral(":8383/"), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? host : fallback;
}

QString current() {
    return choose(qgetenv("VEMO52X_UPDATE_HOST"), builtIn());
}

} // namespace service_host
