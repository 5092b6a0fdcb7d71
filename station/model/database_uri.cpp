#include "database_uri.h"

#include <QRegularExpression>
#include <QUrl>

namespace station {

QString DatabaseAddress::text() const {
    QString s = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        s += user + QLatin1Char('@');
    s += host;
    if (port != 5432 || !host.isEmpty())
        s += QLatin1Char(':') + QString::number(port);
    return s + QLatin1Char('/') + database;
}

std::optional<DatabaseAddress> parseDatabaseUri(const QString& uri, QString* reason) {
    const auto refuse = [&](const QString& why) -> std::optional<DatabaseAddress> {
        *reason = why;
        return std::nullopt;
    };
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid())
        return refuse(QStringLiteral("not a database address (postgresql://user@host:port/dbname)"));
    if (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres"))
        return refuse(QStringLiteral("not a PostgreSQL address: it must start with postgresql://"));
    if (!url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':')))
        return refuse(QStringLiteral("holds a password: keep it out of the address, in ~/.pgpass or PGPASSWORD"));
    if (url.hasQuery() || url.hasFragment())
        return refuse(QStringLiteral("options after '?' or '#' are not taken"));
    DatabaseAddress a;
    a.host = url.host();
    a.user = url.userName();
    const int port = url.port(5432);
    if (port < 1 || port > 65535)
        return refuse(QStringLiteral("port out of range"));
    a.port = port;
    a.database = url.path().mid(1);
    static const QRegularExpression name(QStringLiteral("^[^/\\x00-\\x1f]{1,63}$"));
    if (!name.match(a.database).hasMatch())
        return refuse(QStringLiteral("no database name after the host (postgresql://user@host:port/dbname)"));
    return a;
}

} // namespace station
